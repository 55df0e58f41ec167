#pragma once
// An in-memory stream that ends at the offset `capacity`, as a disk that fills up: a write
// that does not fit stores what fits and fails with `error`. It counts every write
// that reached it after the first failure, so a test can see that nothing more was tried.

#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "container/mp4_file.h"

class FailingStream {
public:
    FailingStream(size_t capacity, int error) : capacity(capacity), error(error) {}

    // A stream over this object (which must outlive it); unbuffered unless asked otherwise,
    // so that each write of the library reaches the "disk" at once.
    FILE* open(bool buffered = false) {
        cookie_io_functions_t io{};
        io.write = &FailingStream::write;
        io.seek = &FailingStream::seek;
        FILE* stream = fopencookie(this, "w", io);
        if (stream && !buffered) std::setvbuf(stream, nullptr, _IONBF, 0);
        return stream;
    }

    // Puts this stream under a file made by Create, whose own stream is closed; the bytes
    // written so far count as on the disk (capacity is a file offset).
    void replaceStreamOf(Mp4File* file, bool buffered = false) {
        std::fclose(file->stream);
        file->stream = open(buffered);
        position = static_cast<size_t>(file->position);
    }

    std::vector<unsigned char> bytes;  // what reached the "disk"
    size_t writesAfterFailure = 0;

private:
    static ssize_t write(void* cookie, const char* data, size_t size) {
        auto* self = static_cast<FailingStream*>(cookie);
        if (self->failed) ++self->writesAfterFailure;
        const size_t room = self->position < self->capacity ? self->capacity - self->position : 0;
        const size_t taken = size < room ? size : room;
        if (taken == 0) {
            // A cookie stream reports a failed write as 0 bytes taken, with errno set.
            self->failed = true;
            errno = self->error;
            return 0;
        }
        if (self->bytes.size() < self->position + taken) self->bytes.resize(self->position + taken);
        std::memcpy(self->bytes.data() + self->position, data, taken);
        self->position += taken;
        // A cookie stream does not ask again for the rest: the short write is the failure.
        if (taken < size) {
            self->failed = true;
            errno = self->error;
        }
        return static_cast<ssize_t>(taken);
    }

    static int seek(void* cookie, off64_t* offset, int whence) {
        auto* self = static_cast<FailingStream*>(cookie);
        off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off64_t>(self->position)
                                                                    : static_cast<off64_t>(self->bytes.size());
        if (base + *offset < 0) return -1;
        self->position = static_cast<size_t>(base + *offset);
        *offset = static_cast<off64_t>(self->position);
        return 0;
    }

    size_t capacity;
    int error;
    size_t position = 0;
    bool failed = false;
};
