/*
 * Hands out one shared wall clock over std::time, built on the first call.
 */
#include "engine/log/clock.h"

#include <ctime>

namespace {
class SystemClock : public Clock {
public:
    int64_t nowSeconds() const override { return static_cast<int64_t>(std::time(nullptr)); }
};
}  // namespace

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}
