#include "frontend/core/pipe_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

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
    std::atomic<std::size_t> seenSize{0};
    std::thread thread([&] {
        reader.run(readEnd.get(), [&](std::string_view chunk) {
            EXPECT_LE(chunk.size(), PipeReader::kChunkBytes);
            seen.append(chunk);
            seenSize = seen.size();
        });
    });
    const std::string big(PipeReader::kChunkBytes + 100, 'x');
    ASSERT_EQ(::write(writeEnd.get(), big.data(), big.size()), static_cast<ssize_t>(big.size()));
    for (int i = 0; i < 2000 && seenSize < big.size(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    reader.requestStop();
    thread.join();  // returns although the pipe stays open and quiet
    EXPECT_EQ(seen, big);
}

TEST(PipeReaderTest, EndsWhenNoWriterIsLeft) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd readEnd(fds[0]);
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
    const std::string stale(PipeReader::kChunkBytes * 3, 's');
    ASSERT_EQ(::write(fds[1], stale.data(), stale.size()), static_cast<ssize_t>(stale.size()));
    PipeReader reader;
    reader.discardWaiting(readEnd.get());
    reader.discardWaiting(readEnd.get());  // an empty pipe: returns at once
    ASSERT_EQ(::write(fds[1], "fresh", 5), 5);
    ::close(fds[1]);
    std::string seen;
    reader.run(readEnd.get(), [&](std::string_view chunk) { seen.append(chunk); }, [&] { seen += '|'; });
    EXPECT_EQ(seen, "|fresh");  // told once, before the first chunk after the discard
}

}  // namespace
