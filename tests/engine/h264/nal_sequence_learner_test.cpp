/*
 * Tests that a learner turns each sample into a string of its NAL unit types, one byte per unit,
 * and keeps the distinct strings. Samples come either from a fixture file through seq_analyze,
 * which takes an offset and a size, or from memory through learnSample. The results are read from
 * the learner's sequences, from its printed text and from captured log lines.
 */
#include "container/read_only_file.h"
#include "engine/h264/nal_sequence_learner.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "h264_fixture.h"
#include "tests/engine/log/log_capture.h"

namespace {

// Does the reverse of H264Fixture::nalUnits: each unit goes behind its size as four big-endian
// bytes, so 09 F0 becomes 00 00 00 02 09 F0.
std::vector<uint8_t> lengthPrefixed(const std::vector<std::vector<uint8_t>>& units) {
    std::vector<uint8_t> out;
    for (const auto& unit : units) {
        const uint32_t n = static_cast<uint32_t>(unit.size());
        out.push_back(static_cast<uint8_t>(n >> 24));
        out.push_back(static_cast<uint8_t>(n >> 16));
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

// The result points into the fixture's vectors, so the fixture must outlive it and keep its sps
// and pps unchanged.
AvcParameterSets parameterSetsOf(const H264Fixture& fixture) {
    AvcParameterSets sets;
    sets.sps = fixture.sps.data();
    sets.spsSize = static_cast<uint32_t>(fixture.sps.size());
    sets.pps = fixture.pps.data();
    sets.ppsSize = static_cast<uint32_t>(fixture.pps.size());
    return sets;
}

std::string printed(const NalSequenceLearner& learner) {
    testing::internal::CaptureStdout();
    learner.printSequences();
    return testing::internal::GetCapturedStdout();
}

TEST(NalSequenceLearnerTest, NothingLearnedPrintsOnlyTheEmptyLine) {
    NalSequenceLearner learner;
    EXPECT_EQ(printed(learner), "\n");
}

TEST(NalSequenceLearnerTest, LearnsDistinctSequencesFromTheReferenceFile) {
    const H264Fixture fixture = loadH264Fixture("repeat_headers");
    const ReadOnlyFile stream(h264DataPath("repeat_headers.mp4"));
    ASSERT_TRUE(stream.isOpen());
    NalSequenceLearner learner;
    // One learner takes all samples in turn, so a sequence that comes back must not be added a
    // second time; the pairwise comparison below checks that.
    for (const auto& packet : fixture.packets) {
        learner.seq_analyze(stream, packet.pos, static_cast<int32_t>(packet.size), parameterSetsOf(fixture));
    }
    EXPECT_TRUE(learner.decoder.hasState());
    ASSERT_GE(learner.sequences.size(), 2u);
    for (size_t i = 0; i < learner.sequences.size(); ++i)
        for (size_t j = i + 1; j < learner.sequences.size(); ++j) EXPECT_NE(learner.sequences[i], learner.sequences[j]);
    // The first sample carries the encoder's SEI, SPS, PPS, an SEI and the IDR slice.
    EXPECT_EQ(learner.sequences[0], std::string("\x06\x07\x08\x06\x05", 5));
    const std::string text = printed(learner);
    // The prefix "nalseq 0: " takes 10 characters and five types take 3 each, which makes the 25
    // compared here.
    EXPECT_EQ(text.substr(0, 25), "nalseq 0: 06 07 08 06 05 ");
    // One newline ends the last sequence's line and the other is the empty line that closes the
    // listing.
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

TEST(NalSequenceLearnerTest, PrintsEachSequenceInHex) {
    NalSequenceLearner learner;
    learner.sequences = {std::string("\x06\x05", 2), std::string("\x01\x01\x0c", 3)};
    EXPECT_EQ(printed(learner), "nalseq 0: 06 05 \nnalseq 1: 01 01 0c \n\n");
}

TEST(NalSequenceLearnerTest, DebugLinesOfOneSample) {
    // The capture has to be installed before the learner runs, and at DEBUG it takes the ERROR
    // line as well.
    LogCapture log(LOG_DEBUG);
    NalSequenceLearner learner;
    // Gives 11 bytes, two units with types 9 and 10; a unit of one byte, the header alone, still
    // counts.
    const std::vector<uint8_t> sample = lengthPrefixed({{0x09, 0xF0}, {0x0A}});
    learner.learnSample(sample.data(), static_cast<uint32_t>(sample.size()), AvcParameterSets{});
    EXPECT_TRUE(log.contains("[DEBUG] NALDATA : type 9 length = 2 frame_num = 0 poc = 0\n"));
    EXPECT_TRUE(log.contains("[DEBUG] NALDATA : nalseq=09 0a  end\n"));
    // The empty avcC priming attempts are refused and logged.
    EXPECT_TRUE(log.contains("[ERROR] NALDEC : Unsupported NAL-type - 0!\n"));
}

TEST(NalSequenceLearnerTest, LengthFieldBeyondTheSampleStopsTheWalk) {
    NalSequenceLearner learner;
    std::vector<uint8_t> sample = lengthPrefixed({{0x09, 0xF0}});
    // The length field claims 0x7FFFFFFF bytes while three follow. The type of that unit, 06, is
    // still learned, but the walk then ends, so the 05 behind it is not taken for another unit.
    const std::vector<uint8_t> liar = {0x7F, 0xFF, 0xFF, 0xFF, 0x06, 0x05, 0x01};
    sample.insert(sample.end(), liar.begin(), liar.end());
    learner.learnSample(sample.data(), static_cast<uint32_t>(sample.size()), AvcParameterSets{});
    ASSERT_EQ(learner.sequences.size(), 1u);
    EXPECT_EQ(learner.sequences[0], std::string("\x09\x06", 2));
}

// Whatever a size or offset claims, nothing past the sample is read: the sequence is empty.
TEST(NalSequenceLearnerTest, SampleBeyondTheEndOfTheFileOrOfNegativeSizeLearnsTheEmptySequence) {
    const H264Fixture fixture = loadH264Fixture("bframes");
    const ReadOnlyFile stream(h264DataPath("bframes.mp4"));
    ASSERT_TRUE(stream.isOpen());
    // INT32_MIN is tried beside -5 because its negation does not fit an int32_t.
    for (const auto& [offset, size] : {std::pair<uint64_t, int32_t>{fixture.file.size() + 100, 5000},
                                       {fixture.packets[0].pos, -5}, {fixture.packets[0].pos, INT32_MIN}}) {
        NalSequenceLearner learner;
        learner.seq_analyze(stream, offset, size, parameterSetsOf(fixture));
        // One empty string is expected, not an empty list: the sample counts as learned, with no
        // units in it.
        EXPECT_EQ(learner.sequences, std::vector<std::string>{""}) << offset << " " << size;
    }
}

TEST(NalSequenceLearnerTest, AtMostAHundredSequences) {
    const H264Fixture fixture = loadH264Fixture("bframes");
    const ReadOnlyFile stream(h264DataPath("bframes.mp4"));
    ASSERT_TRUE(stream.isOpen());
    NalSequenceLearner learner;
    // Fills 99 places with two-byte strings that differ in their second byte. They begin with
    // 0xFF, which no five-bit NAL type can equal, so no real sequence matches one of them.
    for (int i = 0; i < 99; ++i) learner.sequences.push_back(std::string("\xff") + static_cast<char>(i));
    const auto learn = [&](const ProbedPacket& packet) {
        learner.seq_analyze(stream, packet.pos, static_cast<int32_t>(packet.size), parameterSetsOf(fixture));
    };
    learn(fixture.packets[0]);  // the hundredth is taken
    ASSERT_EQ(learner.sequences.size(), 100u);
    EXPECT_EQ(learner.sequences.back(), std::string("\x06\x05", 2));
    learn(fixture.packets[1]);  // a new one beyond it is not
    EXPECT_EQ(learner.sequences.size(), 100u);
}

}  // namespace
