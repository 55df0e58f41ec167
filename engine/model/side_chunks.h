#pragma once
// The chunks of a reference's tracks that hold neither pictures nor sound (timecode,
// metadata): cameras write them in small chunks of their own between the audio and video
// chunks. What they look like in the reference lets the audio of a gap step over them.

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/model/text_records.h"

struct Mp4File;
class ReadOnlyFile;
class ScanBuffer;

struct SideTrackChunks {
    std::vector<uint8_t> prefix;  // first bytes that all its chunks share; empty: none that tell them apart
    std::vector<uint32_t> sizes;  // its chunks' distinct sizes, ascending
    uint32_t chunks = 0;
    uint32_t usualSize = 0;       // the size of most of its chunks; 0 when no size is
    bool recordRuns = false;      // its chunks are runs of records keyed by the prefix's first bytes
    bool textRecords = false;     // its samples are text records (subtitles, chapters)
    TextRecordShape text = {};
};

class SideChunks {
public:
    // The tracks of `file` other than its video and sound tracks, their first bytes read
    // from `bytes` (none when it is not open).
    void learn(const Mp4File& file, const ReadOnlyFile& bytes);
    bool empty() const { return tracks.empty(); }

    // The bytes of the side chunk that begins at `at` and ends at or before `end` in the
    // damaged file; 0 when none begins there. A chunk is told by its track's first bytes
    // (for a track whose chunks are runs of records: the length they give; for a track
    // whose chunks vary in size: one of its sizes that leads to `end` or to the
    // next such chunk, else the nearest such chunk behind it); a chunk of a track whose
    // bytes tell nothing, by its one size that leads to `end` or to such a chunk. A size
    // that most of a track's chunks have is taken when no other leads anywhere.
    // With `soundAt`, a varying size may also lead to where the caller's sound begins.
    using SoundTest = std::function<bool(uint64_t)>;
    uint32_t chunkAt(ScanBuffer& buffer, uint64_t at, uint64_t end, const SoundTest& soundAt = nullptr) const;
    // A chunk of text records is told by its records, up to one behind which the gap ends,
    // another told chunk or the caller's sound begins.
    // The same among sample frames of PCM, which hold every byte pattern now and then: first
    // bytes shorter than four tell a chunk only when the gap's end or another told chunk
    // follows it; text records, by a text of some length behind at most one empty record
    // (silence reads as empty records).
    uint32_t chunkAmongPcm(ScanBuffer& buffer, uint64_t at, uint64_t end) const;

    // The bytes of a chunk of text records at `at`, as chunkAt tells it; 0 when none begins there.
    uint32_t textChunkAt(ScanBuffer& buffer, uint64_t at, uint64_t end, const SoundTest& soundAt) const;
    // The most bytes such a chunk spans; 0 without a track of text records.
    uint64_t textReach() const;

    // Whether a chunk told by its track's first bytes begins at `at` (and fits before `end`).
    bool toldChunkAt(ScanBuffer& buffer, uint64_t at, uint64_t end) const;
    // Whether `at` lies inside a chunk told by its first bytes that begins at or after `from`.
    bool insideToldChunk(ScanBuffer& buffer, uint64_t at, uint64_t from, uint64_t end) const;
    // Where a chunk told by its track's first bytes begins that ends exactly at `end`, at or
    // after `from`; `end` when none does. Such a chunk is at most twice its track's largest size.
    uint64_t toldChunkEndingAt(ScanBuffer& buffer, uint64_t from, uint64_t end) const;

    std::vector<SideTrackChunks> tracks;

private:
    // Twice the largest size of a track told by its first bytes.
    uint64_t toldReach() const;
    // The offsets in [from, to) where the first bytes of a track told by them lie, in order;
    // those bytes end at or before `end`.
    std::vector<uint64_t> toldStarts(ScanBuffer& buffer, uint64_t from, uint64_t to, uint64_t end) const;
    bool knownBy(const SideTrackChunks& track) const;
    bool prefixAt(ScanBuffer& buffer, const SideTrackChunks& track, uint64_t at, uint64_t end) const;
    // The length of the chunk of a track of record runs at `at`; 0 when its records do not fit.
    uint32_t recordRunAt(ScanBuffer& buffer, const SideTrackChunks& track, uint64_t at, uint64_t end) const;
    // Whether `at` is `end` or the start of a chunk told by its first bytes.
    bool boundaryAt(ScanBuffer& buffer, uint64_t at, uint64_t end) const;
    uint32_t textRunAt(ScanBuffer& buffer, const SideTrackChunks& track, uint64_t at, uint64_t end,
                       const SoundTest& soundAt) const;
    uint32_t textRunAmongPcm(ScanBuffer& buffer, const SideTrackChunks& track, uint64_t at, uint64_t end) const;
    // chunkAt for the tracks of other chunks than text records.
    uint32_t nonTextChunkAt(ScanBuffer& buffer, uint64_t at, uint64_t end, const SoundTest& soundAt) const;
    uint32_t variableChunkAt(ScanBuffer& buffer, const SideTrackChunks& track, uint64_t at, uint64_t end,
                             const SoundTest& soundAt) const;
};
