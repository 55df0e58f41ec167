#include "container/file_io.h"

#include "container/unreadable_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// open(2) flags of an fopen mode ("rb", "wb", "r+b", ...); -1 for a mode we do not use.
int openFlags(const char* mode) {
    if (!mode) return -1;
    bool update = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r': return update ? O_RDWR : O_RDONLY;
    case 'w': return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    default: return -1;
    }
}

// The folder a path's file lies in: the text before its last "/", "." for a bare name.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FILE* openFile(const std::string& utf8Path, const char* mode) {
    int flags = openFlags(mode);
    if (utf8Path.empty() || flags < 0) return nullptr;
    // Non-blocking while we look at what the path names: opening a FIFO would otherwise
    // wait for its other end for ever.
    int fd = ::open(utf8Path.c_str(), flags | O_NONBLOCK, 0666);
    if (fd < 0) return nullptr;
    struct stat st {};
    int status = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 ||
        fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, mode);
    if (!file) ::close(fd);
    return file;
}

FILE* openUnnamedFile(const std::string& utf8Path) {
    if (utf8Path.empty()) return nullptr;
    const int fd = ::open(folderOf(utf8Path).c_str(), O_TMPFILE | O_WRONLY, 0666);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "wb");
    if (!file) ::close(fd);
    return file;
}

bool nameUnnamedFile(FILE* file, const std::string& utf8Path) {
    if (!file || utf8Path.empty()) return false;
    // Linking the descriptor itself needs a privilege; its /proc entry does not.
    const std::string self = "/proc/self/fd/" + std::to_string(fileno(file));
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, utf8Path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

std::string temporaryNameFor(const std::string& utf8Path, unsigned attempt) {
    const size_t slash = utf8Path.find_last_of('/');
    const std::string name = slash == std::string::npos ? utf8Path : utf8Path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "" : utf8Path.substr(0, slash + 1);
    return folder + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".part";
}

FILE* openNewFile(const std::string& utf8Path) {
    const int fd = ::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        ::unlink(utf8Path.c_str());
        errno = error;
    }
    return file;
}

