#pragma once
// The audio at the edges of a clip, shared by the video analysers. A camera begins and
// ends a recording with an audio chunk: the one before the first video frame starts at the
// media data's first byte, and the one after the last video frame ends the media data.

#include <cstdint>
#include <vector>

#include "engine/analysers/aac_frame_decoder.h"

class ClipBuilder;
class PositionedReader;
class ScanBuffer;
class ScanInfo;

// A gap between two pictures shorter than this holds no audio chunk (a timecode track's
// sample is 4 bytes).
constexpr int32_t kMinAudioGap = 32;

// Where the audio before a video frame at `frameOffset` starts: marks[0] after an earlier
// frame of the clip, else the start of the clip's media data when it lies before the
// frame; 0 when neither is known (then no audio is taken).
uint64_t audioGapStart(const ScanInfo& scan, uint64_t frameOffset);

// Where the sound of media data that begins at `start` (and ends at `end`) may begin: behind
// the side chunks that open the reference's media data (a timecode track's one sample),
// unless the clip's AAC frames begin at `start` itself and run on past those chunks' bytes.
uint64_t soundStartBehindSideChunks(const ClipBuilder& clip, ScanBuffer& buffer, uint64_t start, uint64_t end);

// The byte after the media data of the clip: its mdat's end, or the file's end.
uint64_t mediaDataEnd(const ScanInfo& scan, const ScanBuffer& buffer);

// Moves `start` past zero bytes (padding, not audio) while more than `floor` bytes remain.
void skipZeroBytes(ScanBuffer& buffer, uint64_t& start, int32_t& size, int32_t floor);

// Whether an AAC frame whose first byte is `startByte` opens with a single channel's element
// (or a low frequency one): its eighth bit is then the top bit of the channel's gain.
bool opensWithSingleChannel(uint8_t startByte);
// Whether an AAC frame whose first byte is `startByte` opens with a fill element: an encoder
// may open a frame with one that names it (ffmpeg's first frame and every 256th).
bool opensWithFillElement(uint8_t startByte);
// The same for the first byte of the reference's audio chunks.
bool referenceOpensWithSingleChannel(const ClipBuilder& clip);

// The AAC frames of audio that may open with zero bytes of padding: `start` and `size` move
// past the zeros (to where the frames begin), `ends` as walkClipAacFrames gives it. A single
// channel's frame opens with a zero byte itself whenever its gain is below 128, so when the
// reference's chunks open with a single channel the walk from the last zero is tried too, and
// the walk that covers more bytes is kept.
void walkAacAfterZeroBytes(const ClipBuilder& clip, ScanBuffer& buffer, uint64_t& start, int32_t& size,
                           std::vector<uint64_t>& ends);

// The decoder setup of the clip's audio track.
AacDecoderSetup clipAacSetup(const ClipBuilder& clip);

// Where the next run of video units after `gapStart` begins and ends, as a video stream's
// layout tells it without decoding any audio; start 0 when it cannot tell. A guess: the scan
// may take another run, or none. Reads through `reader` alone.
struct NextRun {
    uint64_t start = 0;
    uint64_t end = 0;
};
using NextRunFinder = NextRun (*)(const PositionedReader& reader, int64_t fileSize, uint64_t gapStart);

// The audio gap that begins at `gapStart` ends, as `nextRun` guesses, where the next run
// begins: the walks addGapAudio will make there are made beside the scan, and so on for the
// gaps after it. Nothing where addGapAudio walks no AAC.
void guessGapAudio(const ClipBuilder& clip, const ScanInfo& scan, ScanBuffer& buffer, uint64_t gapStart,
                   NextRunFinder nextRun);

// One audio sample (extra -1) for each frame between neighbouring entries of `ends`, each
// reported by a DATA line that begins with `tag`.
void addAacFrameSamples(ClipBuilder& clip, ScanBuffer& buffer, const std::vector<uint64_t>& ends, const char* tag);

// The frame walker initialised from the clip's audio track (see walkAacFrames).
int32_t walkClipAacFrames(const ClipBuilder& clip, ScanBuffer& buffer, uint64_t start, int32_t budget,
                          std::vector<uint64_t>& ends);

// Whether the reference has tracks besides its video and sound whose chunks lie between them.
bool hasSideChunks(const ClipBuilder& clip);

// The AAC frames from `start` up to the byte before `end`, stepping over the side chunks
// between them; bytes that are neither are dropped. The result is where the first frame
// begins, 0 when none was found.
uint64_t addAacBetweenSideChunks(ClipBuilder& clip, ScanBuffer& buffer, uint64_t start, uint64_t end);
// Whether a side chunk begins at `at` that leads on to the clip's AAC frames (or to `end`, or
// to another chunk), as addAacBetweenSideChunks steps over it. Only with side chunks.
bool aacSideChunkAt(const ClipBuilder& clip, ScanBuffer& buffer, uint64_t at, uint64_t end);

// The PCM sample frames from `start` up to the byte before `end`, one sample for each piece
// between the side chunks. The result is where the first piece begins, 0 when none was taken.
uint64_t addPcmBetweenSideChunks(ClipBuilder& clip, ScanBuffer& buffer, uint64_t start, uint64_t end,
                                 int64_t frameBytes);
// The bytes of the side chunks that addPcmBetweenSideChunks steps over from `start`.
uint64_t sideBytesAmongPcm(const ClipBuilder& clip, ScanBuffer& buffer, uint64_t start, uint64_t end,
                           int64_t frameBytes);

// The audio between two video frames, from `start` up to the byte before `end`: AAC as the
// frames the walker accepts after leading zero bytes, PCM in whole sample frames (not whole
// reference chunks: cameras write chunks of varying size, 1601/1602-sample cadences), any
// other codec whole. Nothing for a gap under 32 bytes, nor with the options "pcm" or "aac"
// (their analysers take the audio). `tag` begins the DATA line of the gap. The result is
// where the audio taken begins, 0 when none was taken.
uint64_t addGapAudio(ClipBuilder& clip, const ScanInfo& scan, ScanBuffer& buffer, uint64_t start, uint64_t end,
                     const char* tag);

// The audio after a clip's last video frame, which ends at `from` - 1: AAC as the whole
// frames the walker accepts up to the end of the media data; PCM in whole sample frames,
// cut to the media data: at most one reference audio chunk, or, where the media data's own
// header says where it ends, all of it up to two chunks or a second of sound. Nothing with
// the options "pcm" or "aac" (their analysers take the audio). `tag` begins the DATA line
// of the piece.
void addTrailingAudio(ClipBuilder& clip, const ScanInfo& scan, ScanBuffer& buffer, uint64_t from, const char* tag);
