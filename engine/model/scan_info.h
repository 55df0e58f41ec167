#pragma once
// The scan state shared by the scan loop and every analyser.

#include <cstdint>

class SweepMemo;

class ScanInfo {
public:
    ScanInfo() = default;

    // Logs the DEBUG line "ScanInfo::reset" and zeroes the four marks; nothing else changes.
    void reset();

    // [0] first byte after the last video frame or run (where the next audio gap starts),
    // [1] last byte of an audio gap (in MPEG-4 Visual recordings, of the last AAC run),
    // [2] first byte of the last or open video frame, group or run, [3] last byte of the
    // last video frame.
    uint64_t marks[4] = {0, 0, 0, 0};
    int64_t cur = 0;    // next file offset of the scan
    int64_t stop = -1;  // last offset to test; 0 means no limit
    bool nxt = false;
    bool pcm = false;
    int32_t pcmcut = 0;
    bool aac = false;
    bool unique = false;
    bool strictfnc = false;
    bool qtrc = false;
    bool fdctts = false;
    // The media data of the recording being scanned, 0 when not known: its first byte (after
    // the mdat header, or the scan's start when that lies further) and the byte after its end.
    // Set before the scan from the damaged file's first mdat header; a clip split moves them
    // to the recording that follows. Not touched by reset.
    uint64_t mediaStart = 0;
    uint64_t mediaEnd = 0;
    // The mdat header gives more bytes than the file holds: the last frame may be cut off.
    bool mediaCut = false;
    // The mdat header gives its size and the file holds all of it: no unit or frame of the
    // media data runs past its end.
    bool mediaWhole = false;
    // The scanned buffer's walks made ahead piece by piece, while the scan loop runs; none
    // outside it. Not touched by reset.
    SweepMemo* sweeps = nullptr;
};
