#include "engine/analysers/filler_units.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/model/scan_buffer.h"
#include "media_fixture.h"

namespace {

// A whole payload is 0xFF bytes closed by 0x80; one the end of the file cuts is 0xFF bytes only.
TEST(FillerUnitsTest, WholeAndCutPayloads) {
    const struct {
        std::vector<uint8_t> bytes;
        bool whole;
        bool cut;
    } cases[] = {
        {{0xFF, 0xFF, 0xFF, 0x80}, true, false},
        {{0x80}, true, false},
        {{0xFF, 0xFF, 0xFF}, false, true},
        {{0xFF, 0xFE, 0xFF}, false, false},
        {{0xFF, 0x80, 0xFF, 0x80}, false, false},
    };
    for (const auto& c : cases) {
        ScanBuffer buffer(writeScratchFile(c.bytes, "filler_units.bin"), ScanBuffer::kScanWindow);
        const auto count = static_cast<uint32_t>(c.bytes.size());
        EXPECT_EQ(fillerPayloadAt(buffer, 0, count), c.whole) << count;
        EXPECT_EQ(cutFillerPayloadAt(buffer, 0, count), c.cut) << count;
    }
}

// Bytes past the end of the file are no filler, whole or cut.
TEST(FillerUnitsTest, BytesBeyondTheFileAreNoFiller) {
    ScanBuffer buffer(writeScratchFile({0xFF, 0xFF}, "filler_units_short.bin"), ScanBuffer::kScanWindow);
    EXPECT_FALSE(fillerPayloadAt(buffer, 0, 3));
    EXPECT_FALSE(cutFillerPayloadAt(buffer, 0, 3));
    EXPECT_TRUE(cutFillerPayloadAt(buffer, 0, 2));
}

}  // namespace
