// A written file whose disk fills up or refuses a write: the failure is reported once with
// the file's name and the error, nothing more is written to it, and Close gives the error.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "container/mp4.h"
#include "failing_stream.h"
#include "test_support.h"

using namespace testsupport;

namespace {

const uint8_t kSample[400] = {9, 8, 7};
constexpr int kSamples = 10;
constexpr size_t kHeader = 16;  // no ftyp: the file starts with the mdat header

bool holds(const std::vector<unsigned char>& bytes, const std::string& type) {
    return std::search(bytes.begin(), bytes.end(), type.begin(), type.end()) != bytes.end();
}

struct Case {
    const char* name;
    size_t capacity;  // bytes the "disk" takes
    int error;
    bool buffered;
    bool failsBeforeClose;  // then not a byte of a movie atom was written
};

class WriteErrors : public ::testing::TestWithParam<Case> {};

TEST_P(WriteErrors, TheFirstFailureEndsTheWritingAndCloseReportsIt) {
    const Case& c = GetParam();
    const std::string path = tempPath(std::string(c.name) + ".mp4");
    Mp4File* file = Create(path, FtypRecord{}, 1000, 0);
    ASSERT_NE(file, nullptr);
    FailingStream disk(c.capacity, c.error);
    disk.replaceStreamOf(file, c.buffered);
    Mp4Track* video = AddVideoTrack(file, "avc1", 12800, 25.0, 64, 48);

    int closed = 0;
    const std::string printed = capturePrinted([&] {
        for (int i = 0; i < kSamples; ++i) AddSamples(file, video, kSample, sizeof kSample, 0);
        closed = Close(file);
    });

    EXPECT_EQ(closed, c.error);
    EXPECT_EQ(disk.writesAfterFailure, 0u) << "a write went to the file after it failed";
    if (c.failsBeforeClose) {
        EXPECT_FALSE(holds(disk.bytes, "moov")) << "a movie atom followed the failure";
    }
    EXPECT_NE(printed.find(path), std::string::npos) << printed;
    EXPECT_NE(printed.find(std::strerror(c.error)), std::string::npos) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << "one line, however many refusals: " << printed;
}

INSTANTIATE_TEST_SUITE_P(
    Writer, WriteErrors,
    ::testing::Values(Case{"full_among_the_samples", kHeader + 1000, ENOSPC, false, true},
                      Case{"size_limit_among_the_samples", kHeader + 1000, EFBIG, false, true},
                      Case{"io_error_on_the_first_sample", kHeader, EIO, false, true},
                      Case{"full_in_the_movie_atom", kHeader + kSamples * sizeof kSample + 40, ENOSPC, false, false},
                      Case{"full_at_the_last_flush", kHeader + kSamples * sizeof kSample + 40, ENOSPC, true, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(WriteErrors, AFileThatFitsClosesWithoutAnError) {
    Mp4File* file = Create(tempPath("fits.mp4"), FtypRecord{}, 1000, 0);
    ASSERT_NE(file, nullptr);
    FailingStream disk(1 << 20, ENOSPC);
    disk.replaceStreamOf(file, true);
    Mp4Track* video = AddVideoTrack(file, "avc1", 12800, 25.0, 64, 48);
    for (int i = 0; i < kSamples; ++i) AddSamples(file, video, kSample, sizeof kSample, 0);
    EXPECT_EQ(Close(file), 0);
    EXPECT_TRUE(holds(disk.bytes, "moov"));
}

// Bytes written ahead belong to the samples counted first: a sample written after them, or
// none at all, would put the tables beside the media data, so the file fails (silently when
// it is only given up) and gets no movie atom; counted in order, the file is whole.
TEST(WriteErrors, BytesWrittenAheadAreCountedBeforeAnythingElse) {
    enum class Then { AddSamples, Close, CountBoth };
    for (const Then then : {Then::AddSamples, Then::Close, Then::CountBoth}) {
        Mp4File* file = Create(tempPath("ahead.mp4"), FtypRecord{}, 1000, 0);
        ASSERT_NE(file, nullptr);
        FailingStream disk(1 << 20, ENOSPC);
        disk.replaceStreamOf(file, true);
        Mp4Track* video = AddVideoTrack(file, "avc1", 12800, 25.0, 64, 48);
        ASSERT_TRUE(WriteAhead(file, kSample, sizeof kSample));
        ASSERT_TRUE(WriteAhead(file, kSample, sizeof kSample));
        int closed = 0;
        const std::string printed = capturePrinted([&] {
            if (then == Then::AddSamples) AddSamples(file, video, kSample, sizeof kSample, 0);
            if (then == Then::CountBoth) {
                AddWrittenSamples(file, video, sizeof kSample, 0);
                AddWrittenSamples(file, video, sizeof kSample, 0);
                AddSamples(file, video, kSample, sizeof kSample, 0);
            }
            closed = Close(file);
        });
        EXPECT_EQ(closed, then == Then::CountBoth ? 0 : EIO);
        EXPECT_EQ(holds(disk.bytes, "moov"), then == Then::CountBoth);
        EXPECT_EQ(printed.empty(), then != Then::AddSamples) << printed;
        if (then == Then::CountBoth) {
            EXPECT_GT(disk.bytes.size(), kHeader + 3 * sizeof kSample);
        }
    }
}

TEST(WriteErrors, AFileOpenedForReadingClosesWithoutAnError) {
    const std::string path = tempPath("read.mp4");
    writeFile(path, box("free", zeros(8)));
    EXPECT_EQ(Close(Open(path, 0, true)), 0);
}

}  // namespace
