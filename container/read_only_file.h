#pragma once
// A file opened by path to be read by position, by any number of threads at once. Its size
// is taken once, when it is opened; the file closes with the object.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "container/file_io.h"

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& utf8Path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    uint64_t size() const { return size_; }
    // Up to `count` bytes at `offset`, as readFileAt reads them, in a buffer only as long as
    // what the file holds there: a garbage size from a damaged table costs no more than the file.
    std::vector<uint8_t> heldBytes(uint64_t offset, uint32_t count) const;
    // The file read by position, for as long as this object lives.
    const PositionedReader& reader() const { return reader_; }

private:
    FILE* file_ = nullptr;
    uint64_t size_ = 0;
    PositionedReader reader_;
};
