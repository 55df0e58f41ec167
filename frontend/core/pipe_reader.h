#pragma once
// The reader thread's loop: waits on the pipe with poll() while it is empty and hands each
// chunk (at most 4096 bytes) on as soon as the pipe has it, never resting while bytes are
// waiting, so the engine never waits on a full pipe. (How often the bar moves is the
// caller's: see ProgressThrottle.) A wake-up descriptor ends the loop at once, so the
// thread can be joined before its dialog goes.
//
// The pipe outlives every engine, so what a stopped engine wrote but nobody read yet would
// otherwise reach the next repair; discardWaiting() throws it away. An engine that ended by
// itself has its last words read to the end: requestDrain() hands on every byte waiting and
// then says so, with the tag it was given.

#include "frontend/platform/unique_fd.h"

#include <atomic>
#include <cstdint>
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
    bool valid() const { return wake_.valid() && drain_.valid(); }

    // Runs until requestStop() or until the pipe has no writer left. onDiscarded runs on
    // this thread once after a discardWaiting(), before any later chunk or tick; onDrained
    // after the chunks a requestDrain() asked for.
    void run(int pipeFd, const std::function<void(std::string_view)>& onChunk,
             const std::function<void()>& onDiscarded = {}, const Timer& timer = {},
             const std::function<void(std::uint64_t tag)>& onDrained = {});

    // Callable from any thread.
    void requestStop();
    // Callable from any thread: the reader hands on every byte waiting in the pipe now, then
    // calls onDrained(tag). Only the last request's tag is told when several come at once.
    void requestDrain(std::uint64_t tag);

    // Drops every byte waiting in the pipe, and no chunk read before is still being handed
    // on when it returns. Call it only when nothing writes to the pipe any more.
    void discardWaiting(int pipeFd);

private:
    // Hands on every byte waiting now; false when the pipe has ended.
    bool readAllWaiting(int pipeFd, const std::function<void(std::string_view)>& onChunk);

    UniqueFd wake_;
    UniqueFd drain_;
    std::atomic<std::uint64_t> drainTag_{0};
    std::mutex turn_;  // held while a chunk is read and handed on, and while discarding
    bool discarded_ = false;
};
