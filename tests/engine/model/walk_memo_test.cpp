#include "engine/model/walk_memo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "container/file_io.h"
#include "tests/engine/model/temp_file.h"

namespace {

WalkKey keyOf(uint64_t start, uint32_t count, const char* policy = "p") {
    WalkKey key;
    key.start = start;
    key.count = count;
    key.policy = policy;
    return key;
}

// A walk that tells its own inputs, so that a wrong one taken would show.
WalkMemo::Walk walkOf(uint64_t start, uint32_t count, int* made = nullptr) {
    return [start, count, made](const PositionedReader& reader) -> std::optional<WalkResult> {
        if (made) ++*made;
        uint8_t byte = 0;
        WalkResult result;
        result.walked = static_cast<int32_t>(count);
        result.ends = {start, start + count, reader.readAt(static_cast<int64_t>(start), &byte, 1)};
        return result;
    };
}

class WalkMemoTest : public ::testing::TestWithParam<unsigned> {
protected:
    WalkMemoTest() : temp(std::vector<uint8_t>(4096, 7)), file(openFile(temp.path, "rb")), reader(file) {}
    ~WalkMemoTest() override { std::fclose(file); }

    TempFile temp;
    FILE* file;
    PositionedReader reader;
};

// With threads or without (the inline pool makes the walk when it is taken), a walk is
// found only under the very inputs it was made for, and only once.
TEST_P(WalkMemoTest, AWalkIsTakenOnceUnderItsOwnKey) {
    WorkPool pool(GetParam());
    WalkMemo memo(reader, pool);
    int made = 0;
    memo.prefetch(keyOf(100, 50), walkOf(100, 50, &made));
    memo.prefetch(keyOf(100, 50), walkOf(100, 50, &made));  // kept already: not made again
    EXPECT_FALSE(memo.take(keyOf(100, 51)));
    EXPECT_FALSE(memo.take(keyOf(101, 50)));
    EXPECT_FALSE(memo.take(keyOf(100, 50, "q")));
    const std::optional<WalkResult> taken = memo.take(keyOf(100, 50));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->walked, 50);
    EXPECT_EQ(taken->ends, (std::vector<uint64_t>{100, 150, 1}));
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(memo.take(keyOf(100, 50)));
}

// A walk that cannot be made beside the scan is not kept: the scan makes it itself.
TEST_P(WalkMemoTest, AWalkThatCannotBeMadeIsNotFound) {
    WorkPool pool(GetParam());
    WalkMemo memo(reader, pool);
    memo.prefetch(keyOf(10, 5), [](const PositionedReader&) { return std::optional<WalkResult>(); });
    memo.prefetch(keyOf(20, 5), [](const PositionedReader&) -> std::optional<WalkResult> { throw 1; });
    EXPECT_FALSE(memo.take(keyOf(10, 5)));
    EXPECT_FALSE(memo.take(keyOf(20, 5)));
}

// A guess runs once for its place, and the guesses it makes follow it; walks the scan never
// asks for are dropped with the memo.
// A walk given up for room while it runs (the lowest of more than kKept) still reads the
// file through the memo's reader: the memo's end waits for it.
TEST(WalkMemoEvictTest, TheEndWaitsForAWalkGivenUpWhileItRuns) {
    TempFile temp(std::vector<uint8_t>(4096, 7));
    FILE* file = openFile(temp.path, "rb");
    const PositionedReader reader(file);
    std::promise<void> running, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> ended{false};
    WorkPool pool(1);  // ends before what its walk uses
    auto memo = std::make_unique<WalkMemo>(reader, pool);
    memo->prefetch(keyOf(0, 10), [&](const PositionedReader&) -> std::optional<WalkResult> {
        running.set_value();
        released.wait();
        ended = true;
        return WalkResult{};
    });
    running.get_future().wait();
    for (uint64_t start = 1; start <= WalkMemo::kKept; ++start) memo->prefetch(keyOf(start, 10), walkOf(start, 10));
    std::atomic<bool> gone{false};
    std::thread ending([&] {
        memo.reset();
        gone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(gone);
    release.set_value();
    ending.join();
    EXPECT_TRUE(ended);
    std::fclose(file);
}

TEST(WalkMemoGuessTest, GuessesRunOnceForAPlaceAndGoOn) {
    TempFile temp(std::vector<uint8_t>(4096, 1));
    FILE* file = openFile(temp.path, "rb");
    ASSERT_NE(file, nullptr);
    const PositionedReader reader(file);
    {
        // Declared first: the memo's end waits for the guesses that use it.
        std::function<void(uint64_t, const PositionedReader&, WalkMemo&)> chain;
        WorkPool pool(2);
        WalkMemo memo(reader, pool);
        chain = [&chain](uint64_t at, const PositionedReader&, WalkMemo& m) {
            m.prefetch(keyOf(at, 10), walkOf(at, 10));
            if (at >= 300) return;
            m.guess(at + 100, [&chain, at](const PositionedReader& r, WalkMemo& mm) { chain(at + 100, r, mm); });
        };
        for (int twice = 0; twice < 2; ++twice) {
            memo.guess(0, [&chain](const PositionedReader& r, WalkMemo& m) { chain(0, r, m); });
        }
        for (uint64_t at : {0u, 100u, 200u, 300u}) {
            std::optional<WalkResult> taken;
            // The guesses run beside the test: each walk is taken once it is made.
            for (int tries = 0; tries < 2000 && !taken; ++tries) {
                taken = memo.take(keyOf(at, 10));
                if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_TRUE(taken) << at;
            EXPECT_EQ(taken->ends.front(), at);
        }
        memo.prefetch(keyOf(900, 10), walkOf(900, 10));
    }
    std::fclose(file);
}

INSTANTIATE_TEST_SUITE_P(Threads, WalkMemoTest, ::testing::Values(0u, 1u, 3u));

}  // namespace
