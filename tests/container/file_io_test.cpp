#include "container/file_io.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/container/test_support.h"

namespace {

using testsupport::Bytes;

// A size from a damaged table never sizes the buffer beyond what the file holds, and the
// bytes are those at the offset.
TEST(FileIo, HeldBytesAreWhatTheFileHoldsAtTheOffset) {
    Bytes bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    const std::string path = testsupport::tempPath("held.bin");
    testsupport::writeFile(path, bytes);
    FILE* file = openFile(path, "rb");
    ASSERT_NE(file, nullptr);
    struct Case {
        uint64_t offset;
        uint32_t count;
        size_t expected;
    };
    const Case cases[] = {
        {0, 1000, 1000},
        {10, 20, 20},
        {990, 8u << 20, 10},        // a garbage size near the end
        {0, UINT32_MAX, 1000},      // the largest size there is
        {1000, 16, 0},              // at the end
        {UINT64_MAX - 3, 16, 0},    // far past it
        {5, 0, 0},
    };
    for (const Case& c : cases) {
        const Bytes got = readHeldBytes(file, c.offset, c.count);
        EXPECT_EQ(got.size(), c.expected) << c.offset << " " << c.count;
        EXPECT_LE(got.capacity(), 1000u) << c.offset << " " << c.count;
        if (got.size() == c.expected && c.expected > 0) {
            EXPECT_EQ(got, Bytes(bytes.begin() + static_cast<long>(c.offset),
                                 bytes.begin() + static_cast<long>(c.offset + c.expected)));
        }
    }
    std::fclose(file);
    std::remove(path.c_str());
}

}  // namespace
