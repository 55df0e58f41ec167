#pragma once
// Finds where each frame of a raw AAC run (frames as MP4 stores them, no ADTS headers)
// ends, by letting FAAD2 decode them one after the other. The sound itself is dropped.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/analysers/aac_frame_decoder.h"
#include "engine/model/walk_memo.h"

class PositionedReader;
class ScanBuffer;

constexpr uint32_t kAacWalkMaxBytes = 8u * 1024u * 1024u;
constexpr size_t kAacWalkMaxEntries = 5000;

// Walks at most min(budget, 8 MiB) bytes from `start`. On success `ends` holds `start`
// followed by the end offset of every frame decoded (at most 5000 entries) and the result
// is the bytes walked; -1 (and `ends` untouched) when the decoder cannot be initialised.
// A walk that the buffer's memo holds for these inputs (walkAacFramesAhead) is taken from it.
int32_t walkAacFrames(ScanBuffer& buffer, uint64_t start, int32_t budget, const AacDecoderSetup& setup,
                      std::vector<uint64_t>& ends);

// Has the memo of `buffer` make the walk of walkAacFrames(start, budget, setup) beside the scan.
void walkAacFramesAhead(ScanBuffer& buffer, uint64_t start, int32_t budget, const AacDecoderSetup& setup);
// The same from a guess on the pool: the file read through `reader`, `fileSize` bytes long
// when the scan opened it.
void walkAacFramesAhead(WalkMemo& memo, int64_t fileSize, uint64_t start, int32_t budget,
                        const AacDecoderSetup& setup);

// The same walk for the AAC analyser's runs, which it probes for at many positions that hold
// no frame: its decoder is kept through failed walks (opening one costs far more than a
// walk that finds nothing), and a walk is made again with a fresh decoder only when the
// kept one refused the first frame for the layout of channel elements it holds.
int32_t walkAacRunFrames(ScanBuffer& buffer, uint64_t start, int32_t budget, const AacDecoderSetup& setup,
                         std::vector<uint64_t>& ends);

// The walker of the AAC analyser's runs, which it probes for at many places that hold no
// frame. Its decoder is kept through failed walks: opening one costs far more than a walk
// that finds nothing. A walk whose first frame the kept decoder refuses for the layout of
// channel elements it holds (refusedForHistory) is made again with a fresh decoder, which
// takes its place: the walk is then the one a fresh decoder makes (KeptAacDecoder). The
// refused decoder is closed, not kept beside it for later walks: decoders kept so, each
// holding another layout, led FAAD2 to free memory it had not allocated.
class AacRunWalker {
public:
    // The walk over `count` bytes in memory at `data` (the file's bytes from `start`): as
    // walkAacFrameBytes; -1 when a fresh decoder cannot be initialised.
    int32_t walk(const AacDecoderSetup& setup, uint8_t* data, uint32_t count, uint64_t start,
                 std::vector<uint64_t>& ends, size_t maxEntries = kAacWalkMaxEntries);

private:
    KeptAacDecoder kept;
};

// A setup as bytes that are equal exactly when the setups give decoders that agree.
std::string aacSetupBytes(const AacDecoderSetup& setup);

// The bytes a walk of `budget` takes: at most 8 MiB, none for a budget of 0 or less.
uint32_t aacWalkBytes(int32_t budget);

// The walk over `count` bytes already in memory at `data` (the file's bytes from `start`),
// with `decoder`: `ends` as above (at most `maxEntries` entries), the result the bytes walked.
int32_t walkAacFrameBytes(AacFrameDecoder& decoder, uint8_t* data, uint32_t count, uint64_t start,
                          std::vector<uint64_t>& ends, size_t maxEntries = kAacWalkMaxEntries);
// The same with a decoder from `kept` (`fresh`: just made): when a kept one refuses the first
// frame, the walk is made again with a fresh one. -1 when that cannot be initialised.
int32_t walkKeptOrFresh(KeptAacDecoder& kept, AacFrameDecoder& decoder, bool fresh, uint8_t* data, uint32_t count,
                        uint64_t start, const AacDecoderSetup& setup, std::vector<uint64_t>& ends);
