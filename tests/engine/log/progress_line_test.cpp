/*
 * Tests the text of a progress line and the level it is logged at.
 */
#include "engine/log/progress_line.h"

#include <gtest/gtest.h>

#include "tests/engine/log/log_capture.h"

namespace {

TEST(ProgressLineTest, OffsetInTwelveColumnsAndPercentInTheDefaultFormat) {
    // The offset is padded to 12 columns but not cut, so one of 15 digits makes the line longer.
    // The percentage has six significant digits: 15000 of 100003 is 14.99955 and prints as
    // 14.9996.
    const struct {
        int64_t offset;
        double percent;
        const char* line;
    } cases[] = {
        {0, 0.0, "progress ofs=           0 - 0%"},
        {67108864, 64.0, "progress ofs=    67108864 - 64%"},
        {134217728, 128.0, "progress ofs=   134217728 - 128%"},
        {15000, 15000.0 / 100003.0 * 100.0, "progress ofs=       15000 - 14.9996%"},
        {123456789012345, 33.333333333, "progress ofs=123456789012345 - 33.3333%"},
        {5, 1e-7, "progress ofs=           5 - 1e-07%"},
        {10485760, 640.0, "progress ofs=    10485760 - 640%"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatProgressLine(c.offset, c.percent), c.line);
}

TEST(ProgressLineTest, LoggedAtDataOnly) {
    {
        LogCapture log(LOG_DATA);
        logProgress(1024, 50.0);
        EXPECT_EQ(log.lines, std::vector<std::string>{"[DATA] progress ofs=        1024 - 50%"});
    }
    {
        // MESAGE (40) lies below DATA (50), so the same call leaves no line. Each block has its
        // own capture, which puts the previous logger back at its end.
        LogCapture log(LOG_MESAGE);
        logProgress(1024, 50.0);
        EXPECT_TRUE(log.lines.empty());
    }
}

}  // namespace
