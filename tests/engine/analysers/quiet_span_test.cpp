// The quiet spans of the analysers whose probe first wants a fixed byte or a start code:
// never a position probe would take, and none of the positions before it left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/analysers/dvc_analyser.h"
#include "engine/analysers/icod_analyser.h"
#include "engine/analysers/jpeg_analyser.h"
#include "engine/analysers/mp4v_analyser.h"
#include "engine/analysers/mpeg2_analyser.h"
#include "engine/analysers/prores_analyser.h"
#include "engine/analysers/quiet_search.h"
#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_info.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Zeros, pattern bytes and every analyser's wanted bytes, some of them cut by the end.
Bytes plantedBytes() {
    // Zeros make long quiet stretches, but they are also the first bytes of a start code. The
    // pattern from 200 to 399 has no two equal bytes, as 37 is odd and the stretch is shorter than
    // 256.
    Bytes bytes(600, 0);
    for (size_t i = 200; i < 400; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::vector<std::pair<size_t, Bytes>> planted = {
        {20, {0, 0, 1, 0xB3}},         {40, {0, 0, 1, 0xB6}},          {60, {0x1F, 0x07, 0x00, 0x3F}},
        {80, {0, 0, 0, 0, 'i', 'c', 'p', 'f'}}, {100, {0xFF, 0xD8, 0xFF}}, {120, {0xFF, 0xD9}},
        {140, {0x01, 0x16, 0, 0, 0, 0, 0x02, 0x80, 0x01, 0xE0, 0, 0}},  {250, {0, 0, 1}},
        {300, {0x1F, 0x03, 0x00, 0xBF}}, {330, {'i', 'c', 'p', 'f'}},   {596, {0, 0, 1, 0xB3}},
        {597, {'i', 'c', 'p'}},
    };
    // Copied without a bounds check, so each entry has to end by byte 600. Where entries overlap,
    // the later one wins.
    for (const auto& [at, what] : planted) std::memcpy(bytes.data() + at, what.data(), what.size());
    // The first byte of a marker such as FF D8, with no room left for the second.
    bytes[599] = 0xFF;
    return bytes;
}

// Compares quietSpan with a plain search that asks probe at each position. A span that is too long
// would make a scan jump over data an analyser wants, while one that is too short merely costs
// extra probes, so only the first is an error for most analysers.
TEST(QuietSpanTest, EachSpanEndsWhereProbeFirstSaysYesOrBefore) {
    ReferenceProfile reference("", false);
    reference.videoSampleSizeMax = 120000;
    ClipBuilder clip;
    clip.reset();
    clip.reference = &reference;
    ScanInfo scan;
    const Bytes bytes = plantedBytes();
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    struct Case {
        std::string name;
        std::function<std::unique_ptr<StreamAnalyser>()> make;
        bool exact;  // the span ends exactly at the probe's first yes, else at or before it
    };
    const std::vector<Case> cases = {
        {"MPEG-2", [&] { return std::make_unique<MPEG2Analyser>(&clip, &scan); }, true},
        {"MPEG-4 Visual", [&] { return std::make_unique<MP4VAnalyser>(&clip, &scan); }, false},
        {"DV", [&] { return std::make_unique<DVCAnalyser>(&clip, &scan); }, false},
        {"ProRes", [&] { return std::make_unique<ProResAnalyser>(&clip, &scan); }, false},
        {"JPEG", [&] { return std::make_unique<JPEGAnalyser>(&clip, &scan); }, false},
        {"ICOD", [&] { return std::make_unique<ICODAnalyser>(&clip, &scan); }, false},
    };
    // Analysers may depend on the clip's video class, so both an unknown class and a foreign one
    // are tried. The class is set before the analysers are made.
    for (const std::string videoClass : {"", "avc1"}) {
        clip.video.videoClass = videoClass;
        for (const Case& c : cases) {
            std::unique_ptr<StreamAnalyser> analyser = c.make();
            for (uint32_t from = 0; from < n; ++from) {
                // The limit of 7 is shorter than the bytes available: a position inside it may
                // need bytes beyond it, and those must still be looked at.
                for (size_t limit : {size_t{n - from}, size_t{7}}) {
                    if (limit > n - from) continue;
                    // Stays at limit when probe accepts nothing, which is also the longest span
                    // allowed.
                    size_t firstYes = limit;
                    for (size_t j = 0; j < limit; ++j) {
                        // Each step passes fewer available bytes, so probe sees the same end of
                        // data that quietSpan has to respect.
                        if (analyser->probe(from + j, bytes.data() + from + j, n - from - static_cast<uint32_t>(j))) {
                            firstYes = j;
                            break;
                        }
                    }
                    const size_t quiet = analyser->quietSpan(from, bytes.data() + from, n - from, limit);
                    // The zeros before the first planted bytes are passed over.
                    if (from == 0 && limit == n) {
                        // Without this lower bound a quietSpan that returned 0 every time would
                        // pass the inexact cases. The first planted bytes are at 20.
                        EXPECT_GE(quiet, 20u) << c.name << " class '" << videoClass << "'";
                    }
                    if (c.exact) {
                        EXPECT_EQ(quiet, firstYes) << c.name << " class '" << videoClass << "' from " << from;
                    } else {
                        EXPECT_LE(quiet, firstYes) << c.name << " class '" << videoClass << "' from " << from;
                    }
                }
            }
        }
    }
}

// Results count from the start of the search, and limit means not found. From 2, the prefix at 6
// gives 4 and the 0x1F at 9 gives 7.
TEST(QuietSpanTest, SearchesFindTheFirstPositionWithTheBytesItNeeds) {
    const Bytes bytes = {9, 0, 0, 1, 7, 0, 0, 0, 1, 0x1F, 0, 0, 1};
    // The prefix 00 00 01 starts at 1, 6 and 10, and 0x1F stands at 9.
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    const struct {
        size_t from, limit;
        // The number of bytes that must remain from a found position on. From 9 with need 4, the
        // 0x1F has exactly 4 left and counts, but the prefix at 10 has only 3 and the search
        // returns the limit.
        uint32_t need;
        size_t prefix, byte;  // of 00 00 01, of 0x1F
    } cases[] = {
        {0, n, 3, 1, 9},    {2, n - 2, 3, 4, 7}, {4, n - 4, 4, 2, 5},  {9, n - 9, 4, 4, 0},
        {9, n - 9, 5, 4, 4}, {10, n - 10, 3, 0, 3}, {0, 1, 3, 1, 1}, {11, 2, 3, 2, 2},
    };
    for (const auto& c : cases) {
        const uint8_t* at = bytes.data() + c.from;
        const uint32_t available = n - static_cast<uint32_t>(c.from);
        EXPECT_EQ(nextStartCodePrefix(at, available, c.limit, c.need), c.prefix) << c.from << " need " << c.need;
        EXPECT_EQ(nextByteAt(at, available, c.limit, 0x1F, c.need), c.byte) << c.from << " need " << c.need;
    }
}

TEST(QuietSpanTest, NextOfBytesFindsEveryPlaceOfTheBytesInOrder) {
    const Bytes bytes = {5, 1, 2, 5, 5, 3, 1, 9, 2, 5, 3, 0, 1};
    // The byte left out is a 1, which is in two of the sets, so a search that read past the end
    // would report place 12.
    const size_t end = bytes.size() - 1;  // the last byte lies past the piece
    // One and two bytes by memchr, three byte by byte; each walked place by place, and with
    // jumps past the places a search has kept.
    const std::vector<std::vector<uint8_t>> sets = {{1}, {5, 2}, {2, 1, 3}, {7}};
    for (const auto& set : sets) {
        // Found by a plain loop, as an independent answer. For {5, 2} it is 0, 2, 3, 4, 8 and 9;
        // for {7} it is empty and the first search returns end at once.
        std::vector<size_t> expected;
        for (size_t i = 0; i < end; ++i) {
            if (std::find(set.begin(), set.end(), bytes[i]) != set.end()) expected.push_back(i);
        }
        for (const size_t step : {size_t{1}, size_t{3}}) {
            NextOfBytes next(bytes.data(), end);
            for (const uint8_t byte : set) next.add(byte);
            std::vector<size_t> found;
            // One object serves the whole walk, so whatever it keeps from earlier searches must
            // stay right as the start moves on, also when a jump passes places it has already
            // found.
            for (size_t at = next.from(0); at < end; at = next.from(at + step)) found.push_back(at);
            std::vector<size_t> wanted;
            for (const size_t place : expected) {
                // Mirrors the jumps of the walk: after a hit, places closer than step are skipped.
                // With {5, 2} and step 3 this leaves 0, 3 and 8.
                if (wanted.empty() || place >= wanted.back() + step) wanted.push_back(place);
            }
            EXPECT_EQ(found, wanted) << set.size() << " bytes, step " << step;
            // Starting at the end has to return the end again and not an older place.
            EXPECT_EQ(next.from(end), end);
        }
    }
}

}  // namespace
