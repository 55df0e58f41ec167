#pragma once
// A clip's file while it is written: without a name, or under a hidden name of its own where
// the file system keeps no unnamed files. It takes its final name only once it is complete
// (movie atom written, closed without error): a repair that fails, is stopped or is killed
// leaves no file under that name, and an earlier file of that name as it was.

#include <cstdint>
#include <string>

#include "container/config_records.h"

struct Mp4File;

struct PendingOutput {
    Mp4File* file = nullptr;     // for writing; nullptr when no such file could be made
    std::string temporaryPath;   // its hidden name; empty for a file without a name
};

// A new clip file with `ftyp` and the movie timescale `timescale` in the folder of
// `finalPath`, for the clip that is to take that path.
PendingOutput openPendingOutput(const std::string& finalPath, const FtypRecord& ftyp, uint32_t timescale);

// Completes `file` (of openPendingOutput, or made without a name in the same folder) and
// moves it to `finalPath`; the record is freed. Returns 0, or the errno of the step that
// failed, ENOENT when afterwards `finalPath` does not hold the file written (its folder
// removed meanwhile). On failure no temporary name is left.
int publishOutput(Mp4File* file, std::string temporaryPath, const std::string& finalPath);

// Closes a file that is not to be kept, as it stands, and removes its temporary name.
void discardOutput(Mp4File* file, const std::string& temporaryPath);

// From now on SIGTERM, SIGINT and SIGHUP remove the temporary name of the file being
// written before they end the engine as they would have.
void removeTemporaryOutputOnSignals();
