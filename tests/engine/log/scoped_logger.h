#pragma once
// A logger installed as the process-wide one for a scope, at a level of the test's choosing
// and with no sink of its own; the previous logger comes back when the scope ends, even when
// an assertion leaves it early.

#include "engine/log/logger.h"

class ScopedLogger {
public:
    explicit ScopedLogger(int32_t level) : previous(g_logger) {
        logger.level = level;
        g_logger = &logger;
    }
    ~ScopedLogger() { g_logger = previous; }
    ScopedLogger(const ScopedLogger&) = delete;
    ScopedLogger& operator=(const ScopedLogger&) = delete;

    Logger logger;

private:
    Logger* previous;
};
