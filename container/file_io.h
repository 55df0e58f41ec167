#pragma once
// Files by UTF-8 path with 64-bit offsets. Paths are already UTF-8 on this platform,
// so they reach the system unchanged.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// fopen with a regular-file check: a directory, device or FIFO counts as "cannot open"
// (and is never waited on). Modes "r..." and "w..." only. Returns nullptr on failure.
FILE* openFile(const std::string& utf8Path, const char* mode);

// A new file for writing ("wb") without a name, in the folder of `utf8Path`: it vanishes when
// closed unless nameUnnamedFile names it first, so that a run that ends early leaves nothing
// behind. Nullptr when the folder's file system keeps no such files.
FILE* openUnnamedFile(const std::string& utf8Path);
// Gives a file of openUnnamedFile the name `utf8Path`; false when the path names anything
// by now or the link fails.
bool nameUnnamedFile(FILE* file, const std::string& utf8Path);
// The hidden name in the folder of `utf8Path` for a file written there before it takes that
// path: distinct for every process and `attempt`.
std::string temporaryNameFor(const std::string& utf8Path, unsigned attempt);
// A new file for writing ("wb") at a path that names nothing yet; nullptr with errno set
// (EEXIST when it does name something).
FILE* openNewFile(const std::string& utf8Path);
// Which file an open stream is (device and inode), to find it again by a path after closing.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool known = false;
};
FileIdentity identityOf(FILE* file);
// True when the path names that very file now.
bool pathHolds(const std::string& utf8Path, const FileIdentity& identity);
// True when the path names anything, a dangling link included.
bool pathExists(const std::string& utf8Path);

// 64-bit seek and tell; false / -1 on failure.
bool seekTo(FILE* file, int64_t offset);
bool seekToEnd(FILE* file);
int64_t tellPos(FILE* file);

// Up to `length` bytes at `offset` into dest, without moving the stream or using its buffer:
// several threads may read one file at once. A block that cannot be read (a failing medium)
// comes as zeros and the read goes on past it; every reader learns it (unreadable_bytes.h).
// Fewer bytes only at the file's end or for a wrong call.
size_t readFileAt(FILE* file, int64_t offset, void* dest, size_t length);
// The same through a file descriptor.
size_t readFileAt(int fd, int64_t offset, void* dest, size_t length);
// One open file read by position, by any number of threads at once: the stream it is made
// from keeps its position and buffer, and stays open as long as the reader is used.
class PositionedReader {
public:
    PositionedReader() = default;
    explicit PositionedReader(FILE* file);

    bool isOpen() const { return fd_ >= 0; }
    // As readFileAt.
    size_t readAt(int64_t offset, void* dest, size_t length) const;
    // As readFileZeroFilled.
    bool readZeroFilled(int64_t fileSize, int64_t offset, uint8_t* dest, size_t length) const;
    // Whether any of the `length` bytes at `offset` could not be read (unreadable_bytes.h).
    bool overlapsUnreadable(int64_t offset, int64_t length) const;

private:
    int fd_ = -1;
};

// `length` bytes at `offset` into dest: what a file of `fileSize` bytes holds there, zeros
// after its end. False when a read gets fewer bytes than the file holds.
bool readFileZeroFilled(int fd, int64_t fileSize, int64_t offset, uint8_t* dest, size_t length);

// Up to `count` bytes at `offset`, as readFileAt reads them, in a buffer only as long as what
// the file holds there: a garbage size from a damaged table costs no more than the file.
std::vector<uint8_t> readHeldBytes(FILE* file, uint64_t offset, uint32_t count);

// 0 when a file can be created at the path, or an existing regular file there replaced by a
// new one moved over it: its folder exists and may be written to. Otherwise the errno value
// that says why not. Nothing is created or changed.
int creatableFileError(const std::string& utf8Path);

// True when both paths name the same existing file (device and inode), whatever the spelling.
bool sameFile(const std::string& a, const std::string& b);

// A file read through this handle alone: positioned reads from any number of threads at once,
// and the source of copies into a written file.
class ReadableFile {
public:
    // None when the path names no regular file that can be read.
    static std::unique_ptr<ReadableFile> open(const std::string& utf8Path);
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    // The file's size now; -1 when it cannot be told.
    int64_t size() const;
    // As readFileAt.
    size_t readAt(int64_t offset, void* dest, size_t length) const;
    // True when any of the `length` bytes at `offset` is known to be unreadable.
    bool unreadableWithin(int64_t offset, int64_t length) const;

private:
    explicit ReadableFile(int fd) : fd(fd) {}
    friend int copyFileBytes(const ReadableFile& source, int64_t from, FILE* target, int64_t to, size_t length,
                             size_t& held);
    int fd = -1;
};

// `length` bytes at `offset` of the written stream `file`, past its buffer and without moving
// it: its own next write must seek first. Returns 0, or the errno of the write that failed.
int writeFileAt(FILE* file, int64_t offset, const void* bytes, size_t length);
// `length` bytes at `from` of `source` to `to` of the written stream `target`, as writeFileAt
// puts them. The kernel moves them between the files where it can (copy_file_range); where it
// cannot (another file system, no such call, a short copy) the rest is read as readFileAt
// reads it, unreadable blocks as zeros, and written. `held`: the bytes the source held there,
// fewer only when it ends before. Returns 0, or the errno of the write that failed.
int copyFileBytes(const ReadableFile& source, int64_t from, FILE* target, int64_t to, size_t length, size_t& held);
// Cuts the written stream's file to `size` bytes; 0 or the errno of the failure.
int cutFileAt(FILE* file, int64_t size);
