#pragma once
// What the analyser tests share: the damaged file of a test in the build's scratch folder,
// the scan loop over it with a few analysers, and the samples they found.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/analysers/stream_analyser.h"
#include "engine/model/clip_builder.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"
#include "loop_scan.h"
#include "media_fixture.h"

// The bytes as the file `what` of the current test; its path.
inline std::string scratchFile(const std::vector<uint8_t>& bytes, const std::string& what) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return writeScratchFile(bytes, std::string(info->test_suite_name()) + "_" + info->name() + "_" + what);
}

// A reader over such a file.
inline std::unique_ptr<ScanBuffer> openScratch(const std::vector<uint8_t>& bytes, const std::string& what,
                                               uint32_t window = ScanBuffer::kScanWindow) {
    return std::make_unique<ScanBuffer>(scratchFile(bytes, what), window);
}

using Placed = std::vector<std::pair<uint64_t, int32_t>>;

// Offset and size of each sample of that kind (1 video, 0 audio), in the order found.
inline Placed samplesOf(const ClipBuilder& clip, int32_t kind) {
    Placed out;
    for (const SampleRef& s : clip.samples)
        if (s.kind == kind) out.emplace_back(s.offset, s.size);
    return out;
}
