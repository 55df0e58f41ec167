#include "engine/mpeg2/video_runs.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/mpeg2/picture_end.h"
#include "engine/mpeg2/start_code.h"
#include "mpeg2_fixture.h"
#include "tests/support/garbage.h"

namespace {

using namespace mpeg2;
using namespace mpeg2test;
using Bytes = std::vector<uint8_t>;

const char* const kStreams[] = {"progressive.m2v", "interlaced.m2v", "intra_vlc.m2v", "intra_only.m2v"};

SequenceInfo sequenceOf(const Bytes& bytes) { return sequenceAt(bytes.data(), bytes.size(), 0); }

// The picture start code inside a packet (after the headers that open it).
uint64_t pictureIn(const Bytes& bytes, const ProbedPacket& packet) {
    for (uint64_t at = findStartCode(bytes.data(), bytes.size(), packet.pos); at < bytes.size();
         at = findStartCode(bytes.data(), bytes.size(), at + 1)) {
        if (bytes[at + 3] == kPictureStartCode) return at;
    }
    return bytes.size();
}

// Bytes of an audio chunk: noise without start codes, and with some planted that begin
// nothing: a picture start code without its coding extension, a sequence header of another
// size and a group header followed by noise.
Bytes audioChunk(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes chunk(size);
    for (auto& b : chunk) b = static_cast<uint8_t>(1 + rng() % 255);
    const Bytes fakes[] = {{0, 0, 1, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A},
                           {0, 0, 1, 0xB3, 0x01, 0x00, 0x10, 0x13},
                           {0, 0, 1, 0xB8, 0x55, 0x66}};
    size_t at = size / 5;
    for (const Bytes& fake : fakes) {
        std::copy(fake.begin(), fake.end(), chunk.begin() + static_cast<std::ptrdiff_t>(at));
        at += size / 4;
    }
    return chunk;
}

TEST(Mpeg2PictureEndTest, EveryPictureEndsWhereItsPacketEnds) {
    for (const char* name : kStreams) {
        const Stream s = loadStream(name);
        const SequenceInfo seq = sequenceOf(s.bytes);
        ASSERT_TRUE(seq.extension) << name;
        ASSERT_FALSE(s.packets.empty()) << name;
        for (const ProbedPacket& packet : s.packets) {
            const auto end = findPictureEnd(s.bytes.data(), s.bytes.size(), pictureIn(s.bytes, packet), seq);
            ASSERT_TRUE(end.has_value()) << name << " packet at " << packet.pos;
            EXPECT_EQ(*end, packet.pos + packet.size) << name << " packet at " << packet.pos;
        }
    }
}

TEST(Mpeg2PictureEndTest, ACutPictureHasNoEnd) {
    const Stream s = loadStream("interlaced.m2v");
    const ProbedPacket& last = s.packets.back();
    const uint64_t picture = pictureIn(s.bytes, last);
    const SequenceInfo seq = sequenceOf(s.bytes);
    EXPECT_FALSE(findPictureEnd(s.bytes.data(), last.pos + last.size - 1, picture, seq).has_value());
    // Its last row's slice read past: the data holds no more than a few bytes of it.
    EXPECT_FALSE(findPictureEnd(s.bytes.data(), picture + 40, picture, seq).has_value());
}

TEST(Mpeg2VideoRunsTest, AWholeStreamIsOneRun) {
    for (const char* name : kStreams) {
        const Stream s = loadStream(name);
        const VideoLayout layout = findVideoRuns(s.bytes.data(), s.bytes.size(), sequenceOf(s.bytes));
        EXPECT_TRUE(layout.whole) << name;
        ASSERT_EQ(layout.runs.size(), 1u) << name;
        EXPECT_EQ(layout.runs[0].start, 0u);
        EXPECT_EQ(layout.runs[0].end, s.bytes.size());
    }
}

// A camera's file: audio chunks between packets, some before a sequence header, some before
// a B-picture, one at the end.
TEST(Mpeg2VideoRunsTest, AudioBetweenPicturesSplitsTheRunsExactly) {
    for (const char* name : kStreams) {
        const Stream s = loadStream(name);
        Bytes file;
        std::vector<VideoRun> expected;
        uint64_t runStart = 0;
        for (size_t i = 0; i < s.packets.size(); ++i) {
            const ProbedPacket& p = s.packets[i];
            file.insert(file.end(), s.bytes.begin() + static_cast<std::ptrdiff_t>(p.pos),
                        s.bytes.begin() + static_cast<std::ptrdiff_t>(p.pos + p.size));
            if (i % 3 == 1 || i + 1 == s.packets.size()) {
                expected.push_back(VideoRun{runStart, file.size()});
                const Bytes chunk = audioChunk(3000 + 7 * i, static_cast<uint32_t>(i));
                file.insert(file.end(), chunk.begin(), chunk.end());
                runStart = file.size();
            }
        }
        const VideoLayout layout = findVideoRuns(file.data(), file.size(), sequenceOf(s.bytes));
        EXPECT_TRUE(layout.whole) << name;
        ASSERT_EQ(layout.runs.size(), expected.size()) << name;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(layout.runs[i].start, expected[i].start) << name << " run " << i;
            EXPECT_EQ(layout.runs[i].end, expected[i].end) << name << " run " << i;
        }
    }
}

