// A damaged recording built from a real H.265 stream: an mdat header, then pictures (each
// access unit as one MP4 sample) and audio chunks in the order a test lays them out; the
// HEVC analyser scans it through the scan loop, and the test compares the samples it
// added with where the pictures and the audio really lie.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/clip_builder.h"
#include "engine/model/media_data.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"
#include "hevc/analyser/hevc_analyser.h"
#include "tests/engine/analysers/loop_scan.h"
#include "tests/engine/analysers/media_fixture.h"
#include "tests/hevc/access_units.h"

namespace hevctest {

using namespace tarnwick_test;

struct Range {
    uint64_t offset = 0;
    uint32_t size = 0;
    bool operator==(const Range& other) const { return offset == other.offset && size == other.size; }
};

inline std::ostream& operator<<(std::ostream& out, const Range& r) {
    return out << "{" << r.offset << ", " << r.size << "}";
}

class HevcScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        clip = std::make_unique<ClipBuilder>();
        clip->reset();
        clip->video.videoClass = "hvc1";
        clip->video.sampleDelta = 1000;
        clip->audio.codec = "sowt";
        reference = std::make_unique<ReferenceProfile>("", false);
        reference->audioChunksSizeAll = 1 << 20;
        clip->reference = reference.get();
    }

    // The stream's parameter sets become the clip's hvcC block; its access units are returned.
    std::vector<std::vector<Unit>> useStream(const std::string& name) {
        const auto units = splitAnnexB(readFileBytes(std::string(TARNWICK_SOURCE_DIR) + "/tests/data/hevc/" + name));
        putParameterSets(clip->video.hvcC.edit(), units);
        return accessUnits(units);
    }

    // Units from the parameter sets on are dropped: the block carries those.
    static std::vector<Unit> withoutParameterSets(const std::vector<Unit>& group) {
        std::vector<Unit> kept;
        for (const Unit& unit : group)
            if (nalUnitType(unit) < 32 || nalUnitType(unit) > 34) kept.push_back(unit);
        return kept;
    }

    void addMdatHeader() {
        const uint8_t header[] = {0, 0, 0, 0, 'm', 'd', 'a', 't'};  // size 0: to the end of the file
        file.insert(file.end(), header, header + sizeof header);
    }

    // Audio bytes with no zero byte: the scan can never take a length field inside them.
    Range addAudio(uint32_t size) {
        Range r{file.size(), size};
        for (uint32_t i = 0; i < size; ++i) file.push_back(static_cast<uint8_t>(1 + (file.size() * 37) % 255));
        audio.push_back(r);
        return r;
    }

    void addAudioFrames(const std::vector<std::vector<uint8_t>>& frames) {
        for (const auto& frame : frames) {
            audio.push_back({file.size(), static_cast<uint32_t>(frame.size())});
            file.insert(file.end(), frame.begin(), frame.end());
        }
    }

    Range addPicture(const std::vector<Unit>& group) {
        const auto bytes = lengthPrefixed(group);
        Range r{file.size(), static_cast<uint32_t>(bytes.size())};
        file.insert(file.end(), bytes.begin(), bytes.end());
        video.push_back(r);
        return r;
    }

    void scanFile() {
        const std::string name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".bin";
        buffer = std::make_unique<ScanBuffer>(writeScratchFile(file, name), ScanBuffer::kScanWindow);
        scan.cur = 0;
        const MediaData media = findMediaData(*buffer);
        scan.mediaStart = media.start;
        scan.mediaEnd = media.end;
        analyser = std::make_unique<HEVCAnalyser>(clip.get(), &scan);
        analyser->prepare();
        scanWithAll({analyser.get()}, *buffer, scan);
        analyser->finish(*buffer);
    }

    // Writes a length field claiming `claimed` bytes at `at` (inside bytes already added), then
    // the first `copied` bytes of `unit`: sound that reads as that unit. Returns the end of
    // what it wrote.
    uint64_t plantUnit(uint64_t at, uint32_t claimed, const Unit& unit, size_t copied) {
        const uint8_t length[] = {uint8_t(claimed >> 24), uint8_t(claimed >> 16), uint8_t(claimed >> 8),
                                  uint8_t(claimed)};
        std::copy(std::begin(length), std::end(length), file.begin() + static_cast<std::ptrdiff_t>(at));
        const auto from = unit.begin();
        std::copy(from, from + static_cast<std::ptrdiff_t>(copied),
                  file.begin() + static_cast<std::ptrdiff_t>(at + sizeof length));
        return at + sizeof length + copied;
    }

    // Pictures 0 to 2 of `groups` with sound around them, scanned: `plant(at, claimed)` first
    // writes into the 300 bytes of sound before picture 1, at 100 bytes in, with `claimed` a
    // length that reaches over that picture.
    template <class Plant>
    void scanWithUnitInSound(const std::vector<std::vector<Unit>>& groups, Plant plant) {
        addMdatHeader();
        addAudio(400);
        addPicture(groups[0]);
        const Range sound = addAudio(300);
        plant(sound.offset + 100, static_cast<uint32_t>(200 + lengthPrefixed(groups[1]).size() + 50));
        addPicture(groups[1]);
        addAudio(400);
        addPicture(groups[2]);
        addAudio(300);
        scanFile();
    }

    std::vector<Range> found(int32_t kind) const {
        std::vector<Range> out;
        for (const auto& s : clip->samples)
            if (s.kind == kind) out.push_back({s.offset, static_cast<uint32_t>(s.size)});
        return out;
    }

    std::vector<int32_t> compositionOffsets() const {
        std::vector<int32_t> out;
        for (const auto& s : clip->samples)
            if (s.kind == SAMPLE_KIND_VIDEO) out.push_back(s.extra);
        return out;
    }

    std::unique_ptr<ClipBuilder> clip;
    std::unique_ptr<ReferenceProfile> reference;
    ScanInfo scan;
    std::unique_ptr<ScanBuffer> buffer;
    std::unique_ptr<HEVCAnalyser> analyser;
    std::vector<uint8_t> file;
    std::vector<Range> video;
    std::vector<Range> audio;
};

}  // namespace hevctest
