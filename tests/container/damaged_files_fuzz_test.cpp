// Mutated and truncated real files: the reader, the dump, the lookups and the writer must
// never crash, hang or allocate without bound (run under the sanitizers), and what the
// reader takes from a file is bounded by the file: no table holds more entries than the
// file has bytes for. Deterministic and bounded: a fixed seed and a fixed number of cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "container/mp4.h"
#include "remux.h"
#include "test_support.h"
#include "tests/support/garbage.h"

using namespace testsupport;

namespace {

// Offsets of every 4-byte atom type inside the moov, where damage hurts the index most.
std::vector<size_t> atomHeaders(const Bytes& bytes, size_t moovStart) {
    std::vector<size_t> headers;
    for (size_t i = moovStart; i + 8 <= bytes.size(); ++i) {
        bool letters = true;
        for (size_t k = 4; k < 8; ++k) letters = letters && ((bytes[i + k] >= 'a' && bytes[i + k] <= 'z') || bytes[i + k] == ' ');
        if (letters) headers.push_back(i);
    }
    return headers;
}

// What the reader may take from any file: no more tracks than it has slots, and no table
// with more entries than the file has bytes for.
void expectBoundedByTheFile(const Mp4File* file, uint64_t fileSize) {
    ASSERT_LE(file->trackCount, MAX_TRACKS);
    for (int t = 0; t < file->trackCount; ++t) {
        const Mp4Track& track = file->tracks[t];
        EXPECT_LE(uint64_t(track.stsz.count) * 4, fileSize) << "track " << t;
        EXPECT_LE(uint64_t(track.co64.count) * 4, fileSize) << "track " << t;
        EXPECT_LE(uint64_t(track.stsc.count) * 12, fileSize) << "track " << t;
        EXPECT_LE(uint64_t(track.stts.count) * 8, fileSize) << "track " << t;
        EXPECT_LE(uint64_t(track.ctts.count) * 8, fileSize) << "track " << t;
        EXPECT_LE(uint64_t(track.elst.count) * 12, fileSize) << "track " << t;
        EXPECT_LE(uint64_t(track.sampleCount) * std::max<uint32_t>(track.fixedSampleSize, 1), fileSize) << "track " << t;
    }
}

// Opens the file and runs every lookup and the dump over it (their printing kept off the
// test's output); the checks run outside, so that a failure shows.
void exercise(const std::string& path) {
    Mp4File* file = nullptr;
    capturePrinted([&] {
        file = Open(path, 0, true);
        if (!file) return;
        for (int t = 0; t < file->trackCount; ++t) {
            Mp4Track* track = &file->tracks[t];
            uint32_t limit = std::min<uint32_t>(track->sampleCount, 64);
            for (uint32_t s = 0; s <= limit + 1; ++s) {
                GetSampleOffset(track, s);
                GetSampleSize(track, s);
                GetCompositionOffset(track, s);
            }
            GetSampleOffset(track, track->sampleCount);
            for (uint32_t c = 0; c <= std::min<uint32_t>(track->co64.count, 64) + 1; ++c) GetSamplesPerChunk(track, c);
            GetFrameRate(track);
        }
        DumpSummary(file);
    });
    if (!file) return;
    expectBoundedByTheFile(file, std::filesystem::file_size(path));
    capturePrinted([&] { Close(file); });
}

// What the writer makes of any file it was given is a file the reader opens again.
void remuxAndReopen(const std::string& path, const std::string& output) {
    bool written = false;
    Mp4File* again = nullptr;
    capturePrinted([&] {
        written = remux(path, output);
        if (written) again = Open(output, 0, true);
    });
    if (!written) return;
    ASSERT_NE(again, nullptr);
    expectBoundedByTheFile(again, std::filesystem::file_size(output));
    capturePrinted([&] { Close(again); });
}

void mutate(Bytes& bytes, std::mt19937& rng, const std::vector<size_t>& headers) {
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_int_distribution<size_t> header(0, headers.size() - 1);
    size_t at = headers[header(rng)];
    const uint32_t nasty[] = {0, 1, 2, 7, 8, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 0x10000, 16};
    uint32_t value = nasty[rng() % (sizeof nasty / sizeof nasty[0])];
    switch (kind(rng)) {
    case 0:  // the atom's size
    case 1: {
        Bytes v = be32(value);
        std::copy(v.begin(), v.end(), bytes.begin() + long(at));
        break;
    }
    case 2:  // an entry count or field right after the version
        if (at + 16 <= bytes.size()) {
            Bytes v = be32(value);
            std::copy(v.begin(), v.end(), bytes.begin() + long(at + 12));
        }
        break;
    case 3:  // a 64-bit size
        if (at + 16 <= bytes.size()) {
            Bytes one = be32(1), big = be64(uint64_t(value) << (rng() % 33));
            std::copy(one.begin(), one.end(), bytes.begin() + long(at));
            std::copy(big.begin(), big.end(), bytes.begin() + long(at + 8));
        }
        break;
    case 4:  // random bytes anywhere in the atom
        for (int i = 0; i < 8; ++i) bytes[std::min(bytes.size() - 1, at + rng() % 64)] = uint8_t(rng());
        break;
    default:  // truncation
        bytes.resize(at + rng() % 24);
        break;
    }
}

class DamagedFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(DamagedFiles, NeverCrashOrHang) {
    Bytes original = readFile(fixture(GetParam()));
    ASSERT_FALSE(original.empty());
    Mp4File* probe = Open(fixture(GetParam()), 0, true);
    ASSERT_NE(probe, nullptr);
    size_t moovStart = probe->firstMoovPos > 8 ? probe->firstMoovPos - 8 : 0;
    Close(probe);
    std::vector<size_t> headers = atomHeaders(original, moovStart);
    ASSERT_FALSE(headers.empty());
    garbage::Source random(20240611);
    std::string path = tempPath("damaged.mp4");
    std::string output = tempPath("rewritten.mp4");
    for (int round = 0; round < 150; ++round) {
        Bytes bytes = original;
        const uint32_t mutations = 1 + random.below(3);
        for (uint32_t m = 0; m < mutations && !bytes.empty(); ++m) mutate(bytes, random.engine(), headers);
        writeFile(path, bytes);
        exercise(path);
        if (round % 10 == 0) remuxAndReopen(path, output);
    }
    // A rewritten file of a mutated size can take most of a GB: none is left behind.
    std::remove(path.c_str());
    std::remove(output.c_str());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DamagedFiles,
                         ::testing::Values("h264_aac.mp4", "hevc_aac.mp4", "mpeg2_pcm.mov", "mjpeg_pcm.mov"));

TEST(DamagedFiles, EveryTruncationOfASmallFile) {
    Bytes original = readFile(fixture("h264_aac.mp4"));
    Mp4File* probe = Open(fixture("h264_aac.mp4"), 0, true);
    size_t moovStart = probe->firstMoovPos - 8;
    Close(probe);
    std::string path = tempPath("cut.mp4");
    garbage::forEachCut(original, moovStart, original.size(), 7, [&](const Bytes& cut) {
        writeFile(path, cut);
        exercise(path);
    });
}

}  // namespace
