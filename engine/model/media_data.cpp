/*
 * Locates the media data by scanning the head of the file for the mdat type bytes and then reading
 * the atom header around each match. The header reader checks the type again itself, so it can
 * also be called with an offset found elsewhere. Both report failure through `found`, leaving the
 * other fields at their defaults.
 */
#include "engine/model/media_data.h"

#include <algorithm>
#include <cstring>

#include "engine/model/scan_buffer.h"

namespace {

constexpr uint64_t kSizeFieldBytes = 4;
constexpr uint64_t kShortHeaderBytes = 8;
constexpr uint64_t kLongHeaderBytes = 16;

uint64_t readBigEndian(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
    return value;
}

}  // namespace

MediaData mdatHeaderAt(ScanBuffer& buffer, uint64_t typeOffset) {
    MediaData media;
    const uint64_t fileSize = static_cast<uint64_t>(buffer.size());
    if (typeOffset < kSizeFieldBytes || typeOffset >= fileSize) return media;
    const uint64_t atomStart = typeOffset - kSizeFieldBytes;
    // Sixteen bytes are asked for in case the size is the 64-bit one, but eight are enough for a
    // short header near the file's end.
    const DataChunk header = buffer.readChunk(static_cast<int64_t>(atomStart), kLongHeaderBytes);
    if (!header.data || header.size < kShortHeaderBytes || std::memcmp(header.data + 4, "mdat", 4) != 0) {
        return media;
    }
    uint64_t atomSize = readBigEndian(header.data, 4);
    uint64_t headerBytes = kShortHeaderBytes;
    if (atomSize == 1) {
        if (header.size < kLongHeaderBytes) return media;
        atomSize = readBigEndian(header.data + 8, 8);
        headerBytes = kLongHeaderBytes;
    }
    media.found = true;
    media.start = std::min(atomStart + headerBytes, fileSize);
    // A camera that stopped before it wrote the size leaves 0, or the header's own size.
    const bool sizeKnown = atomSize > headerBytes && atomSize <= fileSize - atomStart;
    // With the atom at 100 and a size of 500, a file of 1000 bytes gives the end 600; a file of
    // 550 holds only 450 of them, so the end is 550 and `cut` is set.
    media.end = sizeKnown ? atomStart + atomSize : fileSize;
    // Subtracting from the file size, rather than adding to the start, keeps a huge 64-bit size
    // from wrapping round.
    media.cut = atomSize > fileSize - atomStart;
    media.whole = sizeKnown;
    return media;
}

MediaData findMediaData(ScanBuffer& buffer) {
    const uint64_t fileSize = static_cast<uint64_t>(buffer.size());
    const uint32_t length = static_cast<uint32_t>(std::min(fileSize, kMediaDataSearchBytes));
    const DataChunk head = buffer.readChunk(0, length);
    if (!head.data) return MediaData{};
    // The search starts at 4 because the size field must fit before the type.
    for (uint32_t i = kSizeFieldBytes; i + 4 <= head.size; ++i) {
        if (std::memcmp(head.data + i, "mdat", 4) != 0) continue;
        const MediaData media = mdatHeaderAt(buffer, i);
        if (media.found) return media;
    }
    return MediaData{};
}
