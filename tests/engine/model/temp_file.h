#pragma once
// A file in the temporary folder with given bytes, removed again on destruction.

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t>& bytes, const std::string& suffix = ".bin") {
        static std::atomic<int> counter{0};
        path = (std::filesystem::temp_directory_path() /
                ("tarnwick_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + suffix))
                   .string();
        write(bytes);
    }
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Replaces the file's bytes on disk (the tests use it to see whether a reader re-reads).
    void write(const std::vector<uint8_t>& bytes) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::string path;
};

// Byte i of a file whose content tells each offset apart from its neighbours.
inline uint8_t patternByte(uint64_t offset) { return static_cast<uint8_t>((offset * 131u + (offset >> 8)) & 0xffu); }

inline std::vector<uint8_t> patternBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = patternByte(i);
    return bytes;
}
