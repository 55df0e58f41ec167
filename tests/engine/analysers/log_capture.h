/*
 * Lines logged through g_logger reach the nested sink, which formats each with its level and
 * appends it to a vector that contains() searches by substring.
 */
#pragma once
// Installs a process-wide logger for one test and keeps the lines it receives.

#include <string>
#include <vector>

#include "engine/log/logger.h"

class LogCapture {
public:
    explicit LogCapture(int32_t level = LOG_TRACE) {
        logger.level = level;
        logger.addSink(new Sink(&lines), level);
        g_logger = &logger;
    }
    // Clears the pointer instead of restoring an earlier logger, so captures must not nest.
    ~LogCapture() { g_logger = nullptr; }

    bool contains(const std::string& text) const {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // Declared before logger and so destroyed after it, because the sink holds a pointer to this
    // vector.
    std::vector<std::string> lines;

private:
    class Sink : public LogSink {
    public:
        explicit Sink(std::vector<std::string>* out) : out(out) {}
        void write(int32_t level, const std::string& message) override {
            out->push_back(formatLogLine(level, message));
        }
        std::vector<std::string>* out;
    };
    Logger logger;
};
