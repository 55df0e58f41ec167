#pragma once
// Helpers shared by the atom handlers (not part of the public interface).

#include <cstdint>

#include "container/mp4_file.h"

// a - b, or 0 when b is larger: a damaged size never makes a remainder negative.
inline uint64_t remainderOf(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

// Bytes the atom at start can really hold: its size field (the 64-bit one for size 1, the
// rest of the file for size 0), never more than the file has left after start.
uint64_t atomSpan(Mp4File* file, uint64_t start);

// An entry count from the file, cut down to what fits after headerBytes of the atom.
uint32_t boundedCount(Mp4File* file, uint64_t start, uint32_t count, uint32_t headerBytes,
                      uint32_t entryBytes);

// Seeks to start + 8 and reads the version byte; true when it is one the caller knows
// (version <= maxVersion).
bool readVersion(Mp4File* file, uint64_t start, const char* label, uint8_t maxVersion);

// Skips count bytes forward (position and stream).
void skipBytes(Mp4File* file, uint64_t count);

void parseVideoEntry(Mp4File* file, Fourcc format, uint64_t remaining);
void parseSoundEntry(Mp4File* file, Fourcc format, uint64_t remaining);
