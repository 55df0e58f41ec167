#include "engine/model/sweep_memo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "container/file_io.h"
#include "tests/engine/model/temp_file.h"

namespace {

constexpr uint64_t kPiece = SweepMemo::kPieceBytes;
constexpr uint8_t kOpens = 0xA1;  // the byte of the places the test's sweep walks
constexpr uint8_t kMark = 0x5C;   // a walk there finds something where this byte follows
constexpr uint8_t kLong = 0x6D;   // or leaves the walk to the scan

SweepPolicy policyOf(const char* setup) {
    SweepPolicy policy;
    policy.count = 2;
    policy.setup = setup;
    policy.firstBytes.set(kOpens);
    return policy;
}

// Walks each place whose byte is kOpens: it finds a walk of 2 bytes where kMark follows (the
// byte past its piece too), leaves it to the scan where kLong follows, and counts its pieces.
SweepMemo::Sweep sweepOf(std::atomic<int>* pieces, uint64_t failFrom = UINT64_MAX) {
    return [pieces, failFrom](uint8_t* bytes, uint64_t from, uint64_t to) -> std::optional<SweptWalks> {
        if (pieces) ++*pieces;
        if (from >= failFrom) return std::nullopt;
        SweptWalks walks;
        for (uint64_t at = from; at < to; ++at) {
            const uint8_t* here = bytes + (at - from);
            if (here[0] != kOpens) continue;
            if (here[1] == kMark) walks.emplace_back(at, WalkResult{2, {at, at + 2}});
            if (here[1] == kLong) walks.emplace_back(at, std::nullopt);
        }
        return walks;
    };
}

class SweepMemoTest : public ::testing::TestWithParam<unsigned> {
protected:
    // Three pieces and a bit; the places of note, set below, are the only kOpens bytes.
    SweepMemoTest() : bytes(3 * kPiece + 100, 0) {
        set(10, kOpens, kMark);           // found
        set(20, kOpens, 0);               // walked to nothing
        set(30, kOpens - 1, kMark);       // not a place the sweep walks
        set(kPiece + 5, kOpens, kLong);   // left to the scan
        set(2 * kPiece - 1, kOpens, kMark);  // its walk reads past its piece
        set(3 * kPiece + 50, kOpens, kMark);
        temp = std::make_unique<TempFile>(bytes);
        file = openFile(temp->path, "rb");
        reader = PositionedReader(file);
    }
    ~SweepMemoTest() override { std::fclose(file); }

    void set(uint64_t at, uint8_t first, uint8_t second) {
        bytes[at] = first;
        bytes[at + 1] = second;
    }
    int64_t size() const { return static_cast<int64_t>(bytes.size()); }

    std::vector<uint8_t> bytes;
    std::unique_ptr<TempFile> temp;
    FILE* file = nullptr;
    PositionedReader reader;
};

// Every place of the swept pieces tells its walk: found, left to the scan, or nothing; the
// scan is pointed only at the first two kinds, and past the pieces swept at nothing.
TEST_P(SweepMemoTest, APlaceTellsWhatItsWalkFinds) {
    WorkPool pool(GetParam());
    SweepMemo memo(reader, size(), pool);
    const SweepPolicy policy = policyOf("s");
    std::atomic<int> pieces = 0;
    memo.sweepAhead(0, policy, sweepOf(&pieces));

    const std::optional<WalkResult> found = memo.take(10, kOpens, policy);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->walked, 2);
    EXPECT_EQ(found->ends, (std::vector<uint64_t>{10, 12}));
    const std::optional<WalkResult> nothing = memo.take(20, kOpens, policy);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->walked, 0);
    EXPECT_EQ(nothing->ends, std::vector<uint64_t>{20});
    EXPECT_FALSE(memo.take(30, kOpens - 1, policy));  // a byte the sweep does not walk at
    EXPECT_FALSE(memo.take(kPiece + 5, kOpens, policy));  // the scan walks it itself
    EXPECT_FALSE(memo.take(10, kOpens, policyOf("t")));  // another policy's walk

    EXPECT_EQ(memo.nextFound(0, 3 * kPiece + 100, policy), 10u);
    EXPECT_EQ(memo.nextFound(11, 3 * kPiece + 100, policy), kPiece + 5);
    EXPECT_EQ(memo.nextFound(11, 500, policy), 500u);
    EXPECT_EQ(memo.nextFound(kPiece + 6, 3 * kPiece + 100, policy), 2 * kPiece - 1);
    EXPECT_EQ(memo.nextFound(2 * kPiece, 3 * kPiece + 100, policy), 3 * kPiece + 50);
    EXPECT_EQ(memo.nextFound(3 * kPiece + 51, 3 * kPiece + 100, policy), 3 * kPiece + 100);
    EXPECT_EQ(memo.nextFound(0, 100, policyOf("t")), 0u);  // nothing swept under it
    EXPECT_EQ(pieces, 4);  // each piece once, the short last one too
}

// Pieces behind the first one swept are not covered; a sweep that fails, another policy and
// a scan that goes back leave the places to the scan's own walks.
TEST_P(SweepMemoTest, WhatNoSweepCoversIsLeftToTheScan) {
    WorkPool pool(GetParam());
    SweepMemo memo(reader, size(), pool);
    const SweepPolicy policy = policyOf("s");
    memo.sweepAhead(kPiece, policy, sweepOf(nullptr, 3 * kPiece));
    EXPECT_FALSE(memo.take(10, kOpens, policy));
    EXPECT_EQ(memo.nextFound(5, 100, policy), 5u);
    EXPECT_EQ(memo.nextFound(kPiece, 4 * kPiece, policy), kPiece + 5);
    EXPECT_TRUE(memo.take(2 * kPiece - 1, kOpens, policy));
    EXPECT_EQ(memo.nextFound(2 * kPiece, 4 * kPiece, policy), 3 * kPiece);  // its sweep failed
    EXPECT_FALSE(memo.take(3 * kPiece + 50, kOpens, policy));

    memo.sweepAhead(kPiece, policyOf("t"), sweepOf(nullptr));
    EXPECT_FALSE(memo.take(kPiece + 5, kOpens, policy));
    EXPECT_EQ(memo.nextFound(2 * kPiece, 4 * kPiece, policyOf("t")), 3 * kPiece + 50);
    EXPECT_FALSE(memo.take(10, kOpens, policyOf("t")));
    memo.sweepAhead(0, policyOf("t"), sweepOf(nullptr));
    EXPECT_TRUE(memo.take(10, kOpens, policyOf("t")));
    // The scan moves on: the pieces behind it are gone.
    memo.sweepAhead(2 * kPiece, policyOf("t"), sweepOf(nullptr));
    EXPECT_FALSE(memo.take(10, kOpens, policyOf("t")));
    EXPECT_TRUE(memo.take(3 * kPiece + 50, kOpens, policyOf("t")));
}

INSTANTIATE_TEST_SUITE_P(Threads, SweepMemoTest, ::testing::Values(0u, 1u, 3u));

}  // namespace
