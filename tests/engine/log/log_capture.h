#pragma once
// A logger for tests: installs itself as the process-wide logger and keeps every line
// it takes ("[LEVEL] message"); the previous logger comes back on destruction.

#include <algorithm>
#include <string>
#include <vector>

#include "engine/log/logger.h"
#include "tests/engine/log/scoped_logger.h"

class LogCapture {
public:
    explicit LogCapture(int32_t level = LOG_TRACE) : scope(level) { scope.logger.addSink(new Sink(&lines), level); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Whether a line holds the text; a text that ends in a newline must end the line.
    bool contains(const std::string& text) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return (line + '\n').find(text) != std::string::npos; });
    }
    // The lines that begin with `prefix`, e.g. "[DATA] progress ofs=".
    std::vector<std::string> startingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : lines) {
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        }
        return out;
    }

    std::vector<std::string> lines;

private:
    class Sink : public LogSink {
    public:
        explicit Sink(std::vector<std::string>* out) : out(out) {}
        void write(int32_t level, const std::string& message) override {
            std::string line = formatLogLine(level, message);
            line.pop_back();  // the newline
            out->push_back(line);
        }

    private:
        std::vector<std::string>* out;
    };

    ScopedLogger scope;  // after `lines`, so that it goes first and the sink never outlives them
};
