// A clip whose file cannot be written to the end (a full disk, a file-size limit): one ERROR
// line names the file and the error, nothing more is written, and the run counts as failed.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "container/mp4.h"
#include "engine/model/clip_builder.h"
#include "engine/model/scan_buffer.h"
#include "tests/container/failing_stream.h"
#include "tests/engine/log/log_capture.h"
#include "tests/engine/model/clip_test_support.h"
#include "tests/engine/model/temp_file.h"

using namespace cliptest;

namespace {

constexpr int kVideoSamples = 20;
constexpr int32_t kSampleSize = 1000;

class ClipWriteErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        clip = h264AacBuilder(damaged.path);
        output = folder.path("out.mp4");
        clip->set_output_path(output);
        for (int i = 0; i < kVideoSamples; ++i) clip->add_video_samples(reader, static_cast<uint64_t>(i) * kSampleSize, kSampleSize, 0);
    }

    // The clip's file made as the writing would, over a disk that ends at `capacity`.
    void writeOnto(FailingStream& disk, bool buffered) {
        clip->file.writer = Create(output, FtypRecord{}, 600, 0);
        ASSERT_NE(clip->file.writer, nullptr);
        disk.replaceStreamOf(clip->file.writer, buffered);
    }

    TempFile damaged{patternBytes(64 * 1024)};
    ScanBuffer reader{damaged.path, ScanBuffer::kWriteWindow};
    TempFolder folder;
    std::unique_ptr<ClipBuilder> clip;
    std::string output;
};

TEST_F(ClipWriteErrorTest, AFullDiskAmongTheSamplesEndsTheClipWithAnError) {
    FailingStream disk(16 + 5 * kSampleSize, ENOSPC);
    writeOnto(disk, false);
    LogCapture log(LOG_DATA);
    clip->dump();
    const std::string error = "[ERROR] cannot write the repaired file " + output + ": " + std::strerror(ENOSPC);
    EXPECT_TRUE(log.contains(error)) << "missing: " << error;
    EXPECT_EQ(log.startingWith("[ERROR]").size(), 1u);
    EXPECT_TRUE(clip->outputFailed);
    EXPECT_EQ(disk.writesAfterFailure, 0u);
    EXPECT_EQ(disk.bytes.size(), 16u + 5 * kSampleSize) << "the five samples that fitted";

    clip->reset_clip(false);
    EXPECT_EQ(clip->file.writer, nullptr);
    EXPECT_EQ(disk.writesAfterFailure, 0u) << "the movie atom went to a file that had failed";
    EXPECT_EQ(log.startingWith("[ERROR]").size(), 1u) << "the failure is reported once";
    // The next clip gets a name of its own: the failed file is not written over.
    EXPECT_EQ(clip->clipIndex, 1);
}

TEST_F(ClipWriteErrorTest, AFailureOfTheLastFlushIsReportedWhenTheClipEnds) {
    FailingStream disk(16 + kVideoSamples * kSampleSize + 100, EFBIG);
    writeOnto(disk, true);
    LogCapture log(LOG_DATA);
    clip->dump();
    EXPECT_FALSE(clip->outputFailed) << "every sample still fitted";
    clip->reset_clip(false);
    EXPECT_TRUE(log.contains("[ERROR] cannot write the repaired file " + output + ": " + std::strerror(EFBIG)));
    EXPECT_TRUE(clip->outputFailed);
}

// On a disk with room the clip takes its name once complete, and nothing failed.
TEST_F(ClipWriteErrorTest, AClipThatFitsIsNoFailure) {
    LogCapture log(LOG_DATA);
    clip->dump();
    EXPECT_FALSE(exists(output)) << "no name before the clip is complete";
    clip->reset_clip(false);
    EXPECT_FALSE(clip->outputFailed);
    EXPECT_TRUE(log.startingWith("[ERROR]").empty());
    EXPECT_TRUE(exists(output));
}

TEST_F(ClipWriteErrorTest, AnOutputThatCannotBeCreatedIsAFailure) {
    clip->set_output_path(folder.path("missing folder/out.mp4"));
    LogCapture log(LOG_DATA);
    clip->dump();
    EXPECT_TRUE(clip->outputFailed);
    EXPECT_TRUE(log.startingWith("[MESAGE] finished").empty());
    EXPECT_EQ(log.startingWith("[ERROR]").size(), 1u);
}

}  // namespace
