#pragma once
// The stretches of the files read in this process that could not be read (a read error of
// the medium, not the end of the file). Recordings often sit on failing cards: every reader
// of a file learns its bad stretches here, reads them as zeros without asking the medium
// again, and can ask whether a stretch of its own holds any of them. Shared by all threads,
// under the library's guard (shared_guard.h).

#include <cstdint>
#include <string>

// One stretch just found: `length` bytes at `offset` of the file `path` (as /proc names the
// descriptor), unreadable with `error` (an errno value).
struct UnreadableStretch {
    std::string path;
    int64_t offset = 0;
    int64_t length = 0;
    int error = 0;
};

// Called once for every stretch found, by the thread whose read found it, with no lock held.
using UnreadableHandler = void (*)(const UnreadableStretch&);
void setUnreadableHandler(UnreadableHandler handler);

// The granularity in which a medium fails: a stretch always ends on a multiple of it.
constexpr int64_t kUnreadableBlock = 512;

// Records that the block holding `offset` of the file of `fd`, from `offset` on, could not be
// read with `error`; returns where reading may go on (the block's end).
int64_t markUnreadable(int fd, int64_t offset, int error);
// Of the `length` bytes at `offset` of the file of `fd`, the first that lies in a known bad
// stretch, and in `end` where that stretch ends; -1 when none does. Costs no call to the
// kernel while no file has any.
int64_t firstUnreadable(int fd, int64_t offset, int64_t length, int64_t& end);
// True when any of the `length` bytes at `offset` of the file of `fd` could not be read.
bool overlapsUnreadable(int fd, int64_t offset, int64_t length);
// Reports the stretches found since the last call to the handler: called by markUnreadable's
// callers once their read is done, outside every lock.
void reportUnreadable();
// Forgets every stretch of every file (for tests).
void forgetUnreadable();
