/*
 * Pins the starting values of ScanInfo and shows that reset() clears the marks while the position,
 * limit and flags set by the caller survive.
 */
#include "engine/model/scan_info.h"

#include <gtest/gtest.h>

#include "tests/engine/log/log_capture.h"

namespace {

TEST(ScanInfoTest, ConstructionValues) {
    ScanInfo scan;
    for (uint64_t m : scan.marks) EXPECT_EQ(m, 0u);
    EXPECT_EQ(scan.cur, 0);
    // stop starts at -1, not 0, so it differs from a stop at the first position.
    EXPECT_EQ(scan.stop, -1);
    EXPECT_EQ(scan.pcmcut, 0);
    EXPECT_FALSE(scan.nxt || scan.pcm || scan.aac || scan.unique || scan.strictfnc || scan.qtrc || scan.fdctts);
}

TEST(ScanInfoTest, ResetZeroesOnlyTheMarksAndLogsAtDebug) {
    // The clearing must not depend on the log level; only the message does, and it appears when
    // the level reaches LOG_DEBUG.
    for (int32_t level : {LOG_DATA, LOG_DEBUG}) {
        LogCapture log(level);
        ScanInfo scan;
        scan.marks[0] = 1;
        scan.marks[3] = 9;
        scan.cur = 77;
        scan.stop = 88;
        scan.pcm = true;
        scan.pcmcut = 5;
        scan.reset();
        for (uint64_t m : scan.marks) EXPECT_EQ(m, 0u);
        EXPECT_EQ(scan.cur, 77);
        EXPECT_EQ(scan.stop, 88);
        EXPECT_TRUE(scan.pcm);
        EXPECT_EQ(scan.pcmcut, 5);
        if (level >= LOG_DEBUG) {
            EXPECT_EQ(log.lines, std::vector<std::string>{"[DEBUG] ScanInfo::reset"});
        } else {
            EXPECT_TRUE(log.lines.empty());
        }
    }
}

}  // namespace
