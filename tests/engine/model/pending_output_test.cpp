// A clip's file takes its final name only when it is complete: until then an earlier file of
// that name stays as it was, and whatever becomes of the new one leaves no file behind.

#include "engine/model/pending_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "container/mp4.h"
#include "tests/engine/model/clip_test_support.h"

using namespace cliptest;

namespace {

class PendingOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        finalPath = folder.path("Repaired.mp4");
        std::FILE* earlier = std::fopen(finalPath.c_str(), "wb");
        ASSERT_NE(earlier, nullptr);
        std::fwrite(earlierBytes.data(), 1, earlierBytes.size(), earlier);
        std::fclose(earlier);
    }

    Mp4File* newClip() {
        const PendingOutput pending = openPendingOutput(finalPath, FtypRecord{}, 600);
        EXPECT_NE(pending.file, nullptr);
        temporaryPath = pending.temporaryPath;
        Mp4File* file = pending.file;
        Mp4Track* track = AddVideoTrack(file, "avc1", 600, 25.0, 64, 48);
        const std::vector<uint8_t> sample(100, 7);
        AddSamples(file, track, sample.data(), static_cast<uint32_t>(sample.size()), 0);
        return file;
    }

    size_t filesInFolder() const {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder.folder), {}));
    }

    TempFolder folder;
    std::string finalPath;
    std::string temporaryPath;
    const std::vector<uint8_t> earlierBytes = std::vector<uint8_t>(5000, 42);
};

TEST_F(PendingOutputTest, ACompleteClipReplacesTheEarlierFile) {
    Mp4File* file = newClip();
    EXPECT_EQ(readFileBytes(finalPath), earlierBytes) << "nothing under the final name while it is written";
    EXPECT_EQ(publishOutput(file, temporaryPath, finalPath), 0);
    const std::vector<uint8_t> written = readFileBytes(finalPath);
    ASSERT_GT(written.size(), 100u);
    EXPECT_NE(written, earlierBytes);
    EXPECT_EQ(filesInFolder(), 1u) << "no temporary file is left";
}

TEST_F(PendingOutputTest, AClipGivenUpLeavesTheEarlierFileAsItWas) {
    discardOutput(newClip(), temporaryPath);
    EXPECT_EQ(readFileBytes(finalPath), earlierBytes);
    EXPECT_EQ(filesInFolder(), 1u);
}

TEST_F(PendingOutputTest, AFailedWriteLeavesTheEarlierFileAsItWas) {
    Mp4File* file = newClip();
    file->writeError = ENOSPC;
    EXPECT_EQ(publishOutput(file, temporaryPath, finalPath), ENOSPC);
    EXPECT_EQ(readFileBytes(finalPath), earlierBytes);
    EXPECT_EQ(filesInFolder(), 1u);
}

// The output folder removed while the clip was written: the file cannot take its name, and
// the engine must not report it as written.
TEST_F(PendingOutputTest, AFolderThatWentIsAFailure) {
    Mp4File* file = newClip();
    std::filesystem::remove_all(folder.folder);
    EXPECT_NE(publishOutput(file, temporaryPath, finalPath), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.folder));
}

}  // namespace
