#include "engine/model/pending_output.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "container/file_io.h"
#include "container/mp4_writer.h"

namespace {

// The one temporary name that exists now, for the signal handler: a plain buffer, since a
// handler may only read memory and call unlink.
constexpr size_t kNameBytes = 8192;
char heldName[kNameBytes];
std::atomic<bool> nameHeld{false};

// Taken before the name is made, so that a signal in between still finds it.
bool holdName(const std::string& path) {
    if (path.size() >= kNameBytes) return false;
    nameHeld.store(false);
    std::memcpy(heldName, path.c_str(), path.size() + 1);
    nameHeld.store(true);
    return true;
}

void releaseName() { nameHeld.store(false); }

void removeHeldName() {
    if (nameHeld.exchange(false)) ::unlink(heldName);
}

void removeAndEnd(int signal) {
    const int saved = errno;
    removeHeldName();
    errno = saved;
    // The handler was reset on entry: the signal now ends the engine as it would have.
    ::raise(signal);
}

// Gives a file without a name a hidden one beside `finalPath`; false with errno set.
bool nameForNow(Mp4File* file, const std::string& finalPath, std::string& temporaryPath) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = temporaryNameFor(finalPath, attempt);
        if (!holdName(candidate)) {
            errno = ENAMETOOLONG;
            return false;
        }
        if (NameWrittenFile(file, candidate)) {
            temporaryPath = candidate;
            return true;
        }
        const int error = errno;
        releaseName();
        errno = error;
        if (error != EEXIST) return false;
    }
    return false;
}

int errnoOr(int fallback) { return errno != 0 ? errno : fallback; }

void removeTemporary(const std::string& temporaryPath) {
    if (!temporaryPath.empty()) ::unlink(temporaryPath.c_str());
    releaseName();
}

}  // namespace

PendingOutput openPendingOutput(const std::string& finalPath, const FtypRecord& ftyp, uint32_t timescale) {
    PendingOutput pending;
    pending.file = CreateUnnamed(finalPath, ftyp, timescale, 0);
    if (pending.file != nullptr) return pending;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = temporaryNameFor(finalPath, attempt);
        if (!holdName(candidate)) return pending;
        pending.file = CreateHidden(candidate, finalPath, ftyp, timescale, 0);
        if (pending.file != nullptr) {
            pending.temporaryPath = candidate;
            return pending;
        }
        const bool taken = errno == EEXIST;
        releaseName();
        if (!taken) return pending;
    }
    return pending;
}

int publishOutput(Mp4File* file, std::string temporaryPath, const std::string& finalPath) {
    if (file == nullptr) return EINVAL;
    int error = FinishWriting(file);
    errno = 0;
    if (error == 0 && temporaryPath.empty() && !nameForNow(file, finalPath, temporaryPath)) {
        error = errnoOr(EIO);
    }
    const FileIdentity written = WrittenFileIdentity(file);
    const int closing = Close(file);
    if (error == 0) error = closing;
    if (error == 0) {
        errno = 0;
        if (::rename(temporaryPath.c_str(), finalPath.c_str()) != 0) error = errnoOr(EIO);
    }
    if (error != 0) {
        removeTemporary(temporaryPath);
        return error;
    }
    releaseName();
    // The folder may have gone meanwhile, and the file with it.
    return pathHolds(finalPath, written) ? 0 : ENOENT;
}

void discardOutput(Mp4File* file, const std::string& temporaryPath) {
    // Nothing more is written to a file given up: no movie atom that nobody keeps.
    if (file != nullptr && file->writeError == 0) file->writeError = ECANCELED;
    Close(file);
    removeTemporary(temporaryPath);
}

void removeTemporaryOutputOnSignals() {
    struct sigaction action {};
    action.sa_handler = removeAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}
