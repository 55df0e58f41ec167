#pragma once
// The reader thread's loop: waits on the pipe with poll(), hands each chunk (at most 4096
// bytes) on, then rests 50 ms so the bar moves at most about 20 times a second. A wake-up
// descriptor ends the loop at once, so the thread can be joined before its dialog goes.

#include "frontend/platform/unique_fd.h"

#include <functional>
#include <string_view>

class PipeReader {
public:
    static constexpr std::size_t kChunkBytes = 4096;
    static constexpr int kRestMs = 50;

    PipeReader();
    bool valid() const { return wake_.valid(); }

    // Runs until requestStop() or until the pipe has no writer left.
    void run(int pipeFd, const std::function<void(std::string_view)>& onChunk);

    // Callable from any thread.
    void requestStop();

private:
    bool stopRequested(int waitMs);

    UniqueFd wake_;
};
