#pragma once
// What the fuzz targets share: a file image in memory that the engine opens by path, the
// container library's prints kept off the terminal, and the paths of the project's data.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzz {

// The bytes as a file without a disk: a memory file, named through /proc/self/fd.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size) : fd(::memfd_create("tarnwick_fuzz", MFD_CLOEXEC)) {
        for (size_t done = 0; fd >= 0 && done < size;) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        if (fd >= 0) path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~MemoryFile() {
        if (fd >= 0) ::close(fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    int fd;
    std::string path;  // empty when no memory file could be made
};

// The container library and the learners print on standard output: not one line of it is
// needed here, and a terminal would slow every run.
inline void quietStandardOutput() { std::freopen("/dev/null", "w", stdout); }

inline std::string dataPath(const std::string& name) { return std::string(TARNWICK_SOURCE_DIR) + "/tests/data/" + name; }

// A big-endian 16-bit length and that many bytes (fewer at the end), taken from the input.
struct Reader {
    const uint8_t* data;
    size_t size;

    bool empty() const { return size == 0; }
    uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    // The next piece behind a 16-bit length; its bytes stay in the input.
    const uint8_t* piece(uint32_t& length) {
        length = static_cast<uint32_t>(byte()) << 8;
        length |= byte();
        if (length > size) length = static_cast<uint32_t>(size);
        const uint8_t* start = data;
        data += length;
        size -= length;
        return start;
    }
};

}  // namespace fuzz
