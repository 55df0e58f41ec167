#include "engine/model/raw_streams.h"

#include <algorithm>
#include <cstdint>

#include "container/file_io.h"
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

// Closing keeps what is still buffered; dropping the stream would lose it.
void closeFile(FILE*& file, std::string& path) {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
    path.clear();
}

}  // namespace

RawStreams::~RawStreams() { close(); }

bool RawStreams::open(Kind kind, const std::string& utf8Path) {
    close(kind);
    FILE*& file = kind == Kind::Audio ? audio_ : video_;
    std::string& path = kind == Kind::Audio ? audioPath_ : videoPath_;
    file = openFile(utf8Path, "wb");
    if (file != nullptr) path = utf8Path;
    return file != nullptr;
}

void RawStreams::close(Kind kind) {
    if (kind == Kind::Audio) {
        closeFile(audio_, audioPath_);
    } else {
        closeFile(video_, videoPath_);
    }
}

void RawStreams::close() {
    close(Kind::Audio);
    close(Kind::Video);
}

void RawStreams::flush() {
    if (audio_ != nullptr) std::fflush(audio_);
    if (video_ != nullptr) std::fflush(video_);
}

void RawStreams::writeVideo(const DataChunk& chunk, const std::string& videoClass, const ReferenceProfile* reference) {
    if (video_ == nullptr) return;
    // The parameter sets go once, before the run's first sample.
    const bool atStart = tellPos(video_) == 0;
    if (videoClass == "mp4v") {
        const EsdsInfo* esds = reference != nullptr ? reference->videoEsds() : nullptr;
        if (atStart && esds != nullptr) putBytes(video_, esds->dsi, esds->dsiLength);
        putBytes(video_, chunk.data, chunk.size);
    } else if (videoClass == "hvc1") {
        const HevcConfig* hevc = reference != nullptr ? reference->videoHevcConfig() : nullptr;
        if (atStart && hevc != nullptr && hevc->numArrays != 0) putHevcParameterSets(video_, *hevc);
        putLengthPrefixedUnits(video_, chunk.data, chunk.size);
    } else if (videoClass == "avc1") {
        const AvcConfig* avc = reference != nullptr ? reference->videoAvcConfig() : nullptr;
        if (atStart && avc != nullptr) putAvcParameterSets(video_, *avc);
        putLengthPrefixedUnits(video_, chunk.data, chunk.size);
    } else {
        putBytes(video_, chunk.data, chunk.size);
    }
}

void RawStreams::appendAudio(const DataChunk& chunk) {
    if (audio_ != nullptr && chunk.size > 0) std::fwrite(chunk.data, 1, chunk.size, audio_);
}
