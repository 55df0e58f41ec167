/*
 * Follows a pipe on one thread while other threads steer it through two event descriptors, one to
 * stop and one to drain. run() polls both along with the pipe and hands what it reads to
 * callbacks. The mutex turn_ keeps run()'s reading and discardWaiting() apart, and discarded_
 * tells run() that bytes were thrown away in between.
 */
#include "frontend/core/pipe_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace {

// Waits at most waitMs (-1: for ever) for fd to become readable; the events seen, 0 on timeout.
short readyEvents(int fd, int waitMs) {
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, waitMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 ? p.revents : 0;
}

void signalEvent(int eventFd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(eventFd, &one, sizeof one);
}

void clearEvent(int eventFd) {
    // One read takes the whole count back to zero, so several signals sent before it lead to a
    // single drain.
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(eventFd, &count, sizeof count);
}

}  // namespace

PipeReader::PipeReader()
    : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), drain_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void PipeReader::requestStop() { signalEvent(wake_.get()); }

void PipeReader::requestDrain(std::uint64_t tag) {
    // The tag is stored before the signal, so that the woken reader finds it in place.
    drainTag_ = tag;
    signalEvent(drain_.get());
}

bool PipeReader::readAllWaiting(int pipeFd, const std::function<void(std::string_view)>& onChunk) {
    char buffer[kChunkBytes];
    // POLLHUP is included so that a pipe without writers is read to its end, where read() gives 0
    // and the result is false.
    while (readyEvents(pipeFd, 0) & (POLLIN | POLLHUP)) {
        const ssize_t n = ::read(pipeFd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        onChunk(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    return true;
}

void PipeReader::discardWaiting(int pipeFd) {
    // Waits until run() has finished the chunk in hand, so none of its callbacks is running while
    // the pipe is emptied.
    const std::lock_guard<std::mutex> lock(turn_);
    char buffer[kChunkBytes];
    while (readyEvents(pipeFd, 0) & POLLIN) {
        if (::read(pipeFd, buffer, sizeof buffer) <= 0) break;
    }
    discarded_ = true;
}

void PipeReader::run(int pipeFd, const std::function<void(std::string_view)>& onChunk,
                     const std::function<void()>& onDiscarded, const Timer& timer,
                     const std::function<void(std::uint64_t)>& onDrained) {
    char buffer[kChunkBytes];
    for (;;) {
        pollfd p[3] = {{wake_.get(), POLLIN, 0}, {pipeFd, POLLIN, 0}, {drain_.get(), POLLIN, 0}};
        const int ready = ::poll(p, 3, timer.waitMs ? timer.waitMs() : -1);
        if (ready < 0 && errno == EINTR) continue;
        // The stop event is looked at before the pipe, so a steady flow of output cannot delay a
        // stop. It is not cleared, so a later run() would return at once too.
        if (ready < 0 || p[0].revents != 0) return;
        if (p[1].revents & POLLNVAL) return;
        const std::lock_guard<std::mutex> lock(turn_);
        // What a stopped engine left is gone: the caller forgets its part of it first.
        if (std::exchange(discarded_, false) && onDiscarded) onDiscarded();
        if (p[2].revents & POLLIN) {
            clearEvent(drain_.get());
            // Everything still in the pipe reaches onChunk before onDrained is called, so the last
            // lines count before the end is announced.
            if (!readAllWaiting(pipeFd, onChunk)) return;
            if (onDrained) onDrained(drainTag_);
            if (timer.tick) timer.tick();
            continue;
        }
        // A discard may have emptied the pipe since the poll; never block holding the turn.
        if (ready > 0 && (readyEvents(pipeFd, 0) & (POLLIN | POLLHUP))) {
            const ssize_t n = ::read(pipeFd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return;  // no writer is left, or the pipe failed: nothing more will come
            onChunk(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
        // Runs after a timeout as well as after a chunk, so something held back by the timer still
        // goes out when the pipe is quiet.
        if (timer.tick) timer.tick();
    }
}
