#include "frontend/core/engine_file.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr mode_t kPrivateMode = 0700;

bool writeAll(int fd, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

EngineFile::EngineFile() = default;
EngineFile::~EngineFile() = default;

bool EngineFile::makeDirectory() {
    if (dir_ && dir_->isValid()) return true;
    dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tarnwick-XXXXXX"));
    if (!dir_->isValid()) {
        dir_.reset();
        return false;
    }
    return ::chmod(QFile::encodeName(dir_->path()).constData(), kPrivateMode) == 0;
}

QString EngineFile::path() {
    if (!makeDirectory()) return QString();
    return dir_->filePath(QStringLiteral("morvett"));
}

bool EngineFile::write(std::span<const unsigned char> image) {
    const QString target = path();
    if (target.isEmpty() || image.empty()) return false;
    const QByteArray name = QFile::encodeName(target);
    // Only this program writes in the private directory, so a leftover copy can be removed
    // before the exclusive create.
    ::unlink(name.constData());
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
    if (fd < 0) return false;
    // The umask may have taken bits away; the program must be executable by its owner.
    bool ok = ::fchmod(fd, kPrivateMode) == 0 && writeAll(fd, image);
    ok = (::close(fd) == 0) && ok;
    if (!ok) ::unlink(name.constData());
    return ok;
}
