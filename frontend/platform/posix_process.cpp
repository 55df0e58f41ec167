#include "frontend/platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kReapAfterKillMs = 2000;
constexpr int kGraceAfterTermMs = 500;

// Called directly: the C library's own declarations of these lack C++ linkage on some systems.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int signalThroughPidfd(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// Keeps pipe ends off 0, 1 and 2, so that wiring them to the child's standard
// handles can never overwrite one with the other.
UniqueFd aboveStandardHandles(int fd) {
    if (fd < 0 || fd > 2) return UniqueFd(fd);
    UniqueFd moved(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    ::close(fd);
    return moved;
}

class PosixChildProcess : public ChildProcess {
public:
    PosixChildProcess(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
    ~PosixChildProcess() override { terminate(); }

    bool waitForExit(int timeoutMs) override {
        if (reaped_) return true;
        if (pidfd_.valid()) {
            pollfd p{pidfd_.get(), POLLIN, 0};
            int ready;
            do {
                ready = ::poll(&p, 1, timeoutMs);
            } while (ready < 0 && errno == EINTR);
            if (ready <= 0) return false;
            return tryReap();
        }
        // Without pidfds: the id of a child we have not reaped cannot be reused, so it is safe.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!tryReap()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void terminate() override {
        if (waitForExit(0)) return;
        // Asked first, so that the engine can remove the temporary file of a clip it was
        // writing; killed when it does not end soon.
        if (signal(SIGTERM) == 0) killed_ = true;
        if (waitForExit(kGraceAfterTermMs)) return;
        if (signal(SIGKILL) == 0) killed_ = true;
        waitForExit(kReapAfterKillMs);
    }

    bool killedByTerminate() const override { return killed_; }
    int exitCode() const override { return exitCode_; }

private:
    int signal(int number) const {
        return pidfd_.valid() ? signalThroughPidfd(pidfd_.get(), number) : ::kill(pid_, number);
    }

    bool tryReap() {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_ && WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
        if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_ = true;
        return reaped_;
    }

    pid_t pid_;
    UniqueFd pidfd_;
    bool reaped_ = false;
    bool killed_ = false;
    int exitCode_ = -1;
};

// What the child needs between fork and exec, all made before the fork: the child of a
// threaded program may only make system calls until it runs the new program.
struct ExecPlan {
    std::vector<char*> args;
    int stdinFd;
    int stdoutFd;
    int stderrFd;
    int reportFd;  // close-on-exec: an exec that fails writes its errno here
    pid_t parent;
};

[[noreturn]] void failInChild(int reportFd) {
    const int error = errno;
    [[maybe_unused]] const ssize_t n = ::write(reportFd, &error, sizeof error);
    ::_exit(127);
}

// Runs in the child after fork(): only async-signal-safe calls.
[[noreturn]] void execInChild(const ExecPlan& plan) {
    // The engine must not outlive the front end: a killed front end leaves nobody to read its
    // output or remove it. The parent may have gone before the request took hold.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) failInChild(plan.reportFd);
    if (::getppid() != plan.parent) {
        errno = ESRCH;
        failInChild(plan.reportFd);
    }
    if (::dup2(plan.stdinFd, 0) < 0 || ::dup2(plan.stdoutFd, 1) < 0 || ::dup2(plan.stderrFd, 2) < 0)
        failInChild(plan.reportFd);
    // Every signal at its default and none blocked, whatever the front end does with its own
    // (its handlers must not run here before the exec).
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(plan.args[0], plan.args.data(), environ);
    failInChild(plan.reportFd);
}

// The errno an exec reported, or 0 once the report pipe closed empty (the exec worked).
int execReport(int reportFd) {
    int error = 0;
    ssize_t n;
    do {
        n = ::read(reportFd, &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    return n == sizeof error ? error : 0;
}

// All signals blocked on this thread while it lives: no handler of the front end may run
// in a child before that child has reset them.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &saved_);
    }
    ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

UniqueFd openDevNull(int flags) { return aboveStandardHandles(::open("/dev/null", flags | O_CLOEXEC)); }

class PosixProcessApi : public ProcessApi {
public:
    bool createPipe(PipeEnds& ends) override {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        ends.readEnd = aboveStandardHandles(fds[0]);
        ends.writeEnd = aboveStandardHandles(fds[1]);
        return ends.readEnd.valid() && ends.writeEnd.valid();
    }

    std::shared_ptr<ChildProcess> start(const std::vector<std::string>& argv, int stdoutFd,
                                        int& startError) override {
        startError = EINVAL;
        if (argv.empty() || stdoutFd < 3) return nullptr;
        const UniqueFd input = openDevNull(O_RDONLY);
        const UniqueFd errors = openDevNull(O_WRONLY);
        PipeEnds report;
        if (!input.valid() || !errors.valid() || !createPipe(report)) {
            startError = errno;
            return nullptr;
        }
        ExecPlan plan{{}, input.get(), stdoutFd, errors.get(), report.writeEnd.get(), ::getpid()};
        for (const std::string& a : argv) plan.args.push_back(const_cast<char*>(a.c_str()));
        plan.args.push_back(nullptr);

        pid_t pid;
        {
            const SignalsBlocked blocked;
            pid = ::fork();
            if (pid == 0) execInChild(plan);
        }
        if (pid < 0) {
            startError = errno;
            return nullptr;
        }
        report.writeEnd.reset();
        auto child = std::make_shared<PosixChildProcess>(pid, UniqueFd(openPidfd(pid)));
        startError = execReport(report.readEnd.get());
        if (startError == 0) return child;
        child->waitForExit(kReapAfterKillMs);
        return nullptr;
    }
};

}  // namespace

ProcessApi& posixProcessApi() {
    static PosixProcessApi api;
    return api;
}
