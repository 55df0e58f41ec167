/*
 * Checks how an MPEG-4 Visual analyser cuts raw bytes into video samples, mostly on streams built
 * by hand with sizes and offsets known in advance. A VOP stays open after analyse() meets its
 * start code and becomes a sample once its end is known: at a later start code, an audio run or
 * the end of the media. Each test therefore either drives analyse() in ascending offsets and then
 * calls clipEnds(), or leaves the whole walk to scanAll(). Results gather in the fixture's clip,
 * while the ScanInfo shared by the analysers carries the marks and the media limits between them.
 */
#include "engine/analysers/mp4v_analyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <memory>
#include <sstream>

#include "engine/analysers/aac_analyser.h"
#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"
#include "analyser_harness.h"
#include "media_fixture.h"
#include "tests/engine/log/log_capture.h"
#include "tests/support/garbage.h"

namespace {

using Bytes = std::vector<uint8_t>;

// These values go into the top two bits of the byte after a VOP's start code.
constexpr uint8_t kI = 0, kP = 1, kB = 2;  // vop_coding_type

// A VOP of `size` bytes: its start code, the coding type, modulo_time_base "0", the marker
// bit, then payload without start codes.
Bytes vop(uint8_t codingType, size_t size, bool marker = true) {
    // With the marker bit set, the fifth byte is 0x15 for an I-VOP, 0x55 for a P-VOP and 0x95 for
    // a B-VOP.
    Bytes v{0x00, 0x00, 0x01, 0xB6, static_cast<uint8_t>(codingType << 6 | (marker ? 0x10 : 0x00) | 0x05)};
    v.resize(size, 0x5B);
    return v;
}

// Seven bytes, four of start code and three of payload; the expected sizes below count them as 7.
const Bytes kGroupOfVop{0x00, 0x00, 0x01, 0xB3, 0x00, 0x10, 0x07};

// One video sample as the clip should hold it; its offset counts from the start of the file.
struct Expected {
    uint64_t offset;
    int32_t size;
    int32_t frames;  // composition offset in frames
};

// Gives each test a fresh clip and ScanInfo. A test that scans several files has to clear the
// samples and reset the scan itself, since open() replaces just the buffer and the analyser.
class Mp4vAnalyserTest : public ::testing::Test {
protected:
    void SetUp() override {
        clip = std::make_unique<ClipBuilder>();
        clip->reset();
        // A round frame duration keeps offsets readable: a shift of two frames is stored as 2000.
        clip->video.sampleDelta = 1000;
    }

    void open(const Bytes& file) {
        buffer = openScratch(file, "damaged.mp4");
        analyser = std::make_unique<MP4VAnalyser>(clip.get(), &scan);
    }

    // The scan loop's walk with this analyser (and AACAnalyser after it, when given).
    void scanAll(const Bytes& file, AACAnalyser* aac = nullptr) {
        // Anything a test sets in scan or clip beforehand still holds here, because open() touches
        // neither.
        open(file);
        std::vector<StreamAnalyser*> list{analyser.get()};
        if (aac) list.push_back(aac);
        scanWithAll(list, *buffer, scan);
    }

    // Picks the samples of one kind in the order they were added: 1 is video, 0 is audio.
    std::vector<SampleRef> found(int32_t kind) const {
        std::vector<SampleRef> out;
        for (const auto& s : clip->samples)
            if (s.kind == kind) out.push_back(s);
        return out;
    }

    void expectVideo(const std::vector<Expected>& want) const {
        const auto video = found(1);
        // A failed ASSERT leaves this helper before the loop can index past the end, but the
        // calling test carries on.
        ASSERT_EQ(video.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(video[i].offset, want[i].offset) << i;
            EXPECT_EQ(video[i].size, want[i].size) << i;
            // Composition offsets are stored in time units, so frames are multiplied by the
            // sampleDelta from SetUp().
            EXPECT_EQ(video[i].extra, want[i].frames * 1000) << i;
        }
    }

