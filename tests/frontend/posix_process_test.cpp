#include "frontend/platform/child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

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
        auto child = api.start(argv, pipe.readEnd.get(), pipe.writeEnd.get());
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

TEST_F(PosixProcessTest, OutputOnThePipeErrorsNowhereNoOtherPipeEnd) {
    const std::string fds = run("echo noise >&2; ls -l /proc/$$/fd");
    EXPECT_NE(fds.find(" 2 -> /dev/null"), std::string::npos) << fds;
    EXPECT_EQ(fds.find("noise"), std::string::npos);
    // Descriptors the test program itself inherited may show up; of our pipe only 0 and 1.
    struct stat st {};
    ASSERT_EQ(::fstat(pipe.readEnd.get(), &st), 0);
    const std::string ours = "pipe:[" + std::to_string(st.st_ino) + "]";
    std::size_t count = 0;
    for (std::size_t at = fds.find(ours); at != std::string::npos; at = fds.find(ours, at + 1)) ++count;
    EXPECT_EQ(count, 2u) << fds;
    EXPECT_NE(fds.find(" 0 -> " + ours), std::string::npos) << fds;
    EXPECT_NE(fds.find(" 1 -> " + ours), std::string::npos) << fds;
}

TEST_F(PosixProcessTest, TerminateKillsARunningChildAndReapsIt) {
    auto child = api.start({"/bin/sleep", "600"}, pipe.readEnd.get(), pipe.writeEnd.get());
    ASSERT_TRUE(child);
    EXPECT_FALSE(child->waitForExit(0));
    child->terminate();
    EXPECT_TRUE(child->waitForExit(0));
    EXPECT_TRUE(child->killedByTerminate());
    child->terminate();  // a second time changes nothing
    EXPECT_TRUE(child->killedByTerminate());
}

TEST_F(PosixProcessTest, AChildThatHasEndedIsNotKilled) {
    auto child = api.start({"/bin/true"}, pipe.readEnd.get(), pipe.writeEnd.get());
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->waitForExit(10000));
    child->terminate();
    EXPECT_FALSE(child->killedByTerminate());
}

TEST_F(PosixProcessTest, AProgramThatCannotStartGivesNoProcess) {
    EXPECT_FALSE(api.start({"/nonexistent/morvett"}, pipe.readEnd.get(), pipe.writeEnd.get()));
    EXPECT_FALSE(api.start({}, pipe.readEnd.get(), pipe.writeEnd.get()));
    EXPECT_FALSE(api.start({"/bin/true"}, -1, pipe.writeEnd.get()));
}

}  // namespace
