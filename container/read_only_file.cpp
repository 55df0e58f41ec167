#include "container/read_only_file.h"

#include <algorithm>

#include "container/file_io.h"

// reader_ is built from file_, so file_ must stay declared before it in the class.
ReadOnlyFile::ReadOnlyFile(const std::string& utf8Path) : file_(openFile(utf8Path, "rb")), reader_(file_) {
    if (file_ && seekToEnd(file_)) {
        const int64_t end = tellPos(file_);
        size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
}

ReadOnlyFile::~ReadOnlyFile() {
    if (file_) std::fclose(file_);
}

std::vector<uint8_t> ReadOnlyFile::heldBytes(uint64_t offset, uint32_t count) const {
    std::vector<uint8_t> bytes;
    // Past this check size_ - offset cannot wrap: with size_ 100, offset 90 and count 50, the
    // buffer gets 10 bytes.
    if (!file_ || count == 0 || offset >= size_) return bytes;
    bytes.resize(static_cast<size_t>(std::min<uint64_t>(count, size_ - offset)));
    // The second resize trims the buffer to what was really read.
    bytes.resize(readFileAt(file_, static_cast<int64_t>(offset), bytes.data(), bytes.size()));
    return bytes;
}
