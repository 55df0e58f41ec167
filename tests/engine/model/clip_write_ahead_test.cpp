// A clip written ahead, while its samples are still being found: its file is byte for byte
// the one the writing at the clip's end makes, it has no name until that writing, and the
// first sample the writing might treat otherwise ends the writing ahead there.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "container/file_io.h"
#include "container/unreadable_bytes.h"
#include "container/mp4.h"
#include "engine/model/clip_builder.h"
#include "engine/model/clip_write_ahead.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "tests/engine/model/clip_test_support.h"
#include "tests/engine/model/temp_file.h"

using namespace cliptest;

namespace {

bool fileHolds(const std::string& path, const std::string& text) {
    const std::vector<uint8_t> bytes = readFileBytes(path);
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

constexpr size_t kDamagedSize = 3 * 1024 * 1024;
constexpr int32_t kNoReference = -1;

struct Found {
    uint64_t offset;
    int32_t size;
    int32_t kind;
};

Found video(uint64_t offset, int32_t size) { return Found{offset, size, SAMPLE_KIND_VIDEO}; }
Found audio(uint64_t offset, int32_t size) { return Found{offset, size, SAMPLE_KIND_AUDIO}; }

struct ClipCase {
    const char* name;
    const char* audioCodec;
    int32_t sampleBits;
    int32_t trackCount;
    int32_t chunkShare;  // the reference's last audio chunk size, or kNoReference
    std::vector<Found> samples;
    size_t writtenAhead;  // of them
    std::function<void(ClipBuilder&)> beforeWriting;
};

const std::vector<ClipCase>& clipCases() {
    static const std::vector<ClipCase> cases = {
        {"VideoAndAacTogetherAndApart", "mp4a", 16, 1, kNoReference,
         {video(0, 300), audio(300, 200), video(500, 300), audio(2000, 200), video(2200, 400)}, 5, {}},
        {"AnEmptySampleEndsIt", "mp4a", 16, 1, kNoReference, {video(0, 300), video(300, 0), video(300, 300)}, 1, {}},
        {"ASamplePastTheFilesEndEndsIt", "mp4a", 16, 1, kNoReference,
         {video(0, 300), video(kDamagedSize - 100, 200), audio(1000, 100)}, 1, {}},
        {"PcmKeepsWholeFrames", "sowt", 16, 1, kNoReference,
         {audio(0, 1002), video(1002, 500), audio(1502, 7), audio(1509, 3), video(1512, 10)}, 5, {}},
        {"TwoTracksShareEachChunk", "mp4a", 16, 2, 4096,
         {audio(1000, 10000), video(11000, 500), audio(11500, 3000)}, 3, {}},
        {"AChunkWithoutAShareEndsIt", "mp4a", 16, 2, 0, {video(0, 100), audio(100, 500), video(600, 10)}, 1, {}},
        {"AudioWithoutATrackEndsIt", "mp4a", 16, 0, kNoReference, {video(0, 100), audio(100, 50), video(150, 100)}, 1, {}},
        {"SamplesLongerThanARun", "mp4a", 16, 1, kNoReference,
         {video(0, 1536 * 1024), audio(1536 * 1024, 1000), video(2 * 1024 * 1024, 900 * 1024)}, 3, {}},
        // 24-bit frames of 6 bytes: the samples written ahead in frames of 4 do not fit.
        {"APlanThatChangedIsWrittenAgain", "sowt", 16, 1, kNoReference, {audio(0, 1002), video(1002, 500)}, 0,
         [](ClipBuilder& clip) { clip.audio.sampleBits = 24; }},
    };
    return cases;
}

class ClipWriteAheadTest : public ::testing::TestWithParam<ClipCase> {
protected:
    struct Clip {
        std::vector<uint8_t> bytes;
        size_t writtenAhead = 0;
    };

    // The case's clip; `existing`: over a file already at the path, which is never written
    // ahead, so that the writing at the clip's end does it all.
    Clip write(bool existing) {
        const ClipCase& c = GetParam();
        const std::string output = folder.path(existing ? "existing.mp4" : "new.mp4");
        if (existing) TempFileAt(output, {1, 2, 3});
        auto reference = std::make_unique<ReferenceProfile>(folder.path("none.mp4"), false);
        reference->lastAudioChunkSize = c.chunkShare;
        std::unique_ptr<ClipBuilder> clip = h264AacBuilder(damaged.path);
        if (c.chunkShare != kNoReference) clip->reference = reference.get();
        clip->audio.codec = c.audioCodec;
        clip->audio.channels = 2;
        clip->audio.sampleBits = c.sampleBits;
        clip->audio.trackCount = c.trackCount;
        clip->set_output_path(output);
        for (const Found& found : c.samples) {
            if (found.kind == SAMPLE_KIND_VIDEO) clip->add_video_samples(reader, found.offset, found.size, 0);
            else clip->addAudioSample(reader, found.offset, found.size, -1);
        }
        EXPECT_EQ(exists(output), existing) << "a file written ahead has no name before the writing";
        if (c.beforeWriting) c.beforeWriting(*clip);
        clip->dump();
        const size_t ahead = clip->writtenAheadCount();
        clip->reset_clip(false);
        return Clip{readFileBytes(output), ahead};
    }

    static void TempFileAt(const std::string& path, const std::vector<uint8_t>& bytes) {
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }

    TempFile damaged{patternBytes(kDamagedSize)};
    ScanBuffer reader{damaged.path, ScanBuffer::kWriteWindow};
    TempFolder folder;
};

// A file system without files that have no name writes nothing ahead.
bool keepsUnnamedFiles(const std::string& path) {
    FILE* file = openUnnamedFile(path);
    if (file != nullptr) std::fclose(file);
    return file != nullptr;
}

TEST_P(ClipWriteAheadTest, TheClipIsTheOneWrittenAtItsEnd) {
    const Clip atEnd = write(true);
    const Clip ahead = write(false);
    EXPECT_EQ(atEnd.writtenAhead, 0u);
    EXPECT_EQ(ahead.writtenAhead, keepsUnnamedFiles(folder.path("x")) ? GetParam().writtenAhead : 0u);
    ASSERT_GT(atEnd.bytes.size(), 3u);
    EXPECT_TRUE(ahead.bytes == atEnd.bytes) << ahead.bytes.size() << " bytes against " << atEnd.bytes.size();
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipWriteAheadTest, ::testing::ValuesIn(clipCases()),
                         [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

class ClipWriteAheadFileTest : public ::testing::Test {
protected:
    void addSamples(ClipBuilder& clip) {
        for (uint64_t i = 0; i < 10; ++i) clip.add_video_samples(reader, i * 1000, 1000, 0);
    }

    TempFile damaged{patternBytes(64 * 1024)};
    ScanBuffer reader{damaged.path, ScanBuffer::kWriteWindow};
    TempFolder folder;
};

// A run that ends before its clip is written (an error, a clip dropped) leaves no file, and a
// file already at the path stays as it was.
TEST_F(ClipWriteAheadFileTest, AClipNeverWrittenLeavesNoFile) {
    const std::string output = folder.path("out.mp4");
    {
        std::unique_ptr<ClipBuilder> clip = h264AacBuilder(damaged.path);
        clip->set_output_path(output);
        addSamples(*clip);
        clip->reset_clip(true);
        addSamples(*clip);
    }
    EXPECT_FALSE(exists(output));
    EXPECT_TRUE(std::filesystem::is_empty(folder.folder));
}

// A disk that fills up while the samples are written ahead (here a file-size limit, in a
// process of its own): the writing ahead stops there, and the file fails when the clip's
// writing reaches the bytes that did not fit.
TEST_F(ClipWriteAheadFileTest, AFullDiskStopsTheWritingAhead) {
    const std::string path = folder.path("full.mp4");
    // A process started afresh, not forked from this one and its threads (which the thread
    // sanitizer cannot follow).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto writeUntilFull = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit {16 + 2500, 16 + 2500};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Mp4File* file = Create(path, FtypRecord{}, 600, 0);
        std::unique_ptr<ClipWriteAhead> ahead = ClipWriteAhead::start(file, path, damaged.path, ClipWritePlan{1, 0, 0, 1024});
        if (ahead == nullptr) ::_exit(10);
        for (size_t i = 0; i < 5; ++i) ahead->offer(i, SampleRef{i * 1000, 1000, SAMPLE_KIND_VIDEO, 0});
        const ClipWriteAhead::Written written = ahead->take();
        if (written.file != file || written.samples >= 3) ::_exit(11);
        Mp4Track* track = AddVideoTrack(file, "avc1", 12800, 25.0, 64, 48);
        for (size_t i = 0; i < written.samples; ++i) AddSamples(file, track, SampleBytes{nullptr, i * 1000}, 1000, 0);
        // The samples written ahead are in the file.
        if (file->writeError != 0) ::_exit(12);
        AddSamples(file, track, SampleBytes{nullptr, written.samples * 1000}, 1000, 0);
        if (file->writeError != EFBIG) ::_exit(13);
        const int closed = Close(file);
        const bool movieAtom = fileHolds(path, "moov");  // none after the failure
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ignored);
        ::_exit(closed != EFBIG ? 14 : movieAtom ? 15 : 0);
    };
    EXPECT_EXIT(writeUntilFull(), ::testing::ExitedWithCode(0), "");
}

// Samples offered out of turn (a list that grew another way) end the writing ahead before them.
TEST_F(ClipWriteAheadFileTest, ASampleOutOfTurnEndsIt) {
    Mp4File* file = Create(folder.path("turn.mp4"), FtypRecord{}, 600, 0);
    std::unique_ptr<ClipWriteAhead> ahead = ClipWriteAhead::start(file, "turn.mp4", damaged.path, ClipWritePlan{1, 0, 0, 1024});
    ASSERT_NE(ahead, nullptr);
    ahead->offer(0, SampleRef{0, 100, SAMPLE_KIND_VIDEO, 0});
    ahead->offer(2, SampleRef{100, 100, SAMPLE_KIND_VIDEO, 0});
    ahead->offer(1, SampleRef{200, 100, SAMPLE_KIND_VIDEO, 0});
    const ClipWriteAhead::Written written = ahead->take();
    EXPECT_EQ(written.samples, 1u);
    EXPECT_EQ(std::filesystem::file_size(folder.path("turn.mp4")), 16u + 100u);
    Close(written.file);
}

// A damaged file that shrinks while its samples are written ahead: the read that comes short
// ends the writing ahead before those samples, and its run goes back to the writer, which
// ends too instead of waiting for that run for ever.
TEST_F(ClipWriteAheadFileTest, AShortReadEndsItWithoutAHang) {
    Mp4File* file = Create(folder.path("short.mp4"), FtypRecord{}, 600, 0);
    std::unique_ptr<ClipWriteAhead> ahead = ClipWriteAhead::start(file, "short.mp4", damaged.path, ClipWritePlan{1, 0, 0, 1024});
    ASSERT_NE(ahead, nullptr);
    std::filesystem::resize_file(damaged.path, 3000);
    for (size_t i = 0; i < 10; ++i) ahead->offer(i, SampleRef{i * 1000, 1000, SAMPLE_KIND_VIDEO, 0});
    const ClipWriteAhead::Written written = ahead->take();
    EXPECT_EQ(written.samples, 0u) << "the run of all ten samples read short";
    EXPECT_LE(std::filesystem::file_size(folder.path("short.mp4")), 16u) << "nothing past the mdat header";
    Close(written.file);
}

// Bytes that cannot be read end the writing ahead before the sample that holds them: the
// samples before it are written, that one and the later ones are left to the clip's end.
TEST_F(ClipWriteAheadFileTest, UnreadableBytesEndItBeforeTheirSample) {
    FILE* damagedFile = openFile(damaged.path, "rb");
    ASSERT_NE(damagedFile, nullptr);
    markUnreadable(fileno(damagedFile), 2560, EIO);
    Mp4File* file = Create(folder.path("bad.mp4"), FtypRecord{}, 600, 0);
    std::unique_ptr<ClipWriteAhead> ahead = ClipWriteAhead::start(file, "bad.mp4", damaged.path, ClipWritePlan{1, 0, 0, 1024});
    ASSERT_NE(ahead, nullptr);
    for (size_t i = 0; i < 10; ++i) ahead->offer(i, SampleRef{i * 1000, 1000, SAMPLE_KIND_VIDEO, 0});
    const ClipWriteAhead::Written written = ahead->take();
    EXPECT_EQ(written.samples, 2u);
    EXPECT_EQ(std::filesystem::file_size(folder.path("bad.mp4")), 16u + 2000u);
    Close(written.file);
    forgetUnreadable();
    std::fclose(damagedFile);
}

// On a pool of threads and on one without (which writes when the file is taken), every
// sample offered is written ahead, in its turn, whether the offers come one by one or in
// bursts that find the writing under way; and a clip given up with offers waiting writes
// none of them.
class ClipWriteAheadPoolTest : public ::testing::TestWithParam<unsigned> {
protected:
    TempFile damaged{patternBytes(64 * 1024)};
    TempFolder folder;
};

TEST_P(ClipWriteAheadPoolTest, EveryOfferIsWrittenInItsTurn) {
    WorkPool pool(GetParam());
    const std::string path = folder.path("pool.mp4");
    Mp4File* file = Create(path, FtypRecord{}, 600, 0);
    std::unique_ptr<ClipWriteAhead> ahead =
        ClipWriteAhead::start(file, path, damaged.path, ClipWritePlan{1, 0, 0, 1024}, pool);
    ASSERT_NE(ahead, nullptr);
    const std::vector<uint8_t> source = readFileBytes(damaged.path);
    std::vector<uint8_t> expected;
    constexpr size_t kSamples = 300;
    for (size_t i = 0; i < kSamples; ++i) {
        // Every third sample skips a few bytes: the runs break there.
        const uint64_t offset = i * 200 + (i / 3) * 7;
        ahead->offer(i, SampleRef{offset, 150, SAMPLE_KIND_VIDEO, 0});
        expected.insert(expected.end(), source.begin() + static_cast<long>(offset),
                        source.begin() + static_cast<long>(offset + 150));
    }
    const ClipWriteAhead::Written written = ahead->take();
    EXPECT_EQ(written.samples, kSamples);
    Close(written.file);
    const std::vector<uint8_t> bytes = readFileBytes(path);
    ASSERT_EQ(bytes.size(), 16u + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + 16));
}

TEST_P(ClipWriteAheadPoolTest, AClipGivenUpWithOffersWaitingLeavesNoFile) {
    WorkPool pool(GetParam());
    const std::string path = folder.path("given_up.mp4");
    {
        Mp4File* file = CreateUnnamed(path, FtypRecord{}, 600, 0);
        ASSERT_NE(file, nullptr);
        std::unique_ptr<ClipWriteAhead> ahead =
            ClipWriteAhead::start(file, path, damaged.path, ClipWritePlan{1, 0, 0, 1024}, pool);
        ASSERT_NE(ahead, nullptr);
        for (size_t i = 0; i < 100; ++i) ahead->offer(i, SampleRef{i * 100, 100, SAMPLE_KIND_VIDEO, 0});
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.folder));
}

INSTANTIATE_TEST_SUITE_P(Pools, ClipWriteAheadPoolTest, ::testing::Values(0u, 3u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return info.param == 0 ? std::string("Inline") : std::string("Threads");
                         });

}  // namespace
