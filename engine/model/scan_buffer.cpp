#include "engine/model/scan_buffer.h"

#include <algorithm>
#include <cmath>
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

namespace {
// Bits per byte divided by 8. p in single precision, each term in double, stored back
// into the single-precision sum.
float shannonEntropy(const uint64_t (&counts)[256], uint64_t n) {
    float h = 0.0f;
    for (uint64_t c : counts) {
        if (c == 0) continue;
        const float p = static_cast<float>(c) / static_cast<float>(n);
        h = static_cast<float>(h - p * (std::log(static_cast<double>(p)) / std::log(2.0)));
    }
    return h * 0.125f;
}

// Uninitialised: the caller zeroes what the read leaves. Never null for a length of 0.
uint8_t* allocateChunk(uint64_t length) {
    return new (std::nothrow) uint8_t[length ? static_cast<size_t>(length) : 1];
}
}  // namespace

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

bool ScanBuffer::windowHolds(int64_t offset, uint32_t need) const {
    if (offset < windowStart) return false;
    // The difference of two signed offsets fits 64 unsigned bits; no sum can overflow.
    const uint64_t into = static_cast<uint64_t>(offset) - static_cast<uint64_t>(windowStart);
    return into <= valid && valid - into >= need;
}

const uint8_t* ScanBuffer::fetch(int64_t offset, uint32_t need) {
    if (!windowHolds(offset, need)) {
        windowStart = offset;
        valid = readAt(offset, window.data(), windowSize);
        lastRead = available = valid;
        return window.data();
    }
    const uint32_t into = static_cast<uint32_t>(offset - windowStart);
    available = valid - into;
    return window.data() + into;
}

DataChunk ScanBuffer::peekChunk(int64_t offset, uint32_t length) {
    if (!windowHolds(offset, length)) return readChunk(offset, length);
    return DataChunk(window.data() + (offset - windowStart), length, false);
}

DataChunk ScanBuffer::readChunk(int64_t offset, uint32_t length) {
    // The buffer has the requested length (zeros past the file's end), except that a huge
    // length from corrupt data is cut to what the file holds; when even the requested
    // length cannot be allocated, the chunk holds what the file holds.
    constexpr uint64_t kAlwaysAllocate = 16u * 1024u * 1024u;
    const uint64_t left = (offset >= 0 && offset < fileSize) ? static_cast<uint64_t>(fileSize - offset) : 0;
    const uint64_t held = std::min<uint64_t>(length, left);
    uint64_t want = length;
    if (want > kAlwaysAllocate && want > left) want = left;
    uint8_t* buffer = allocateChunk(want);
    if (!buffer) {
        TW_LOG(LOG_ERROR, "ScanBuffer cannot allocate " << want << " bytes at " << offset);
        if (held < want) buffer = allocateChunk(want = held);
    }
    if (!buffer) {
        lastRead = 0;
        return DataChunk(nullptr, 0, false);
    }
    lastRead = readAt(offset, buffer, static_cast<uint32_t>(std::min<uint64_t>(want, held)));
    std::memset(buffer + lastRead, 0, static_cast<size_t>(want - lastRead));
    return DataChunk(buffer, lastRead, true);
}

float ScanBuffer::entropy(int64_t offset, uint64_t length) {
    uint64_t counts[256] = {};
    uint64_t total = 0;
    std::vector<uint8_t> piece;
    if (length > 0 && offset >= 0 && offset < fileSize) {
        piece.resize(static_cast<size_t>(std::min<uint64_t>(length, kEntropyPiece)));
    }
    while (!piece.empty() && total < length) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(length - total, piece.size()));
        const uint32_t got = readAt(offset + static_cast<int64_t>(total), piece.data(), want);
        for (uint32_t i = 0; i < got; ++i) ++counts[piece[i]];
        total += got;
        if (got < want) break;
    }
    lastRead = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
    return shannonEntropy(counts, total);
}
