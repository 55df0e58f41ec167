// Real recordings through the clip writer: their samples, found in file order or imported
// from their own index, written into a new file that ffprobe and ffmpeg read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "tests/engine/log/log_capture.h"
#include "tests/engine/model/clip_test_support.h"
#include "tests/support/ffmpeg_tools.h"

using namespace cliptest;

namespace {

// Every lookup hands back the caller's fallback and isSet is false for any name, so applyOptions
// runs as if no option had been given.
struct NoOptions {
    bool isSet(const std::string&) const { return false; }
    int32_t getInt(const std::string&, int32_t fallback) const { return fallback; }
    float getFloat(const std::string&, float fallback) const { return fallback; }
    std::string getString(const std::string&, const std::string& fallback) const { return fallback; }
};

using ffmpeg_tools::decodeErrors;
using ffmpeg_tools::probePackets;
using ffmpeg_tools::streamBytes;

std::string fixture(const std::string& name) { return std::string(TARNWICK_SOURCE_DIR) + "/tests/data/model/" + name; }

// The builder and reference as the repair driver sets them up for the recording.
class RoundTrip {
public:
    // The default initialiser of clip has run before this body, so the builder exists here.
    // Options are applied before the merges, so mergeMissing works on what they left. The clip
    // gets a plain pointer to the reference, and this object keeps ownership.
    explicit RoundTrip(const std::string& source) : source(source) {
        reference = std::make_unique<ReferenceProfile>(source, false);
        reference->collectSamples();
        clip->reset();
        clip->audio.applyOptions(NoOptions());
        clip->video.applyOptions(NoOptions());
        clip->inputPath = source;
        clip->reference = reference.get();
        clip->video.mergeMissing(reference->video);
        clip->audio.mergeMissing(reference->audio);
        // A rate still zero after the merge came from neither the options nor the reference, so
        // 48000 stands in for it.
        if (clip->audio.sampleRate == 0) clip->audio.sampleRate = 48000;
        const Mp4Track* video = reference->videoTrack();
        // A video track with an empty ctts table has no composition offsets to write. Without a
        // video track the flag stays false.
        clip->set_no_ctts(video != nullptr && video->ctts.count == 0);
    }

    // The reference's samples in file order, through the adders, as a scan finds them.
    void addInFileOrder() {
        std::vector<SampleRef> all = reference->videoSamples;
        all.insert(all.end(), reference->audioSamples.begin(), reference->audioSamples.end());
        // The list starts with all video and then all audio. Sorting by offset interleaves them as
        // they lie in the file, and the stable sort keeps video ahead of audio where two offsets
        // are equal.
        std::stable_sort(all.begin(), all.end(), [](const SampleRef& a, const SampleRef& b) { return a.offset < b.offset; });
        ScanBuffer reader(source, ScanBuffer::kScanWindow);
        for (const SampleRef& s : all) {
            // Video passes on its stored extra, the composition offset that expectSamePackets
            // checks later. Audio passes -1 in place of its stored extra.
            if (s.kind == SAMPLE_KIND_VIDEO) clip->add_video_samples(reader, s.offset, s.size, s.extra);
            else clip->addAudioSample(reader, s.offset, s.size, -1);
        }
    }

    // The output path has to be set before dump. The tests probe the file only after reset_clip
    // has returned.
    void write(const std::string& output) {
        clip->set_output_path(output);
        clip->dump();
        clip->reset_clip(false);
    }

