#pragma once
// The reader thread's loop: waits on the pipe with poll(), hands each chunk (at most 4096
// bytes) on, then rests 50 ms so the bar moves at most about 20 times a second. A wake-up
// descriptor ends the loop at once, so the thread can be joined before its dialog goes.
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
    static constexpr int kRestMs = 50;

    PipeReader();
    bool valid() const { return wake_.valid(); }

    // Runs until requestStop() or until the pipe has no writer left. onDiscarded runs on
    // this thread before the first chunk that follows a discardWaiting().
    void run(int pipeFd, const std::function<void(std::string_view)>& onChunk,
             const std::function<void()>& onDiscarded = {});

    // Callable from any thread.
    void requestStop();

    // Drops every byte waiting in the pipe, and no chunk read before is still being handed
    // on when it returns. Call it only when nothing writes to the pipe any more.
    void discardWaiting(int pipeFd);

private:
    bool stopRequested(int waitMs);

    UniqueFd wake_;
    std::mutex turn_;  // held while a chunk is read and handed on, and while discarding
    bool discarded_ = false;
};
