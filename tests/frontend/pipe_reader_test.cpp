/*
 * Drives PipeReader over real pipes, mostly with run() on a second thread while the test writes,
 * and checks how it ends, ticks, discards and drains. run() hands chunks to a callback on its own
 * thread until a stop is requested or no writer is left. The tests therefore read the collected
 * text only after joining that thread, and use atomics for what they must watch earlier.
 */
#include "frontend/core/pipe_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

TEST(PipeReaderTest, HandsOnChunksUntilItIsStopped) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    PipeReader reader;
    ASSERT_TRUE(reader.valid());
    std::string seen;
    // The text itself belongs to the reader thread until the join; only its size is watched from
    // here.
    std::atomic<std::size_t> seenSize{0};
    std::thread thread([&] {
        reader.run(readEnd.get(), [&](std::string_view chunk) {
            EXPECT_LE(chunk.size(), PipeReader::kChunkBytes);
            seen.append(chunk);
            seenSize = seen.size();
        });
    });
    // One hundred bytes more than a chunk may hold, so at least two chunks must arrive.
    const std::string big(PipeReader::kChunkBytes + 100, 'x');
    ASSERT_EQ(::write(writeEnd.get(), big.data(), big.size()), static_cast<ssize_t>(big.size()));
    // Waits at most 2000 times 2 ms, about 4 s. The stop comes after this, so that it does not cut
    // off bytes still in the pipe.
    for (int i = 0; i < 2000 && seenSize < big.size(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    reader.requestStop();
    thread.join();  // returns although the pipe stays open and quiet
    EXPECT_EQ(seen, big);
}

// The engine blocks on a full pipe, so a reader that rests between chunks slows the repair
// down to its own pace: a rest of 50 ms after each of these 64 chunks would take 3.2 s.
TEST(PipeReaderTest, TakesEveryChunkAsSoonAsThePipeHasIt) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd readEnd(fds[0]);
    constexpr std::size_t kChunks = 64;
    // The writer owns the raw descriptor and closes it when done; that close is what lets run()
    // return below.
    std::thread writer([fd = fds[1]] {
        const std::string chunk(PipeReader::kChunkBytes, 'w');
        for (std::size_t i = 0; i < kChunks; ++i) {
            if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
        }
        ::close(fd);
    });
    PipeReader reader;
    std::size_t seen = 0;
    const auto start = std::chrono::steady_clock::now();
    reader.run(readEnd.get(), [&](std::string_view chunk) { seen += chunk.size(); });
    const auto took = std::chrono::steady_clock::now() - start;
    writer.join();
    EXPECT_EQ(seen, kChunks * PipeReader::kChunkBytes);
    // Half of the 3.2 s, which still leaves 25 ms for each of the 64 chunks on a slow machine.
    EXPECT_LT(took, std::chrono::milliseconds(1600));
}

TEST(PipeReaderTest, TicksAfterEachChunkAndWhenItsWaitEnds) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    PipeReader reader;
    std::string seen;
    // -1 means no timeout. The chunk gives "a" and its tick "a|", which sets the wait to 1 ms; the
    // timeout then gives "a||", and that tick stops the reader from its own thread.
    int waitMs = -1;
    std::thread thread([&] {
        reader.run(readEnd.get(), [&](std::string_view chunk) { seen.append(chunk); }, {},
                   PipeReader::Timer{[&] { return waitMs; }, [&] {
                                         seen += '|';
                                         if (seen == "a|") waitMs = 1;  // asks to be woken
                                         if (seen == "a||") reader.requestStop();
                                     }});
    });
    ASSERT_EQ(::write(writeEnd.get(), "a", 1), 1);
    thread.join();  // the second tick came from the timeout: the pipe stayed quiet
    EXPECT_EQ(seen, "a||");
}

TEST(PipeReaderTest, EndsWhenNoWriterIsLeft) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd readEnd(fds[0]);
    // Written and closed before the reader starts: what waits in the pipe is still handed on
    // before the end is seen.
    ASSERT_EQ(::write(fds[1], "ab", 2), 2);
    ::close(fds[1]);
    PipeReader reader;
    std::string seen;
    reader.run(readEnd.get(), [&](std::string_view chunk) { seen.append(chunk); });
    EXPECT_EQ(seen, "ab");
}

TEST(PipeReaderTest, DiscardedBytesAreNeverHandedOn) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd readEnd(fds[0]);
    // Three chunks' worth, so a discard that read only once would leave stale bytes behind.
    const std::string stale(PipeReader::kChunkBytes * 3, 's');
    ASSERT_EQ(::write(fds[1], stale.data(), stale.size()), static_cast<ssize_t>(stale.size()));
    PipeReader reader;
    reader.discardWaiting(readEnd.get());
    reader.discardWaiting(readEnd.get());  // an empty pipe: returns at once
    ASSERT_EQ(::write(fds[1], "fresh", 5), 5);
    ::close(fds[1]);
    std::string seen;
    // Two discards came before this run, yet the mark appears once.
    reader.run(readEnd.get(), [&](std::string_view chunk) { seen.append(chunk); }, [&] { seen += '|'; });
    EXPECT_EQ(seen, "|fresh");  // told once, before the first chunk after the discard
}

// A drain hands on every byte waiting at the time, then tells its tag.
TEST(PipeReaderTest, ADrainReadsAllThatWaitsThenSaysSo) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    PipeReader reader;
    std::string seen;
    std::atomic<bool> drained{false};
    std::thread thread([&] {
        reader.run(readEnd.get(), [&](std::string_view chunk) { seen.append(chunk); }, {}, {},
                   [&](std::uint64_t tag) {
                       seen.append(1, '|').append(std::to_string(tag));
                       // Set last, so that the tag is already in the text when the test goes on to
                       // stop the reader.
                       drained = true;
                   });
    });
    const std::string last(PipeReader::kChunkBytes * 3, 'w');
    ASSERT_EQ(::write(writeEnd.get(), last.data(), last.size()), static_cast<ssize_t>(last.size()));
    // Asked for only after the write has returned, so all three chunks count as waiting. The tag
    // comes back as it was given.
    reader.requestDrain(7);
    while (!drained) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    reader.requestStop();
    thread.join();
    EXPECT_EQ(seen, last + "|7");
}

}  // namespace
