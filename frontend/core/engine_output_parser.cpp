/*
 * Cuts a stream of text chunks into lines and turns the recognised ones into events, flag changes
 * and a remembered error text. feed() gathers bytes in pending_ until a newline comes, then
 * parseLine() picks the action by the line's prefix. The two flags are references shared with the
 * caller.
 */
#include "frontend/core/engine_output_parser.h"

#include <utility>

namespace {

constexpr std::string_view kProgressPrefix = "[DATA] progress ofs=";
constexpr std::string_view kFinishedPrefix = "[MESAGE] finished";
constexpr std::string_view kErrorPrefixes[] = {"[ERROR] ", "[FATAL] "};
constexpr std::size_t kValueChars = 5;

}  // namespace

int progressValueOf(std::string_view line) {
    const std::size_t word = line.find("progress");
    if (word == std::string_view::npos) return -1;
    const std::size_t dash = line.find('-', word);
    if (dash == std::string_view::npos) return -1;
    // From " - 100.0%" this takes " 100.", which gives 100 once the blank is skipped. Five
    // characters allow at most 99999, so value cannot overflow.
    std::string_view digits = line.substr(dash + 1, kValueChars);
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
    }
    return value;
}

EngineOutputParser::EngineOutputParser(std::atomic<bool>& repairBusy, std::atomic<bool>& limitReached,
                                       int progressLimit, EngineOutputEvents events)
    : repairBusy_(repairBusy), limitReached_(limitReached), progressLimit_(progressLimit),
      events_(std::move(events)) {}

void EngineOutputParser::feed(std::string_view chunk) {
    // With "ab" pending, the chunk "c\nde" parses "abc" and leaves "de" pending for the next call.
    while (!chunk.empty()) {
        const std::size_t newline = chunk.find('\n');
        const std::string_view piece = chunk.substr(0, newline);
        if (!droppingLongLine_) pending_.append(piece);
        if (pending_.size() > kMaxLineLength) {
            pending_.clear();
            // The flag outlasts this call, so the rest of the long line is skipped in later chunks
            // as well.
            droppingLongLine_ = true;
        }
        if (newline == std::string_view::npos) return;
        if (!droppingLongLine_) parseLine(pending_);
        pending_.clear();
        droppingLongLine_ = false;
        chunk.remove_prefix(newline + 1);
    }
}

void EngineOutputParser::forgetUnfinishedLine() {
    pending_.clear();
    droppingLongLine_ = false;
    lastError_.clear();
}

void EngineOutputParser::endOfOutput() {
    if (!droppingLongLine_ && !pending_.empty()) parseLine(pending_);
    pending_.clear();
    droppingLongLine_ = false;
}

std::string EngineOutputParser::takeLastError() { return std::exchange(lastError_, std::string()); }

void EngineOutputParser::parseLine(std::string_view line) {
    if (line.starts_with(kProgressPrefix)) {
        const int value = progressValueOf(line);
        if (value >= 0) onProgress(value);
    } else if (line.starts_with(kFinishedPrefix)) {
        onFinished();
    } else {
        for (const std::string_view prefix : kErrorPrefixes) {
            if (line.starts_with(prefix)) lastError_ = line.substr(prefix.size());
        }
    }
}

void EngineOutputParser::onProgress(int value) {
    if (events_.setProgressPos) events_.setProgressPos(value);
    if (value >= progressLimit_) {
        limitReached_ = true;
    } else if (limitReached_.exchange(false)) {
        if (events_.repairing) events_.repairing();
    }
}

void EngineOutputParser::onFinished() {
    // Cleared before the event goes out, so the dialog's OnEngineEnded() does not report a
    // finished repair as an unfinished one.
    repairBusy_ = false;
    if (events_.setProgressPos) events_.setProgressPos(progressLimit_);
    if (events_.finished) events_.finished();
}
