#pragma once
// Calendar time in whole seconds, behind a seam so that the once-a-second
// throttles of the scan loop, the survey and the writer can be driven in tests.

#include <cstdint>

class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t nowSeconds() const = 0;
};

// time(nullptr)
Clock& systemClock();

// A clock that tests set by hand.
class ManualClock : public Clock {
public:
    explicit ManualClock(int64_t start = 0) : seconds(start) {}
    int64_t nowSeconds() const override { return seconds; }
    void advance(int64_t by = 1) { seconds += by; }
    int64_t seconds;
};
