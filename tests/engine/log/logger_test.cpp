/*
 * Tests the logger from the format of a line to the holding back of whole threads. A message
 * passes the logger's level, then goes to each sink whose own level admits it, while printText
 * goes past both to standard output. During a hold, the holding thread's lines go out at once and
 * those of other threads queue up until releaseHold hands them on or failHold drops them. The hold
 * tests use atomic flags to force one order of events between the threads, and join them before
 * they read the recorded lines.
 */
#include "engine/log/logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace {

// Keeps a pointer to the test's vector, which is why the tests declare the vector before the
// logger. The tag tells apart the lines of several sinks that share one vector.
class RecordingSink : public LogSink {
public:
    RecordingSink(std::vector<std::string>* out, std::string tag) : out(out), tag(std::move(tag)) {}
    void write(int32_t level, const std::string& message) override {
        out->push_back(tag + formatLogLine(level, message));
    }
    std::vector<std::string>* out;
    std::string tag;
};

TEST(LoggerTest, LevelNamesAndLineFormat) {
    // A higher number means more detail. The spelling MESAGE is part of the output, so it has to
    // stay as it is.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "NONE"}, {10, "FATAL"}, {20, "ERROR"}, {30, "WARNING"},
        {40, "MESAGE"}, {50, "DATA"}, {60, "DEBUG"}, {70, "TRACE"}};
    for (const auto& [level, name] : cases) EXPECT_STREQ(logLevelName(level), name);
    EXPECT_EQ(formatLogLine(LOG_MESAGE, "finished"), "[MESAGE] finished\n");
}

TEST(LoggerTest, WithoutSinksDropsEverything) {
    Logger logger;
    logger.log(LOG_FATAL, "lost");
    EXPECT_TRUE(logger.sinks.empty());
}

TEST(LoggerTest, MostDetailedSinkFirstAndOnlySinksThatTakeTheLevel) {
    std::vector<std::string> lines;
    Logger logger;
    // DEBUG is 60, so the sink at TRACE (70) takes it and the one at DATA (50) does not; ERROR
    // (20) reaches both, the more detailed sink first.
    logger.addSink(new RecordingSink(&lines, "a70:"), LOG_TRACE);
    logger.addSink(new RecordingSink(&lines, "b50:"), LOG_DATA);
    logger.log(LOG_DEBUG, "only the verbose one");
    logger.log(LOG_ERROR, "both");
    const std::vector<std::string> expected = {
        "a70:[DEBUG] only the verbose one\n", "a70:[ERROR] both\n", "b50:[ERROR] both\n"};
    EXPECT_EQ(lines, expected);
}

TEST(LoggerTest, ProcessWidePointerGatesComposition) {
    int composed = 0;
    // Counts how often the message is built: TW_LOG must not evaluate its argument when the level
    // shuts the line out.
    auto compose = [&] { ++composed; return "x"; };
    {
        Logger logger;
        g_logger = &logger;
        logger.level = LOG_DATA;
        TW_LOG(LOG_DEBUG, compose());
        EXPECT_EQ(composed, 0);
        TW_LOG(LOG_DATA, compose());
        EXPECT_EQ(composed, 1);
    }
    // The end of the block destroyed the installed logger, which must take itself out of g_logger;
    // logging without a logger then builds no message either.
    EXPECT_EQ(g_logger, nullptr);
    TW_LOG(LOG_FATAL, compose());
    EXPECT_EQ(composed, 1);
}

TEST(LoggerTest, FileSinkWritesLinesAndRefusesUnopenablePath) {
    // The process id in the name keeps test runs that go on at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path() / ("tarnwick_logger_test_" + std::to_string(::getpid()) + ".log");
    {
        // The inner block destroys the sink, and so closes the file, before the content is read
        // back.
        LogFileSink sink(path.string(), true);
        sink.write(LOG_WARNING, "doubtful");
    }
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "[WARNING] doubtful\n");
    std::filesystem::remove(path);

    try {
        LogFileSink bad("/nonexistent-dir/x.log", true);
        FAIL() << "expected an error";
    } catch (const std::runtime_error& e) {
        // rfind from position 0 tests for a prefix, so the message may go on with the system's
        // reason.
        EXPECT_EQ(std::string(e.what()).rfind("Could not open file \"/nonexistent-dir/x.log\"", 0), 0u);
    }
}

TEST(LoggerTest, EqualSinkLevelsBothTakeEveryLineUpToTheirLevel) {
    std::vector<std::string> lines;
    Logger logger;
    logger.addSink(new RecordingSink(&lines, "console:"), LOG_DATA);
    logger.addSink(new RecordingSink(&lines, "file:"), LOG_DATA);
    // Runs through the seven levels 10 to 70; the five up to DATA pass, and two sinks make that 10
    // lines.
    for (int32_t level = LOG_FATAL; level <= LOG_TRACE; level += 10) logger.log(level, "m");
    ASSERT_EQ(lines.size(), 10u);  // FATAL .. DATA, twice each
    // Each message gives two neighbouring lines, equal behind the tag. The first four characters,
    // "cons" or "file", show that they come from different sinks, whichever of them is first.
    for (size_t i = 0; i < lines.size(); i += 2) {
        EXPECT_EQ(lines[i].substr(lines[i].find(':') + 1), lines[i + 1].substr(lines[i + 1].find(':') + 1));
        EXPECT_NE(lines[i].substr(0, 4), lines[i + 1].substr(0, 4));
    }
    EXPECT_EQ(lines.back().substr(lines.back().find(':') + 1), "[DATA] m\n");
}

