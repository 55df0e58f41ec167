// Bad blocks of a failing medium: once found they read as zeros for every reader of the file,
// the bytes around them as they are, and a stretch is reported once.
#include "container/unreadable_bytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "container/file_io.h"
#include "container/large_memory.h"
#include "container/shared_guard.h"
#include "tests/container/test_support.h"

namespace {

using testsupport::Bytes;

std::vector<UnreadableStretch> reported;
void collect(const UnreadableStretch& stretch) { reported.push_back(stretch); }

class UnreadableBytes : public ::testing::Test {
protected:
    void SetUp() override {
        forgetUnreadable();
        reported.clear();
        setUnreadableHandler(collect);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
        testsupport::writeFile(path, bytes);
        file = openFile(path, "rb");
        ASSERT_NE(file, nullptr);
    }
    void TearDown() override {
        std::fclose(file);
        setUnreadableHandler(nullptr);
        forgetUnreadable();
    }

    Bytes bytes = Bytes(5000);
    const std::string path = testsupport::tempPath("unreadable.bin");
    FILE* file = nullptr;
};

TEST_F(UnreadableBytes, AKnownBadBlockReadsAsZerosAndTheRestAsItIs) {
    EXPECT_EQ(markUnreadable(fileno(file), 1100, 5), 1536) << "to the end of its block";
    reportUnreadable();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].offset, 1100);
    EXPECT_EQ(reported[0].length, 436);
    EXPECT_EQ(reported[0].error, 5);
    // Another descriptor of the same file knows it too.
    FILE* other = openFile(path, "rb");
    ASSERT_NE(other, nullptr);
    Bytes got(bytes.size());
    ASSERT_EQ(readFileAt(other, 0, got.data(), got.size()), bytes.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const uint8_t want = (i >= 1100 && i < 1536) ? 0 : bytes[i];
        ASSERT_EQ(got[i], want) << "byte " << i;
    }
    std::fclose(other);
    EXPECT_TRUE(overlapsUnreadable(fileno(file), 1000, 101));
    EXPECT_FALSE(overlapsUnreadable(fileno(file), 1000, 100));
    EXPECT_FALSE(overlapsUnreadable(fileno(file), 1536, 3000));
    EXPECT_EQ(reported.size(), 1u) << "a known stretch is not reported again";
}

TEST_F(UnreadableBytes, StretchesThatTouchAreJoinedAndReportedAsOne) {
    markUnreadable(fileno(file), 512, 5);
    markUnreadable(fileno(file), 1024, 5);
    markUnreadable(fileno(file), 700, 5);  // inside the first: nothing new
    reportUnreadable();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].offset, 512);
    EXPECT_EQ(reported[0].length, 1024);
    int64_t end = 0;
    EXPECT_EQ(firstUnreadable(fileno(file), 0, 5000, end), 512);
    EXPECT_EQ(end, 1536);
    EXPECT_EQ(firstUnreadable(fileno(file), 1000, 10, end), 1000);
}

// The last block of a file is shorter than a block: no zeros are made up past the file's end.
TEST_F(UnreadableBytes, ABadLastBlockEndsWithTheFile) {
    markUnreadable(fileno(file), 4700, 5);
    Bytes got(1000, 0xEE);
    EXPECT_EQ(readFileAt(file, 4500, got.data(), got.size()), 500u);
    EXPECT_EQ(got[199], bytes[4699]);
    EXPECT_EQ(got[200], 0);
    EXPECT_EQ(got[499], 0);
    EXPECT_EQ(got[500], 0xEE);
}

TEST_F(UnreadableBytes, AFileWithoutBadBlocksCostsNoLookUp) {
    int64_t end = 0;
    EXPECT_EQ(firstUnreadable(fileno(file), 0, 5000, end), -1);
    Bytes got(bytes.size());
    EXPECT_EQ(readFileAt(file, 0, got.data(), got.size()), bytes.size());
    EXPECT_EQ(got, bytes);
    EXPECT_TRUE(reported.empty());
}

// The records shared by every thread are used only inside the installed guard, one section
// at a time (a guard that is a plain lock would hang on a section inside another), and the
// handler of a report is called outside it.
int depth = 0;
int sections = 0;
void enterCounted() {
    ++depth;
    ++sections;
    EXPECT_EQ(depth, 1) << "a section inside another";
}
void leaveCounted() { --depth; }
void handlerOutsideTheGuard(const UnreadableStretch&) { EXPECT_EQ(depth, 0); }

TEST_F(UnreadableBytes, TheSharedRecordsAreUsedInsideTheGuardOnly) {
    setSharedGuard(SharedGuard{enterCounted, leaveCounted});
    setUnreadableHandler(handlerOutsideTheGuard);
    Bytes got(bytes.size());
    EXPECT_EQ(readFileAt(file, 0, got.data(), got.size()), bytes.size());
    markUnreadable(fileno(file), 700, 5);
    EXPECT_EQ(readFileAt(file, 0, got.data(), got.size()), bytes.size());
    EXPECT_TRUE(overlapsUnreadable(fileno(file), 0, 1000));
    reportUnreadable();
    releaseRecord(allocateRecord(300u << 10), 300u << 10);
    setSharedGuard(SharedGuard{});
    EXPECT_EQ(depth, 0);
    EXPECT_GT(sections, 5);
}

}  // namespace
