#include "container/file_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "container/unreadable_bytes.h"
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

namespace {

Bytes patterned(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 251);
    return bytes;
}

Bytes fileBytes(const std::string& path) {
    Bytes bytes;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
        std::fclose(in);
    }
    return bytes;
}

}  // namespace

// A copy puts the source's bytes at the target's offset, past the target stream's buffered
// bytes (which stay before them); where the source ends first, `held` says how much it had,
// and bytes known to be unreadable come as zeros, as a read gives them.
TEST(FileIo, ACopyPutsTheSourcesBytesAtTheOffset) {
    const Bytes source = patterned(3 * 1024 * 1024 + 17);
    const std::string from = testsupport::tempPath("copy_from.bin");
    const std::string to = testsupport::tempPath("copy_to.bin");
    testsupport::writeFile(from, source);
    std::unique_ptr<ReadableFile> input = ReadableFile::open(from);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->size(), static_cast<int64_t>(source.size()));
    FILE* target = openFile(to, "wb");
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(std::fwrite("head", 1, 4, target), 4u);
    size_t held = 0;
    EXPECT_EQ(copyFileBytes(*input, 100, target, 4, 2 * 1024 * 1024, held), 0);
    EXPECT_EQ(held, 2u * 1024 * 1024);
    const int64_t tail = static_cast<int64_t>(source.size()) - 10;
    EXPECT_EQ(copyFileBytes(*input, tail, target, 4 + 2 * 1024 * 1024, 50, held), 0);
    EXPECT_EQ(held, 10u) << "the source ends after 10 bytes";
    EXPECT_EQ(writeFileAt(target, 4 + 2 * 1024 * 1024 + 10, "end", 3), 0);
    std::fclose(target);
    Bytes expected(source.begin() + 100, source.begin() + 100 + 2 * 1024 * 1024);
    expected.insert(expected.begin(), {'h', 'e', 'a', 'd'});
    expected.insert(expected.end(), source.end() - 10, source.end());
    expected.insert(expected.end(), {'e', 'n', 'd'});
    EXPECT_EQ(fileBytes(to), expected);
}

TEST(FileIo, ACopyOfUnreadableBytesGivesZerosThere) {
    const Bytes source = patterned(8192);
    const std::string from = testsupport::tempPath("copy_bad.bin");
    const std::string to = testsupport::tempPath("copy_bad_out.bin");
    testsupport::writeFile(from, source);
    std::unique_ptr<ReadableFile> input = ReadableFile::open(from);
    ASSERT_NE(input, nullptr);
    FILE* marker = openFile(from, "rb");
    ASSERT_NE(marker, nullptr);
    markUnreadable(fileno(marker), 1024, EIO);
    EXPECT_TRUE(input->unreadableWithin(1000, 100));
    FILE* target = openFile(to, "wb");
    ASSERT_NE(target, nullptr);
    size_t held = 0;
    EXPECT_EQ(copyFileBytes(*input, 0, target, 0, source.size(), held), 0);
    EXPECT_EQ(held, source.size());
    EXPECT_EQ(cutFileAt(target, 4096), 0);
    std::fclose(target);
    Bytes expected(source.begin(), source.begin() + 4096);
    std::fill(expected.begin() + 1024, expected.begin() + 1536, 0);
    EXPECT_EQ(fileBytes(to), expected);
    forgetUnreadable();
    std::fclose(marker);
}
