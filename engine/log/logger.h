#pragma once
// The engine's one logger: a level that callers test before composing a message,
// and a list of sinks kept in ascending order of their own levels.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

constexpr int32_t LOG_NONE = 0;
constexpr int32_t LOG_FATAL = 10;
constexpr int32_t LOG_ERROR = 20;
constexpr int32_t LOG_WARNING = 30;
constexpr int32_t LOG_MESAGE = 40;
constexpr int32_t LOG_DATA = 50;
constexpr int32_t LOG_DEBUG = 60;
constexpr int32_t LOG_TRACE = 70;

// "NONE" .. "TRACE" for level / 10; out-of-range levels are clamped to the table.
const char* logLevelName(int32_t level);

// "[" + name + "] " + message + "\n"
std::string formatLogLine(int32_t level, const std::string& message);

class LogSink {
public:
    virtual void write(int32_t level, const std::string& message) = 0;
    // Hands on whatever lines the sink still holds.
    virtual void flush() {}
    virtual ~LogSink() = default;
};

// Standard output, which the front end reads through a pipe. A line someone waits for goes
// out at once: every line from MESAGE up (the repair's steps, "finished", errors), the
// progress lines (their printer flushes) and any line that has waited kHoldMs. The DATA
// lines of the found samples in between go out together, not in one write each.
class LogConsoleSink : public LogSink {
public:
    static constexpr int64_t kHoldMs = 50;

    void write(int32_t level, const std::string& message) override;
    void flush() override;

private:
    int64_t lastFlushMs = 0;
};

class LogStreamSink : public LogSink {
public:
    LogStreamSink(std::unique_ptr<std::ostream> stream, bool flushEachLine);
    ~LogStreamSink() override;
    void write(int32_t level, const std::string& message) override;
    void flush() override;

protected:
    std::unique_ptr<std::ostream> stream;
    bool flushEachLine;
};

class LogFileSink : public LogStreamSink {
public:
    // Throws std::runtime_error "Could not open file \"NAME\" for writing" when it cannot open.
    LogFileSink(const std::string& fileName, bool flushEachLine);
};

class Logger {
public:
    struct Entry {
        int32_t level;
        LogSink* sink;
    };

    Logger();
    virtual ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Memory that the held lines may take before their threads wait for the release.
    static constexpr size_t kHeldBytes = 2u * 1024u * 1024u;

    void addSink(LogSink* sink, int32_t sinkLevel);
    void log(int32_t messageLevel, const std::string& message);
    // Text that is no log line (the container library's dumps and errors): standard output
    // takes it as it is, whatever the level, where it keeps its place among the lines; while
    // this thread's lines are held, it is held with them.
    void printText(const std::string& text);
    // Every sink hands on what it still holds.
    void flush();
    void clearSinks();

    // Work that runs beside an earlier step logs after it: from now on the lines of every
    // thread but the calling one are held, in the order they come, until releaseHold. While
    // the held lines take kHeldBytes or more, a thread that logs waits for the release.
    void holdOtherThreads();
    // Called by the thread that holds the others: writes the held lines and ends the hold.
    void releaseHold();
    // The thread that holds the others failed: the held lines and every later one of theirs
    // are dropped until endHold.
    void failHold();
    // Ends a hold, released or failed, and drops whatever it still held.
    void endHold();

    std::vector<Entry> sinks;
    int32_t level = LOG_DATA;

private:
    struct HeldLine {
        int32_t level;
        std::string message;
        bool text;  // printText's, for standard output
    };

    // True when the line is held or dropped; waits while the held lines take too much.
    bool holdsFromThisThread(std::unique_lock<std::mutex>& lock, int32_t level, const std::string& message,
                             bool text);
    void writeToSinks(int32_t messageLevel, const std::string& message);
    bool heldFromThisThread() const;

    std::mutex mutex;
    std::condition_variable holdChanged;
    bool holding = false;
    std::thread::id holder;
    std::vector<HeldLine> held;
    size_t heldBytes = 0;
    bool holderFailed = false;
};

// The process-wide logger: set by the application object, cleared by ~Logger.
extern Logger* g_logger;

inline bool logEnabled(int32_t level) {
    return g_logger != nullptr && g_logger->level >= level;
}

// Logger::printText of the process-wide logger, standard output without one: the printer
// that the driver gives the container library.
void printLoggedText(const char* text, size_t length);

// Composes the message only when the logger takes the level:
//   TW_LOG(LOG_DATA, "AVC1  at " << std::setw(11) << offset);
#define TW_LOG(lvl, parts)                         \
    do {                                           \
        if (logEnabled(lvl)) {                     \
            std::ostringstream tw_log_stream_;     \
            tw_log_stream_ << parts;               \
            g_logger->log((lvl), tw_log_stream_.str()); \
        }                                          \
    } while (0)
