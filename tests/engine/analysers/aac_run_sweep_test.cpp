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

}  // namespace