TEST(LoggerTest, ClearSinksKeepsTheLevel) {
    std::vector<std::string> lines;
    Logger logger;
    logger.level = LOG_TRACE;
    logger.addSink(new RecordingSink(&lines, ""), LOG_TRACE);
    logger.clearSinks();
    EXPECT_TRUE(logger.sinks.empty());
    EXPECT_EQ(logger.level, LOG_TRACE);
    // FATAL passes the kept level, so nothing but the missing sink can be what drops it.
    logger.log(LOG_FATAL, "dropped");
    EXPECT_TRUE(lines.empty());
}

TEST(LoggerTest, ConsoleSinkWritesOneLineToStandardOutput) {
    LogConsoleSink sink;
    testing::internal::CaptureStdout();
    // The per cent signs are part of the text and must come out unchanged, not be read as a printf
    // format.
    sink.write(LOG_MESAGE, "finished100% of out.mp4...");
    sink.write(LOG_DATA, "progress ofs=           0 - 0%");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[MESAGE] finished100% of out.mp4...\n[DATA] progress ofs=           0 - 0%\n");
}

// Standard output on a pipe, as the front end reads it: what has reached the pipe so far.
class StdoutPipe {
public:
    StdoutPipe() {
        // Sends out what is still buffered while standard output is the old one; otherwise it
        // would turn up in the pipe.
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        int fds[2] = {-1, -1};
        // With O_NONBLOCK, reading an empty pipe returns -1 instead of waiting for a writer, which
        // is what ends the loop in arrived.
        if (::pipe2(fds, O_NONBLOCK) != 0) return;
        read_ = fds[0];
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[1]);
    }
    ~StdoutPipe() {
        // Whatever is still buffered belongs to the pipe, so it has to leave before the old
        // descriptor is put back.
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        ::close(read_);
    }
    // Adds the new bytes to those read before and returns the whole text, so each expectation
    // repeats the earlier lines.
    std::string arrived() {
        char buffer[4096];
        for (ssize_t n; (n = ::read(read_, buffer, sizeof buffer)) > 0;) text_.append(buffer, static_cast<size_t>(n));
        return text_;
    }

private:
    int saved_ = -1;
    int read_ = -1;
    std::string text_;
};

TEST(LoggerTest, ConsoleLinesSomeoneWaitsForAreNotHeldBack) {
    Logger logger;
    logger.addSink(new LogConsoleSink, LOG_DATA);
    // A pipe can be read between two log calls without flushing stdout, so it shows which lines
    // went out on their own.
    StdoutPipe pipe;
    logger.log(LOG_MESAGE, "finished100% of out.mp4...");
    EXPECT_EQ(pipe.arrived(), "[MESAGE] finished100% of out.mp4...\n");
    logger.log(LOG_ERROR, "cannot");
    EXPECT_EQ(pipe.arrived(), "[MESAGE] finished100% of out.mp4...\n[ERROR] cannot\n");
    // A sample line may wait for the next one; the flush of a progress line takes it along.
    logger.log(LOG_DATA, "AVC1  at           0  size=       100  compofs= 0");
    logger.log(LOG_DATA, "progress ofs=           0 - 0%");
    logger.flush();
    EXPECT_EQ(pipe.arrived(), "[MESAGE] finished100% of out.mp4...\n[ERROR] cannot\n"
                              "[DATA] AVC1  at           0  size=       100  compofs= 0\n"
                              "[DATA] progress ofs=           0 - 0%\n");
}

TEST(LoggerTest, FileSinkWithoutFlushEachLineKeepsEveryLineByClose) {
    const auto path = std::filesystem::temp_directory_path() / ("tarnwick_logger_noflush_" + std::to_string(::getpid()) + ".log");
    {
        // With false the lines may stay in a buffer, so the file is not checked before the sink is
        // gone.
        LogFileSink sink(path.string(), false);
        sink.write(LOG_ERROR, "one");
        sink.write(LOG_TRACE, "two");
    }
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "[ERROR] one\n[TRACE] two\n");
    std::filesystem::remove(path);
}

