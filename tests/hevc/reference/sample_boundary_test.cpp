#include <gtest/gtest.h>

#include "hevc/reference/hevc_nal_record.h"

namespace {

HevcNalRecord slice(uint32_t type, uint8_t first, uint32_t address, int64_t poc = 0, bool runStart = false) {
    HevcNalRecord record;
    record.nal_unit_type = type;
    record.sliceFields.present = true;
    record.sliceFields.first_slice_segment_in_pic_flag = first;
    record.sliceFields.slice_segment_address = address;
    record.poc = poc;
    record.runStart = runStart;
    return record;
}

HevcNalRecord sei(uint32_t type, bool runStart = false) {
    HevcNalRecord record;
    record.nal_unit_type = type;
    record.runStart = runStart;
    return record;
}

// Where the list closes samples, one flag per record.
std::vector<bool> closings(std::vector<HevcNalRecord> list) {
    std::vector<bool> out;
    for (size_t i = 0; i < list.size(); ++i) out.push_back(HevcNalRecord::closesSample(list, i));
    return out;
}

TEST(SampleBoundaryTest, SlicesOfOnePictureMergeAndTakeItsOrderCount) {
    std::vector<HevcNalRecord> list = {slice(1, 1, 0, 7), slice(1, 0, 30, 0), slice(1, 0, 60, 0), slice(1, 1, 0, 8)};
    EXPECT_FALSE(HevcNalRecord::closesSample(list, 0));
    EXPECT_FALSE(HevcNalRecord::closesSample(list, 1));
    EXPECT_TRUE(HevcNalRecord::closesSample(list, 2));
    EXPECT_TRUE(HevcNalRecord::closesSample(list, 3));
    EXPECT_EQ(list[1].poc, 7);
    EXPECT_EQ(list[2].poc, 7);  // a dependent segment without an LSB of its own, too
}

TEST(SampleBoundaryTest, ANewPictureStartsASample) {
    const struct {
        const char* what;
        HevcNalRecord next;
    } cases[] = {
        {"first segment of a picture", slice(1, 1, 0)},
        {"address not above", slice(1, 0, 10)},
        {"another type", slice(0, 0, 40)},
        {"found after a gap", slice(1, 0, 40, 0, true)},
        {"a prefix SEI", sei(kPrefixSeiType)},
        {"a suffix SEI after a gap", sei(kSuffixSeiType, true)},
    };
    for (const auto& c : cases) EXPECT_EQ(closings({slice(1, 0, 10), c.next})[0], true) << c.what;
    HevcNalRecord unparsed = slice(1, 0, 40);
    unparsed.sliceFields.present = false;
    EXPECT_TRUE(closings({slice(1, 1, 0), unparsed})[0]);
}

// A suffix SEI (a decoded picture hash) ends the picture it follows: the audio after it
// must not end up inside the next picture's sample.
TEST(SampleBoundaryTest, SuffixSeiStaysWithThePictureBeforeIt) {
    EXPECT_EQ(closings({slice(1, 1, 0), sei(kSuffixSeiType), slice(1, 1, 0, 0, true)}),
              (std::vector<bool>{false, true, true}));
    EXPECT_EQ(closings({slice(1, 1, 0), sei(kSuffixSeiType), sei(kSuffixSeiType), slice(1, 1, 0)}),
              (std::vector<bool>{false, false, true, true}));
    // Between two segments of one picture it does not split the picture.
    EXPECT_EQ(closings({slice(1, 1, 0), sei(kSuffixSeiType), slice(1, 0, 50), sei(kSuffixSeiType)}),
              (std::vector<bool>{false, false, false, true}));
    // With no slice before it, it joins what follows as a prefix SEI does.
    EXPECT_EQ(closings({sei(kPrefixSeiType), sei(kSuffixSeiType), slice(1, 1, 0)}),
              (std::vector<bool>{false, false, true}));
    EXPECT_EQ(closings({sei(kSuffixSeiType, true), slice(1, 1, 0)}), (std::vector<bool>{false, true}));
}

TEST(SampleBoundaryTest, PrefixUnitsJoinTheNextPicture) {
    EXPECT_EQ(closings({sei(kPrefixSeiType), slice(19, 1, 0)}), (std::vector<bool>{false, true}));
    EXPECT_EQ(closings({slice(1, 1, 0), sei(kPrefixSeiType)}), (std::vector<bool>{true, false}));
}

}  // namespace
