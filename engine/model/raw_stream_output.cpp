// The clip's raw elementary streams ("ov", "oa", engine/model/raw_streams.h): which paths
// they may take, and the members that hand them the samples.
#include <filesystem>
#include <system_error>

#include "container/file_io.h"
#include "engine/log/logger.h"
#include "engine/model/clip_builder.h"

namespace {

// The same file, also when neither exists yet: the output files are made later in the run.
bool samePath(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (sameFile(a, b)) return true;
    std::error_code errorA;
    std::error_code errorB;
    const std::filesystem::path pathA = std::filesystem::weakly_canonical(a, errorA);
    const std::filesystem::path pathB = std::filesystem::weakly_canonical(b, errorB);
    return !errorA && !errorB && pathA == pathB;
}

}  // namespace

bool ClipBuilder::namesAnOutput(const std::string& path) const {
    if (!outputBase.empty() && samePath(path, outputPath)) return true;
    return samePath(path, raw.path(RawStreams::Kind::Audio)) || samePath(path, raw.path(RawStreams::Kind::Video)) ||
           samePath(path, logFilePath);
}

bool ClipBuilder::rawPathAllowed(const std::string& utf8Path, const char* kind) const {
    // Opening for writing empties the file: it must never be the recording or its reference,
    // and two outputs in one file would leave both broken.
    if (namesAnInput(utf8Path)) {
        TW_LOG(LOG_ERROR, "refused to write the raw " << kind << " stream over an input file: " << utf8Path);
        return false;
    }
    if (namesAnOutput(utf8Path)) {
        TW_LOG(LOG_ERROR, "refused to write the raw " << kind << " stream into another output file: " << utf8Path);
        return false;
    }
    return true;
}

void ClipBuilder::openRaw(RawStreams::Kind kind, const std::string& utf8Path, const char* name) {
    // The kind's earlier file is closed first, so that its path is no other output's.
    raw.close(kind);
    if (rawPathAllowed(utf8Path, name)) raw.open(kind, utf8Path);
}

void ClipBuilder::open_raw_audio(const std::string& utf8Path) { openRaw(RawStreams::Kind::Audio, utf8Path, "audio"); }

void ClipBuilder::open_raw_video(const std::string& utf8Path) { openRaw(RawStreams::Kind::Video, utf8Path, "video"); }

void ClipBuilder::write_raw_video(const DataChunk& chunk, const std::string& videoClass) {
    raw.writeVideo(chunk, videoClass, reference);
}
