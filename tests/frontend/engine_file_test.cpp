/*
 * Runs EngineFile against the real file system: it makes a private folder, writes the program into
 * it on request and takes both away when it is destroyed. The tests change the folder between
 * those steps, with links, wider permissions or a swap, and look at what was written, refused or
 * removed. Inner blocks end the object's life early, so that the state after its destructor can be
 * checked.
 */
#include "frontend/core/engine_file.h"

#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat, so a link shows as a link and not as its target. A path that cannot be read gives 0,
// which equals none of the expected modes.
mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode;
}

// Ten bytes with no closing zero, so sizeof is exactly the length of the expected file.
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
        // Seven old bytes would still follow these three if the second write did not shorten the
        // file.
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
    // The link can be made because the private folder exists before the first write.
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(path).constData()), 0);
    ASSERT_TRUE(engine.write(kImage));
    // A write that followed the link would have left ten bytes here.
    EXPECT_EQ(QFileInfo(victim).size(), 0);
    EXPECT_EQ(modeOf(path), S_IFREG | 0700);
}

// The two overloads let a check that is handed an open descriptor be compared with folders known
// by path.
ino_t inodeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A folder whose file system does not let programs run is passed over for the next; when
// none does, the reason names each.
TEST(EngineFileTest, AFolderThatForbidsProgramsIsPassedOver) {
    QTemporaryDir noexec, runtime, cache;
    // Plays the check for a noexec mount: the predicate answers false for the listed folders,
    // recognised by inode. It copies the list, because it outlives the reference it was built
    // from.
    const auto forbids = [&](const QStringList& folders) {
        return [folders](int fd) {
            for (const QString& f : folders)
                if (inodeOf(fd) == inodeOf(f)) return false;
            return true;
        };
    };
    // Neither level of this path exists yet, so a program found there shows that the folder was
    // created on the way.
    const QString missingCache = cache.filePath("sub/Tarnwick");
    {
        EngineFile engine({{noexec.path()}, {runtime.path()}, {missingCache, true}}, forbids({noexec.path()}));
        ASSERT_TRUE(engine.write(kImage));
        // The first path() takes off the file name, the second the private folder, which leaves
        // the candidate that was chosen.
        EXPECT_EQ(QFileInfo(QFileInfo(engine.path()).path()).path(), runtime.path());
    }
    {
        EngineFile engine({{noexec.path()}, {runtime.path()}, {missingCache, true}},
                          forbids({noexec.path(), runtime.path()}));
        ASSERT_TRUE(engine.write(kImage));
        EXPECT_EQ(QFileInfo(QFileInfo(engine.path()).path()).path(), missingCache);
    }
    EngineFile engine({{noexec.path()}, {runtime.path()}}, forbids({noexec.path(), runtime.path()}));
    EXPECT_TRUE(engine.path().isEmpty());
    EXPECT_FALSE(engine.write(kImage));
    EXPECT_EQ(engine.problem(), noexec.path() + " does not let programs run (it is mounted noexec); " +
                                    runtime.path() + " does not let programs run (it is mounted noexec)");
    // A refused candidate keeps nothing, not even an empty private folder.
    EXPECT_EQ(QDir(noexec.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// Another user who may write to the temporary folder swaps the private folder for a link to
// a folder of theirs: the program is neither written nor run there, and the removal at the
// end touches nothing of theirs.
TEST(EngineFileTest, ASwappedFolderIsRefusedAndNothingOutsideIsRemoved) {
    QTemporaryDir parent, theirs;
    QFile(theirs.filePath("morvett")).open(QIODevice::WriteOnly);
    QDir(theirs.path()).mkpath("inside");
    QFile(theirs.filePath("inside/keep")).open(QIODevice::WriteOnly);
    EngineFile engine({{parent.path()}});
    ASSERT_TRUE(engine.write(kImage));
    const QString folder = QFileInfo(engine.path()).path();
    EXPECT_TRUE(engine.isPrivate());
    // The real folder lives on under another name while its old path now leads to theirs.
    ASSERT_TRUE(QDir().rename(folder, parent.filePath("moved away")));
    ASSERT_EQ(::symlink(QFile::encodeName(theirs.path()).constData(), QFile::encodeName(folder).constData()), 0);

    EXPECT_FALSE(engine.isPrivate());
    EXPECT_EQ(engine.problem(), folder + " is no longer the program's own private folder");
    EXPECT_FALSE(engine.write(kImage));
    engine.removeProgram();
    engine.removeFolder();
    EXPECT_EQ(QFileInfo(theirs.filePath("morvett")).size(), 0);
    EXPECT_TRUE(QFileInfo::exists(theirs.filePath("inside/keep")));
    EXPECT_TRUE(QFileInfo(folder).isSymLink());
    // The program is gone from the moved folder although its old path no longer leads there, so
    // the removal cannot have gone by name.
    EXPECT_EQ(QDir(parent.filePath("moved away")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST(EngineFileTest, AFolderOthersMayEnterIsRefused) {
    EngineFile engine;
    ASSERT_TRUE(engine.write(kImage));
    const QString folder = QFileInfo(engine.path()).path();
    // 0755 lets group and others list and enter the folder; that alone must make the write fail.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    EXPECT_FALSE(engine.isPrivate());
    EXPECT_FALSE(engine.write(kImage));
}

// Whatever lies in the folder at the end goes, and a link in it is removed, not followed.
TEST(EngineFileTest, TheRemovalFollowsNoLink) {
    QTemporaryDir theirs;
    QFile(theirs.filePath("keep")).open(QIODevice::WriteOnly);
    QString folder;
    {
        EngineFile engine;
        ASSERT_TRUE(engine.write(kImage));
        folder = QFileInfo(engine.path()).path();
        QDir(folder).mkpath("sub/deeper");
        QFile(folder + "/sub/deeper/file").open(QIODevice::WriteOnly);
        ASSERT_EQ(::symlink(QFile::encodeName(theirs.path()).constData(),
                            QFile::encodeName(folder + "/sub/link").constData()),
                  0);
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(theirs.filePath("keep")));
}

TEST(EngineFileTest, NoImageNoProgram) {
    EngineFile engine;
    EXPECT_FALSE(engine.write({}));
    // An empty image must not leave an empty program file behind.
    EXPECT_FALSE(QFileInfo::exists(engine.path()));
}

}  // namespace
