#pragma once
// The bar's position at most once an interval, while the reader takes every byte of the
// engine's output as it comes. A position that comes sooner is kept, and sent when the
// interval has passed (the reader asks how long it may wait: dueInMs) or at once before a
// message to the dialog (flush), so that bar and dialog see their messages in the order the
// engine printed them; the last position always reaches the bar.

#include "frontend/core/engine_output_parser.h"

#include <chrono>
#include <functional>
#include <optional>

class ProgressThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kInterval{50};

    explicit ProgressThrottle(std::function<void(int)> send, Clock clock = {});

    void position(int value);
    // Sends a kept position now.
    void flush();
    // Forgets a kept position (its engine was stopped).
    void drop();
    // Sends a kept position whose time has come.
    void sendIfDue();
    // Milliseconds until a kept position is due (0: now); -1 when none is kept.
    int dueInMs() const;

private:
    std::chrono::steady_clock::time_point now() const;
    void send(int value);

    std::function<void(int)> send_;
    Clock clock_;
    std::optional<std::chrono::steady_clock::time_point> lastSent_;
    std::optional<int> kept_;
};

// The parser's events with the positions through the throttle, which is flushed before
// each message to the dialog.
EngineOutputEvents throttledEvents(const EngineOutputEvents& events, ProgressThrottle& throttle);
