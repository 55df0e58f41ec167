#pragma once
// Reads the engine's standard output as it arrives in chunks and turns its lines into what
// the dialog shows. Only whole lines count: a line cut by a read boundary waits for the rest.
// Only two kinds of line count, and only by how they begin:
//   "[DATA] progress ofs=..."  the bar's position (and the turn from survey to repair)
//   "[MESAGE] finished..."     the engine has begun writing a repaired file
//   "[ERROR] ..." "[FATAL] ..." kept, the last one, to say why a repair ended without a file
// The engine echoes the user's paths before it logs anything, so the words alone, anywhere
// in a line, would let a folder named "unfinished" end a repair at once.

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

struct EngineOutputEvents {
    std::function<void(int)> setProgressPos;
    std::function<void()> repairing;  // a value below the limit followed one at or above it
    std::function<void()> finished;
};

class EngineOutputParser {
public:
    EngineOutputParser(std::atomic<bool>& repairBusy, std::atomic<bool>& limitReached, int progressLimit,
                       EngineOutputEvents events);

    void feed(std::string_view chunk);
    // Forgets a line whose end has not come yet (its engine was stopped), and the last error.
    void forgetUnfinishedLine();
    // The engine has ended: a last line without its newline counts as whole.
    void endOfOutput();
    // The message of the last ERROR or FATAL line since the last call (empty when none).
    std::string takeLastError();

    // A line that grows beyond this without an end is dropped up to its newline.
    static constexpr std::size_t kMaxLineLength = 64 * 1024;

private:
    void parseLine(std::string_view line);
    void onProgress(int value);
    void onFinished();

    std::atomic<bool>& repairBusy_;
    std::atomic<bool>& limitReached_;
    int progressLimit_;
    EngineOutputEvents events_;
    std::string pending_;
    std::string lastError_;
    bool droppingLongLine_ = false;
};

// The value of a progress line: the leading whole number among the (at most) 5 characters
// after the first "-" behind "progress", blanks skipped; 0 when there is none; -1 when the
// line has no "-" there. For " - 45.6789%" that is 45.
int progressValueOf(std::string_view line);
