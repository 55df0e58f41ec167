/*
 * Drives runScanLoop over temporary files of pattern bytes with analysers that log what they are
 * offered, and checks which positions are probed, in what order and with how many bytes. A
 * position goes to probe and, when that says yes, to analyse, which can claim a run by writing the
 * resume offset into the ScanInfo it shares with the loop. Analysers can also declare stretches
 * quiet, which the loop may then pass over. Log capture, test clocks and a progress observer cover
 * the messages, the progress reports and cancelling.
 */
#include "engine/analysers/scan_loop.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/analysers/stream_analyser.h"
#include "engine/log/clock.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"
#include "tests/engine/log/log_capture.h"
#include "tests/engine/log/ticking_clock.h"
#include "tests/engine/model/temp_file.h"

namespace {

// Records every position it is offered with the bytes available there, checks that the
// pointer shows the file's bytes, and claims runs where told.
class RecordingAnalyser : public StreamAnalyser {
public:
    RecordingAnalyser(ScanInfo* scan, uint64_t fileSize) : StreamAnalyser(nullptr, scan), fileSize(fileSize) {
        offers.assign(fileSize, 0);
        available.assign(fileSize, 0);
    }

    bool probe(uint64_t offset, const uint8_t* data, uint32_t n) override {
        EXPECT_LT(offset, fileSize);
        if (offset >= fileSize) return false;
        EXPECT_GE(n, 1u);
        EXPECT_EQ(data[0], patternByte(offset)) << offset;
        // Checking the last byte offered as well as the first ties the count n to the file's
        // contents, not just the pointer.
        EXPECT_EQ(data[n - 1], patternByte(offset + n - 1)) << offset;
        ++offers[offset];
        available[offset] = n;
        if (keepOrder) order.push_back(offset);
        return accept.count(offset) > 0 || claims.count(offset) > 0;
    }
    bool analyse(uint64_t offset, ScanBuffer&) override {
        analysed.push_back(offset);
        auto it = claims.find(offset);
        // A position listed in accept alone ends here: it is logged as analysed, yet the scan is
        // not moved and the next analyser gets its turn.
        if (it == claims.end()) return false;
        scan->cur = it->second;
        claims.erase(it);  // once: a backwards resume must not loop forever
        return true;
    }
    // The run of positions marked quiet from offset on (at most limit).
    size_t quietSpan(uint64_t offset, const uint8_t*, uint32_t n, size_t limit) override {
        EXPECT_LE(limit, n);
        // With nothing marked the vector is empty and the answer is 0. With 1000 to 29999 marked,
        // offset 999 gives 0, offset 1000 with a limit of 15000 gives 15000, and offset 29000
        // gives 1000.
        size_t span = 0;
        while (span < limit && offset + span < quiet.size() && quiet[offset + span]) ++span;
        return span;
    }
    std::string name() const override { return "RecordingAnalyser"; }

    // Marks [from, to) quiet: this analyser would refuse them.
    void quietBetween(uint64_t from, uint64_t to) {
        // The zero fill happens on the first call only, so later calls add to the earlier
        // stretches. The writes below are unchecked, so the end may not exceed fileSize.
        if (quiet.size() < fileSize) quiet.assign(fileSize, 0);
        for (uint64_t pos = from; pos < to; ++pos) quiet[pos] = 1;
    }