// Zeros after a picture are its stuffing up to the bound, and silent sound beyond it: the run
// ends with the picture and the video resumes behind them.
TEST(Mpeg2VideoRunsTest, ZerosBeyondTheStuffingBoundEndTheRun) {
    const Stream s = loadStream("progressive.m2v");
    const ProbedPacket& first = s.packets[0];
    Bytes file(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(first.pos + first.size));
    const uint64_t pictureEnd = file.size();
    file.insert(file.end(), 1000, 0);
    const uint64_t resume = file.size();
    file.insert(file.end(), s.bytes.begin() + static_cast<std::ptrdiff_t>(s.packets[1].pos), s.bytes.end());
    const struct {
        uint64_t bound;
        size_t runs;
    } cases[] = {{UINT64_MAX, 1}, {1000, 1}, {999, 2}, {64, 2}};
    for (const auto& c : cases) {
        const VideoLayout layout = findVideoRuns(file.data(), file.size(), sequenceOf(s.bytes), c.bound);
        ASSERT_EQ(layout.runs.size(), c.runs) << c.bound;
        if (c.runs == 1) continue;
        EXPECT_EQ(layout.runs[0].end, pictureEnd) << c.bound;
        EXPECT_EQ(layout.runs[1].start, resume) << c.bound;
    }
}

// Sound right behind a picture that opens with a zero sample and then 256 (00 00 01 00: a
// picture start code) is no picture: the run ends with the picture before it.
TEST(Mpeg2VideoRunsTest, APictureStartCodeInTheSoundEndsTheRun) {
    const Stream s = loadStream("progressive.m2v");
    const ProbedPacket& first = s.packets[0];
    Bytes file(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(first.pos + first.size));
    const uint64_t pictureEnd = file.size();
    Bytes sound = audioChunk(4000, 3);
    const Bytes opening = {0, 0, 0, 0, 0, 1, 0, 1};
    std::copy(opening.begin(), opening.end(), sound.begin());
    file.insert(file.end(), sound.begin(), sound.end());
    const uint64_t resume = file.size();
    file.insert(file.end(), s.bytes.begin() + static_cast<std::ptrdiff_t>(s.packets[1].pos), s.bytes.end());
    const VideoLayout layout = findVideoRuns(file.data(), file.size(), sequenceOf(s.bytes));
    ASSERT_EQ(layout.runs.size(), 2u);
    EXPECT_EQ(layout.runs[0].end, pictureEnd);
    EXPECT_EQ(layout.runs[1].start, resume);
    EXPECT_TRUE(layout.whole);
}

