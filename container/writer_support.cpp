#include "container/writer_support.h"

#include <cstring>
#include <vector>

#include "container/field_io.h"

uint64_t beginAtom(Mp4File* file, const char* type) {
    uint64_t start = file->position;
    ++file->depth;
    uint32_t size = 0;
    rw32be(file, size, "atom.size", DUMP_FIELDS);
    char text[5] = {};
    std::memcpy(text, type, 4);
    rwfourcc(file, text);
    return start;
}

void endAtom(Mp4File* file, uint64_t start) {
    patchSize(file, start, "atom.size", false);
    --file->depth;
}

void put8(Mp4File* file, uint8_t value, const char* label) { rw8(file, value, label, DUMP_FIELDS); }
void put16(Mp4File* file, uint16_t value, const char* label) { rw16be(file, value, label, DUMP_FIELDS); }
void put32(Mp4File* file, uint32_t value, const char* label) { rw32be(file, value, label, DUMP_FIELDS); }
void putFix16(Mp4File* file, double value, const char* label) { rwfix16(file, value, label, DUMP_FIELDS); }
void putFix32(Mp4File* file, double value, const char* label) { rwfix32(file, value, label, DUMP_FIELDS); }
void putFloat64(Mp4File* file, double value, const char* label) { rw64float(file, value, label, DUMP_FIELDS); }
void putCode(Mp4File* file, Fourcc code, const char* label) { rwfourcc(file, code, label, DUMP_FIELDS); }

void putZeros(Mp4File* file, uint32_t count, const char* label) {
    std::vector<uint8_t> zeros(count);
    rw(file, zeros.data(), count, label, DUMP_FIELDS);
}

void putBytes(Mp4File* file, const void* bytes, uint32_t count, const char* label) {
    // The primitives take a mutable buffer for both directions; writing leaves it untouched.
    rw(file, const_cast<void*>(bytes), count, label, DUMP_ENTRIES);
}

void putUnityMatrix(Mp4File* file, const char* label) {
    static const uint8_t unity[36] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0};
    rw(file, const_cast<uint8_t*>(unity), 36, label, DUMP_FIELDS);
}
