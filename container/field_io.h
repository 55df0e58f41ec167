#pragma once
// Per-field primitives: one code path reads (mode 'r'), writes (any other mode) and dumps a
// field. Each advances Mp4File::position by the field's full width and returns true when the
// whole field was moved. label nullptr: never dumped. level: the dump bit the line needs.

#include <cstdint>

#include "container/mp4_file.h"

bool rw8(Mp4File* file, uint8_t& value, const char* label, uint32_t level);
bool rw16be(Mp4File* file, uint16_t& value, const char* label, uint32_t level);
bool rw32be(Mp4File* file, uint32_t& value, const char* label, uint32_t level);
bool rw64be(Mp4File* file, uint64_t& value, const char* label, uint32_t level);
bool rwfix16(Mp4File* file, double& value, const char* label, uint32_t level);  // 8.8
bool rwfix32(Mp4File* file, double& value, const char* label, uint32_t level);  // 16.16
// Big-endian IEEE double (the sample rate of a version 2 sound description).
bool rw64float(Mp4File* file, double& value, const char* label, uint32_t level);

// A run of raw bytes; reading zero-fills the buffer first.
bool rw(Mp4File* file, void* buffer, uint32_t count, const char* label, uint32_t level);

// The four bytes of an atom type (label = the type text), then its type line at level 1.
// Reading stores the four bytes read into type (at least 5 bytes, NUL-terminated).
bool rwfourcc(Mp4File* file, char* type);
// Same for a code held as Fourcc (brands, data formats) with its own label.
bool rwfourcc(Mp4File* file, Fourcc& code, const char* label, uint32_t level);

// The length field of an MPEG-4 descriptor: at most 4 bytes of 7 bits each. Reader only.
uint32_t readdescrsz(Mp4File* file, const char* label, uint32_t level);

// Writes the size of the atom that began at start (position - start): as 64 bits at
// start + 8 when extended, else as 32 bits at start; then returns to position.
void patchSize(Mp4File* file, uint64_t start, const char* label, bool extended);

// Seeks the stream and sets position; false when the seek failed (for a written file, a
// failed seek counts as a failed write).
bool seekFile(Mp4File* file, uint64_t offset);

// Records the first failed write of a written file (error: an errno value, 0 for one not
// known) and prints one line with the file's name and the error; later ones are ignored.
void noteWriteError(Mp4File* file, int error);

// One dump line when dumpFlags has a bit of level: indentation by depth, the name in 11
// columns, padding to depth 6, then the tail made of format and values.
void dumpLine(Mp4File* file, uint32_t level, const char* name, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The type line "[abcd]" of a code at level 1.
void dumpTypeLine(Mp4File* file, const uint8_t* type);

// Text builders: shared 2048-byte buffers, valid until their next call.
const char* repeatText(const char* text, int n);
const char* hexText(const void* bytes, uint32_t n);