    uint64_t fileSize;
    std::vector<uint8_t> quiet;        // per position: the probe would refuse it
    std::vector<uint8_t> offers;       // per position: how often probed
    std::vector<uint32_t> available;   // per position: bytes offered the last time
    std::vector<uint64_t> order;       // positions in the order probed
    // Turned off for a very large file to avoid storing eight bytes per position; the check for
    // rising order then passes over an empty list.
    bool keepOrder = true;
    std::vector<uint64_t> analysed;
    std::set<uint64_t> accept;              // probe says yes, analyse says no
    std::map<uint64_t, int64_t> claims;     // position -> where the scan resumes
};

// Collects the reported percentages. With cancelAfter at 0 it lets the scan run on; a positive
// value asks for the end from that many reports on, counting the current one, so 1 cancels at the
// first.
class NeverCancel : public ProgressObserver {
public:
    bool progressed(double percent) override {
        percents.push_back(percent);
        return cancelAfter > 0 && static_cast<int>(percents.size()) >= cancelAfter;
    }
    std::vector<double> percents;
    int cancelAfter = 0;
};

// One scan with its file, window and shared state. Members are built in declaration order, so file
// must stay above buffer, which opens its path. The analyser keeps a pointer to scan, and extra
// holds borrowed pointers that must outlive run; analysers put there come after the built-in one
// in the list.
struct ScanRun {
    ScanRun(size_t size, uint32_t window) : file(patternBytes(size)), buffer(file.path, window), analyser(&scan, size) {
        scan.stop = static_cast<int64_t>(size);
    }
    void run(const Clock& clock) {
        std::vector<StreamAnalyser*> list = extra;
        list.insert(list.begin(), &analyser);
        runScanLoop(buffer, scan, list, clock, observer);
    }
    TempFile file;
    ScanBuffer buffer;
    ScanInfo scan;
    RecordingAnalyser analyser;
    std::vector<StreamAnalyser*> extra;
    NeverCancel observer;
};

// Checks that each position is probed once, in rising order, and with more than 5000 bytes in view
// unless the file ends sooner. For a size of 20000, position 14999 must see at least 5001 bytes,
// while position 15000 must see exactly the 5000 that are left. A failed assertion leaves this
// helper, not the calling test.
void expectEveryPositionOnceWithTheMarginRule(const RecordingAnalyser& a) {
    const uint64_t size = a.fileSize;
    for (uint64_t pos = 0; pos < size; ++pos) {
        ASSERT_EQ(a.offers[pos], 1) << "position " << pos;
        if (pos + 5000 < size) {
            ASSERT_GE(a.available[pos], 5001u) << "position " << pos;
        } else {
            ASSERT_EQ(a.available[pos], size - pos) << "position " << pos;
        }
    }
    for (size_t i = 1; i < a.order.size(); ++i) ASSERT_LT(a.order[i - 1], a.order[i]);
}

// A full window of 20000 bytes advances the scan by 15000, keeping 5000 in view. Sizes 15033 and
// 15032 therefore end 33 and 32 bytes past the first step, on both sides of the 32-byte length
// that is too short to probe as a whole file; no tail position may be lost either way.
TEST(ScanLoopTest, SmallWindowsEveryPositionOnceAndTheLastFiveThousandSeeTheEnd) {
    for (size_t size : {size_t{100003}, size_t{20000}, size_t{15033}, size_t{15032}, size_t{5033}}) {
        ScanRun r(size, 20000);
        ManualClock clock;
        r.run(clock);
        SCOPED_TRACE(size);
        expectEveryPositionOnceWithTheMarginRule(r.analyser);
        EXPECT_EQ(r.scan.cur, static_cast<int64_t>(size));
    }
}

TEST(ScanLoopTest, EightMebibyteWindowAndABit) {
    const size_t size = ScanBuffer::kScanWindow + 12345;
    ScanRun r(size, ScanBuffer::kScanWindow);
    r.analyser.keepOrder = false;
    ManualClock clock;
    r.run(clock);
    expectEveryPositionOnceWithTheMarginRule(r.analyser);
}

TEST(ScanLoopTest, FileOfFiveThousandBytesIsTestedWhole) {
    ScanRun r(5000, ScanBuffer::kScanWindow);
    ManualClock clock;
    r.run(clock);
    ASSERT_EQ(r.analyser.order.size(), 5000u);
    EXPECT_EQ(r.analyser.available[0], 5000u);
    EXPECT_EQ(r.analyser.available[4999], 1u);
}

// Files of up to 32 bytes are passed over, yet scan.cur still ends at their size. At 33 bytes
// probing starts, and then covers all 33 positions.
TEST(ScanLoopTest, TinyFilesAreNotTested) {
    for (size_t size : {size_t{0}, size_t{20}, size_t{32}}) {
        ScanRun r(size, ScanBuffer::kScanWindow);
        ManualClock clock;
        r.run(clock);
        EXPECT_TRUE(r.analyser.order.empty()) << size;
        EXPECT_EQ(r.scan.cur, static_cast<int64_t>(size));
    }
    ScanRun r(33, ScanBuffer::kScanWindow);
    ManualClock clock;
    r.run(clock);
    EXPECT_EQ(r.analyser.order.size(), 33u);
}

TEST(ScanLoopTest, ClaimedRunResumesAtTheAnalysersOffset) {
    ScanRun r(60000, 20000);
    // The first window holds bytes 0 to 19999, so this resume offset cannot be served from it and
    // the loop has to fetch again at 30000.
    r.analyser.claims[100] = 30000;  // inside a later window
    r.analyser.claims[30010] = 30020;
    RecordingAnalyser second(&r.scan, 60000);
    r.extra.push_back(&second);
    ManualClock clock;
    r.run(clock);
    const auto& a = r.analyser;
    for (uint64_t pos = 0; pos <= 100; ++pos) EXPECT_EQ(a.offers[pos], 1) << pos;
    for (uint64_t pos = 101; pos < 30000; ++pos) ASSERT_EQ(a.offers[pos], 0) << pos;
    for (uint64_t pos = 30000; pos <= 30010; ++pos) EXPECT_EQ(a.offers[pos], 1) << pos;
    for (uint64_t pos = 30011; pos < 30020; ++pos) ASSERT_EQ(a.offers[pos], 0) << pos;
    for (uint64_t pos = 30020; pos < 60000; ++pos) ASSERT_EQ(a.offers[pos], 1) << pos;
    // The second analyser never saw the claimed positions.
    EXPECT_EQ(second.offers[100], 0);
    EXPECT_EQ(second.offers[99], 1);
    EXPECT_EQ(a.analysed, (std::vector<uint64_t>{100, 30010}));
    // Each claim was offered enough bytes: the resume offset opens a fresh window.
    EXPECT_EQ(a.available[30000], 20000u);
}

// An analyser that claims a run without moving the scan past the claimed position would
// have the same bytes offered again and again: the loop moves on by one byte instead.
TEST(ScanLoopTest, AClaimThatDoesNotMoveForwardMovesOnByOneByte) {
    // The same position, five bytes back, the file's start and a negative offset: none lies beyond
    // 30010, so each must give one warning and go on at 30011.
    for (int64_t resume : {int64_t{30010}, int64_t{30005}, int64_t{0}, int64_t{-7}}) {
        SCOPED_TRACE(resume);
        LogCapture log(LOG_WARNING);
        ScanRun r(60000, 20000);
        r.analyser.claims[30010] = resume;
        ManualClock clock;
        r.run(clock);
        expectEveryPositionOnceWithTheMarginRule(r.analyser);
        EXPECT_EQ(log.startingWith("[WARNING]").size(), 1u);
        EXPECT_TRUE(log.contains("30010")) << "the WARNING names the claimed offset";
    }
}

// One that claims a run of no bytes at every position it is offered still ends the scan.
class StuckAnalyser : public StreamAnalyser {
public:
    explicit StuckAnalyser(ScanInfo* scan) : StreamAnalyser(nullptr, scan) {}
    bool probe(uint64_t, const uint8_t*, uint32_t) override { return true; }
    bool analyse(uint64_t offset, ScanBuffer&) override {
        ++claims;
        scan->cur = static_cast<int64_t>(offset);
        return true;
    }
    std::string name() const override { return "StuckAnalyser"; }
    uint64_t claims = 0;
};

// Each refused claim moves the scan on by one byte, so positions 0 to 8967 are claimed in turn. At
// 8968 only 32 bytes remain, and the scan goes to the end without probing them.
TEST(ScanLoopTest, AnAnalyserThatNeverMovesTheScanCannotHangIt) {
    LogCapture log(LOG_MESAGE);
    TempFile file(patternBytes(9000));
    ScanBuffer buffer(file.path, 20000);
    ScanInfo scan;
    scan.stop = 9000;
    StuckAnalyser stuck(&scan);
    NeverCancel observer;
    ManualClock clock;
    runScanLoop(buffer, scan, {&stuck}, clock, observer);
    // Every position once, but for the last window of 32 bytes, which the loop never tests.
    EXPECT_EQ(stuck.claims, 9000u - 32u);
    EXPECT_EQ(scan.cur, 9000);
}

TEST(ScanLoopTest, ProbeYesAnalyseNoLetsTheNextAnalyserProbeTheSamePosition) {
    ScanRun r(10000, 20000);
    // The first analyser says yes to 42 and then declines it, so the second must still be asked
    // there; its claim resumes at 43, where both are probed again.
    r.analyser.accept.insert(42);
    RecordingAnalyser second(&r.scan, 10000);
    second.claims[42] = 43;
    r.extra.push_back(&second);
    ManualClock clock;
    r.run(clock);
    EXPECT_EQ(r.analyser.analysed, std::vector<uint64_t>{42});
    EXPECT_EQ(second.analysed, std::vector<uint64_t>{42});
    EXPECT_EQ(r.analyser.offers[43], 1);
    EXPECT_EQ(second.offers[43], 1);
}

TEST(ScanLoopTest, StopInsideAWindowTestsUpToAndIncludingStop) {
    LogCapture log(LOG_MESAGE);
    ScanRun r(100000, 20000);
    r.scan.cur = 1000;
    r.scan.stop = 25000;
    ManualClock clock;
    r.run(clock);
    const auto& a = r.analyser;
    for (uint64_t pos = 0; pos < 1000; ++pos) ASSERT_EQ(a.offers[pos], 0);
    for (uint64_t pos = 1000; pos <= 25000; ++pos) ASSERT_EQ(a.offers[pos], 1) << pos;
    for (uint64_t pos = 25001; pos < 100000; ++pos) ASSERT_EQ(a.offers[pos], 0);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"[MESAGE] stop offset reached inside the scan window",
                                                   "[MESAGE] scan reached the stop offset (25000)"}));
}

