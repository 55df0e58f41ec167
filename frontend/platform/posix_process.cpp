#include "frontend/platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace {

constexpr int kReapAfterKillMs = 2000;

// Called directly: the C library's own declarations of these lack C++ linkage on some systems.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int killThroughPidfd(int pidfd) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0)); }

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
        const int sent = pidfd_.valid() ? killThroughPidfd(pidfd_.get())
                                        : ::kill(pid_, SIGKILL);
        if (sent == 0) killed_ = true;
        waitForExit(kReapAfterKillMs);
    }

    bool killedByTerminate() const override { return killed_; }
    int exitCode() const override { return exitCode_; }

private:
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

class SpawnSettings {
public:
    SpawnSettings() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attr);
    }
    ~SpawnSettings() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attr);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    // dup2 clears close-on-exec on the copies, so only 0, 1 and 2 reach the child.
    bool wireStandardHandles(int stdinFd, int stdoutFd) {
        return ::posix_spawn_file_actions_adddup2(&actions, stdinFd, 0) == 0 &&
               ::posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1) == 0 &&
               ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0;
    }

    // The child starts with no blocked signals and SIGPIPE at its default, whatever the
    // threads of the front end do with theirs.
    bool cleanSignals() {
        sigset_t none;
        sigset_t defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        return ::posix_spawnattr_setsigmask(&attr, &none) == 0 &&
               ::posix_spawnattr_setsigdefault(&attr, &defaults) == 0 &&
               ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

class PosixProcessApi : public ProcessApi {
public:
    bool createPipe(PipeEnds& ends) override {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        ends.readEnd = aboveStandardHandles(fds[0]);
        ends.writeEnd = aboveStandardHandles(fds[1]);
        return ends.readEnd.valid() && ends.writeEnd.valid();
    }

    std::shared_ptr<ChildProcess> start(const std::vector<std::string>& argv, int stdinFd,
                                        int stdoutFd) override {
        if (argv.empty() || stdinFd < 3 || stdoutFd < 3) return nullptr;
        SpawnSettings settings;
        if (!settings.wireStandardHandles(stdinFd, stdoutFd) || !settings.cleanSignals()) return nullptr;

        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);

        pid_t pid = 0;
        if (::posix_spawn(&pid, argv[0].c_str(), &settings.actions, &settings.attr, args.data(), environ) != 0)
            return nullptr;
        return std::make_shared<PosixChildProcess>(pid, UniqueFd(openPidfd(pid)));
    }
};

}  // namespace

ProcessApi& posixProcessApi() {
    static PosixProcessApi api;
    return api;
}
