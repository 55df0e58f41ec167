#pragma once
// Where a recording's media data lies: the byte after its "mdat" header and the end the
// header gives. Cameras begin and end a recording with an audio chunk, so the audio before
// the first and after the last video frame is only found when the analysers know these.

#include <cstdint>

class ScanBuffer;

struct MediaData {
    bool found = false;
    uint64_t start = 0;  // first byte after the mdat header
    uint64_t end = 0;    // byte after the media data: the atom's end, or the file's end
    bool cut = false;    // the header gives a size beyond the file's end: the file was cut off
    bool whole = false;  // the header gives a size that the file holds: nothing of it is cut off
};

// How far into the damaged file the first mdat header is looked for.
constexpr uint64_t kMediaDataSearchBytes = 1024u * 1024u;

// The mdat header whose type field lies at `typeOffset` (32-bit size before it, the 64-bit
// size after it when that size is 1). A size of 0, a size that holds no more than the header
// or one that runs past the file's end gives the file's end.
MediaData mdatHeaderAt(ScanBuffer& buffer, uint64_t typeOffset);

// The first mdat header within the file's first MiB; found is false without one.
MediaData findMediaData(ScanBuffer& buffer);