TEST(Mpeg2VideoRunsTest, RunsEndWithTheLastWholePictureOfACutStream) {
    const Stream s = loadStream("progressive.m2v");
    const ProbedPacket& last = s.packets.back();
    const VideoLayout layout = findVideoRuns(s.bytes.data(), last.pos + last.size / 2, sequenceOf(s.bytes));
    EXPECT_FALSE(layout.whole);
    ASSERT_EQ(layout.runs.size(), 1u);
    EXPECT_EQ(layout.runs[0].end, last.pos);
}

TEST(Mpeg2VideoRunsTest, ResumingVideoIsTold) {
    const Stream s = loadStream("progressive.m2v");
    const SequenceInfo seq = sequenceOf(s.bytes);
    EXPECT_TRUE(resumesVideo(s.bytes.data(), s.bytes.size(), 0, seq));  // the sequence header
    for (const ProbedPacket& p : s.packets) {
        EXPECT_TRUE(resumesVideo(s.bytes.data(), s.bytes.size(), p.pos, seq)) << p.pos;
        EXPECT_TRUE(resumesVideo(s.bytes.data(), s.bytes.size(), pictureIn(s.bytes, p), seq)) << p.pos;
    }
    const Bytes chunk = audioChunk(4000, 1);
    for (uint64_t at = findStartCode(chunk.data(), chunk.size(), 0); at < chunk.size();
         at = findStartCode(chunk.data(), chunk.size(), at + 1)) {
        EXPECT_FALSE(resumesVideo(chunk.data(), chunk.size(), at, seq)) << at;
    }
    SequenceInfo otherSize = seq;
    otherSize.horizontal_size_value = static_cast<uint16_t>(seq.horizontal_size_value + 16);
    EXPECT_FALSE(resumesVideo(s.bytes.data(), s.bytes.size(), 0, otherSize));
}

TEST(Mpeg2VideoRunsTest, MpegOneIsNotFollowed) {
    const Stream s = loadStream("mpeg1.m1v");
    const SequenceInfo seq = sequenceOf(s.bytes);
    EXPECT_FALSE(seq.extension);
    const VideoLayout layout = findVideoRuns(s.bytes.data(), s.bytes.size(), seq);
    EXPECT_FALSE(layout.whole);
    EXPECT_TRUE(layout.runs.empty());
}

TEST(Mpeg2VideoRunsTest, GarbageNeverReadsPastItsData) {
    // Start codes of every kind sown into noise: the walk ends, reading nothing beyond, and
    // its runs lie in order inside the data. Every other round leaves the first picture
    // whole: its run is found, from the start to no further than the picture's packet.
    const Stream s = loadStream("progressive.m2v");
    const size_t firstPacketEnd = s.packets[1].pos;
    garbage::Source random(5);
    for (int round = 0; round < 40; ++round) {
        Bytes data(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(firstPacketEnd));
        const Bytes noise = random.bytes(2000 + random.below(3000));
        data.insert(data.end(), noise.begin(), noise.end());
        const bool firstWhole = round % 2 == 1;
        const size_t sowFrom = firstWhole ? firstPacketEnd : 0;
        for (int k = 0; k < 30; ++k) {
            const size_t at = sowFrom + random.below(static_cast<uint32_t>(data.size() - 4 - sowFrom));
            data[at] = 0;
            data[at + 1] = 0;
            data[at + 2] = 1;
            data[at + 3] = static_cast<uint8_t>(random.below(4) == 0 ? random.below(0xB9) : random.below(0x45));
        }
        const Bytes exact(data);  // an allocation of exactly the data's size
        const VideoLayout layout = findVideoRuns(exact.data(), exact.size(), sequenceOf(s.bytes));
        uint64_t from = 0;
        for (const VideoRun& run : layout.runs) {
            EXPECT_LE(from, run.start) << round;
            EXPECT_LT(run.start, run.end) << round;
            EXPECT_LE(run.end, exact.size()) << round;
            from = run.end;
        }
        if (firstWhole) {
            ASSERT_FALSE(layout.runs.empty()) << round;
            EXPECT_EQ(layout.runs[0].start, 0u) << round;
            EXPECT_LE(layout.runs[0].end, firstPacketEnd) << round;
        }
    }
}

}  // namespace
