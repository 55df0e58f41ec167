#include "engine/model/scan_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "container/file_io.h"
#include "container/large_memory.h"
#include "container/unreadable_bytes.h"
#include "engine/log/logger.h"
#include "engine/model/byte_histogram.h"
#include "engine/model/sweep_memo.h"
#include "engine/model/walk_memo.h"
#include "engine/model/work_pool.h"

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

// Uninitialised: the caller zeroes what the read leaves. Never null for a length of 0.
uint8_t* allocateChunk(uint64_t length) {
    return new (std::nothrow) uint8_t[length ? static_cast<size_t>(length) : 1];
}

// A huge length from corrupt data gets a buffer only as long as what the file holds.
constexpr uint64_t kAlwaysAllocate = 16u * 1024u * 1024u;
}  // namespace

void LargeBlockRelease::operator()(uint8_t* block) const noexcept { releaseLarge(block, bytes); }

LargeBlock allocateBlock(size_t bytes) {
    return LargeBlock(static_cast<uint8_t*>(allocateLarge(bytes)), LargeBlockRelease{bytes});
}

namespace {

// A window for a small file need not be longer than the file: every read fills it the same,
// and making a window costs as much as it is long.
uint32_t windowFor(int64_t fileSize, uint32_t requested, uint32_t slack) {
    return static_cast<uint32_t>(std::min<uint64_t>(requested, static_cast<uint64_t>(std::max<int64_t>(fileSize, 0)) + slack));
}

}  // namespace

ScanBuffer::ScanBuffer(const std::string& p, uint32_t size, uint32_t slack)
    : path(p), windowSize(size), file_(std::make_unique<ReadOnlyFile>(p)) {
    walks_ = std::make_unique<WalkMemo>(reader(), backgroundPool());
    if (isOpen()) {
        fileSize = static_cast<int64_t>(file_->size());
    } else {
        TW_LOG(LOG_ERROR, "ScanBuffer error opening file " << path);
    }
    sweeps_ = std::make_unique<SweepMemo>(reader(), fileSize, backgroundPool());
    windowSize = windowFor(fileSize, windowSize, slack);
    // Filled by the first read; only what the read leaves is zeroed.
    window = allocateBlock(windowSize);
    if (!window) throw std::bad_alloc();
    if (isOpen()) valid = available = readAt(0, window.get(), windowSize);
    std::memset(window.get() + valid, 0, windowSize - valid);
}

ScanBuffer::~ScanBuffer() {
    // No walk beside the scan reads the file once it is closed.
    sweeps_.reset();
    walks_.reset();
}

uint32_t ScanBuffer::readAt(int64_t offset, uint8_t* dest, uint32_t length) {
    if (!isOpen() || length == 0 || offset < 0 || offset >= fileSize) return 0;
    // One positioned read: the scan's small views far apart cost no seek and no copy
    // through the stream's own buffer.
    const uint32_t got = static_cast<uint32_t>(reader().readAt(offset, dest, length));
    if (got < heldFrom(offset, length)) reportShrunk(offset + got);
    return got;
}

void ScanBuffer::reportShrunk(int64_t end) {
    if (shrankReported) return;
    shrankReported = true;
    TW_LOG(LOG_WARNING, "the file " << path << " ends at " << end << ", not at " << fileSize
                                    << " as when it was opened: it shrank while it was read");
}

bool ScanBuffer::unreadableWithin(uint64_t offset, int64_t length) const {
    return reader().overlapsUnreadable(static_cast<int64_t>(offset), length);
}

namespace {

void warnUnreadable(const UnreadableStretch& stretch) {
    TW_LOG(LOG_WARNING, "cannot read " << stretch.length << " bytes at offset " << stretch.offset << " of "
                                       << stretch.path << ": " << std::strerror(stretch.error)
                                       << "; they read as zeros, and no sample is made of them");
}

}  // namespace

void logUnreadableBytes() {
    forgetUnreadable();
    setUnreadableHandler(warnUnreadable);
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
        valid = readAt(offset, window.get(), windowSize);
        lastRead = available = valid;
        return window.get();
    }
    const uint32_t into = static_cast<uint32_t>(offset - windowStart);
    available = valid - into;
    return window.get() + into;
}

uint64_t ScanBuffer::heldFrom(int64_t offset, uint32_t length) const {
    const uint64_t left = (offset >= 0 && offset < fileSize) ? static_cast<uint64_t>(fileSize - offset) : 0;
    return std::min<uint64_t>(length, left);
}

uint64_t ScanBuffer::bufferLength(int64_t offset, uint32_t length) const {
    const uint64_t held = heldFrom(offset, length);
    return (length > kAlwaysAllocate && length > held) ? held : length;
}

uint8_t* ScanBuffer::scratchOf(uint64_t bytes) {
    if (bytes <= scratchSize && scratch) return scratch.get();
    LargeBlock bigger = allocateBlock(static_cast<size_t>(bytes));
    if (!bigger) return nullptr;
    scratch = std::move(bigger);
    scratchSize = bytes;
    return scratch.get();
}

DataChunk ScanBuffer::peekChunk(int64_t offset, uint32_t length) {
    if (!windowHolds(offset, length)) return readChunk(offset, length);
    return DataChunk(window.get() + (offset - windowStart), length, false);
}

DataChunk ScanBuffer::readChunk(int64_t offset, uint32_t length) {
    // The buffer has the requested length (zeros past the file's end), except that a huge
    // length from corrupt data is cut to what the file holds; when even the requested
    // length cannot be allocated, the chunk holds what the file holds.
    const uint64_t held = heldFrom(offset, length);
    uint64_t want = bufferLength(offset, length);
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

ByteView ScanBuffer::view(int64_t offset, uint32_t length) {
    if (windowHolds(offset, length)) {
        lastRead = length;
        return ByteView{window.get() + (offset - windowStart), length, length};
    }
    // As readChunk, into the scratch area.
    const uint64_t held = heldFrom(offset, length);
    uint64_t want = bufferLength(offset, length);
    uint8_t* buffer = scratchOf(want);
    if (!buffer) {
        TW_LOG(LOG_ERROR, "ScanBuffer cannot allocate " << want << " bytes at " << offset);
        if (held < want) buffer = scratchOf(want = held);
    }
    if (!buffer) {
        lastRead = 0;
        return ByteView{};
    }
    lastRead = readAt(offset, buffer, static_cast<uint32_t>(std::min<uint64_t>(want, held)));
    std::memset(buffer + lastRead, 0, static_cast<size_t>(want - lastRead));
    return ByteView{buffer, lastRead, static_cast<uint32_t>(want)};
}

float ScanBuffer::entropy(int64_t offset, uint64_t length) {
    ByteHistogram counted;
    if (length > 0 && offset >= 0 && offset < fileSize) {
        const uint64_t held = std::min<uint64_t>(length, static_cast<uint64_t>(fileSize - offset));
        counted = countFileBytes(reader(), offset, held, kEntropyPiece, backgroundPool());
    }
    lastRead = static_cast<uint32_t>(std::min<uint64_t>(counted.total, UINT32_MAX));
    return shannonEntropy(counted.counts, counted.total);
}
