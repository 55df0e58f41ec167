/*
 * Thins a stream of positions so that the bar is not flooded. position() keeps the newest value,
 * replacing one not yet sent, and each path to the callback runs through send(), which empties
 * kept_ and restarts the interval. throttledEvents() puts this in front of the parser's events.
 */
#include "frontend/core/progress_throttle.h"

#include <utility>

ProgressThrottle::ProgressThrottle(std::function<void(int)> send, Clock clock)
    : send_(std::move(send)), clock_(std::move(clock)) {}

std::chrono::steady_clock::time_point ProgressThrottle::now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void ProgressThrottle::send(int value) {
    // State is settled before the callback runs; value is a copy, so clearing kept_ cannot harm
    // it.
    kept_.reset();
    lastSent_ = now();
    if (send_) send_(value);
}

void ProgressThrottle::position(int value) {
    kept_ = value;
    sendIfDue();
}

void ProgressThrottle::flush() {
    if (kept_) send(*kept_);
}

void ProgressThrottle::drop() { kept_.reset(); }

void ProgressThrottle::sendIfDue() {
    if (kept_ && dueInMs() == 0) send(*kept_);
}

int ProgressThrottle::dueInMs() const {
    if (!kept_) return -1;
    if (!lastSent_) return 0;
    // Sent 20.5 ms ago, 29.5 ms are left, which gives 30.
    const auto left = *lastSent_ + kInterval - now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    // Rounded up, so that a wait of that long finds the position due.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

EngineOutputEvents throttledEvents(const EngineOutputEvents& events, ProgressThrottle& throttle) {
    EngineOutputEvents throttled;
    // The throttle is held by reference and must outlive the returned events.
    throttled.setProgressPos = [&throttle](int value) { throttle.position(value); };
    throttled.repairing = [&throttle, repairing = events.repairing] {
        throttle.flush();
        if (repairing) repairing();
    };
    throttled.finished = [&throttle, finished = events.finished] {
        throttle.flush();
        if (finished) finished();
    };
    return throttled;
}