TEST(ScanLoopTest, StartAndStopCombinations) {
    const struct {
        int64_t cur, stop;
        // How many positions get probed. The stop offset itself is included, which is why a stop
        // of 1 gives two, positions 0 and 1; with a start of 40000 and no limit, 10000 remain.
        size_t tested;
    } cases[] = {
        {0, 0, 50000},          // stop 0: no limit
        {0, 50000, 50000},      // the whole file
        {40000, 0, 10000},
        {30000, 20000, 0},      // start beyond stop
        {50000, 50000, 0},      // start and stop at the end
        {60000, 0, 0},          // start beyond the end
        {0, 1, 2},
    };
    for (const auto& c : cases) {
        ScanRun r(50000, 20000);
        r.scan.cur = c.cur;
        r.scan.stop = c.stop;
        ManualClock clock;
        r.run(clock);
        EXPECT_EQ(r.analyser.order.size(), c.tested) << c.cur << " " << c.stop;
    }
    // Captured only from here on, so the loop's runs above add no lines. A start beyond the stop
    // logs the final message without the one about stopping inside a window.
    LogCapture log(LOG_MESAGE);
    ScanRun r(50000, 20000);
    r.scan.cur = 30000;
    r.scan.stop = 20000;
    ManualClock clock;
    r.run(clock);
    EXPECT_EQ(log.lines, std::vector<std::string>{"[MESAGE] scan reached the stop offset (20000)"});
}

