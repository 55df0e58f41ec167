// The front-end tests run headless: one offscreen Qt application for the whole program, and
// a configuration home of their own so that no test touches the user's settings.

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir home;
    ::setenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")).constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()).constData(), 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