    // AAC audio as the tone's, with a reference whose audio chunks start as its frames.
    void useTone() {
        tone = loadMediaFixture("aac_tone.mp4", "aac_tone.packets.csv");
        frames = tone.of(false);
        // The path names no recording; the reference fields a test needs are filled in by hand.
        reference = std::make_unique<ReferenceProfile>(analyserDataPath("no such reference.mp4"), false);
        // Frame 1 is the first one the tests copy, as they leave out frame 0, so its opening byte
        // is what audio chunks start with.
        reference->audio.dataStartByte = tone.file[frames[1].pos];
        clip->reference = reference.get();
        clip->audio.codec = "mp4a";
        useToneAudio(clip->audio, tone);
    }

    // The analyser works on the clip and scan through raw pointers. Members are destroyed in
    // reverse order, so declaring these two first keeps them alive longer than it.
    std::unique_ptr<ClipBuilder> clip;
    ScanInfo scan;
    std::unique_ptr<ScanBuffer> buffer;
    std::unique_ptr<MP4VAnalyser> analyser;
    MediaFixture tone;
    std::vector<ProbedPacket> frames;
    std::unique_ptr<ReferenceProfile> reference;
};

TEST_F(Mp4vAnalyserTest, ProbeTakesVopsAndTheHeadersBeforeThem) {
    LogCapture log(LOG_DEBUG);
    MP4VAnalyser probeOnly(clip.get(), &scan);
    EXPECT_EQ(probeOnly.name(), "MP4VAnalyser");
    const uint8_t vopCode[] = {0, 0, 1, 0xB6};
    const uint8_t group[] = {0, 0, 1, 0xB3};
    const uint8_t layer[] = {0, 0, 1, 0x20};
    const uint8_t other[] = {0, 0, 1, 0xC0};
    EXPECT_TRUE(probeOnly.probe(0, vopCode, 4));
    EXPECT_TRUE(probeOnly.probe(0, group, 4));
    EXPECT_TRUE(probeOnly.probe(0, layer, 4));
    EXPECT_FALSE(probeOnly.probe(0, other, 4));
    // Three bytes are too few for a start code, even though they begin one.
    EXPECT_FALSE(probeOnly.probe(0, vopCode, 3));
    EXPECT_TRUE(log.contains("[DEBUG] HEAD [00 00 01 b6 ]"));
    clip->video.videoClass = "mp4v";
    EXPECT_TRUE(probeOnly.enabled());
    clip->video.videoClass = "avc1";
    EXPECT_FALSE(probeOnly.enabled());
    // The same bytes passed above; the class of another codec alone turns the probe off.
    EXPECT_FALSE(probeOnly.probe(0, vopCode, 4));
    EXPECT_EQ(MP4VAnalyser::hexBytes(group, 4), "00 00 01 b3 ");
}

TEST_F(Mp4vAnalyserTest, AVopIsWrittenWhenTheNextOneBegins) {
    LogCapture log(LOG_DATA);
    Bytes file(100, 0x11);
    const Bytes first = vop(kI, 4000);
    file.insert(file.end(), first.begin(), first.end());
    const Bytes second = vop(kP, 3000);
    file.insert(file.end(), second.begin(), second.end());
    open(file);
    analyser->analyse(100, *buffer);  // the clip's first VOP only opens
    EXPECT_TRUE(clip->samples.empty());
    EXPECT_FALSE(log.contains("[DATA] mp4v  at"));
    analyser->analyse(4100, *buffer);
    // This is offset 7099, the last byte of the second VOP, so the call must neither close that
    // VOP nor open another.
    analyser->analyse(4100 + 3000 - 1, *buffer);  // no start code there: nothing
    analyser->clipEnds(*buffer);
    expectVideo({{100, 4000, 0}, {4100, 3000, 0}});
    // The expected log line is built with the same column widths, 11 for the offset and 10 for the
    // size.
    std::ostringstream line;
    line << "[DATA] mp4v  at " << std::setw(11) << 100 << "  size=" << std::setw(10) << 4000;
    EXPECT_TRUE(log.contains(line.str()));
}

TEST_F(Mp4vAnalyserTest, FirstVopFillsTheDefaults) {
    const Bytes file = vop(kI, 200);
    // An empty codec is filled in, while one already known must survive and must not switch AAC
    // probing on.
    for (const char* codec : {"", "sowt"}) {
        clip->reset();
        clip->audio.codec = codec;
        // Without this, the aac flag set in the first round would still be true in the second.
        scan = ScanInfo();
        open(file);
        analyser->analyse(0, *buffer);
        EXPECT_EQ(clip->video.videoClass, "mp4v");
        EXPECT_EQ(clip->video.width, 1280);
        EXPECT_EQ(clip->video.height, 720);
        EXPECT_EQ(clip->audio.codec, *codec ? codec : "mp4a");
        EXPECT_EQ(scan.aac, !*codec);  // AAC audio: AACAnalyser starts probing
    }
}

TEST_F(Mp4vAnalyserTest, AnAacRunAfterTheVopEndsIt) {
    Bytes file(100, 0x11);
    for (int i = 0; i < 3; ++i) {
        const Bytes v = vop(i == 0 ? kI : kP, 3000);
        file.insert(file.end(), v.begin(), v.end());
    }
    open(file);
    // Opening a VOP must clear an older mark, which the check after analyse(100) confirms.
    scan.marks[3] = 50;  // a run before the first VOP: older than it
    analyser->analyse(100, *buffer);
    EXPECT_EQ(scan.marks[3], 0u);
    scan.marks[3] = 60;  // again, now below the open VOP: no end of it
    analyser->analyse(3100, *buffer);
    // The mark lies one byte before the run. The VOP at 3100 thus ends at 5100 and gets 2000
    // bytes, not the 3000 up to the next start code.
    scan.marks[3] = 5100 - 1;  // AACAnalyser took a run at 5100
    analyser->analyse(6100, *buffer);
    analyser->clipEnds(*buffer);
    expectVideo({{100, 3000, 0}, {3100, 2000, 0}, {6100, 3000, 0}});
}

TEST_F(Mp4vAnalyserTest, HeaderUnitsBeginTheNextVopsSample) {
    Bytes file(100, 0x11);
    const Bytes first = vop(kI, 3000);
    file.insert(file.end(), first.begin(), first.end());
    file.insert(file.end(), kGroupOfVop.begin(), kGroupOfVop.end());
    const Bytes layer{0x00, 0x00, 0x01, 0x20, 0x08, 0x84};
    file.insert(file.end(), layer.begin(), layer.end());
    const Bytes second = vop(kI, 2000);
    file.insert(file.end(), second.begin(), second.end());
    // A header unit far before the next VOP is not one of its headers.
    file.insert(file.end(), kGroupOfVop.begin(), kGroupOfVop.end());
    // The filler puts 2007 bytes between the start of this header and the next VOP at 7120, so
    // that sample starts at its own start code. The VOP before it still ends at 5113, where the
    // header begins.
    file.resize(file.size() + 2000, 0x5B);
    const uint64_t third = file.size();
    const Bytes last = vop(kP, 1000);
    file.insert(file.end(), last.begin(), last.end());
    scanAll(file);
    // The open VOP ends at the first start code after it, whoever's.
    expectVideo({{100, 3000, 0}, {3100, 13 + 2000, 0}, {third, 1000, 0}});
}

TEST_F(Mp4vAnalyserTest, BVopsShowBeforeTheVopAheadOfThem) {
    // Decoded as I P B B P B P, the pictures show at 0, 3, 1, 2, 5, 4, 6. A P-VOP moves back by
    // the number of B-VOPs that follow it, here +2 and then +1, and each B-VOP moves forward by
    // one.
    const uint8_t order[] = {kI, kP, kB, kB, kP, kB, kP};
    Bytes file(100, 0x11);
    for (uint8_t type : order) {
        const Bytes v = vop(type, 500);
        file.insert(file.end(), v.begin(), v.end());
    }
    // Adds 100 bytes without a start code, so the last sample grows from 500 to 600.
    file.resize(file.size() + 100, 0x5B);  // the last VOP ends with the media
    scanAll(file);
    expectVideo({{100, 500, 0}, {600, 500, 2}, {1100, 500, -1}, {1600, 500, -1}, {2100, 500, 1},
                 {2600, 500, -1}, {3100, 600, 0}});
}

TEST_F(Mp4vAnalyserTest, TheOpenVopEndsBeforeTheNextStartCodeOrWithTheMedia) {
    Bytes file(100, 0x11);
    const Bytes first = vop(kI, 1000);
    file.insert(file.end(), first.begin(), first.end());
    file.insert(file.end(), {0x00, 0x00, 0x01, 0xB1});  // the end of the object sequence
    file.resize(file.size() + 50, 0x33);
    open(file);
    analyser->analyse(100, *buffer);
    analyser->clipEnds(*buffer);
    expectVideo({{100, 1000, 0}});
    EXPECT_EQ(scan.marks[2], 0u);
    analyser->clipEnds(*buffer);  // nothing is open any more
    EXPECT_EQ(found(1).size(), 1u);

    clip->samples.clear();
    scan = ScanInfo();
    // The VOP at 100 would run to the start code at 1100, but the limit at 800 leaves it 700
    // bytes.
    scan.mediaEnd = 800;  // the media data ends inside what follows
    open(file);
    analyser->analyse(100, *buffer);
    analyser->clipEnds(*buffer);
    expectVideo({{100, 700, 0}});

    // A file cut off inside its media data: the VOP that runs to its end is not whole.
    clip->samples.clear();
    scan = ScanInfo();
    // This flag makes the difference: without it, a VOP that reaches the end of the file is kept,
    // as in the B-VOP test.
    scan.mediaCut = true;
    open(Bytes(file.begin(), file.begin() + 700));
    analyser->analyse(100, *buffer);
    analyser->clipEnds(*buffer);
    EXPECT_TRUE(clip->samples.empty());

    // Cut inside a VOP that a group of VOP header opens: neither it nor its header comes back.
    clip->samples.clear();
    scan = ScanInfo();
    scan.mediaCut = true;
    // Keeps the filler and the whole first VOP, so the group header lands at 1100 and closes that
    // VOP at its full 1000 bytes.
    Bytes cut(file.begin(), file.begin() + 1100);
    cut.insert(cut.end(), kGroupOfVop.begin(), kGroupOfVop.end());
    const Bytes last = vop(kI, 300);
    cut.insert(cut.end(), last.begin(), last.end());
    scanAll(cut);
    analyser->clipEnds(*buffer);
    expectVideo({{100, 1000, 0}});
}

TEST_F(Mp4vAnalyserTest, AMissingMarkerBitIsReported) {
    LogCapture log(LOG_ERROR);
    const Bytes file = vop(kI, 100, false);
    open(file);
    analyser->analyse(0, *buffer);
    EXPECT_TRUE(log.contains("[ERROR] marker_bit expected!"));
    // Drops the lines of the first VOP, so the check at the end sees just those of the good one.
    log.lines.clear();
    const Bytes good = vop(kP, 100);
    open(good);
    analyser->analyse(0, *buffer);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Mp4vAnalyserTest, HeaderLinesAtDebug) {
    LogCapture log(LOG_DEBUG);
    Bytes file = vop(kI, 100);
    // The literal is split because a hex escape would otherwise swallow the letters A to F. The
    // sixteen bytes overwrite the header from the coding type on; 0x10 still means an I-VOP with
    // its marker bit and prints as a dot.
    std::memcpy(file.data() + 4, "\x10" "ABCDEFGHIJKLMNO", 16);
    open(file);
    analyser->analyse(0, *buffer);
    EXPECT_TRUE(log.contains("[DEBUG] [@OFS 0]"));
    EXPECT_TRUE(log.contains("[DEBUG] str - [.ABCDEFGHIJKLMNO]"));
    EXPECT_TRUE(log.contains("[DEBUG] hex - [10 41 42 "));
    EXPECT_EQ(log.startingWith("[DEBUG] coding type = ").size(), 8u);
}

// The AAC before the first VOP is taken with it; the AAC between VOPs by AACAnalyser.
TEST_F(Mp4vAnalyserTest, WithAacBetweenTheVops) {
    useTone();
    reference->audioSamplesPerChunk = 6;
    // Left empty so that the first VOP has to fill in the codec and start the AAC probing.
    clip->audio.codec.clear();
    clip->video.videoClass = "mp4v";

    Bytes file(16, 0);
    std::vector<std::pair<uint64_t, uint32_t>> audio;
    std::vector<Expected> video;
    // Copies tone frames one at a time and notes where each lands, since every frame should come
    // back as a sample of its own.
    auto addFrames = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            audio.emplace_back(file.size(), frames[i].size);
            appendPackets(file, tone, frames, i, i + 1);
        }
    };
    auto addVop = [&](uint8_t type, size_t size, bool withGroup) {
        // The offset is taken before the group header is added, because the header belongs to the
        // VOP's sample.
        video.push_back({file.size(), static_cast<int32_t>(size + (withGroup ? 7 : 0)), 0});
        if (withGroup) file.insert(file.end(), kGroupOfVop.begin(), kGroupOfVop.end());
        const Bytes v = vop(type, size);
        file.insert(file.end(), v.begin(), v.end());
    };
    addFrames(1, 8);
    addVop(kI, 3000, true);
    addVop(kP, 2000, false);
    addFrames(8, 30);  // more than one piece of 5000 bytes
    addVop(kI, 2500, true);
    addVop(kP, 1500, false);
    addFrames(30, 36);
    // Skips the 16 zero bytes the file opens with, so the media data starts at the first AAC
    // frame.
    scan.mediaStart = 16;
    scan.mediaEnd = file.size();
    AACAnalyser aac(clip.get(), &scan);
    scanAll(file, &aac);
    expectVideo(video);
    const auto got = found(0);
    ASSERT_EQ(got.size(), audio.size());
    for (size_t i = 0; i < audio.size(); ++i) {
        EXPECT_EQ(got[i].offset, audio[i].first) << i;
        EXPECT_EQ(static_cast<uint32_t>(got[i].size), audio[i].second) << i;
    }
}

