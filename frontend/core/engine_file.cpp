/*
 * Puts a program image on disk under a fixed name, inside a folder it makes itself, and takes both
 * away again. path() makes the folder on demand through makeFolderIn(), isPrivate() calls path(),
 * and write() calls isPrivate(), so any of the three may come first. The open descriptor, together
 * with the device and inode numbers noted at creation, ties later calls to that one folder;
 * folderFd_ at -1 means there is none. Reasons for failure reach the caller through problem_.
 */
#include "frontend/core/engine_file.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr mode_t kPrivateMode = 0700;
constexpr char kProgramName[] = "morvett";

// write() may take only part of the bytes, so the span is cut by what was taken until nothing is
// left. An interrupted call is repeated, while a result of 0 counts as failure, as the loop might
// otherwise never end.
bool writeAll(int fd, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The mask 07777 takes in the set-id and sticky bits too, so the mode must match exactly: 0700
// passes, 01700 and 0750 do not.
bool isPrivateFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == kPrivateMode;
}

// Empties the folder open as fd, entry by entry: a link is removed, never followed, and only
// what is a real folder here is entered.
void removeContents(int fd) {
    // closedir() also closes the descriptor handed to fdopendir(), so the listing gets a duplicate
    // and fd stays open for the caller.
    const int listFd = ::dup(fd);
    if (listFd < 0) return;
    DIR* listing = ::fdopendir(listFd);
    if (!listing) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // Without AT_REMOVEDIR this fails on a folder, which then goes on to be opened, emptied
        // and removed below.
        if (::unlinkat(fd, name, 0) == 0) continue;
        const int inner = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) continue;
        removeContents(inner);
        ::close(inner);
        ::unlinkat(fd, name, AT_REMOVEDIR);
    }
    ::closedir(listing);
}

}  // namespace

std::vector<EngineFile::Parent> EngineFile::defaultParents() {
    std::vector<Parent> parents{{QDir::tempPath()}};
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) parents.push_back({runtime});
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // The only parent that is created when missing; the others must already exist.
    if (!cache.isEmpty()) parents.push_back({cache + QStringLiteral("/Tarnwick"), true});
    return parents;
}

bool EngineFile::mountAllowsPrograms(int folderFd) {
    struct statvfs fs {};
    // A file system that cannot be queried counts as one that forbids programs.
    return ::fstatvfs(folderFd, &fs) == 0 && (fs.f_flag & ST_NOEXEC) == 0;
}

EngineFile::EngineFile(std::vector<Parent> parents, ProgramsAllowed programsAllowed)
    : parents_(std::move(parents)), programsAllowed_(std::move(programsAllowed)) {}

EngineFile::~EngineFile() { removeFolder(); }

// The members are set only after the last check, so a failure leaves folderFd_ at -1 and path()
// can try the next parent.
bool EngineFile::makeFolderIn(const Parent& where) {
    const QString& parent = where.path;
    if (where.makeIfMissing) QDir().mkpath(parent);
    const int parentFd = ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        problem_ = parent + QStringLiteral(": ") + systemError();
        return false;
    }
    const bool allowed = programsAllowed_(parentFd);
    ::close(parentFd);
    if (!allowed) {
        problem_ = parent + QStringLiteral(" does not let programs run (it is mounted noexec)");
        return false;
    }
    QByteArray name = QFile::encodeName(parent + QStringLiteral("/tarnwick-XXXXXX"));
    // mkdtemp() fills in the six X in place, so from here on name holds the real folder's name.
    if (!::mkdtemp(name.data())) {
        problem_ = parent + QStringLiteral(": ") + systemError();
        return false;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    // The umask may have taken bits away; the folder must be the owner's alone.
    if (fd < 0 || ::fchmod(fd, kPrivateMode) != 0 || ::fstat(fd, &st) != 0 || !isPrivateFolder(st)) {
        problem_ = QFile::decodeName(name) + QStringLiteral(" could not be made private");
        if (fd >= 0) ::close(fd);
        ::rmdir(name.constData());
        return false;
    }
    folder_ = QFile::decodeName(name);
    folderFd_ = fd;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    return true;
}

QString EngineFile::path() {
    if (folderFd_ < 0) {
        QStringList problems;
        for (const Parent& parent : parents_) {
            if (makeFolderIn(parent)) break;
            // Each refused parent adds its reason, so that when none works the message names them
            // all.
            problems << problem_;
        }
        if (folderFd_ < 0) {
            problem_ = problems.isEmpty() ? QStringLiteral("there is no folder to write it to")
                                          : problems.join(QStringLiteral("; "));
            return QString();
        }
    }
    problem_.clear();
    return folder_ + QLatin1Char('/') + QLatin1String(kProgramName);
}

// Uses lstat() so that a link put in the folder's place is seen as a link. The descriptor held
// open keeps the inode number from being reused, so a new folder under the old name cannot match.
bool EngineFile::isPrivate() {
    if (path().isEmpty()) return false;
    struct stat st {};
    if (::lstat(QFile::encodeName(folder_).constData(), &st) == 0 && isPrivateFolder(st) && st.st_dev == device_ &&
        st.st_ino == inode_)
        return true;
    problem_ = folder_ + QStringLiteral(" is no longer the program's own private folder");
    return false;
}

bool EngineFile::write(std::span<const unsigned char> image) {
    if (!isPrivate()) return false;
    if (image.empty()) {
        problem_ = QStringLiteral("the program carries no engine");
        return false;
    }
    // Only this program writes in the private folder, so a leftover copy can be removed
    // before the exclusive create.
    removeProgram();
    // O_EXCL makes this fail if the name exists again, so the image goes only into a file created
    // here.
    const int fd = ::openat(folderFd_, kProgramName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            kPrivateMode);
    // The umask may have taken bits away; the program must be executable by its owner.
    bool ok = fd >= 0 && ::fchmod(fd, kPrivateMode) == 0 && writeAll(fd, image);
    if (!ok) problem_ = path() + QStringLiteral(": ") + systemError();
    // close() stands first so that the descriptor is released even after a failed write; its own
    // error counts as a failure too.
    if (fd >= 0) ok = (::close(fd) == 0) && ok;
    if (!ok) removeProgram();
    return ok;
}

void EngineFile::removeProgram() {
    if (folderFd_ >= 0) ::unlinkat(folderFd_, kProgramName, 0);
}

void EngineFile::removeFolder() {
    if (folderFd_ < 0) return;
    removeContents(folderFd_);
    ::close(folderFd_);
    // With -1 a second call, such as the destructor's, returns at once, and a later path() makes a
    // new folder.
    folderFd_ = -1;
    // The name goes only while it still leads to the folder emptied (a swapped-in link or
    // folder stays where it is).
    const QByteArray name = QFile::encodeName(folder_);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_)
        ::rmdir(name.constData());
    folder_.clear();
}
