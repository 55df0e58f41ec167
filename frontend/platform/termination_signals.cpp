/*
 * Turns a signal into ordinary event-loop work: the handler writes the signal's number to a pipe,
 * the notifier sees the byte, and onSignal() runs the ending callback. The pipe is global because
 * a signal handler is given no object to work on.
 */
#include "frontend/platform/termination_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kWatched[] = {SIGTERM, SIGHUP};
int g_signalPipe[2] = {-1, -1};

extern "C" void noteSignal(int sig) {
    // write() may change errno under the code that was interrupted.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void setHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : kWatched) ::sigaction(sig, &action, nullptr);
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> ending) : ending_(std::move(ending)) {
    // Non-blocking, so a full pipe cannot hang the handler.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { onSignal(); });
    setHandler(noteSignal);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_) return;
    // Handlers go before the pipe, or a late signal could write to a closed or reused descriptor.
    setHandler(SIG_DFL);
    notifier_.reset();
    for (int& fd : g_signalPipe) {
        ::close(fd);
        fd = -1;
    }
}

void TerminationSignals::onSignal() {
    unsigned char sig = 0;
    if (::read(g_signalPipe[0], &sig, 1) != 1) return;
    // An event loop run inside ending_ must not enter here again.
    notifier_->setEnabled(false);
    if (ending_) ending_();
    // With noteSignal still installed, the raised signal would just land in the pipe again.
    setHandler(SIG_DFL);
    ::raise(sig);
}
