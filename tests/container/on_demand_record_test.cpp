/*
 * Checks a holder that keeps a config record only once something is written: an empty one reads as
 * an all-zero record, edit() makes the record and clear() drops it again. The tests read through
 * -> and * in either state, and held() tells the two apart.
 */
#include "container/on_demand_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "container/config_records.h"

namespace {

// Compares raw bytes, so padding inside the record has to be zero as well, not just its fields.
bool allZero(const void* block, size_t bytes) {
    const std::vector<uint8_t> zeros(bytes, 0);
    return std::memcmp(block, zeros.data(), bytes) == 0;
}

}  // namespace

TEST(OnDemandRecord, EmptyReadsAsTheZeroRecordAndHoldsNothing) {
    const OnDemandRecord<AvcConfig> avc;
    EXPECT_FALSE(avc.held());
    EXPECT_EQ(avc->numPps, 0);
    EXPECT_TRUE(allZero(&*avc, sizeof(AvcConfig)));
}

TEST(OnDemandRecord, EditMakesAZeroRecordThatKeepsWhatIsWritten) {
    OnDemandRecord<HevcConfig> hevc;
    EXPECT_TRUE(allZero(&hevc.edit(), sizeof(HevcConfig)));
    hevc.edit().numArrays = 2;
    hevc.edit().nal[3][7] = 0x40;
    EXPECT_TRUE(hevc.held());
    EXPECT_EQ(hevc->numArrays, 2);
    EXPECT_EQ(hevc->nal[3][7], 0x40);
}

TEST(OnDemandRecord, CopiesNeverSeeEachOthersWritesAndCopiesOfEmptyStayEmpty) {
    OnDemandRecord<AvcConfig> from;
    OnDemandRecord<AvcConfig> copy(from);
    EXPECT_FALSE(copy.held());

    from.edit().spsLen[0] = 3;
    copy = from;
    // Written after the assignment, so a copy that shared the record would read 9 below instead of
    // 3.
    from.edit().spsLen[0] = 9;
    EXPECT_EQ(copy->spsLen[0], 3);
    EXPECT_NE(&*copy, &*from);

    // Either side's write leaves the other as it was, also a copy of a copy.
    OnDemandRecord<AvcConfig> second(copy);
    copy.edit().spsLen[0] = 5;
    EXPECT_EQ(second->spsLen[0], 3);
    EXPECT_EQ(from->spsLen[0], 9);

    const OnDemandRecord<AvcConfig> empty;
    copy = empty;
    EXPECT_FALSE(copy.held());
    EXPECT_EQ(copy->spsLen[0], 0);
}

TEST(OnDemandRecord, ClearGoesBackToTheZeroRecord) {
    OnDemandRecord<AvcConfig> avc;
    avc.edit().numPps = 1;
    avc.clear();
    EXPECT_FALSE(avc.held());
    EXPECT_EQ(avc->numPps, 0);
}
