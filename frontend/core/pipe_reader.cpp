#include "frontend/core/pipe_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

PipeReader::PipeReader() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void PipeReader::requestStop() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
}

bool PipeReader::stopRequested(int waitMs) {
    pollfd p{wake_.get(), POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, waitMs);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;
}

void PipeReader::run(int pipeFd, const std::function<void(std::string_view)>& onChunk) {
    char buffer[kChunkBytes];
    for (;;) {
        pollfd p[2] = {{wake_.get(), POLLIN, 0}, {pipeFd, POLLIN, 0}};
        const int ready = ::poll(p, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || p[0].revents != 0) return;
        if (p[1].revents & POLLNVAL) return;
        const ssize_t n = ::read(pipeFd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;  // no writer is left, or the pipe failed: nothing more will come
        onChunk(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (stopRequested(kRestMs)) return;
    }
}
