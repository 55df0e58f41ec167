#include "frontend/core/engine_file.h"

#include "test_support.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode;
}

const unsigned char kImage[] = {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'};

TEST(EngineFileTest, APrivateFolderAndAPrivateProgram) {
    QString folder;
    {
        EngineFile engine;
        const QString path = engine.path();
        folder = QFileInfo(path).path();
        EXPECT_EQ(QFileInfo(path).fileName(), "morvett");
        ASSERT_TRUE(engine.write(kImage));
        EXPECT_EQ(modeOf(folder), S_IFDIR | 0700);
        EXPECT_EQ(modeOf(path), S_IFREG | 0700);
        EXPECT_EQ(readFileBytes(path), QByteArray(reinterpret_cast<const char*>(kImage), sizeof kImage));
        // Written anew each time.
        ASSERT_TRUE(engine.write(std::span(kImage, 3)));
        EXPECT_EQ(readFileBytes(path), QByteArray("#!/"));
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(EngineFileTest, EachRunHasItsOwnFolder) {
    EngineFile a;
    EngineFile b;
    EXPECT_NE(a.path(), b.path());
}

TEST(EngineFileTest, ALinkInItsPlaceIsReplacedNotFollowed) {
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim");
    QFile(victim).open(QIODevice::WriteOnly);
    EngineFile engine;
    const QString path = engine.path();
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(path).constData()), 0);
    ASSERT_TRUE(engine.write(kImage));
    EXPECT_EQ(QFileInfo(victim).size(), 0);
    EXPECT_EQ(modeOf(path), S_IFREG | 0700);
}

TEST(EngineFileTest, NoImageNoProgram) {
    EngineFile engine;
    EXPECT_FALSE(engine.write({}));
    EXPECT_FALSE(QFileInfo::exists(engine.path()));
}

}  // namespace