// A recording's last audio chunk may hold fewer frames than AACAnalyser wants: the last
// VOP still ends before it.
TEST_F(Mp4vAnalyserTest, AShortLastAudioChunkEndsTheLastVop) {
    useTone();
    reference->audioChunksSizeAll = 2000;
    // With no frames the VOP simply ends with the file; with one or two it must stop at 3100,
    // where the audio begins.
    for (size_t count : {0u, 1u, 2u}) {
        clip->samples.clear();
        scan = ScanInfo();
        scan.aac = true;  // AACAnalyser takes the audio between the VOPs
        Bytes file(100, 0x11);
        const Bytes v = vop(kI, 3000);
        file.insert(file.end(), v.begin(), v.end());
        appendPackets(file, tone, frames, 1, 1 + count);
        open(file);
        analyser->analyse(100, *buffer);
        analyser->clipEnds(*buffer);
        expectVideo({{100, 3000, 0}});
        const auto audio = found(0);
        ASSERT_EQ(audio.size(), count);
        uint64_t at = 3100;
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(audio[i].offset, at);
            // Index i + 1, because the frames were appended from frame 1 on.
            EXPECT_EQ(static_cast<uint32_t>(audio[i].size), frames[i + 1].size);
            at += frames[i + 1].size;
        }
    }
}

// Plants start codes in random bytes and checks just that each video or audio sample is non-empty
// and lies within the file. The fixed seed makes a failure repeatable.
TEST_F(Mp4vAnalyserTest, GarbageNeverBreaksTheScan) {
    garbage::Source random(3);
    Bytes file = random.bytes(300000);
    // The step is at least 30 bytes, so planted codes never overlap, and the margin of 8 keeps the
    // writes inside the file.
    for (size_t at = 0; at + 8 < file.size(); at += 30 + random.below(3000)) {
        file[at] = 0;
        file[at + 1] = 0;
        file[at + 2] = 1;
        // A nonzero draw plants a VOP, zero a code below 0x30, which mixes VOPs with header-like
        // units.
        file[at + 3] = random.below(3) ? 0xB6 : static_cast<uint8_t>(random.below(0x30));
    }
    scanAll(file);
    for (const auto& s : clip->samples) {
        EXPECT_GT(s.size, 0);
        EXPECT_LE(s.offset + static_cast<uint64_t>(s.size), file.size());
    }
}

}  // namespace
