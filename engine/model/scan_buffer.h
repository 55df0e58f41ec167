#pragma once
// Reads the damaged file: one window that the scan loop walks, and separate
// chunk reads for the analysers, the survey and the writer. 64-bit offsets throughout.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

class ScanBuffer {
public:
    static constexpr uint32_t kScanWindow = 8u * 1024u * 1024u;
    static constexpr uint32_t kWriteWindow = 1024u * 1024u;

    ScanBuffer(const std::string& path, uint32_t windowSize);
    ~ScanBuffer();
    ScanBuffer(const ScanBuffer&) = delete;
    ScanBuffer& operator=(const ScanBuffer&) = delete;

    bool isOpen() const { return file != nullptr; }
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
    // Shannon entropy of one block divided by 8 (0: one byte value, 1: all values equally
    // often, 0 when nothing could be read). lastRead = bytes read, saturated at 32 bits.
    // The block is read in pieces of at most kEntropyPiece bytes.
    float entropy(int64_t offset, uint64_t length);

    static constexpr uint32_t kEntropyPiece = 8u * 1024u * 1024u;

    int64_t size() const { return fileSize; }
    const std::string& filePath() const { return path; }

    FILE* file = nullptr;
    std::string path;
    std::vector<uint8_t> window;
    int64_t windowStart = 0;
    uint32_t windowSize = 0;
    int64_t fileSize = 0;
    uint32_t lastRead = 0;
    uint32_t valid = 0;
    uint32_t available = 0;

private:
    // The window holds `need` bytes of file data from `offset`.
    bool windowHolds(int64_t offset, uint32_t need) const;
    // Reads up to `length` bytes at `offset` into `dest`; 0 for an offset outside the file
    // or a failed seek.
    uint32_t readAt(int64_t offset, uint8_t* dest, uint32_t length);
};
