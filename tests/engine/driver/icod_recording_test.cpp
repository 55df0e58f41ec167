// Apple Intermediate Codec recordings built by hand (ffmpeg has no encoder for it): frames
// between PCM chunks, a reference written by our own writer, the index cut away; the real
// repair must give back every frame and all of the sound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "container/mp4.h"
#include "engine/driver/mov_dump.h"
#include "tests/engine/analysers/recording_builder.h"

namespace {

namespace fs = std::filesystem;
using rectest::Bytes;
using rectest::RecordingChunk;

class IcodRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("tw_icod_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string path(const char* name) const { return (folder / name).string(); }

    // Audio chunks of the given frame counts around video chunks of five frames each, the
    // sound one continuous sine; the recording begins and ends with an audio chunk.
    std::vector<RecordingChunk> camera(const std::vector<uint32_t>& audioFrames, uint32_t seed) {
        std::vector<RecordingChunk> chunks;
        uint32_t soundAt = 0;
        for (size_t i = 0; i < audioFrames.size(); ++i) {
            if (i > 0) {
                RecordingChunk video;
                for (uint32_t f = 0; f < 5; ++f) {
                    const uint32_t size = 20000 + (seed * 7919u + static_cast<uint32_t>(i) * 131u + f * 977u) % 20000u;
                    video.frames.push_back(rectest::icodFrame(size, 1440, 1080, seed * 1000u + static_cast<uint32_t>(i) * 10u + f));
                }
                chunks.push_back(video);
            }
            RecordingChunk audio;
            audio.video = false;
            audio.audio = rectest::sineFrames(format.audio, audioFrames[i], soundAt);
            soundAt += audioFrames[i];
            chunks.push_back(audio);
        }
        return chunks;
    }

    // The reference, and the damaged recording without its index; the repair of it.
    std::string repair(const std::vector<RecordingChunk>& damagedChunks, const std::vector<std::string>& extra = {}) {
        const std::string reference = path("reference.mov");
        rectest::writeRecording(reference, format, camera({8008, 8008, 8008, 8008}, 1));
        const std::string intact = path("intact.mov");
        rectest::writeRecording(intact, format, damagedChunks);
        const std::string damaged = path("damaged.mov");
        rectest::writeFile(damaged, rectest::withoutIndex(rectest::readFile(intact)));
        const std::string output = path("repaired.mov");
        std::vector<std::string> args = {"morvett", "-i", damaged, "-o", output, "-gdf", reference, "-scan", "100",
                                         "-entropy", "65536", "-start", "0", "-stop", "100", "-nxt"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        int code = 0;
        {
            MovDump app;
            code = app.run(static_cast<int>(args.size()), argv.data());
        }
        log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, 0) << log;
        return output;
    }

    // The bytes of each sample of a track of the repaired file.
    static std::vector<Bytes> samplesOf(const Bytes& file, const Mp4Track* track) {
        std::vector<Bytes> out;
        for (uint32_t i = 1; track && i <= track->sampleCount; ++i) {
            const uint64_t at = GetSampleOffset(track, i);
            const uint32_t size = GetSampleSize(track, i);
            if (at + size > file.size()) break;
            out.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                             file.begin() + static_cast<std::ptrdiff_t>(at + size));
        }
        return out;
    }

    rectest::RecordingFormat format;
    fs::path folder;
    std::string log;
};

// Audio chunks that vary in size as a 1001-based rate makes them, and a last one shorter
// than the reference's: every frame comes back as it was, and all of the sound.
TEST_F(IcodRecordingTest, EveryFrameAndAllOfTheSoundComeBack) {
    const auto chunks = camera({8008, 8007, 8009, 8008, 8006, 8010, 8008, 4000}, 2);
    const std::string output = repair(chunks);
    const Bytes repaired = rectest::readFile(output);
    Mp4File* file = Open(output, 0, true);
    ASSERT_NE(file, nullptr) << log;
    ASSERT_NE(file->videoTrack, nullptr);
    EXPECT_EQ(std::string(fourccToText(file->videoTrack->codec)), "icod");
    EXPECT_EQ(file->videoTrack->width, 1440u);
    EXPECT_EQ(file->videoTrack->height, 1080u);
    std::vector<Bytes> frames;
    Bytes sound;
    for (const RecordingChunk& chunk : chunks) {
        frames.insert(frames.end(), chunk.frames.begin(), chunk.frames.end());
        sound.insert(sound.end(), chunk.audio.begin(), chunk.audio.end());
    }
    const auto video = samplesOf(repaired, file->videoTrack);
    ASSERT_EQ(video.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_TRUE(video[i] == frames[i]) << "frame " << i;
    ASSERT_EQ(file->audioTrackCount, 1);
    Bytes written;
    for (const Bytes& piece : samplesOf(repaired, file->audioTracks[0])) written.insert(written.end(), piece.begin(), piece.end());
    EXPECT_TRUE(written == sound) << written.size() << " of " << sound.size() << " audio bytes";
    Close(file);
}

// With "-pcm" the sound is found by its smoothness: each audio chunk of the reference's
// size comes back as one sample where it lies (the last, shorter one holds no whole chunk).
TEST_F(IcodRecordingTest, PcmOptionFindsTheAudioRuns) {
    const auto chunks = camera({8008, 8008, 8008, 8008, 8008, 4000}, 3);
    const std::string output = repair(chunks, {"-pcm"});
    const Bytes repaired = rectest::readFile(output);
    Mp4File* file = Open(output, 0, true);
    ASSERT_NE(file, nullptr) << log;
    ASSERT_EQ(file->audioTrackCount, 1);
    std::vector<Bytes> expected;
    for (const RecordingChunk& chunk : chunks)
        if (!chunk.video && chunk.audio.size() == 8008u * 4u) expected.push_back(chunk.audio);
    const auto audio = samplesOf(repaired, file->audioTracks[0]);
    // PCM samples are single sample frames in the file: join them again.
    Bytes written;
    for (const Bytes& piece : audio) written.insert(written.end(), piece.begin(), piece.end());
    Bytes wanted;
    for (const Bytes& piece : expected) wanted.insert(wanted.end(), piece.begin(), piece.end());
    EXPECT_TRUE(written == wanted) << written.size() << " of " << wanted.size() << " audio bytes";
    EXPECT_EQ(samplesOf(repaired, file->videoTrack).size(), 25u);
    std::istringstream lines(log);
    size_t pcmLines = 0;
    for (std::string line; std::getline(lines, line);) pcmLines += line.rfind("[DATA] PCM   at ", 0) == 0;
    EXPECT_EQ(pcmLines, expected.size());
    Close(file);
}

}  // namespace
