// Preloaded into the engine by read_error_case.py: makes one file behave like a recording on
// a failing card, and the output folder like one that goes away. Set by the environment:
//   TW_FAULT_FILE            the file whose reads fail (matched by device and inode)
//   TW_FAULT_BAD             "offset:length,..." stretches that answer EIO, as a disk does: a
//                            read that starts before one gets the bytes up to it
//   TW_FAULT_TRUNCATE_AT     the first read that reaches this offset cuts the file there
//   TW_FAULT_SLOW_US         every read of the file waits this long first
//   TW_FAULT_SLOW_WRITING_US the same, only once an output file was made (the writing)
//   TW_FAULT_NO_TMPFILE      open(O_TMPFILE) fails as on a file system without unnamed files
//   TW_FAULT_GONE_AFTER_MOVE a file moved into place is removed with its folder right after
//   TW_FAULT_TERM_AT_MOVE    SIGTERM just before a file is moved into place
//   TW_FAULT_TERM_AFTER_NEW  SIGTERM at the first read of the file after a new file was
//                            created by name (a hidden file written under its own name)
// Both the plain and the 64-bit names are defined here: the headers must not map one onto the
// other. A copy between files (copy_file_range) out of that file meets the same faults as a read.
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Stretch {
    long long offset;
    long long length;
};

struct Faults {
    bool active = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;
    std::vector<Stretch> bad;
    long long truncateAt = -1;
    long slowMicros = 0;
    long slowWritingMicros = 0;
    bool noTmpfile = false;
    bool goneAfterMove = false;
    bool termAtMove = false;
    bool termAfterNew = false;
};

std::once_flag loaded;
Faults faults;
std::atomic<bool> truncated{false};
std::atomic<bool> newFileMade{false};
std::atomic<bool> outputMade{false};

void load() {
    const char* file = std::getenv("TW_FAULT_FILE");
    if (file != nullptr) {
        struct stat st {};
        if (::stat(file, &st) == 0) {
            faults.active = true;
            faults.device = st.st_dev;
            faults.inode = st.st_ino;
            faults.path = file;
        }
    }
    if (const char* bad = std::getenv("TW_FAULT_BAD")) {
        const char* p = bad;
        while (*p) {
            char* end = nullptr;
            const long long offset = std::strtoll(p, &end, 10);
            if (*end != ':') break;
            const long long length = std::strtoll(end + 1, &end, 10);
            faults.bad.push_back(Stretch{offset, length});
            p = *end == ',' ? end + 1 : end;
        }
    }
    if (const char* at = std::getenv("TW_FAULT_TRUNCATE_AT")) faults.truncateAt = std::atoll(at);
    if (const char* slow = std::getenv("TW_FAULT_SLOW_US")) faults.slowMicros = std::atol(slow);
    if (const char* slow = std::getenv("TW_FAULT_SLOW_WRITING_US")) faults.slowWritingMicros = std::atol(slow);
    faults.noTmpfile = std::getenv("TW_FAULT_NO_TMPFILE") != nullptr;
    faults.goneAfterMove = std::getenv("TW_FAULT_GONE_AFTER_MOVE") != nullptr;
    faults.termAtMove = std::getenv("TW_FAULT_TERM_AT_MOVE") != nullptr;
    faults.termAfterNew = std::getenv("TW_FAULT_TERM_AFTER_NEW") != nullptr;
}

const Faults& current() {
    std::call_once(loaded, load);
    return faults;
}

template <class F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool isFaulty(int fd) {
    const Faults& f = current();
    if (!f.active) return false;
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_dev == f.device && st.st_ino == f.inode;
}

using PreadFn = ssize_t (*)(int, void*, size_t, off_t);

// What a read of `count` bytes at `offset` of the faulty file may get: the bytes up to the
// first bad stretch; -1 with EIO when it starts in one. The slow and cutting faults act first.
ssize_t allowedRead(size_t count, off_t offset) {
    const Faults& f = current();
    if (f.slowMicros > 0) ::usleep(static_cast<useconds_t>(f.slowMicros));
    if (f.slowWritingMicros > 0 && outputMade.load()) ::usleep(static_cast<useconds_t>(f.slowWritingMicros));
    if (f.termAfterNew && newFileMade.load()) ::raise(SIGTERM);
    if (f.truncateAt >= 0 && offset + static_cast<off_t>(count) > f.truncateAt && !truncated.exchange(true)) {
        ::truncate(f.path.c_str(), f.truncateAt);
    }
    size_t allowed = count;
    for (const Stretch& s : f.bad) {
        if (offset >= s.offset && offset < s.offset + s.length) {
            errno = EIO;
            return -1;
        }
        if (offset < s.offset && offset + static_cast<off_t>(allowed) > s.offset) {
            allowed = static_cast<size_t>(s.offset - offset);
        }
    }
    return static_cast<ssize_t>(allowed);
}

ssize_t faultyPread(PreadFn next, int fd, void* buf, size_t count, off_t offset) {
    if (!isFaulty(fd)) return next(fd, buf, count, offset);
    const ssize_t allowed = allowedRead(count, offset);
    return allowed < 0 ? allowed : next(fd, buf, static_cast<size_t>(allowed), offset);
}

}  // namespace

extern "C" {

ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
    static PreadFn next = real<PreadFn>("pread");
    return faultyPread(next, fd, buf, count, offset);
}

ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
    static PreadFn next = real<PreadFn>("pread64");
    return faultyPread(next, fd, buf, count, offset);
}

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t count, unsigned flags) {
    using CopyFn = ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned);
    static CopyFn next = real<CopyFn>("copy_file_range");
    if (!isFaulty(in)) return next(in, inOffset, out, outOffset, count, flags);
    // Copies name their offsets here: one without is not made, and the caller reads instead.
    if (inOffset == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const ssize_t allowed = allowedRead(count, static_cast<off_t>(*inOffset));
    return allowed < 0 ? allowed : next(in, inOffset, out, outOffset, static_cast<size_t>(allowed), flags);
}

int open(const char* path, int flags, ...) {
    using OpenFn = int (*)(const char*, int, ...);
    static OpenFn next = real<OpenFn>("open");
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if ((flags & O_TMPFILE) == O_TMPFILE && current().noTmpfile) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const int fd = next(path, flags, mode);
    if (fd >= 0 && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) newFileMade.store(true);
    if (fd >= 0 && ((flags & O_TMPFILE) == O_TMPFILE || (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)))
        outputMade.store(true);
    return fd;
}

int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return open(path, flags, mode);
}

int rename(const char* from, const char* to) {
    using RenameFn = int (*)(const char*, const char*);
    static RenameFn next = real<RenameFn>("rename");
    if (current().termAtMove) ::raise(SIGTERM);
    const int result = next(from, to);
    if (result == 0 && current().goneAfterMove) {
        // The user removes the output folder just as the file arrives in it.
        ::unlink(to);
        std::string folder(to);
        const size_t slash = folder.find_last_of('/');
        if (slash != std::string::npos) ::rmdir(folder.substr(0, slash).c_str());
    }
    return result;
}

}  // extern "C"
