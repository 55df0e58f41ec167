#pragma once
// How files store the sample tables: where a table's entries begin, how long each is, and
// the fields of one entry. The table handlers, the writers and the scan for loose tables in
// damaged data all follow these, so that a table reads back as it was written.

#include <cstdint>

#include "container/grow_table.h"
#include "container/mp4_file.h"

struct TableLayout {
    uint32_t header;   // bytes from the atom's start to its first entry
    uint32_t entry;    // bytes of one entry
    uint32_t countAt;  // where the entry count lies, from the atom's start
};

// After size, type, version and flags: the entry count (and, in "stsz", the one size of all
// samples before it).
inline constexpr TableLayout kStscLayout{16, 12, 12};
inline constexpr TableLayout kSttsLayout{16, 8, 12};
inline constexpr TableLayout kCttsLayout{16, 8, 12};
inline constexpr TableLayout kStszLayout{20, 4, 16};
inline constexpr TableLayout kStcoLayout{16, 4, 12};
inline constexpr TableLayout kCo64Layout{16, 8, 12};

// One entry's fields, read or written by the field primitives as the file's mode says, and
// dumped as entries. False when a field was not moved whole.
bool rwStscEntry(Mp4File* file, StscEntry& entry);
bool rwSttsEntry(Mp4File* file, SttsEntry& entry);
bool rwCttsEntry(Mp4File* file, CttsEntry& entry);
bool rwSampleSize(Mp4File* file, uint32_t& size);
// A chunk offset of "co64" (`wide`) or of "stco".
bool rwChunkOffset(Mp4File* file, uint64_t& offset, bool wide);
