// The real desktop services hand a path to the desktop's opener and learn from its exit code
// whether the desktop had a program for it. A script on PATH stands in for xdg-open.

#include "frontend/widgets/ui_services.h"

#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

class DesktopOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bin.isValid());
        savedPath = qgetenv("PATH");
        ::setenv("PATH", QFile::encodeName(bin.path()).constData(), 1);
    }
    void TearDown() override { ::setenv("PATH", savedPath.constData(), 1); }

    void opener(const QByteArray& body) {
        QFile script(bin.filePath("xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + body + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The reason given when the desktop could not open path; none when it could.
    std::optional<QString> open(const QString& path) {
        std::optional<QString> reason;
        QWidget owner;
        qtUiServices().shellExecute(&owner, "open", path, [&](const QString& why) { reason = why; });
        waitUntil([&] { return reason.has_value() || QFile::exists(bin.filePath("done")); }, 10000);
        waitUntil([&] { return reason.has_value(); }, 300);
        return reason;
    }

    QTemporaryDir bin;
    QByteArray savedPath;
};

TEST_F(DesktopOpenerTest, ANonZeroExitIsAFailureWithTheOpenersLastWords) {
    opener("echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3");
    EXPECT_EQ(open("/srv/videos/a b.MOV"), QString("xdg-open: no method available for opening '/srv/videos/a b.MOV'"));
}

TEST_F(DesktopOpenerTest, AnOpenerThatWorkedSaysNothing) {
    opener("[ \"$1\" = '/srv/videos/' ] && : > '" + QFile::encodeName(bin.filePath("done")) + "'");
    EXPECT_EQ(open("/srv/videos/"), std::nullopt);
    EXPECT_TRUE(QFile::exists(bin.filePath("done")));
}

}  // namespace
