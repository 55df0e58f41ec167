// SIGTERM and SIGHUP run the program's own ending on the user-interface thread, and then end
// the program by the signal, as its parent expects.

#include "frontend/platform/termination_signals.h"

#include "test_support.h"

#include <QDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Where the ending of the program with that id leaves its mark. The death test runs in a
// program started anew, which knows the test program as its parent.
QString markOf(pid_t program, int sig) {
    return QDir::tempPath() + QStringLiteral("/tarnwick-ending-%1-%2").arg(program).arg(sig);
}

[[noreturn]] void endedBy(int sig) {
    const QString mark = markOf(::getppid(), sig);
    const TerminationSignals ending([&] { QFile(mark).open(QIODevice::WriteOnly); });
    ::raise(sig);
    waitUntil([] { return false; }, 10000);
    std::exit(3);
}

TEST(TerminationSignalsTest, TheEndingRunsThenTheSignalEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int sig : {SIGTERM, SIGHUP}) {
        const QString mark = markOf(::getpid(), sig);
        EXPECT_EXIT(endedBy(sig), ::testing::KilledBySignal(sig), "") << sig;
        EXPECT_TRUE(QFile::remove(mark)) << sig;
    }
}

}  // namespace