    std::string source;
    std::unique_ptr<ReferenceProfile> reference;
    // Declared after reference, so it is destroyed first and its pointer to the reference never
    // outlives the profile.
    std::unique_ptr<ClipBuilder> clip = std::make_unique<ClipBuilder>();
};

// Same packets, byte for byte, in the same order; video keeps its composition offsets.
void expectSamePackets(const std::string& original, const std::string& written, bool perAudioPacket) {
    const std::vector<ProbedPacket> videoA = probePackets(original, "v:0");
    const std::vector<ProbedPacket> videoB = probePackets(written, "v:0");
    // Two empty lists would compare equal and prove nothing, and the next check reads the first
    // element.
    ASSERT_FALSE(videoA.empty());
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the hash begins with "MD5:".
    ASSERT_EQ(videoA[0].hash.rfind("MD5:", 0), 0u) << "packets compared by their bytes";
    // The loop indexes both lists by the length of the first, so a difference in length has to
    // stop here.
    ASSERT_EQ(videoA.size(), videoB.size());
    for (size_t i = 0; i < videoA.size(); ++i) {
        EXPECT_EQ(videoA[i].size, videoB[i].size) << "video packet " << i;
        EXPECT_EQ(videoA[i].hash, videoB[i].hash) << "video packet " << i;
        // Only the distance from decoding to presentation is compared, so a timeline moved as a
        // whole still passes: pts 3000 with dts 1000 equals pts 2000 with dts 0.
        EXPECT_EQ(videoA[i].pts - videoA[i].dts, videoB[i].pts - videoB[i].dts) << "video packet " << i;
    }
    if (perAudioPacket) {
        const std::vector<ProbedPacket> audioA = probePackets(original, "a:0");
        const std::vector<ProbedPacket> audioB = probePackets(written, "a:0");
        ASSERT_FALSE(audioA.empty());
        ASSERT_EQ(audioA.size(), audioB.size());
        for (size_t i = 0; i < audioA.size(); ++i) {
            EXPECT_EQ(audioA[i].size, audioB[i].size) << "audio packet " << i;
            EXPECT_EQ(audioA[i].hash, audioB[i].hash) << "audio packet " << i;
        }
    }
    // The whole audio stream is compared whatever its packets. Two packets of 1024 bytes and one
    // of 2048 give the same bytes, so this holds for recordings whose audio chunks were merged.
    const std::string audioBytes = streamBytes(original, "a:0");
    EXPECT_FALSE(audioBytes.empty());
    // Compared inside EXPECT_TRUE so that a failure does not print both streams.
    EXPECT_TRUE(audioBytes == streamBytes(written, "a:0"));
    EXPECT_EQ(decodeErrors(written), "");
}

struct RecordingCase {
    const char* file;
    bool perAudioPacket;  // PCM packets follow the chunking, which the writer may merge
};

class WriterRoundTripTest : public ::testing::TestWithParam<RecordingCase> {
protected:
    TempFolder folder;
};

TEST_P(WriterRoundTripTest, SamplesFoundInFileOrderGiveTheSamePackets) {
    // Made before the RoundTrip, so the capture also covers what its setup logs.
    LogCapture log(LOG_MESAGE);
    RoundTrip trip(fixture(GetParam().file));
    ASSERT_TRUE(trip.reference->hasFile());
    trip.addInFileOrder();
    const std::string output = folder.path("found.mp4");
    trip.write(output);
    // Exactly one finishing line must name this output; none or a second one fails.
    EXPECT_EQ(log.startingWith("[MESAGE] finished100% of " + output).size(), 1u);
    expectSamePackets(trip.source, output, GetParam().perAudioPacket);
}

TEST_P(WriterRoundTripTest, ImportedReferenceSamplesGiveTheSamePackets) {
    LogCapture log(LOG_MESAGE);
    RoundTrip trip(fixture(GetParam().file));
    trip.clip->import_reference_samples();
    EXPECT_TRUE(log.contains("[MESAGE]           reffile samples..."));
    // The logged counts must equal the sizes of the reference's own lists.
    EXPECT_TRUE(log.contains("[MESAGE] importing video samples: " + std::to_string(trip.reference->videoSamples.size())));
    EXPECT_TRUE(log.contains("[MESAGE] importing audio samples: " + std::to_string(trip.reference->audioSamples.size())));
    const std::string output = folder.path("sim.mp4");
    trip.write(output);
    expectSamePackets(trip.source, output, GetParam().perAudioPacket);
}

INSTANTIATE_TEST_SUITE_P(Recordings, WriterRoundTripTest,
                         ::testing::Values(RecordingCase{"avc_aac.mp4", true}, RecordingCase{"avc_sowt.mov", false}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so avc_aac.mp4 becomes avc_aac_mp4.
                             std::string name = info.param.file;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST(ReferenceImportTest, VideoComesFirstAndNoCttsClearsTheCompositionOffsets) {
    RoundTrip trip(fixture("avc_aac.mp4"));
    // Overrides the value the RoundTrip constructor took from the ctts table, and must come before
    // the import that reads it.
    trip.clip->set_no_ctts(true);
    trip.clip->import_reference_samples();
    const size_t videoCount = trip.reference->videoSamples.size();
    const size_t audioCount = trip.reference->audioSamples.size();
    ASSERT_EQ(trip.clip->samples.size(), videoCount + audioCount);
    int64_t videoBytes = 0;
    for (size_t i = 0; i < trip.clip->samples.size(); ++i) {
        const SampleRef& s = trip.clip->samples[i];
        // The import appends all video and then all audio, unlike addInFileOrder, so the index
        // alone tells the kind.
        EXPECT_EQ(s.kind, i < videoCount ? SAMPLE_KIND_VIDEO : SAMPLE_KIND_AUDIO);
        if (s.kind == SAMPLE_KIND_VIDEO) {
            EXPECT_EQ(s.extra, 0);
            videoBytes += s.size;
        } else {
            // Audio starts at videoCount, so with 10 pictures sample 10 is checked against audio
            // entry 0. Clearing the offsets leaves the audio extras as they were.
            EXPECT_EQ(s.extra, trip.reference->audioSamples[i - videoCount].extra);
        }
    }
    EXPECT_EQ(trip.clip->samples.videoBytes, videoBytes);
    EXPECT_GT(trip.clip->samples.audioBytes, 0);
}

}  // namespace

namespace {

// The imported pictures keep the reference's own composition offsets, unshifted.
TEST(ReferenceImportTest, CompositionOffsetsAreTheReferencesOwn) {
    // No file is behind this path; the sample lists are filled by hand below.
    auto reference = std::make_unique<ReferenceProfile>("/nonexistent/tarnwick/reference.mp4", false);
    // Each entry is offset, size, kind and extra. The offsets 1024, 0 and 2048 differ, so a shift
    // or a swap would show.
    reference->videoSamples = {{100, 10, SAMPLE_KIND_VIDEO, 1024}, {110, 10, SAMPLE_KIND_VIDEO, 0},
                               {120, 10, SAMPLE_KIND_VIDEO, 2048}};
    reference->audioSamples = {{130, 4, SAMPLE_KIND_AUDIO, 0}};
    auto clip = std::make_unique<ClipBuilder>();
    clip->reference = reference.get();
    clip->import_reference_samples();
    ASSERT_EQ(clip->samples.size(), 4u);
    EXPECT_EQ(clip->samples[0].extra, 1024);
    EXPECT_EQ(clip->samples[1].extra, 0);
    EXPECT_EQ(clip->samples[2].extra, 2048);
    EXPECT_EQ(clip->samples[3].extra, 0);
    // Three pictures of 10 bytes make 30, and the one audio sample of 4 bytes is counted apart.
    EXPECT_EQ(clip->samples.videoBytes, 30);
    EXPECT_EQ(clip->samples.audioBytes, 4);
}

}  // namespace
