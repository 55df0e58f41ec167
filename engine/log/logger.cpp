/*
 * Sends log lines and plain text to their outputs under one mutex, and lets one thread hold back
 * what the others log until its own work is done. log and printText first ask holdsFromThisThread,
 * which queues the line, drops it or lets it through. A hold opens with holdOtherThreads;
 * releaseHold writes the queue and closes it, while failHold discards the queue and keeps dropping
 * until endHold. addSink and clearSinks take no lock, so they belong where no other thread is
 * logging.
 */
#include "engine/log/logger.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>

Logger* g_logger = nullptr;

namespace {
const char* const kLevelNames[] = {"NONE", "FATAL", "ERROR", "WARNING", "MESAGE", "DATA", "DEBUG", "TRACE"};
constexpr int32_t kLevelCount = static_cast<int32_t>(sizeof(kLevelNames) / sizeof(kLevelNames[0]));
}  // namespace

const char* logLevelName(int32_t level) {
    int32_t index = level / 10;
    // Level 45 gives index 4, -5 gives 0, and 200 is cut from 20 to 7.
    index = std::clamp<int32_t>(index, 0, kLevelCount - 1);
    return kLevelNames[index];
}

std::string formatLogLine(int32_t level, const std::string& message) {
    std::string line;
    // The longest name has 7 letters: with both brackets, the space and the line end that makes 11
    // extra characters.
    line.reserve(message.size() + 12);
    line += '[';
    line += logLevelName(level);
    line += "] ";
    line += message;
    line += '\n';
    return line;
}

namespace {
// What the heap adds to a held line's text, at the least.
constexpr size_t kAllocationOverhead = 16;

// Standard output through C stdio, the console sink's stream.
void writeText(const char* text, size_t length) { std::fwrite(text, 1, length, stdout); }

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void LogConsoleSink::write(int32_t level, const std::string& message) {
    // C stdio, the stream of Logger::printText too, so that the lines and the text stay in order.
    const std::string line = formatLogLine(level, message);
    std::fwrite(line.data(), 1, line.size(), stdout);
    // The age is tested only when a line is written, so a DATA line with nothing behind it waits
    // for the next write or flush.
    if (level <= LOG_MESAGE || steadyMs() - lastFlushMs >= kHoldMs) flush();
}

void LogConsoleSink::flush() {
    std::fflush(stdout);
    lastFlushMs = steadyMs();
}

LogStreamSink::LogStreamSink(std::unique_ptr<std::ostream> s, bool flush)
    : stream(std::move(s)), flushEachLine(flush) {}

LogStreamSink::~LogStreamSink() {
    if (stream) stream->flush();
}

void LogStreamSink::write(int32_t level, const std::string& message) {
    if (!stream) return;
    *stream << formatLogLine(level, message);
    if (flushEachLine) stream->flush();
}

void LogStreamSink::flush() {
    if (stream) stream->flush();
}

namespace {
std::unique_ptr<std::ostream> openLogFile(const std::string& fileName) {
    auto file = std::make_unique<std::ofstream>(fileName, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file->is_open()) {
        throw std::runtime_error("Could not open file \"" + fileName + "\" for writing");
    }
    return file;
}
}  // namespace

LogFileSink::LogFileSink(const std::string& fileName, bool flush)
    : LogStreamSink(openLogFile(fileName), flush) {}

Logger::Logger() = default;

Logger::~Logger() {
    // The logger owns its sinks: they are deleted here, and a stream sink flushes as it goes.
    clearSinks();
    // Another logger may have taken the global place since; its pointer must stay.
    if (g_logger == this) g_logger = nullptr;
}

void Logger::addSink(LogSink* sink, int32_t sinkLevel) {
    sinks.push_back(Entry{sinkLevel, sink});
    // Ascending order lets writeToSinks stop early; sinks of equal level keep the order in which
    // they were added.
    std::stable_sort(sinks.begin(), sinks.end(),
                     [](const Entry& a, const Entry& b) { return a.level < b.level; });
}

void Logger::log(int32_t messageLevel, const std::string& message) {
    std::unique_lock<std::mutex> lock(mutex);
    if (holdsFromThisThread(lock, messageLevel, message, false)) return;
    writeToSinks(messageLevel, message);
}

void Logger::printText(const std::string& text) {
    std::unique_lock<std::mutex> lock(mutex);
    // The level plays no part for text; the last argument makes releaseHold write it without a
    // tag.
    if (holdsFromThisThread(lock, LOG_NONE, text, true)) return;
    writeText(text.data(), text.size());
}

bool Logger::holdsFromThisThread(std::unique_lock<std::mutex>& lock, int32_t level, const std::string& message,
                                 bool text) {
    if (!heldFromThisThread()) return false;
    // Waiting gives up the mutex, so the holder can go on logging and release. The limit is tested
    // before the line is added, so the queue may pass it by one line.
    holdChanged.wait(lock, [&] { return !holding || holderFailed || heldBytes < kHeldBytes; });
    if (holderFailed) return true;  // dropped: the run ends with the holder's failure
    // The hold ended during the wait: the caller writes the line itself, still under the lock.
    if (!holding) return false;
    held.push_back(HeldLine{level, message, text});
    heldBytes += sizeof(HeldLine) + held.back().message.capacity() + kAllocationOverhead;
    return true;
}

void Logger::writeToSinks(int32_t messageLevel, const std::string& message) {
    for (auto it = sinks.rbegin(); it != sinks.rend(); ++it) {
        // Goes from the highest sink level down. With sinks at 30, 50 and 70, a message of level
        // 50 reaches 70 and 50 and stops at 30.
        if (it->level < messageLevel) break;
        it->sink->write(messageLevel, message);
    }
}

void Logger::flush() {
    std::lock_guard<std::mutex> lock(mutex);
    for (Entry& e : sinks) e.sink->flush();
}

// Reads shared fields, so the caller must have the mutex.
bool Logger::heldFromThisThread() const { return holding && std::this_thread::get_id() != holder; }

void Logger::holdOtherThreads() {
    std::lock_guard<std::mutex> lock(mutex);
    holding = true;
    holder = std::this_thread::get_id();
    holderFailed = false;
}

void Logger::releaseHold() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // After failHold the hold stays in place, and only endHold clears it.
        if (!holding || holderFailed) return;
        // The queue is written under the mutex, so no new line can slip in before or between the
        // held ones.
        for (const HeldLine& line : held) {
            if (line.text) {
                writeText(line.message.data(), line.message.size());
            } else {
                writeToSinks(line.level, line.message);
            }
        }
        // Nothing released waits behind the console's own holding back of DATA lines.
        for (Entry& e : sinks) e.sink->flush();
        held.clear();
        heldBytes = 0;
        holding = false;
    }
    holdChanged.notify_all();
}

void Logger::failHold() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!holding) return;
        held.clear();
        heldBytes = 0;
        // `holding` stays true, so that later lines of the other threads still reach the branch
        // that drops them.
        holderFailed = true;
    }
    holdChanged.notify_all();
}

void Logger::endHold() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        held.clear();
        heldBytes = 0;
        holding = false;
        holderFailed = false;
    }
    // Wakes threads still waiting for room; they find no hold and write their lines themselves.
    holdChanged.notify_all();
}

void Logger::clearSinks() {
    for (Entry& e : sinks) delete e.sink;
    sinks.clear();
}

void printLoggedText(const char* text, size_t length) {
    if (g_logger != nullptr) {
        g_logger->printText(std::string(text, length));
    } else {
        writeText(text, length);
    }
}
