// Where the media data of a damaged file lies, from its first mdat header.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/model/media_data.h"
#include "engine/model/scan_buffer.h"
#include "temp_file.h"

namespace {

// Writes the low `width` bytes of value from the last position backwards, so 1000 in four bytes
// becomes 00 00 03 e8. The vector must already reach at + width, as nothing here grows it.
void putBigEndian(std::vector<uint8_t>& bytes, size_t at, uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i, value >>= 8) bytes[at + static_cast<size_t>(i)] = value & 0xffu;
}

// A file of `size` bytes of 0x55 with an mdat header at `at`: 32-bit size `size32`, and
// the 64-bit size `size64` after the type when size32 is 1.
std::vector<uint8_t> fileWithMdat(size_t size, size_t at, uint32_t size32, uint64_t size64 = 0) {
    std::vector<uint8_t> bytes(size, 0x55);
    putBigEndian(bytes, at, size32, 4);
    std::memcpy(bytes.data() + at + 4, "mdat", 4);
    // The long form makes the header 16 bytes instead of 8, so such a file needs at least at + 16
    // bytes.
    if (size32 == 1) putBigEndian(bytes, at + 8, size64, 8);
    return bytes;
}

// Both start and end are offsets in the file. A size counts from the header's first byte: at 32
// with size 1000, the data starts at 32 + 8 = 40 and ends at 32 + 1000 = 1032.
struct HeaderCase {
    const char* what;
    size_t at;
    uint32_t size32;
    uint64_t size64;
    uint64_t start;
    uint64_t end;
};

class MediaDataHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(MediaDataHeaderTest, StartsAfterTheHeaderAndEndsWhereItsSizeSays) {
    const HeaderCase& c = GetParam();
    TempFile file(fileWithMdat(4000, c.at, c.size32, c.size64));
    ScanBuffer buffer(file.path, ScanBuffer::kScanWindow);
    const MediaData media = findMediaData(buffer);
    // Stops the case here, since the offsets below mean something only for a header that was
    // found.
    ASSERT_TRUE(media.found) << c.what;
    EXPECT_EQ(media.start, c.start) << c.what;
    EXPECT_EQ(media.end, c.end) << c.what;
}

// A size that covers no data past its own header (0, 4 or 8, or 16 in the long form) gives the
// file's end, 4000, as does one reaching beyond it. The last case meets that end exactly: 8 + 3992
// = 4000.
INSTANTIATE_TEST_SUITE_P(
    Sizes, MediaDataHeaderTest,
    ::testing::Values(HeaderCase{"32-bit size", 32, 1000, 0, 40, 1032},
                      HeaderCase{"64-bit size", 32, 1, 2000, 48, 2032},
                      HeaderCase{"size 0 runs to the end", 32, 0, 0, 40, 4000},
                      HeaderCase{"size past the file's end", 32, 100000, 0, 40, 4000},
                      HeaderCase{"size smaller than the header", 32, 4, 0, 40, 4000},
                      HeaderCase{"the header's own size, never updated", 32, 8, 0, 40, 4000},
                      HeaderCase{"the long header's own size", 32, 1, 16, 48, 4000},
                      HeaderCase{"64-bit size past the end", 0, 1, 1ull << 62, 16, 4000},
                      HeaderCase{"exactly to the end", 8, 3992, 0, 16, 4000}));

// An end at 4000 alone does not mean cut: 32 + 3968 reaches it exactly and size 0 runs up to it,
// yet neither counts. Only a stated size that goes further does, such as 32 + 100000.
TEST(MediaDataTest, ASizeBeyondTheFileTellsItWasCut) {
    const struct {
        const char* what;
        uint32_t size32;
        uint64_t size64;
        bool cut;
    } cases[] = {{"past the end", 100000, 0, true}, {"64-bit past the end", 1, 1ull << 62, true},
                 {"exactly to the end", 3968, 0, false}, {"size 0", 0, 0, false}, {"within", 1000, 0, false}};
    for (const auto& c : cases) {
        TempFile file(fileWithMdat(4000, 32, c.size32, c.size64));
        ScanBuffer buffer(file.path, ScanBuffer::kScanWindow);
        EXPECT_EQ(findMediaData(buffer).cut, c.cut) << c.what;
    }
}

TEST(MediaDataTest, NoMdatHeaderWithinTheFirstMebibyteIsNotFound) {
    // The 64 bytes after this offset leave room for the whole header, so it is the search limit
    // that hides it and not the file's end.
    const size_t beyond = kMediaDataSearchBytes + 100;
    TempFile late(fileWithMdat(beyond + 64, beyond, 32));
    ScanBuffer lateBuffer(late.path, ScanBuffer::kScanWindow);
    EXPECT_FALSE(findMediaData(lateBuffer).found);

    TempFile none(std::vector<uint8_t>(5000, 0x55));
    ScanBuffer noneBuffer(none.path, ScanBuffer::kScanWindow);
    EXPECT_FALSE(findMediaData(noneBuffer).found);

    // The type with no room for its size field before it is no header.
    std::vector<uint8_t> atStart(100, 0x55);
    std::memcpy(atStart.data(), "mdat", 4);
    TempFile first(atStart);
    ScanBuffer firstBuffer(first.path, ScanBuffer::kScanWindow);
    EXPECT_FALSE(findMediaData(firstBuffer).found);
}

TEST(MediaDataTest, AHeaderCutByTheFileEndGivesTheFileEnd) {
    std::vector<uint8_t> bytes = fileWithMdat(48, 32, 1);
    // Bytes 40 to 47 hold the long size, so only two of its eight remain.
    bytes.resize(42);  // the 64-bit size is cut
    TempFile file(bytes);
    ScanBuffer buffer(file.path, ScanBuffer::kScanWindow);
    // The offset is that of the type, four bytes after the header's start at 32. The next two lie
    // past the file's end and too near its start for a size field before them.
    EXPECT_FALSE(mdatHeaderAt(buffer, 36).found);
    EXPECT_FALSE(mdatHeaderAt(buffer, 1000).found);
    EXPECT_FALSE(mdatHeaderAt(buffer, 2).found);
}

}  // namespace
