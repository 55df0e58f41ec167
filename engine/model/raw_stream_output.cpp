// Raw elementary streams ("ov", "oa"): every sample a clip writes also goes to a file of its
// own, for the whole run. H.264 and H.265 become Annex B streams that begin with the
// reference's parameter sets, MPEG-4 Visual begins with its decoder configuration, and every
// other class is copied as it is, so that the stream plays or decodes without a container.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "container/file_io.h"
#include "engine/log/logger.h"
#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"

namespace {

constexpr uint8_t kStartCode[4] = {0x00, 0x00, 0x00, 0x01};
constexpr uint64_t kLengthField = 4;

void putBytes(FILE* file, const uint8_t* bytes, uint64_t count) {
    if (count > 0) std::fwrite(bytes, 1, count, file);
}

void putUnit(FILE* file, const uint8_t* unit, uint64_t count) {
    putBytes(file, kStartCode, sizeof kStartCode);
    putBytes(file, unit, count);
}

// A length field is taken as a signed value: 0 or below ends the sample.
int64_t lengthAt(const uint8_t* bytes) {
    const uint32_t value = (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
                           (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
    return static_cast<int32_t>(value);
}

// NAL units behind 4-byte lengths become units behind start codes. A length that runs past
// the sample drops that unit and the rest of the sample.
void putLengthPrefixedUnits(FILE* file, const uint8_t* data, uint64_t n) {
    if (n < kLengthField) return;
    int64_t length = lengthAt(data);
    uint64_t pos = kLengthField;
    while (length > 0) {
        const uint64_t unitEnd = pos + static_cast<uint64_t>(length);
        if (unitEnd > n) return;
        putUnit(file, data + pos, static_cast<uint64_t>(length));
        if (n - unitEnd < kLengthField) return;
        length = lengthAt(data + unitEnd);
        pos = unitEnd + kLengthField;
    }
}

void putAvcParameterSets(FILE* file, const AvcConfig& avc) {
    putUnit(file, avc.sps[0], std::min<uint32_t>(avc.spsLen[0], AVC_SPS_SLOT));
    putUnit(file, avc.pps[0], std::min<uint32_t>(avc.ppsLen[0], AVC_PPS_SLOT));
}

void putHevcParameterSets(FILE* file, const HevcConfig& hevc) {
    const uint32_t arrays = std::min<uint32_t>(hevc.numArrays, HEVC_MAX_ARRAYS);
    for (uint32_t a = 0; a < arrays; ++a) {
        const uint32_t units = std::min<uint32_t>(hevc.numNalus[a], HEVC_MAX_NALUS);
        for (uint32_t u = 0; u < units; ++u) {
            putUnit(file, hevc.nal[a * HEVC_MAX_NALUS + u], std::min<uint32_t>(hevc.nalLen[a][u], HEVC_NAL_SLOT));
        }
    }
}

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
    return samePath(path, rawAudioPath) || samePath(path, rawVideoPath) || samePath(path, logFilePath);
}

FILE* ClipBuilder::openRawFile(const std::string& utf8Path, const char* kind) {
    // Opening for writing empties the file: it must never be the recording or its reference,
    // and two outputs in one file would leave both broken.
    if (namesAnInput(utf8Path)) {
        TW_LOG(LOG_ERROR, "refused to write the raw " << kind << " stream over an input file: " << utf8Path);
        return nullptr;
    }
    if (namesAnOutput(utf8Path)) {
        TW_LOG(LOG_ERROR, "refused to write the raw " << kind << " stream into another output file: " << utf8Path);
        return nullptr;
    }
    return openFile(utf8Path, "wb");
}

void ClipBuilder::open_raw_audio(const std::string& utf8Path) {
    if (rawAudioFile != nullptr) std::fclose(rawAudioFile);
    rawAudioPath.clear();
    rawAudioFile = openRawFile(utf8Path, "audio");
    if (rawAudioFile != nullptr) rawAudioPath = utf8Path;
}

void ClipBuilder::open_raw_video(const std::string& utf8Path) {
    if (rawVideoFile != nullptr) std::fclose(rawVideoFile);
    rawVideoPath.clear();
    rawVideoFile = openRawFile(utf8Path, "video");
    if (rawVideoFile != nullptr) rawVideoPath = utf8Path;
}

void ClipBuilder::write_raw_video(const DataChunk& chunk, const std::string& videoClass) {
    if (rawVideoFile == nullptr) return;
    // The parameter sets go once, before the run's first sample.
    const bool atStart = tellPos(rawVideoFile) == 0;
    if (videoClass == "mp4v") {
        const EsdsInfo* esds = reference != nullptr ? reference->videoEsds() : nullptr;
        if (atStart && esds != nullptr) putBytes(rawVideoFile, esds->dsi, esds->dsiLength);
        putBytes(rawVideoFile, chunk.data, chunk.size);
    } else if (videoClass == "hvc1") {
        const HevcConfig* hevc = reference != nullptr ? reference->videoHevcConfig() : nullptr;
        if (atStart && hevc != nullptr && hevc->numArrays != 0) putHevcParameterSets(rawVideoFile, *hevc);
        putLengthPrefixedUnits(rawVideoFile, chunk.data, chunk.size);
    } else if (videoClass == "avc1") {
        const AvcConfig* avc = reference != nullptr ? reference->videoAvcConfig() : nullptr;
        if (atStart && avc != nullptr) putAvcParameterSets(rawVideoFile, *avc);
        putLengthPrefixedUnits(rawVideoFile, chunk.data, chunk.size);
    } else {
        putBytes(rawVideoFile, chunk.data, chunk.size);
    }
}
