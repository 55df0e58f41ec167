#pragma once
// A clock that moves on by one second every time it is read, so that every window of a
// scan and every block of a survey may print its progress line.

#include <cstdint>

#include "engine/log/clock.h"

class TickingClock : public Clock {
public:
    int64_t nowSeconds() const override { return ++seconds; }
    mutable int64_t seconds = 0;
};
