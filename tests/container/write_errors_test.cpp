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

// A sink that keeps the bytes it is handed, fails the write of `failAt` and refuses the file
// at its end when asked to.
class KeepingSink : public SampleSink {
public:
    int place(Mp4File&, uint64_t position, const SampleBytes& sample, uint32_t) override {
        positions.push_back(position);
        origins.push_back(sample.origin);
        return positions.size() == failAt ? ENOSPC : 0;
    }
    int complete(Mp4File&) override { return refuse ? EIO : 0; }

    std::vector<uint64_t> positions;
    std::vector<uint64_t> origins;
    size_t failAt = 0;
    bool refuse = false;
};

// The sink gets every sample's bytes at the place the tables give them, by their origin when
// no data comes with them; a failed place fails the file as a failed write does, and a sink's
// refusal at the end fails it without a word and without a movie atom.
TEST(WriteErrors, ASinkPlacesTheSamplesAndMayFailTheFile) {
    enum class Then { Complete, FailedPlace, Refused };
    for (const Then then : {Then::Complete, Then::FailedPlace, Then::Refused}) {
        Mp4File* file = Create(tempPath("sink.mp4"), FtypRecord{}, 1000, 0);
        ASSERT_NE(file, nullptr);
        FailingStream disk(1 << 20, ENOSPC);
        disk.replaceStreamOf(file, true);
        KeepingSink sink;
        sink.failAt = then == Then::FailedPlace ? 2 : 0;
        sink.refuse = then == Then::Refused;
        file->sink = &sink;
        Mp4Track* video = AddVideoTrack(file, "avc1", 12800, 25.0, 64, 48);
        int closed = 0;
        const std::string printed = capturePrinted([&] {
            AddSamples(file, video, SampleBytes{nullptr, 5000}, sizeof kSample, 0);
            AddSamples(file, video, SampleBytes{nullptr, 9000}, sizeof kSample, 0);
            closed = Close(file);
        });
        EXPECT_EQ(closed, then == Then::Complete ? 0 : then == Then::FailedPlace ? ENOSPC : EIO);
        EXPECT_EQ(holds(disk.bytes, "moov"), then == Then::Complete);
        EXPECT_EQ(printed.empty(), then != Then::FailedPlace) << printed;
        ASSERT_EQ(sink.positions.size(), 2u);
        EXPECT_EQ(sink.positions[0], kHeader);
        EXPECT_EQ(sink.positions[1], kHeader + sizeof kSample);
        EXPECT_EQ(sink.origins[1], 9000u);
    }
}

TEST(WriteErrors, AFileOpenedForReadingClosesWithoutAnError) {
    const std::string path = tempPath("read.mp4");
    writeFile(path, box("free", zeros(8)));
    EXPECT_EQ(Close(Open(path, 0, true)), 0);
}

}  // namespace
