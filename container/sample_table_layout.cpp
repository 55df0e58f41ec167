/*
 * Moves single sample table entries between memory and file, in either direction as the file's
 * mode says, so that the table parsers and writers share one field order.
 */
#include "container/sample_table_layout.h"

#include "container/field_io.h"

bool rwStscEntry(Mp4File* file, StscEntry& entry) {
    bool ok = rw32be(file, entry.firstChunk, "stsc.firstchunk", DUMP_ENTRIES);
    // The call stands before `&& ok` so that it runs even after a failed field; swapped, the
    // remaining fields would be skipped.
    ok = rw32be(file, entry.samplesPerChunk, "stsc.sperchunk", DUMP_ENTRIES) && ok;
    return rw32be(file, entry.descriptionId, "stsc.sdescrid", DUMP_ENTRIES) && ok;
}

bool rwSttsEntry(Mp4File* file, SttsEntry& entry) {
    const bool ok = rw32be(file, entry.sampleCount, "stts.samplecount", DUMP_ENTRIES);
    return rw32be(file, entry.sampleDelta, "stts.sampduration", DUMP_ENTRIES) && ok;
}

bool rwCttsEntry(Mp4File* file, CttsEntry& entry) {
    // The offset's 32 bits as the file holds them, signed in memory.
    uint32_t offset = static_cast<uint32_t>(entry.offset);
    bool ok = rw32be(file, entry.sampleCount, "ctts.samplecount", DUMP_ENTRIES);
    ok = rw32be(file, offset, "ctts.sampoffset", DUMP_ENTRIES) && ok;
    entry.offset = static_cast<int32_t>(offset);
    return ok;
}

bool rwSampleSize(Mp4File* file, uint32_t& size) { return rw32be(file, size, "stsz.size", DUMP_ENTRIES); }

bool rwChunkOffset(Mp4File* file, uint64_t& offset, bool wide) {
    if (wide) return rw64be(file, offset, "stco.ofs64", DUMP_ENTRIES);
    // A "stco" entry holds only the low 32 bits, and the caller's offset is replaced by them, also
    // when writing.
    uint32_t narrow = static_cast<uint32_t>(offset);
    const bool ok = rw32be(file, narrow, "stco.ofs", DUMP_ENTRIES);
    offset = narrow;
    return ok;
}
