#include "engine/model/clip_file.h"

#include "container/file_io.h"
#include "container/mp4_writer.h"
#include "engine/model/clip_write_ahead.h"
#include "engine/model/pending_output.h"

ClipFile::ClipFile() = default;

ClipFile::~ClipFile() { discard(); }

bool ClipFile::open(const std::string& path, const FtypRecord& ftyp, uint32_t timescale, const ClipWritePlan& plan,
                    bool adoptAhead) {
    writer = takeAhead(adoptAhead && writeAhead != nullptr && writeAhead->plan == plan && writeAhead->path == path);
    if (writer == nullptr) {
        // Under its final name only once it is complete (publish).
        const PendingOutput pending = openPendingOutput(path, ftyp, timescale);
        if (pending.file == nullptr) return false;
        writer = pending.file;
        temporaryPath = pending.temporaryPath;
    }
    writeErrorReported = false;
    return true;
}

Mp4File* ClipFile::takeAhead(bool adoptAhead) {
    if (!writeAhead) return nullptr;
    const ClipWriteAhead::Written done = writeAhead->take();
    if (!adoptAhead) {
        // Its bytes would differ now: the file is made from its start.
        discardOutput(done.file, "");
        writeAhead.reset();
        return nullptr;
    }
    samplesWrittenAhead = done.samples;
    temporaryPath.clear();
    return done.file;
}

int ClipFile::publish(const std::string& finalPath) {
    int error = 0;
    if (writer != nullptr) error = publishOutput(writer, temporaryPath, finalPath);
    writer = nullptr;
    temporaryPath.clear();
    // A clip whose writing gave up before it took the file written ahead leaves no file.
    writeAhead.reset();
    return error;
}

void ClipFile::discard() {
    if (writer != nullptr) discardOutput(writer, temporaryPath);
    writer = nullptr;
    temporaryPath.clear();
    // After its file: it is that file's sink.
    writeAhead.reset();
}

void ClipFile::startAhead(const std::string& path, const std::string& inputPath, const FtypRecord& ftyp,
                          uint32_t timescale, const ClipWritePlan& plan) {
    if (pathExists(path) || creatableFileError(path) != 0) return;
    // Without a name until the clip is complete: a run stopped before leaves no file.
    Mp4File* unnamed = CreateUnnamed(path, ftyp, timescale, 0);
    if (unnamed == nullptr) return;
    writeAhead = ClipWriteAhead::start(unnamed, path, inputPath, plan);
}

void ClipFile::offer(size_t index, const SampleRef& sample) {
    if (writeAhead) writeAhead->offer(index, sample);
}

bool ClipFile::firstWriteError() {
    if (writeErrorReported) return false;
    writeErrorReported = true;
    return true;
}
