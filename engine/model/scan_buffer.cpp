#include "engine/model/scan_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "container/file_io.h"
#include "engine/log/logger.h"

DataChunk::~DataChunk() {
    if (owned) delete[] data;
}

DataChunk::DataChunk(DataChunk&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      size(std::exchange(other.size, 0)),
      owned(std::exchange(other.owned, false)) {}

DataChunk& DataChunk::operator=(DataChunk&& other) noexcept {
    if (this != &other) {
        if (owned) delete[] data;
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
        owned = std::exchange(other.owned, false);
    }
    return *this;
}

void DataChunk::clear() {
    if (data && size) std::memset(data, 0, size);
}

ScanBuffer::ScanBuffer(const std::string& p, uint32_t size) : path(p), windowSize(size) {
    file = openFile(path, "rb");
    if (file) {
        if (seekToEnd(file)) fileSize = tellPos(file);
        if (fileSize < 0) fileSize = 0;
        seekTo(file, 0);
    } else {
        TW_LOG(LOG_ERROR, "ScanBuffer error opening file " << path);
    }
    window.assign(windowSize, 0);
    if (file) {
        valid = available = readAt(0, window.data(), windowSize);
    }
}

ScanBuffer::~ScanBuffer() {
    if (file) std::fclose(file);
}

uint32_t ScanBuffer::readAt(int64_t offset, uint8_t* dest, uint32_t length) {
    if (!file || length == 0 || offset < 0 || offset >= fileSize) return 0;
    if (!seekTo(file, offset)) return 0;
    return static_cast<uint32_t>(std::fread(dest, 1, length, file));
}

const uint8_t* ScanBuffer::fetch(int64_t offset, uint32_t need) {
    const int64_t windowEnd = windowStart + static_cast<int64_t>(valid);
    if (offset < windowStart || offset + static_cast<int64_t>(need) > windowEnd) {
        windowStart = offset;
        valid = readAt(offset, window.data(), windowSize);
        lastRead = available = valid;
        return window.data();
    }
    available = valid - static_cast<uint32_t>(offset - windowStart);
    return window.data() + (offset - windowStart);
}

DataChunk ScanBuffer::readChunk(int64_t offset, uint32_t length) {
    // The buffer has the requested length (zeros past the file's end), except that a huge
    // length from corrupt data is cut to what the file holds.
    constexpr uint64_t kAlwaysAllocate = 16u * 1024u * 1024u;
    const uint64_t left = (offset >= 0 && offset < fileSize) ? static_cast<uint64_t>(fileSize - offset) : 0;
    uint64_t want = length;
    if (want > kAlwaysAllocate && want > left) want = left;
    uint8_t* buffer = new (std::nothrow) uint8_t[want ? want : 1]();
    if (!buffer) {
        TW_LOG(LOG_ERROR, "ScanBuffer cannot allocate " << want << " bytes at " << offset);
        lastRead = 0;
        return DataChunk(nullptr, 0, false);
    }
    lastRead = readAt(offset, buffer, static_cast<uint32_t>(std::min<uint64_t>(want, left)));
    return DataChunk(buffer, lastRead, true);
}
