#include "frontend/core/progress_throttle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A clock the test moves, and everything the bar and the dialog were told, in order.
struct Harness {
    std::chrono::steady_clock::time_point now{};
    std::vector<std::string> seen;
    ProgressThrottle throttle{[this](int v) { seen.push_back("pos " + std::to_string(v)); }, [this] { return now; }};
    EngineOutputEvents events = throttledEvents(
        EngineOutputEvents{nullptr, [this] { seen.push_back("repairing"); }, [this] { seen.push_back("finished"); }},
        throttle);
};

TEST(ProgressThrottleTest, AtMostOnePositionAnIntervalAndTheLastOneAlwaysArrives) {
    Harness h;
    h.events.setProgressPos(1);  // the first goes out at once
    h.now += 10ms;
    h.events.setProgressPos(2);
    h.now += 10ms;
    h.events.setProgressPos(3);  // kept: 2 is dropped, 3 waits for its time
    EXPECT_EQ(h.seen, (std::vector<std::string>{"pos 1"}));
    EXPECT_EQ(h.throttle.dueInMs(), 30);
    h.now += 29ms;
    h.throttle.sendIfDue();
    EXPECT_EQ(h.seen.size(), 1u);
    h.now += 1ms;
    EXPECT_EQ(h.throttle.dueInMs(), 0);
    h.throttle.sendIfDue();
    EXPECT_EQ(h.seen, (std::vector<std::string>{"pos 1", "pos 3"}));
    EXPECT_EQ(h.throttle.dueInMs(), -1);  // nothing kept: the reader may wait for ever
    h.now += 60ms;
    h.events.setProgressPos(4);  // the interval has passed: at once
    EXPECT_EQ(h.seen.back(), "pos 4");
}

TEST(ProgressThrottleTest, AKeptPositionReachesTheBarBeforeEachDialogMessage) {
    Harness h;
    h.events.setProgressPos(100);
    h.events.setProgressPos(0);  // kept
    h.events.repairing();
    h.events.setProgressPos(40);  // kept
    h.events.setProgressPos(100);
    h.events.finished();
    h.now += 100ms;
    h.throttle.sendIfDue();
    EXPECT_EQ(h.seen, (std::vector<std::string>{"pos 100", "pos 0", "repairing", "pos 100", "finished"}));
}

TEST(ProgressThrottleTest, ADroppedPositionNeverArrives) {
    Harness h;
    h.events.setProgressPos(5);
    h.events.setProgressPos(6);
    h.throttle.drop();
    h.now += 1s;
    h.throttle.sendIfDue();
    h.throttle.flush();
    EXPECT_EQ(h.seen, (std::vector<std::string>{"pos 5"}));
}

}  // namespace
