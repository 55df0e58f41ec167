// The engine gives the container library its logger's printer: the container's text keeps its
// place among the log lines, also while the survey beside the scan holds them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "container/mp4.h"
#include "engine/driver/mov_dump.h"

namespace {

TEST(ContainerText, ComesOutInItsPlaceAmongTheHeldLines) {
    const std::string missing = ::testing::TempDir() + "no/such/dir/x.mp4";
    MovDump app;
    app.logger.addSink(new LogConsoleSink, LOG_DATA);
    testing::internal::CaptureStdout();
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread survey([&] {
        app.logger.holdOtherThreads();
        holding = true;
        while (!release) std::this_thread::yield();
        TW_LOG(LOG_MESAGE, "survey");
        app.logger.releaseHold();
    });
    while (!holding) std::this_thread::yield();
    TW_LOG(LOG_MESAGE, "scan");
    EXPECT_EQ(Open(missing, 0, true), nullptr);
    release = true;
    survey.join();
    app.logger.endHold();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[MESAGE] survey\n[MESAGE] scan\n  Open: cannot open file: " + missing + "\n");
}

}  // namespace
