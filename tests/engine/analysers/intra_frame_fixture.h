#pragma once
// The fixture of the intra-frame video analysers' tests: a clip with the defaults of a new
// repair, a reference (without a file) whose audio chunks hold 4,000 bytes each, and the
// analyser under test built on them.

#include <gtest/gtest.h>

#include <memory>

#include "analyser_harness.h"
#include "engine/model/reference_profile.h"

template <class Analyser>
class IntraFrameFixture : public ::testing::Test {
protected:
    explicit IntraFrameFixture(const char* audioCodec) : codec(audioCodec) {}

    void SetUp() override {
        clip = std::make_unique<ClipBuilder>();
        clip->reset();
        clip->audio.codec = codec;
        reference = std::make_unique<ReferenceProfile>("", false);
        reference->audioChunksSizeAll = 4000;
        clip->reference = reference.get();
        analyser = std::make_unique<Analyser>(clip.get(), &scan);
    }

    void open(const std::vector<uint8_t>& file) { buffer = openScratch(file, "damaged.bin"); }

    const char* codec;
    std::unique_ptr<ReferenceProfile> reference;
    std::unique_ptr<ClipBuilder> clip;
    ScanInfo scan;
    std::unique_ptr<ScanBuffer> buffer;
    std::unique_ptr<Analyser> analyser;
};
