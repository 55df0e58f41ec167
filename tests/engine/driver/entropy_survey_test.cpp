/*
 * Runs the entropy survey on small temporary files and pins down its log text, progress values and
 * return value. A test sets up a log capture and an observer before the call and afterwards checks
 * what they gathered. The observer also steers the run, since its answer to a progress report can
 * cancel it.
 */
#include "engine/driver/entropy_survey.h"

#include <gtest/gtest.h>

#include "tests/engine/log/log_capture.h"
#include "tests/engine/model/temp_file.h"

namespace {

class Observer : public ProgressObserver {
public:
    // The value is stored before the answer is given, so the block at which a run is cancelled
    // still counts.
    bool progressed(double percent) override {
        percents.push_back(percent);
        return cancel;
    }
    std::vector<double> percents;
    bool cancel = false;
};

void expectPercents(const std::vector<double>& got, const std::vector<double>& expected) {
    // Guards the indexing below. A failed ASSERT leaves only this helper, and the calling test
    // carries on.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(got[i], expected[i]);
}

// With 1024-byte blocks this gives two full blocks and a half one. Their entropies, as a share of
// 8 bits per byte, are 0, 8/8 = 1 and, for two equally frequent values, 1/8 = 0.125.
std::vector<uint8_t> surveyFile() {
    std::vector<uint8_t> bytes(2048 + 512, 0);  // block 0: zeros
    for (size_t i = 1024; i < 2048; ++i) bytes[i] = static_cast<uint8_t>(i);  // block 1: every value 4 times
    for (size_t i = 2048; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i & 1);  // two values
    return bytes;
}

TEST(EntropySurveyTest, OneLineAndOneProgressLinePerBlockClimbingPastTheEnd) {
    TempFile file(surveyFile());
    LogCapture log(LOG_DATA);
    Observer observer;
    EXPECT_FALSE(runEntropySurvey(file.path, 1024, observer));
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "[MESAGE] entropy KiB          0 -          1 --        0",
                             "[DATA] progress ofs=        1024 - 40%",
                             "[MESAGE] entropy KiB          1 -          2 --        1",
                             "[DATA] progress ofs=        2048 - 80%",
                             "[MESAGE] entropy KiB          2 -          3 --    0.125",
                             "[DATA] progress ofs=        3072 - 120%",
                         }));
    // Progress counts whole blocks even when the last is short: 3 * 1024 = 3072 of 2560 bytes is
    // 120%.
    expectPercents(observer.percents, {40.0, 80.0, 120.0});
}

TEST(EntropySurveyTest, FileSmallerThanOneBlock) {
    TempFile file(std::vector<uint8_t>(10 * 1024, 7));
    LogCapture log(LOG_DATA);
    Observer observer;
    runEntropySurvey(file.path, 64 * 1024, observer);
    // One 65536-byte block over a 10240-byte file gives 640%.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"[MESAGE] entropy KiB          0 -         64 --        0",
                                                   "[DATA] progress ofs=       65536 - 640%"}));
}

TEST(EntropySurveyTest, MultipleOfTheBlockEndsAtAHundred) {
    TempFile file(std::vector<uint8_t>(4096, 1));
    LogCapture log(LOG_DATA);
    Observer observer;
    runEntropySurvey(file.path, 2048, observer);
    expectPercents(observer.percents, {50.0, 100.0});
}

TEST(EntropySurveyTest, BlockOfZeroOrBelowIsSkippedWithAWarning) {
    TempFile file(std::vector<uint8_t>(4096, 1));
    for (int64_t block : {int64_t{0}, int64_t{-1024}}) {
        // A fresh capture for each size, so that exactly one line is expected every time.
        LogCapture log(LOG_TRACE);
        Observer observer;
        EXPECT_FALSE(runEntropySurvey(file.path, block, observer));
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].rfind("[WARNING] ", 0), 0u);
        EXPECT_TRUE(observer.percents.empty());
    }
}

TEST(EntropySurveyTest, EmptyFilePrintsNothing) {
    TempFile file(std::vector<uint8_t>{});
    LogCapture log(LOG_TRACE);
    Observer observer;
    runEntropySurvey(file.path, 1024, observer);
    EXPECT_TRUE(log.lines.empty());
}

TEST(EntropySurveyTest, CancelStopsAfterTheFirstBlock) {
    TempFile file(surveyFile());
    LogCapture log(LOG_DATA);
    Observer observer;
    observer.cancel = true;
    EXPECT_TRUE(runEntropySurvey(file.path, 1024, observer));
    EXPECT_EQ(observer.percents.size(), 1u);
    EXPECT_EQ(log.lines.back(), "[MESAGE] entropy survey cancelled");
}

TEST(EntropySurveyTest, QuietBelowItsLevels) {
    TempFile file(surveyFile());
    LogCapture log(LOG_WARNING);
    Observer observer;
    runEntropySurvey(file.path, 1024, observer);
    EXPECT_TRUE(log.lines.empty());
    // The observer hears of all three blocks although the log level hides every line.
    EXPECT_EQ(observer.percents.size(), 3u);
}

}  // namespace
