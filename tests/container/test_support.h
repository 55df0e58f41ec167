#pragma once
// Helpers of the container tests: byte builders for hand-made atoms, temporary files, the
// committed fixtures, and the capture of the text the library prints.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "container/text_printer.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

inline Bytes be16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes be64(uint64_t v) {
    Bytes b = be32(uint32_t(v >> 32));
    Bytes low = be32(uint32_t(v));
    b.insert(b.end(), low.begin(), low.end());
    return b;
}
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes zeros(size_t n) { return Bytes(n, 0); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An atom with a 32-bit size.
inline Bytes box(const std::string& type, const Bytes& payload) {
    return cat({be32(uint32_t(8 + payload.size())), text(type), payload});
}
// An atom with size 1 and a 64-bit size.
inline Bytes box64(const std::string& type, const Bytes& payload) {
    return cat({be32(1), text(type), be64(16 + payload.size()), payload});
}
// A full atom: version and 24-bit flags before the payload.
inline Bytes fullBox(const std::string& type, uint8_t version, uint32_t flags, const Bytes& payload) {
    return box(type, cat({Bytes{version, uint8_t(flags >> 16), uint8_t(flags >> 8), uint8_t(flags)}, payload}));
}

inline std::string tempPath(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps apart the runs of two builds (or checkouts) at the same time.
    std::string tag = "tw_container_" + std::to_string(::getpid()) + "_";
    if (info) tag += std::string(info->test_suite_name()) + "_" + info->name() + "_";
    for (char& c : tag) {
        if (c == '/') c = '_';
    }
    return ::testing::TempDir() + tag + name;
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string fixture(const std::string& name) {
    return std::string(TARNWICK_SOURCE_DIR) + "/tests/data/container/" + name;
}

// The text the library prints while fn runs, taken from its printer.
template <typename Fn>
std::string capturePrinted(Fn fn) {
    static std::string* printed = nullptr;
    std::string text;
    printed = &text;
    setTextPrinter([](const char* part, size_t length) { printed->append(part, length); });
    fn();
    setTextPrinter(nullptr);
    printed = nullptr;
    return text;
}

}  // namespace testsupport
