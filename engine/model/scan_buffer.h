#pragma once
// Reads the damaged file: one window that the scan loop walks, and separate
// chunk reads for the analysers, the survey and the writer. 64-bit offsets throughout.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "container/file_io.h"
#include "container/read_only_file.h"

class SweepMemo;
class WalkMemo;

class DataChunk {
public:
    DataChunk() = default;
    DataChunk(uint8_t* data, uint32_t size, bool owned) : data(data), size(size), owned(owned) {}
    ~DataChunk();
    DataChunk(DataChunk&& other) noexcept;
    DataChunk& operator=(DataChunk&& other) noexcept;
    DataChunk(const DataChunk&) = delete;
    DataChunk& operator=(const DataChunk&) = delete;

    // Zeroes every byte of data up to size.
    void clear();

    uint8_t* data = nullptr;  // requested length; bytes past size are zero
    uint32_t size = 0;        // bytes actually read
    bool owned = false;       // data is released on destruction
};

// Bytes of the file to read, not to keep: `length` bytes at `data` (the requested length,
// as a DataChunk holds it), `size` of them file data and zeros after them.
struct ByteView {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t length = 0;
};

// An uninitialised byte block of container/large_memory.h.
struct LargeBlockRelease {
    size_t bytes = 0;
    void operator()(uint8_t* block) const noexcept;
};
using LargeBlock = std::unique_ptr<uint8_t[], LargeBlockRelease>;
LargeBlock allocateBlock(size_t bytes);  // empty when the memory is not to be had

class ScanBuffer {
public:
    static constexpr uint32_t kScanWindow = 8u * 1024u * 1024u;
    static constexpr uint32_t kWriteWindow = 1024u * 1024u;
    // Past the bytes of a file shorter than the window, the window keeps this many more
    // (zeros or old bytes, as in a full window) for the readers of fetch: far more than any
    // of them looks beyond what it is told.
    static constexpr uint32_t kFetchSlack = 1024u * 1024u;

    // The window is `windowSize` bytes, or for a shorter file its size and `slack` more. A
    // buffer never fetched from needs no slack: view, peekChunk and readChunk serve from the
    // window only the file data it holds.
    ScanBuffer(const std::string& path, uint32_t windowSize, uint32_t slack = kFetchSlack);
    ~ScanBuffer();
    ScanBuffer(const ScanBuffer&) = delete;
    ScanBuffer& operator=(const ScanBuffer&) = delete;

    bool isOpen() const { return file_->isOpen(); }
    // Pointer to the window's byte at `offset`; the window is re-read at `offset` when
    // fewer than `need` bytes of it remain there. bytesAvailable() then tells how many follow.
    const uint8_t* fetch(int64_t offset, uint32_t need);
    uint32_t bytesAvailable() const { return available; }
    // readChunk's bytes, served from the window (a chunk that does not own them) when it
    // holds all of them: small reads of bytes the scan has already read cost no file read.
    // Valid until the next fetch; the window does not change.
    DataChunk peekChunk(int64_t offset, uint32_t length);
    // The file's bytes at offset; the window does not change. A huge length from corrupt
    // data is cut to what the file holds.
    DataChunk readChunk(int64_t offset, uint32_t length);
    // The same bytes as readChunk, for reading only: a pointer into the window when it holds
    // them all (nothing is read again), else read into one scratch area that the buffer
    // keeps. Valid until the next view or fetch; the window does not change.
    ByteView view(int64_t offset, uint32_t length);
    // Shannon entropy of one block divided by 8 (0: one byte value, 1: all values equally
    // often, 0 when nothing could be read). lastRead = bytes read, saturated at 32 bits.
    // The block is read in pieces of kEntropyPiece bytes, small enough to stay in the
    // processor's cache between the read and the count, several at once on the background
    // pool; neither the window nor the stream changes.
    float entropy(int64_t offset, uint64_t length);

    static constexpr uint32_t kEntropyPiece = 1024u * 1024u;

    // The file read by position, for work beside the scan: safe from any thread while the
    // buffer lives.
    const PositionedReader& reader() const { return file_->reader(); }
    // Walks over the file made ahead on the background pool (walk_memo.h).
    WalkMemo& walks() { return *walks_; }
    // Walks at every place of pieces of the file that may open a frame (sweep_memo.h).
    SweepMemo& sweeps() { return *sweeps_; }

    int64_t size() const { return fileSize; }
    // Bytes of file data from `offset` (at most `length`): what a read there gets.
    uint64_t heldFrom(int64_t offset, uint32_t length) const;
    const std::string& filePath() const { return path; }
    // True when any of the `length` bytes at `offset` could not be read (a bad block of the
    // medium, read as zeros by every reader of the file and named in a WARNING when found).
    bool unreadableWithin(uint64_t offset, int64_t length) const;

    std::string path;
    LargeBlock window;  // windowSize bytes: file data up to valid, then zeros or old bytes
    int64_t windowStart = 0;
    uint32_t windowSize = 0;
    int64_t fileSize = 0;
    uint32_t lastRead = 0;
    uint32_t valid = 0;
    uint32_t available = 0;

private:
    // The window holds `need` bytes of file data from `offset`.
    bool windowHolds(int64_t offset, uint32_t need) const;
    // The length a read at offset gets a buffer for: the requested one, except that a huge
    // length from corrupt data is cut to what the file holds.
    uint64_t bufferLength(int64_t offset, uint32_t length) const;
    // A scratch area of at least `bytes`; nullptr when it cannot grow so far.
    uint8_t* scratchOf(uint64_t bytes);
    // Reads up to `length` bytes at `offset` into `dest`; 0 for an offset outside the file.
    uint32_t readAt(int64_t offset, uint8_t* dest, uint32_t length);

    // A read ended before the end the file had when it was opened: one WARNING says so.
    void reportShrunk(int64_t end);

    std::unique_ptr<ReadOnlyFile> file_;  // before the walks, which read it until they end
    std::unique_ptr<WalkMemo> walks_;
    std::unique_ptr<SweepMemo> sweeps_;
    LargeBlock scratch;  // views the window cannot serve
    uint64_t scratchSize = 0;
    bool shrankReported = false;
};

// From now on every stretch of a file that cannot be read is named in a WARNING line once,
// and none of an earlier run is remembered.
void logUnreadableBytes();
