#include "container/unreadable_bytes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "container/shared_guard.h"

namespace {

using FileKey = std::pair<dev_t, ino_t>;
// Per file: stretch start -> stretch end, none overlapping or touching another.
using Stretches = std::map<int64_t, int64_t>;

struct Registry {
    std::map<FileKey, Stretches> files;
    std::vector<UnreadableStretch> unreported;
    UnreadableHandler handler = nullptr;
    // Set once a stretch is known: until then a read asks nothing of the file's identity.
    bool anyKnown = false;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// Read at every read of every thread: the section costs a lock, which the reads of a MiB
// or more that most callers make do not feel, where the identity of the file costs a call
// to the kernel.
bool anyStretchKnown() {
    const SharedSection section;
    return registry().anyKnown;
}

bool keyOf(int fd, FileKey& key) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    key = FileKey(st.st_dev, st.st_ino);
    return true;
}

std::string pathOf(int fd) {
    char name[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), name, sizeof name - 1);
    return n > 0 ? std::string(name, static_cast<size_t>(n)) : link;
}

// Adds [from, to) to the stretches, joining those it touches.
void addStretch(Stretches& stretches, int64_t from, int64_t to) {
    auto next = stretches.lower_bound(from);
    if (next != stretches.begin()) {
        auto before = std::prev(next);
        if (before->second >= from) {
            from = before->first;
            to = std::max(to, before->second);
            next = stretches.erase(before);
        }
    }
    while (next != stretches.end() && next->first <= to) {
        to = std::max(to, next->second);
        next = stretches.erase(next);
    }
    stretches.emplace(from, to);
}

// The pending report this stretch continues, or a new one.
void noteUnreported(Registry& r, int fd, int64_t from, int64_t to, int error) {
    if (!r.unreported.empty()) {
        UnreadableStretch& last = r.unreported.back();
        if (last.offset + last.length == from && last.error == error && last.path == pathOf(fd)) {
            last.length = to - last.offset;
            return;
        }
    }
    r.unreported.push_back(UnreadableStretch{pathOf(fd), from, to - from, error});
}

}  // namespace

void setUnreadableHandler(UnreadableHandler handler) {
    const SharedSection section;
    registry().handler = handler;
}

int64_t markUnreadable(int fd, int64_t offset, int error) {
    const int64_t end = (offset / kUnreadableBlock + 1) * kUnreadableBlock;
    FileKey key;
    if (!keyOf(fd, key)) return end;
    Registry& r = registry();
    const SharedSection section;
    Stretches& stretches = r.files[key];
    // Another thread may have found it first: then it is reported once.
    auto known = stretches.upper_bound(offset);
    const bool found = known != stretches.begin() && std::prev(known)->second >= end;
    if (!found) {
        addStretch(stretches, offset, end);
        noteUnreported(r, fd, offset, end, error);
    }
    r.anyKnown = true;
    return end;
}

int64_t firstUnreadable(int fd, int64_t offset, int64_t length, int64_t& end) {
    if (length <= 0 || !anyStretchKnown()) return -1;
    Registry& r = registry();
    FileKey key;
    if (!keyOf(fd, key)) return -1;
    const SharedSection section;
    const auto file = r.files.find(key);
    if (file == r.files.end()) return -1;
    const Stretches& stretches = file->second;
    auto at = stretches.upper_bound(offset);
    if (at != stretches.begin() && std::prev(at)->second > offset) {
        end = std::prev(at)->second;
        return offset;
    }
    if (at != stretches.end() && at->first < offset + length) {
        end = at->second;
        return at->first;
    }
    return -1;
}

bool overlapsUnreadable(int fd, int64_t offset, int64_t length) {
    int64_t end = 0;
    return firstUnreadable(fd, offset, length, end) >= 0;
}

void reportUnreadable() {
    if (!anyStretchKnown()) return;
    std::vector<UnreadableStretch> found;
    UnreadableHandler handler = nullptr;
    {
        Registry& r = registry();
        const SharedSection section;
        found.swap(r.unreported);
        handler = r.handler;
    }
    if (handler == nullptr) return;
    for (const UnreadableStretch& stretch : found) handler(stretch);
}

void forgetUnreadable() {
    Registry& r = registry();
    const SharedSection section;
    r.files.clear();
    r.unreported.clear();
    r.anyKnown = false;
}