TEST(ScanLoopTest, PositionsEveryAnalyserCallsQuietAreNotProbed) {
    ScanRun r(60000, 20000);
    RecordingAnalyser second(&r.scan, 60000);
    r.extra.push_back(&second);
    // Only the stretch both analysers mark, 2000 to 29999, may be skipped. Positions 1000 to 1999
    // and 30000 to 39999 are quiet for just one of them and stay on offer to both.
    r.analyser.quietBetween(1000, 30000);
    second.quietBetween(2000, 40000);
    r.analyser.claims[35000] = 50000;  // after the quiet stretch the scan goes on as before
    ManualClock clock;
    r.run(clock);
    for (const RecordingAnalyser* a : {&r.analyser, &second}) {
        for (uint64_t pos = 0; pos < 60000; ++pos) {
            const bool skipped = (pos >= 2000 && pos < 30000) || (pos > 35000 && pos < 50000);
            // The conditional applies to the whole of the or-expression. Position 35000 counts as
            // unseen for the second analyser because the first one claims it.
            const int offers = skipped || (a == &second && pos == 35000) ? 0 : 1;
            ASSERT_EQ(a->offers[pos], offers) << pos;
        }
    }
    // A position only one analyser calls quiet is offered to both, with the same bytes.
    EXPECT_EQ(second.offers[1500], 1);
    EXPECT_EQ(r.analyser.offers[35000], 1);
    EXPECT_EQ(r.analyser.available[30000], second.available[30000]);
}

// Analysing may change what any analyser would refuse: the quiet stretches are asked again.
TEST(ScanLoopTest, AfterAnAnalysisTheQuietStretchesAreAskedAgain) {
    ScanRun r(20000, 20000);
    r.analyser.quietBetween(0, 20000);
    // Takes position 500 for a look, and then makes positions worth probing for the first.
    class Waker : public RecordingAnalyser {
    public:
        Waker(ScanInfo* scan, RecordingAnalyser& other) : RecordingAnalyser(scan, 20000), other(other) {
            quietBetween(0, 20000);
            quiet[500] = 0;
            accept.insert(500);
        }
        bool analyse(uint64_t offset, ScanBuffer& buffer) override {
            // The base class then declines position 500, as it is only in accept, so the scan is
            // not moved. If the loop held on to the quiet span it was told before, it would jump
            // over the ten positions woken here.
            for (uint64_t pos = 2000; pos < 2010; ++pos) other.quiet[pos] = 0;
            return RecordingAnalyser::analyse(offset, buffer);
        }
        RecordingAnalyser& other;
    } waker(&r.scan, r.analyser);
    r.extra.push_back(&waker);
    ManualClock clock;
    r.run(clock);
    std::vector<uint64_t> expected{500};
    for (uint64_t pos = 2000; pos < 2010; ++pos) expected.push_back(pos);
    EXPECT_EQ(r.analyser.order, expected);
    EXPECT_EQ(waker.analysed, std::vector<uint64_t>{500});
}

