#include "frontend/platform/child_process.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// What is waiting in the pipe once the child has ended.
std::string drain(int fd) {
    std::string out;
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 0) == 1) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

class PosixProcessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(api.createPipe(pipe)); }

    std::string run(const std::string& script, std::vector<std::string> args = {}) {
        std::vector<std::string> argv{"/bin/sh", "-c", script, "sh"};
        argv.insert(argv.end(), args.begin(), args.end());
        int error = 0;
        auto child = api.start(argv, pipe.writeEnd.get(), error);
        EXPECT_TRUE(child);
        if (!child) return {};
        EXPECT_TRUE(child->waitForExit(10000));
        return drain(pipe.readEnd.get());
    }

    ProcessApi& api = posixProcessApi();
    PipeEnds pipe;
};

TEST_F(PosixProcessTest, PipeEndsAreCloseOnExecAndClearOfTheStandardHandles) {
    for (int fd : {pipe.readEnd.get(), pipe.writeEnd.get()}) {
        EXPECT_GE(fd, 3);
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
}

TEST_F(PosixProcessTest, ArgumentsArriveAsGivenWithNoShellBetween) {
    const std::vector<std::string> args{"a b", "\"quoted\"", "$HOME", "`id`", "new\nline", ""};
    std::string expected;
    for (const std::string& a : args) expected += a + '\0';
    EXPECT_EQ(run("for a in \"$@\"; do printf '%s\\0' \"$a\"; done", args), expected);
}

// Standard input is not the pipe's read end: a child holding that end would never see its
// reader go, and would wait on a full pipe for ever.
TEST_F(PosixProcessTest, OutputOnThePipeInputAndErrorsNowhereNoOtherPipeEnd) {
    const std::string fds = run("echo noise >&2; ls -l /proc/$$/fd");
    EXPECT_NE(fds.find(" 0 -> /dev/null"), std::string::npos) << fds;
    EXPECT_NE(fds.find(" 2 -> /dev/null"), std::string::npos) << fds;
    EXPECT_EQ(fds.find("noise"), std::string::npos);
    // Descriptors the test program itself inherited may show up; of our pipe only 1.
    struct stat st {};
    ASSERT_EQ(::fstat(pipe.readEnd.get(), &st), 0);
    const std::string ours = "pipe:[" + std::to_string(st.st_ino) + "]";
    std::size_t count = 0;
    for (std::size_t at = fds.find(ours); at != std::string::npos; at = fds.find(ours, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << fds;
    EXPECT_NE(fds.find(" 1 -> " + ours), std::string::npos) << fds;
}

TEST_F(PosixProcessTest, TerminateKillsARunningChildAndReapsIt) {
    int error = 0;
    auto child = api.start({"/bin/sleep", "600"}, pipe.writeEnd.get(), error);
    ASSERT_TRUE(child);
    EXPECT_FALSE(child->waitForExit(0));
    child->terminate();
    EXPECT_TRUE(child->waitForExit(0));
    EXPECT_TRUE(child->killedByTerminate());
    child->terminate();  // a second time changes nothing
    EXPECT_TRUE(child->killedByTerminate());
}

TEST_F(PosixProcessTest, AChildThatHasEndedIsNotKilled) {
    int error = 0;
    auto child = api.start({"/bin/true"}, pipe.writeEnd.get(), error);
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->waitForExit(10000));
    child->terminate();
    EXPECT_FALSE(child->killedByTerminate());
}

TEST_F(PosixProcessTest, AProgramThatCannotStartGivesNoProcessAndTheReason) {
    QTemporaryDir folder;
    const std::string notRunnable = QFile::encodeName(folder.filePath("morvett")).toStdString();
    QFile(QFile::decodeName(notRunnable.c_str())).open(QIODevice::WriteOnly);
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"/nonexistent/morvett"}, ENOENT},
        {{notRunnable}, EACCES},
        {{}, EINVAL},
    };
    for (const auto& [argv, expected] : cases) {
        int error = 0;
        EXPECT_FALSE(api.start(argv, pipe.writeEnd.get(), error));
        EXPECT_EQ(error, expected);
    }
    int error = 0;
    EXPECT_FALSE(api.start({"/bin/true"}, -1, error));
}

// A front end that is killed cannot end its child: the child is ended with it, within a
// second, even while it waits on nothing the front end would close.
TEST_F(PosixProcessTest, TheChildEndsWhenItsParentIsKilled) {
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        int error = 0;
        // The child says who it is on the pipe, then waits.
        auto child = api.start({"/bin/sh", "-c", "echo $$; exec sleep 600"}, pipe.writeEnd.get(), error);
        ::pause();
        ::_exit(0);
    }
    char line[32] = {};
    pollfd ready{pipe.readEnd.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 10000), 1);
    ASSERT_GT(::read(pipe.readEnd.get(), line, sizeof line - 1), 0);
    const pid_t child = static_cast<pid_t>(std::atoi(line));
    ASSERT_GT(child, 0);
    const UniqueFd watch(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    ASSERT_TRUE(watch.valid());
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    pollfd p{watch.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 1000), 1) << "the child still runs a second after its parent was killed";
    ::kill(child, SIGKILL);
}

}  // namespace
