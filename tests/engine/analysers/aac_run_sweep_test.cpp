#include "engine/analysers/aac_run_sweep.h"

#include <gtest/gtest.h>

#include <bitset>
#include <vector>

#include "engine/analysers/aac_frame_walker.h"
#include "engine/model/scan_buffer.h"
#include "media_fixture.h"

namespace {

AacDecoderSetup setupOf(const MediaFixture& f, uint32_t channels) {
    AacDecoderSetup setup;
    setup.dsi = f.dsi.data();
    setup.dsiLength = static_cast<uint8_t>(f.dsi.size());
    setup.sampleRate = 48000;
    setup.channels = channels;
    return setup;
}

// The bytes the file's audio frames open with, and each with its last bit flipped (a single
// channel's gain bit).
std::bitset<256> openingBytes(const MediaFixture& f) {
    std::bitset<256> bytes;
    for (const auto& p : f.of(false)) {
        bytes.set(f.file[p.pos]);
        bytes.set(f.file[p.pos] ^ 1u);
    }
    return bytes;
}

// At every place whose byte a run may open with, in the pictures and the audio alike, the
// sweep made beside the scan gives the walk the scan makes there itself, or leaves it to the
// scan when it is long (a run of real frames), or says that it walks to nothing.
TEST(AacRunSweepTest, ASweptPlaceWalksAsTheScanWalksIt) {
    constexpr uint32_t kCount = 5000;
    for (const char* name : {"avc_aac", "avc_aac_mono"}) {
        const MediaFixture f = loadMediaFixture(std::string(name) + ".mp4", std::string(name) + ".packets.csv");
        const AacDecoderSetup setup = setupOf(f, name == std::string("avc_aac") ? 2 : 1);
        const std::bitset<256> firstBytes = openingBytes(f);
        ScanBuffer buffer(f.path, ScanBuffer::kScanWindow);
        const AacRunSweep sweep = aacRunSweep(setup, kCount, firstBytes);
        const uint64_t size = f.file.size();
        std::vector<uint8_t> bytes(f.file.begin(), f.file.end());
        bytes.resize(size + kCount, 0);
        const std::optional<SweptWalks> walks = sweep.sweep(bytes.data(), 0, size);
        ASSERT_TRUE(walks) << name;
        size_t at = 0, made = 0, left = 0;
        std::vector<uint64_t> ends;
        for (uint64_t place = 0; place < size; ++place) {
            if (!firstBytes.test(f.file[place])) continue;
            const int32_t walked = walkAacRunFrames(buffer, place, kCount, setup, ends);
            if (at < walks->size() && (*walks)[at].first == place) {
                const std::optional<WalkResult>& swept = (*walks)[at++].second;
                if (!swept) {
                    ++left;
                    EXPECT_GT(ends.size(), 4u) << name << " at " << place;
                    continue;
                }
                ++made;
                EXPECT_EQ(swept->walked, walked) << name << " at " << place;
                EXPECT_EQ(swept->ends, ends) << name << " at " << place;
            } else {
                ASSERT_EQ(walked, 0) << name << " at " << place;
            }
        }
        EXPECT_EQ(at, walks->size()) << name;
        EXPECT_GT(made, 0u) << name;
        EXPECT_GE(left, f.of(false).size() / 2) << name;  // most frames open a long walk
    }
}

// Where a chunk of audio begins, the place the scan takes up the run, the sweep gives the
// walk whole however many frames it holds, and so it does where that walk ends inside the
// chunk; the frames in between, whose long walks the scan never asks for, are left to it.
TEST(AacRunSweepTest, AChunkIsWalkedWholeWhereTheScanTakesItUp) {
    constexpr uint32_t kCount = 1500;  // a few frames: a chunk takes several walks
    const MediaFixture f = loadMediaFixture("avc_aac.mp4", "avc_aac.packets.csv");
    const AacDecoderSetup setup = setupOf(f, 2);
    const AacRunSweep sweep = aacRunSweep(setup, kCount, openingBytes(f));
    std::vector<uint8_t> bytes(f.file.begin(), f.file.end());
    bytes.resize(f.file.size() + kCount, 0);
    const std::optional<SweptWalks> walks = sweep.sweep(bytes.data(), 0, f.file.size());
    ASSERT_TRUE(walks);
    auto sweptAt = [&](uint64_t place) -> const std::optional<WalkResult>* {
        for (const auto& walk : *walks) {
            if (walk.first == place) return &walk.second;
        }
        return nullptr;
    };
    size_t chunks = 0, goingOn = 0;
    for (size_t i = 0; i < f.packets.size(); ++i) {
        const ProbedPacket& p = f.packets[i];
        if (p.video || (i > 0 && !f.packets[i - 1].video)) continue;
        size_t frames = 0;
        while (i + frames < f.packets.size() && !f.packets[i + frames].video) ++frames;
        if (frames < 8) continue;  // the recording's last frame, alone
        ++chunks;
        const std::optional<WalkResult>* head = sweptAt(p.pos);
        ASSERT_TRUE(head && *head) << "chunk at " << p.pos;
        ASSERT_GT((*head)->ends.size(), 5u) << "chunk at " << p.pos;
        // The next walk the scan makes is where this one ends, still inside the chunk.
        const uint64_t next = p.pos + static_cast<uint64_t>((*head)->walked);
        const ProbedPacket& last = f.packets[i + frames - 1];
        const std::optional<WalkResult>* after = sweptAt(next);
        if (next < last.pos + last.size && after && *after) ++goingOn;
        EXPECT_FALSE(sweptAt((*head)->ends[1]) && *sweptAt((*head)->ends[1])) << "second frame of the chunk at " << p.pos;
    }
    EXPECT_GT(chunks, 2u);
    EXPECT_GT(goingOn, 0u);
}

}  // namespace
