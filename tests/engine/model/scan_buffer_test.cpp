/*
 * Runs ScanBuffer over temporary files with known bytes, so a read from the wrong place shows up
 * as a wrong value. fetch works through a window held in memory and its state is checked in
 * windowStart, valid and bytesAvailable(); readChunk hands out a separate block, and entropy
 * counts the byte values of a range. lastRead ties these together, as it tells how many bytes a
 * read really got from the file. Short files, ranges cut by the end and offsets outside the file
 * must give fewer bytes or none.
 */
#include "engine/model/scan_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "tests/engine/log/log_capture.h"
#include "tests/engine/model/temp_file.h"

namespace {

// Larger than the 1000-byte files, which then fit in one window, and far smaller than the
// 100000-byte one, which doesn't.
constexpr uint32_t kSmallWindow = 4096;

TEST(ScanBufferTest, FileShorterThanTheWindowIsReadWhole) {
    TempFile file(patternBytes(1000));
    ScanBuffer buffer(file.path, kSmallWindow);
    ASSERT_TRUE(buffer.isOpen());
    EXPECT_EQ(buffer.size(), 1000);
    EXPECT_EQ(buffer.valid, 1000u);
    // The window is already filled by construction, yet lastRead is still 0: that first fill isn't
    // counted.
    EXPECT_EQ(buffer.lastRead, 0u);
    const uint8_t* data = buffer.fetch(300, 10);
    EXPECT_EQ(buffer.bytesAvailable(), 700u);
    EXPECT_EQ(data[0], patternByte(300));
    EXPECT_EQ(data[699], patternByte(999));
}

// The window is the smaller of the size asked for and the file size plus slack. The third
// constructor argument replaces the default slack, so 0 gives exactly 1000 bytes. In a view, size
// counts bytes from the file and length counts all readable bytes, including the zeros that pad
// it.
TEST(ScanBufferTest, WindowOfAShortFileIsItsSizeAndTheSlack) {
    TempFile file(patternBytes(1000));
    EXPECT_EQ(ScanBuffer(file.path, ScanBuffer::kScanWindow).windowSize, 1000u + ScanBuffer::kFetchSlack);
    EXPECT_EQ(ScanBuffer(file.path, kSmallWindow).windowSize, kSmallWindow);

    ScanBuffer viewed(file.path, ScanBuffer::kWriteWindow, 0);
    EXPECT_EQ(viewed.windowSize, 1000u);
    const ByteView all = viewed.view(0, 1000);
    EXPECT_EQ(all.size, 1000u);
    EXPECT_EQ(all.data[999], patternByte(999));
    const ByteView past = viewed.view(990, 20);  // past the end: zeros after the file's bytes
    EXPECT_EQ(past.size, 10u);
    EXPECT_EQ(past.length, 20u);
    EXPECT_EQ(past.data[9], patternByte(999));
    EXPECT_EQ(past.data[10], 0);
}

// Offset 1000 is one past the last byte. The window still moves there and becomes empty, so old
// bytes can't be mistaken for data at the new offset.
TEST(ScanBufferTest, FetchAtTheEndReReadsNothing) {
    TempFile file(patternBytes(1000));
    ScanBuffer buffer(file.path, kSmallWindow);
    buffer.fetch(1000, 8192);
    EXPECT_EQ(buffer.bytesAvailable(), 0u);
    EXPECT_EQ(buffer.windowStart, 1000);
    EXPECT_EQ(buffer.valid, 0u);
}

// The file is changed on disk after the reader was made: only a re-read sees the new bytes.
TEST(ScanBufferTest, ReReadsExactlyWhenFewerThanNeedBytesRemain) {
    const std::vector<uint8_t> original = patternBytes(8192);
    TempFile file(original);
    ScanBuffer buffer(file.path, 8192);
    // This must come after the constructor has filled the window: from here on 0xEE marks bytes
    // read again, and original values mark bytes served from memory.
    file.write(std::vector<uint8_t>(8192, 0xEE));

    const uint8_t* data = buffer.fetch(0, 8192);  // all 8192 are there: no read
    EXPECT_EQ(data[0], original[0]);
    EXPECT_EQ(buffer.bytesAvailable(), 8192u);
    data = buffer.fetch(100, 8092);  // exactly enough remain
    EXPECT_EQ(data[0], original[100]);
    EXPECT_EQ(buffer.bytesAvailable(), 8092u);
    // 100 + 8093 is 8193, one more than the window's end. The file has no more to give, so the
    // re-read still leaves 8192 - 100 = 8092 bytes: need decides whether to read and doesn't
    // promise that many bytes.
    data = buffer.fetch(100, 8093);  // one short: re-read at 100
    EXPECT_EQ(buffer.windowStart, 100);
    EXPECT_EQ(data[0], 0xEE);
    EXPECT_EQ(buffer.bytesAvailable(), 8092u);
    EXPECT_EQ(buffer.lastRead, 8092u);
    data = buffer.fetch(50, 10);  // before the window: re-read
    EXPECT_EQ(buffer.windowStart, 50);
    EXPECT_EQ(buffer.bytesAvailable(), 8142u);
}

// Only 10 of the 100 bytes exist, so size is 10 while the block stays readable for all 100. The
// same pointer and 1000 available bytes afterwards show that readChunk left the window alone.
TEST(ScanBufferTest, ChunkNearTheEndIsZeroFilledAndLeavesTheWindow) {
    TempFile file(patternBytes(1000));
    ScanBuffer buffer(file.path, kSmallWindow);
    const uint8_t* window = buffer.fetch(0, 10);
    DataChunk chunk = buffer.readChunk(990, 100);
    ASSERT_NE(chunk.data, nullptr);
    EXPECT_TRUE(chunk.owned);
    EXPECT_EQ(chunk.size, 10u);
    EXPECT_EQ(buffer.lastRead, 10u);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(chunk.data[i], patternByte(990 + i));
    for (uint32_t i = 10; i < 100; ++i) EXPECT_EQ(chunk.data[i], 0) << i;
    EXPECT_EQ(buffer.fetch(0, 10), window);
    EXPECT_EQ(buffer.bytesAvailable(), 1000u);

    // clear() zeroes the content but leaves data readable.
    chunk.clear();
    EXPECT_EQ(chunk.data[0], 0);
}

// Reads that follow each other skip the seek: after jumps back, reads cut by the end of
// the file and fetches in between, every read still has the file's bytes.
TEST(ScanBufferTest, ReadsInAnyOrderHaveTheFilesBytes) {
    constexpr int64_t kSize = 100000;
    TempFile file(patternBytes(kSize));
    ScanBuffer buffer(file.path, kSmallWindow);
    const struct {
        int64_t offset;
        uint32_t length;
        bool fetchBefore;
    } reads[] = {{5000, 3000, false}, {8000, 7000, false}, {15000, 100, false}, {9000, 6000, false},
                 {15000, 5000, true}, {20000, 5000, false}, {kSize - 500, 2000, false}, {kSize + 1500, 10, false},
                 {kSize - 500, 500, false}, {60000, 6000, false}, {66000, 6000, true}, {72000, 6000, false}};
    for (const auto& r : reads) {
        // The fetch moves the window to another place between two reads, so the next read can't
        // rely on where the previous one stopped.
        if (r.fetchBefore) buffer.fetch(r.offset - 5000, 4096);
        const ByteView view = buffer.view(r.offset, r.length);
        // Bytes the file can give: 500 for the 2000 asked at kSize - 500, and 0 at kSize + 1500,
        // where the difference is negative.
        const int64_t held = std::clamp<int64_t>(kSize - r.offset, 0, r.length);
        ASSERT_EQ(view.size, static_cast<uint32_t>(held)) << r.offset;
        for (int64_t i = 0; i < held; ++i) {
            ASSERT_EQ(view.data[i], patternByte(static_cast<size_t>(r.offset + i))) << r.offset << " +" << i;
        }
        // Starting one byte later overlaps the view just taken, so a read that wrongly kept the
        // old file position would return shifted bytes. The loop below stops one byte earlier for
        // the same reason.
        const DataChunk chunk = buffer.readChunk(r.offset + 1, r.length);
        for (int64_t i = 0; i + 1 < held; ++i) {
            ASSERT_EQ(chunk.data[i], patternByte(static_cast<size_t>(r.offset + 1 + i))) << r.offset << " +1+" << i;
        }
    }
}

// An empty file counts as open, which tells it apart from a failed open that also has size 0.
TEST(ScanBufferTest, EmptyFileOpensWithNothingInTheWindow) {
    TempFile file(std::vector<uint8_t>{});
    ScanBuffer buffer(file.path, kSmallWindow);
    EXPECT_TRUE(buffer.isOpen());
    EXPECT_EQ(buffer.size(), 0);
    EXPECT_EQ(buffer.valid, 0u);
    buffer.fetch(0, 8192);
    EXPECT_EQ(buffer.bytesAvailable(), 0u);
}

TEST(ScanBufferTest, UnopenablePathsLogAnError) {
    const std::string missing = (std::filesystem::temp_directory_path() / "tarnwick_no_such_file.mp4").string();
    const std::string folder = std::filesystem::temp_directory_path().string();
    for (const std::string& path : {missing, folder, std::string()}) {
        // The capture has to exist before the buffer, because the constructor logs the error.
        LogCapture log;
        ScanBuffer buffer(path, kSmallWindow);
        EXPECT_FALSE(buffer.isOpen()) << path;
        EXPECT_EQ(buffer.size(), 0);
        EXPECT_EQ(log.lines, std::vector<std::string>{"[ERROR] ScanBuffer error opening file " + path});
        // A reader that failed to open can still be called; it gives no bytes.
        buffer.fetch(0, 10);
        EXPECT_EQ(buffer.bytesAvailable(), 0u);
        EXPECT_EQ(buffer.readChunk(0, 10).size, 0u);
    }
}

// Offsets before 0 or at or after the end never reach a read.
TEST(ScanBufferTest, OffsetsOutsideTheFileGiveNoBytes) {
    TempFile file(patternBytes(1000));
    ScanBuffer buffer(file.path, kSmallWindow);
    // 1000 is the first offset past the end. INT64_MAX and INT64_MIN are there because adding a
    // length to the one, or subtracting from the other, would overflow in a careless range check.
    for (int64_t offset : {int64_t{-1}, int64_t{-5000}, int64_t{1000}, int64_t{1} << 40, INT64_MAX, INT64_MIN}) {
        buffer.fetch(offset, 8192);
        EXPECT_EQ(buffer.bytesAvailable(), 0u) << offset;
        DataChunk chunk = buffer.readChunk(offset, 64);
        EXPECT_EQ(chunk.size, 0u) << offset;
        ASSERT_NE(chunk.data, nullptr);
        EXPECT_EQ(chunk.data[63], 0);
        EXPECT_EQ(buffer.entropy(offset, 64), 0.0f);
        EXPECT_EQ(buffer.lastRead, 0u);
    }
    // The window recovers at a valid offset afterwards.
    const uint8_t* data = buffer.fetch(10, 10);
    EXPECT_EQ(buffer.bytesAvailable(), 990u);
    EXPECT_EQ(data[0], patternByte(10));
}

// size is cut to 1000 - 400 = 600. Nothing past those bytes is read here, so zero padding up to
// the requested length isn't covered.
TEST(ScanBufferTest, HugeChunkLengthGivesWhatTheFileHolds) {
    TempFile file(patternBytes(1000));
    ScanBuffer buffer(file.path, kSmallWindow);
    DataChunk chunk = buffer.readChunk(400, UINT32_MAX);
    EXPECT_EQ(chunk.size, 600u);
    ASSERT_NE(chunk.data, nullptr);
    EXPECT_EQ(chunk.data[599], patternByte(999));
}

// The source must give up both pointer and ownership, or two chunks would free the same block.
// Moving back shows that an emptied chunk can be assigned to again.
TEST(ScanBufferTest, DataChunkMovesOwnership) {
    TempFile file(patternBytes(100));
    ScanBuffer buffer(file.path, kSmallWindow);
    DataChunk a = buffer.readChunk(0, 50);
    DataChunk b = std::move(a);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_FALSE(a.owned);
    EXPECT_EQ(b.size, 50u);
    a = std::move(b);
    EXPECT_EQ(a.size, 50u);
    EXPECT_EQ(a.data[49], patternByte(49));
}

// Values come in ascending runs, so with 2 values of 50 bytes offset 50 is the first 1. distinct
// may be at most 256, as larger values would wrap in a byte.
std::vector<uint8_t> repeatedValues(uint32_t distinct, uint32_t each) {
    std::vector<uint8_t> bytes;
    for (uint32_t v = 0; v < distinct; ++v) bytes.insert(bytes.end(), each, static_cast<uint8_t>(v));
    return bytes;
}

TEST(ScanBufferTest, EntropyFigures) {
    struct Case {
        std::vector<uint8_t> bytes;
        float expected;
    };
    // Entropy is in bits per byte divided by 8: 256 equally frequent values give 8 / 8 = 1, 16
    // give 4 / 8 = 0.5, and 2 give 1 / 8 = 0.125.
    const Case cases[] = {
        {std::vector<uint8_t>(4096, 0x00), 0.0f},
        {std::vector<uint8_t>(4096, 0x5A), 0.0f},
        {repeatedValues(256, 16), 1.0f},
        {repeatedValues(2, 100), 0.125f},
        {repeatedValues(16, 3), 0.5f},
    };
    for (const Case& c : cases) {
        TempFile file(c.bytes);
        ScanBuffer buffer(file.path, kSmallWindow);
        EXPECT_FLOAT_EQ(buffer.entropy(0, c.bytes.size()), c.expected);
        EXPECT_EQ(buffer.lastRead, c.bytes.size());
    }
}

TEST(ScanBufferTest, EntropyOfAShortBlockCountsOnlyTheBytesRead) {
    TempFile file(repeatedValues(2, 50));
    ScanBuffer buffer(file.path, kSmallWindow);
    // Each value has probability 50 / 100. Dividing by the requested length instead of the 100
    // bytes read would give another figure.
    EXPECT_FLOAT_EQ(buffer.entropy(0, 1u << 20), 0.125f);
    EXPECT_EQ(buffer.lastRead, 100u);
    EXPECT_FLOAT_EQ(buffer.entropy(50, 1000), 0.0f);  // only the value 1 left
    EXPECT_EQ(buffer.lastRead, 50u);
}

// A block longer than one piece is read in pieces into the same counters.
TEST(ScanBufferTest, EntropyOfABlockLargerThanOnePieceMatchesTheWholeCount) {
    const size_t size = ScanBuffer::kEntropyPiece + 12345;
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * i) >> 7);
    uint64_t counts[256] = {};
    for (uint8_t b : bytes) ++counts[b];
    float h = 0.0f;
    for (uint64_t c : counts) {
        // A count of zero has to be skipped, since log(0) is minus infinity and 0 times that is
        // NaN.
        if (!c) continue;
        const float p = static_cast<float>(c) / static_cast<float>(size);
        // The logarithm is taken in double and the sum rounded to float at every step. The check
        // below compares exactly, so a change in this order or rounding could alter the last bits.
        h = static_cast<float>(h - p * (std::log(static_cast<double>(p)) / std::log(2.0)));
    }
    TempFile file(bytes);
    ScanBuffer buffer(file.path, kSmallWindow);
    // 1 << 33 doesn't fit in 32 bits, so a length cut to 32 bits would become 0. lastRead is the
    // total over all pieces.
    EXPECT_EQ(buffer.entropy(0, uint64_t{1} << 33), h * 0.125f);
    EXPECT_EQ(buffer.lastRead, size);
}

}  // namespace
