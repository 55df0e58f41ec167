/*
 * Keeps atom parsing inside the file when sizes or counts are damaged: boundedCount limits an
 * entry count by the span that atomSpan measures, and the other helpers move the file position for
 * the handlers.
 */
#include "container/reader_support.h"

#include "container/field_io.h"

uint64_t atomSpan(Mp4File* file, uint64_t start) {
    uint64_t saved = file->position;
    uint64_t left = remainderOf(file->fileSize, start);
    seekFile(file, start);
    uint32_t size32 = 0;
    uint64_t size = left;
    if (rw32be(file, size32, nullptr, 0)) {
        if (size32 == 1) {
            uint64_t size64 = 0;
            seekFile(file, start + 8);
            size = rw64be(file, size64, nullptr, 0) ? size64 : 0;
        } else if (size32 != 0) {
            size = size32;
        }
    } else {
        size = 0;
    }
    // The caller's position is restored, so a span can be measured in the middle of parsing.
    seekFile(file, saved);
    return size < left ? size : left;
}

uint32_t boundedCount(Mp4File* file, uint64_t start, uint32_t count, uint32_t headerBytes,
                      uint32_t entryBytes) {
    // With a span of 100, 16 header bytes and 8-byte entries, 84 / 8 leaves room for 10, so a
    // count of 5000 becomes 10. entryBytes must not be 0.
    uint64_t room = remainderOf(atomSpan(file, start), headerBytes) / entryBytes;
    return count < room ? count : static_cast<uint32_t>(room);
}

bool readVersion(Mp4File* file, uint64_t start, const char* label, uint8_t maxVersion) {
    seekFile(file, start + 8);
    uint8_t version = 0;
    rw8(file, version, label, DUMP_FIELDS);
    return version <= maxVersion;
}

void skipBytes(Mp4File* file, uint64_t count) {
    seekFile(file, file->position + count);
}