FileIdentity identityOf(FILE* file) {
    struct stat st {};
    if (!file || ::fstat(fileno(file), &st) != 0) return FileIdentity{};
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

bool pathHolds(const std::string& utf8Path, const FileIdentity& identity) {
    struct stat st {};
    if (!identity.known || utf8Path.empty() || ::stat(utf8Path.c_str(), &st) != 0) return false;
    return static_cast<uint64_t>(st.st_dev) == identity.device && static_cast<uint64_t>(st.st_ino) == identity.inode;
}

bool pathExists(const std::string& utf8Path) {
    struct stat st {};
    return !utf8Path.empty() && ::lstat(utf8Path.c_str(), &st) == 0;
}

bool seekTo(FILE* file, int64_t offset) {
    if (!file || offset < 0) return false;
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool seekToEnd(FILE* file) {
    return file && fseeko(file, 0, SEEK_END) == 0;
}

int64_t tellPos(FILE* file) {
    if (!file) return -1;
    return static_cast<int64_t>(ftello(file));
}

size_t readFileAt(FILE* file, int64_t offset, void* dest, size_t length) {
    return file ? readFileAt(fileno(file), offset, dest, length) : 0;
}

namespace {

// Errors of the medium, after which the bytes beyond the bad block may still be read; any
// other error says that the descriptor or the call is wrong, and ends the read.
bool isMediumError(int error) {
    return error != EBADF && error != EFAULT && error != EINVAL && error != EISDIR && error != EAGAIN;
}

// The file's size now, or -1.
int64_t currentSize(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Zeros for the unreadable bytes from `at` up to `end`, never past the file's end; how many.
size_t zeroUnreadable(int fd, uint8_t* dest, int64_t at, int64_t end, size_t room) {
    const int64_t size = currentSize(fd);
    if (size <= at) return 0;
    const size_t bytes = static_cast<size_t>(std::min<int64_t>({end, size}) - at);
    const size_t zeros = std::min(bytes, room);
    std::memset(dest, 0, zeros);
    return zeros;
}

}  // namespace

size_t readFileAt(int fd, int64_t offset, void* dest, size_t length) {
    if (fd < 0 || offset < 0) return 0;
    uint8_t* bytes = static_cast<uint8_t*>(dest);
    size_t done = 0;
    bool found = false;
    while (done < length) {
        const int64_t at = offset + static_cast<int64_t>(done);
        size_t want = length - done;
        int64_t badEnd = 0;
        const int64_t bad = firstUnreadable(fd, at, static_cast<int64_t>(want), badEnd);
        if (bad == at) {
            // Known to be unreadable: the medium is not asked again, so every reader of
            // the file gets the same bytes.
            const size_t zeros = zeroUnreadable(fd, bytes + done, at, badEnd, want);
            if (zeros == 0) break;
            done += zeros;
            continue;
        }
        if (bad > at) want = static_cast<size_t>(bad - at);
        const ssize_t got = ::pread(fd, bytes + done, want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && isMediumError(errno)) {
            // A bad block is not the end of the file: it reads as zeros and the read goes on.
            const int64_t next = markUnreadable(fd, at, errno);
            found = true;
            const size_t zeros = zeroUnreadable(fd, bytes + done, at, next, want);
            if (zeros == 0) break;
            done += zeros;
            continue;
        }
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    if (found) reportUnreadable();
    return done;
}

bool readFileZeroFilled(int fd, int64_t fileSize, int64_t offset, uint8_t* dest, size_t length) {
    const uint64_t left = offset >= 0 && offset < fileSize ? static_cast<uint64_t>(fileSize - offset) : 0;
    const size_t held = static_cast<size_t>(std::min<uint64_t>(length, left));
    if (held && readFileAt(fd, offset, dest, held) != held) return false;
    std::memset(dest + held, 0, length - held);
    return true;
}

PositionedReader::PositionedReader(FILE* file) : fd_(file ? ::fileno(file) : -1) {}

size_t PositionedReader::readAt(int64_t offset, void* dest, size_t length) const {
    return readFileAt(fd_, offset, dest, length);
}

bool PositionedReader::readZeroFilled(int64_t fileSize, int64_t offset, uint8_t* dest, size_t length) const {
    return readFileZeroFilled(fd_, fileSize, offset, dest, length);
}

bool PositionedReader::overlapsUnreadable(int64_t offset, int64_t length) const {
    return fd_ >= 0 && ::overlapsUnreadable(fd_, offset, length);
}

std::vector<uint8_t> readHeldBytes(FILE* file, uint64_t offset, uint32_t count) {
    std::vector<uint8_t> bytes;
    struct stat st {};
    if (!file || count == 0 || fstat(fileno(file), &st) != 0 || st.st_size <= 0 ||
        offset >= static_cast<uint64_t>(st.st_size)) {
        return bytes;
    }
    bytes.resize(static_cast<size_t>(std::min<uint64_t>(count, static_cast<uint64_t>(st.st_size) - offset)));
    bytes.resize(readFileAt(file, static_cast<int64_t>(offset), bytes.data(), bytes.size()));
    return bytes;
}

int creatableFileError(const std::string& utf8Path) {
    if (utf8Path.empty()) return ENOENT;
    struct stat st {};
    if (stat(utf8Path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if (!S_ISREG(st.st_mode)) return EINVAL;
        // A file the user keeps from being written stays so; one that may be written is
        // replaced by the new one moved over it, which needs its folder writable too.
        if (access(utf8Path.c_str(), W_OK) != 0) return errno;
    } else if (errno != ENOENT) {
        return errno;
    }
    const std::string folder = folderOf(utf8Path);
    if (stat(folder.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (access(folder.c_str(), W_OK | X_OK) != 0) return errno;
    return 0;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (a.empty() || b.empty()) return false;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::unique_ptr<ReadableFile> ReadableFile::open(const std::string& utf8Path) {
    FILE* stream = openFile(utf8Path, "rb");
    if (stream == nullptr) return nullptr;
    // The descriptor alone is kept: every read names its offset.
    const int fd = ::dup(fileno(stream));
    std::fclose(stream);
    if (fd < 0) return nullptr;
    return std::unique_ptr<ReadableFile>(new ReadableFile(fd));
}

ReadableFile::~ReadableFile() {
    if (fd >= 0) ::close(fd);
}

int64_t ReadableFile::size() const { return currentSize(fd); }

size_t ReadableFile::readAt(int64_t offset, void* dest, size_t length) const {
    return readFileAt(fd, offset, dest, length);
}

bool ReadableFile::unreadableWithin(int64_t offset, int64_t length) const {
    return overlapsUnreadable(fd, offset, length);
}

namespace {

// Writes all `length` bytes at `offset` of `fd`; 0 or the errno of the failure.
int writeAllAt(int fd, int64_t offset, const uint8_t* bytes, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t put = ::pwrite(fd, bytes + done, length - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno != 0 ? errno : EIO;
        if (put == 0) return ENOSPC;
        done += static_cast<size_t>(put);
    }
    return 0;
}

// The stream's buffered bytes reach its descriptor first: they lie before the ones written here.
int flushedDescriptor(FILE* file, int& error) {
    error = 0;
    if (file == nullptr) {
        error = EBADF;
        return -1;
    }
    if (std::fflush(file) != 0) error = errno != 0 ? errno : EIO;
    return fileno(file);
}

// What the kernel copies of `length` bytes from `from` to `to`, until it cannot go on.
size_t kernelCopy(int in, int64_t from, int out, int64_t to, size_t length) {
    size_t done = 0;
    while (done < length) {
        loff_t inAt = from + static_cast<loff_t>(done);
        loff_t outAt = to + static_cast<loff_t>(done);
        const ssize_t moved = ::copy_file_range(in, &inAt, out, &outAt, length - done, 0);
        if (moved < 0 && errno == EINTR) continue;
        // Any failure, and the end of the source, is met again by the plain read and write,
        // which knows what to make of it.
        if (moved <= 0) break;
        done += static_cast<size_t>(moved);
    }
    return done;
}

constexpr size_t kCopyPiece = 1024u * 1024u;

// The read and write of what the kernel did not copy, piece by piece.
int plainCopy(int in, int64_t from, int out, int64_t to, size_t length, size_t& held) {
    std::vector<uint8_t> buffer(std::min(length, kCopyPiece));
    size_t done = 0;
    while (done < length) {
        const size_t want = std::min(length - done, buffer.size());
        const size_t got = readFileAt(in, from + static_cast<int64_t>(done), buffer.data(), want);
        if (const int error = writeAllAt(out, to + static_cast<int64_t>(done), buffer.data(), got); error != 0) return error;
        done += got;
        if (got < want) break;
    }
    held = done;
    return 0;
}

}  // namespace

int writeFileAt(FILE* file, int64_t offset, const void* bytes, size_t length) {
    int error = 0;
    const int fd = flushedDescriptor(file, error);
    if (error != 0) return error;
    return writeAllAt(fd, offset, static_cast<const uint8_t*>(bytes), length);
}

int copyFileBytes(const ReadableFile& source, int64_t from, FILE* target, int64_t to, size_t length, size_t& held) {
    held = 0;
    int error = 0;
    const int out = flushedDescriptor(target, error);
    if (error != 0) return error;
    // Bytes known to be unreadable are not asked of the medium again: the read gives zeros.
    const size_t copied = source.unreadableWithin(from, static_cast<int64_t>(length))
                              ? 0
                              : kernelCopy(source.fd, from, out, to, length);
    if (copied == length) {
        held = length;
        return 0;
    }
    size_t rest = 0;
    error = plainCopy(source.fd, from + static_cast<int64_t>(copied), out, to + static_cast<int64_t>(copied),
                      length - copied, rest);
    held = copied + rest;
    return error;
}

int cutFileAt(FILE* file, int64_t size) {
    int error = 0;
    const int fd = flushedDescriptor(file, error);
    if (error != 0) return error;
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}