// The survey beside the scan: the holding thread's lines go out at once, the other threads'
// wait until its release and then come in the order they were logged.
TEST(LoggerHoldTest, OtherThreadsLinesFollowTheHoldersRelease) {
    std::vector<std::string> lines;
    Logger logger;
    logger.addSink(new RecordingSink(&lines, ""), LOG_DATA);
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        logger.holdOtherThreads();
        // Set after the hold has begun: the main thread waits for it, so "scan 1" cannot slip out
        // before the hold.
        holding = true;
        logger.log(LOG_MESAGE, "survey 1");
        while (!release) std::this_thread::yield();
        logger.log(LOG_MESAGE, "survey 2");
        logger.releaseHold();
    });
    while (!holding) std::this_thread::yield();
    logger.log(LOG_MESAGE, "scan 1");
    logger.flush();  // a progress line's flush does not hand on what is held
    logger.log(LOG_DATA, "scan 2");
    release = true;
    // After the join the hold is over, so "scan 3" goes straight out and no other thread touches
    // lines while it is compared.
    holder.join();
    logger.log(LOG_MESAGE, "scan 3");
    const std::vector<std::string> expected = {"[MESAGE] survey 1\n", "[MESAGE] survey 2\n", "[MESAGE] scan 1\n",
                                               "[DATA] scan 2\n", "[MESAGE] scan 3\n"};
    EXPECT_EQ(lines, expected);
}

// The container library's text goes through the logger: as it is, whatever the level, to
// standard output only.
TEST(LoggerTest, PrintedTextReachesStandardOutputAsItIs) {
    std::vector<std::string> lines;
    Logger logger;
    // Neither the logger nor its sink takes any level here, which shows that the text does not
    // pass through them.
    logger.level = LOG_NONE;
    logger.addSink(new RecordingSink(&lines, ""), LOG_NONE);
    testing::internal::CaptureStdout();
    logger.printText("  Open: cannot open file: x.mp4\n");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  Open: cannot open file: x.mp4\n");
    EXPECT_TRUE(lines.empty());
}

// Text printed while the lines of its thread are held keeps its place among them.
TEST(LoggerHoldTest, HeldTextComesOutBetweenTheLinesAroundIt) {
    Logger logger;
    logger.addSink(new LogConsoleSink, LOG_DATA);
    testing::internal::CaptureStdout();
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        logger.holdOtherThreads();
        holding = true;
        while (!release) std::this_thread::yield();
        // Logged after both scan lines and the text were queued, yet expected first, since the
        // holder's own lines do not queue.
        logger.log(LOG_MESAGE, "survey");
        logger.releaseHold();
    });
    while (!holding) std::this_thread::yield();
    logger.log(LOG_DATA, "scan 1");
    logger.printText("text\n");
    logger.log(LOG_DATA, "scan 2");
    release = true;
    holder.join();
    logger.printText("after\n");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[MESAGE] survey\n[DATA] scan 1\ntext\n[DATA] scan 2\nafter\n");
}

// The held lines stay near kHeldBytes: once they take that much, a thread that logs waits
// for the release.
TEST(LoggerHoldTest, AThreadWaitsRatherThanHoldMoreThanTheLimit) {
    std::vector<std::string> lines;
    Logger logger;
    logger.addSink(new RecordingSink(&lines, ""), LOG_DATA);
    logger.holdOtherThreads();
    // Two lines of half the limit plus a digit each go past kHeldBytes together, so the third call
    // has to wait.
    const std::string big(Logger::kHeldBytes / 2, 'x');
    std::atomic<int> logged{0};
    std::thread scan([&] {
        for (int i = 0; i < 3; ++i) {
            logger.log(LOG_DATA, std::to_string(i) + big);
            // Counted after log returns, so a thread stuck in its third call leaves the count at
            // 2.
            ++logged;
        }
    });
    // The deadline turns a call that waits too early into a failed check instead of a test that
    // hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (logged < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // Gives the thread time to finish a third call, if it wrongly could, before the count is
    // checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(logged, 2);  // the first two take the held lines past the limit
    EXPECT_TRUE(lines.empty());
    // Lets the waiting thread go on; joining it before this line would wait for ever.
    logger.releaseHold();
    scan.join();
    ASSERT_EQ(lines.size(), 3u);
    // "[DATA] " is 7 characters, so the eighth is the number of the line and shows the order.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i].substr(0, 8), "[DATA] " + std::to_string(i));
}

// A holder that fails ends the run: nothing held goes out, and later lines and text of the
// others are dropped instead of waiting for ever.
TEST(LoggerHoldTest, AFailedHolderDropsTheHeldLinesUntilTheHoldEnds) {
    std::vector<std::string> lines;
    Logger logger;
    logger.addSink(new RecordingSink(&lines, ""), LOG_DATA);
    std::thread holder([&] {
        // The thread ends without a release, and the hold outlasts it: the main thread's next line
        // is still held.
        logger.holdOtherThreads();
        logger.log(LOG_MESAGE, "survey");
    });
    holder.join();
    logger.log(LOG_MESAGE, "held, then dropped");
    testing::internal::CaptureStdout();
    logger.printText("held text, then dropped\n");
    // Called from a thread that is not the holder; it drops the queue and lets later calls return
    // instead of wait.
    logger.failHold();
    logger.log(LOG_MESAGE, "dropped");
    logger.printText("dropped text\n");
    logger.releaseHold();  // a failed hold is not released
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Ends the failed hold for good, so that a last line such as the FATAL one can still get out.
    logger.endHold();
    logger.log(LOG_FATAL, "no memory");
    const std::vector<std::string> expected = {"[MESAGE] survey\n", "[FATAL] no memory\n"};
    EXPECT_EQ(lines, expected);
}

}  // namespace
