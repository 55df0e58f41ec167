#pragma once
// The reader thread's loop: waits on the pipe with poll() while it is empty and hands each
// chunk (at most 4096 bytes) on as soon as the pipe has it, never resting while bytes are
// waiting, so the engine never waits on a full pipe. (How often the bar moves is the
// caller's: see ProgressThrottle.) A wake-up descriptor ends the loop at once, so the
// thread can be joined before its dialog goes.
//
// The pipe outlives every engine, so what a stopped engine wrote but nobody read yet would
// otherwise reach the next repair; discardWaiting() throws it away.

#include "frontend/platform/unique_fd.h"

#include <functional>
#include <mutex>
#include <string_view>

class PipeReader {
public:
    static constexpr std::size_t kChunkBytes = 4096;

    // Work that waits for a time rather than for bytes: waitMs says how long the reader may
    // wait for the pipe (-1: for ever), tick runs after every chunk and when that wait ends.
    struct Timer {
        std::function<int()> waitMs;
        std::function<void()> tick;
    };

    PipeReader();
    bool valid() const { return wake_.valid(); }

    // Runs until requestStop() or until the pipe has no writer left. onDiscarded runs on
    // this thread once after a discardWaiting(), before any later chunk or tick.
    void run(int pipeFd, const std::function<void(std::string_view)>& onChunk,
             const std::function<void()>& onDiscarded = {}, const Timer& timer = {});

    // Callable from any thread.
    void requestStop();

    // Drops every byte waiting in the pipe, and no chunk read before is still being handed
    // on when it returns. Call it only when nothing writes to the pipe any more.
    void discardWaiting(int pipeFd);

private:
    UniqueFd wake_;
    std::mutex turn_;  // held while a chunk is read and handed on, and while discarding
    bool discarded_ = false;
};