TEST(ScanLoopTest, AStopOffsetInAQuietStretchEndsTheScanAsProbingWould) {
    LogCapture log(LOG_MESAGE);
    ScanRun r(100000, 20000);
    r.scan.cur = 1000;
    r.scan.stop = 25000;
    r.analyser.quietBetween(0, 100000);
    r.analyser.quiet[24000] = 0;  // the one position probed
    TickingClock clock;
    r.run(clock);
    EXPECT_EQ(r.analyser.order, std::vector<uint64_t>{24000});
    EXPECT_EQ(log.lines, (std::vector<std::string>{"[MESAGE] stop offset reached inside the scan window",
                                                   "[MESAGE] scan reached the stop offset (25000)"}));
    EXPECT_EQ(r.scan.cur, 30000);  // as after testing the window whole: it ended at 25001
    ASSERT_FALSE(r.observer.percents.empty());
    // The report counts up to one past the stop, 25001 of 100000 bytes or 25.001 percent, although
    // nearly all of them were skipped.
    EXPECT_DOUBLE_EQ(r.observer.percents.back(), 25001 / 100000.0 * 100.0);
}

// The steps show the window rule: three windows advance 15000 each, to 45000, and the last 5000
// bytes are tested whole, which brings the scan to 50000.
TEST(ScanLoopTest, ProgressLineOncePerWindowWhenASecondHasPassed) {
    LogCapture log(LOG_DATA);
    ScanRun r(50000, 20000);
    TickingClock clock;
    r.run(clock);
    EXPECT_EQ(log.startingWith("[DATA] progress ofs="),
              (std::vector<std::string>{"[DATA] progress ofs=       15000 - 30%",
                                        "[DATA] progress ofs=       30000 - 60%",
                                        "[DATA] progress ofs=       45000 - 90%",
                                        "[DATA] progress ofs=       50000 - 100%"}));
    const std::vector<double> expected = {30.0, 60.0, 90.0, 100.0};
    ASSERT_EQ(r.observer.percents.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(r.observer.percents[i], expected[i]);
}

TEST(ScanLoopTest, NoProgressLineWithinTheSameSecond) {
    LogCapture log(LOG_DATA);
    ScanRun r(100000, 20000);
    ManualClock clock(1000);
    r.run(clock);
    EXPECT_TRUE(log.startingWith("[DATA] progress").empty());
    EXPECT_TRUE(r.observer.percents.empty());
}

// The first report gives 2500, where the claim was made, not its resume offset. The window opened
// at 40000 holds the last 10000 bytes, so it advances 5000, to 45000, and the rest follows.
TEST(ScanLoopTest, ProgressAfterAClaimShowsTheClaimedPosition) {
    LogCapture log(LOG_DATA);
    ScanRun r(50000, 20000);
    r.analyser.claims[2500] = 40000;
    TickingClock clock;
    r.run(clock);
    EXPECT_EQ(log.startingWith("[DATA] progress ofs="),
              (std::vector<std::string>{"[DATA] progress ofs=        2500 - 5%",
                                        "[DATA] progress ofs=       45000 - 90%",
                                        "[DATA] progress ofs=       50000 - 100%"}));
}

// The first report comes after one window step, so exactly 15000 positions have been probed. A
// cancelled scan leaves scan.cur there instead of moving it to the file's end.
TEST(ScanLoopTest, CancelEndsTheScanAfterTheProgressLine) {
    LogCapture log(LOG_DATA);
    ScanRun r(100000, 20000);
    r.observer.cancelAfter = 1;
    TickingClock clock;
    r.run(clock);
    EXPECT_EQ(r.analyser.order.size(), 15000u);
    EXPECT_EQ(log.lines.back(), "[MESAGE] scan cancelled");
    EXPECT_EQ(r.scan.cur, 15000);
}

}  // namespace
