/*
 * Writes a run's video and sound samples to one raw file per kind. For "avc1" and "hvc1" the
 * length field before each NAL unit is replaced by a start code; other video and all sound go
 * through unchanged. What a decoder needs first is taken from the reference while the video file
 * is still empty, so the file's own position serves as the flag. One pointer per kind, null
 * without a file, decides whether a write does anything.
 */
#include "engine/model/raw_streams.h"

#include <algorithm>
#include <cstdint>

#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"

namespace {

constexpr uint8_t kStartCode[4] = {0x00, 0x00, 0x00, 0x01};
constexpr uint64_t kLengthField = 4;

void putUnit(OutputFile& file, const uint8_t* unit, uint64_t count) {
    file.write(kStartCode, sizeof kStartCode);
    file.write(unit, count);
}

// A length field is taken as a signed value: 0 or below ends the sample.
int64_t lengthAt(const uint8_t* bytes) {
    const uint32_t value = (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
                           (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
    // The cast to 32 bits makes the top bit a sign: FF FF FF FF gives -1, which ends the caller's
    // loop.
    return static_cast<int32_t>(value);
}

// NAL units behind 4-byte lengths become units behind start codes. A length that runs past
// the sample drops that unit and the rest of the sample.
void putLengthPrefixedUnits(OutputFile& file, const uint8_t* data, uint64_t n) {
    if (n < kLengthField) return;
    int64_t length = lengthAt(data);
    uint64_t pos = kLengthField;
    while (length > 0) {
        // The sum is taken in 64 bits, so even the greatest length, 2^31 - 1, cannot wrap past the
        // check below.
        const uint64_t unitEnd = pos + static_cast<uint64_t>(length);
        if (unitEnd > n) return;
        putUnit(file, data + pos, static_cast<uint64_t>(length));
        // One to three bytes left over cannot hold a length and are dropped. With 00 00 00 02 AA
        // BB, unitEnd and n are both 6, so the sample ends here after one unit.
        if (n - unitEnd < kLengthField) return;
        length = lengthAt(data + unitEnd);
        pos = unitEnd + kLengthField;
    }
}

void putAvcParameterSets(OutputFile& file, const AvcConfig& avc) {
    // Only the first set of each kind is written, its length held to the slot so that no read
    // passes the slot's end.
    putUnit(file, avc.sps[0], std::min<uint32_t>(avc.spsLen[0], AVC_SPS_SLOT));
    putUnit(file, avc.pps[0], std::min<uint32_t>(avc.ppsLen[0], AVC_PPS_SLOT));
}

void putHevcParameterSets(OutputFile& file, const HevcConfig& hevc) {
    const uint32_t arrays = std::min<uint32_t>(hevc.numArrays, HEVC_MAX_ARRAYS);
    for (uint32_t a = 0; a < arrays; ++a) {
        const uint32_t units = std::min<uint32_t>(hevc.numNalus[a], HEVC_MAX_NALUS);
        for (uint32_t u = 0; u < units; ++u) {
            // The units lie in one flat table with HEVC_MAX_NALUS places per array, so unit 1 of
            // array 2 is at 2 * HEVC_MAX_NALUS + 1, however few units the earlier arrays hold.
            putUnit(file, hevc.nal[a * HEVC_MAX_NALUS + u], std::min<uint32_t>(hevc.nalLen[a][u], HEVC_NAL_SLOT));
        }
    }
}

}  // namespace

RawStreams::~RawStreams() { close(); }

bool RawStreams::open(Kind kind, const std::string& utf8Path) {
    // Closing comes first so that a failed open leaves neither the old file nor its path behind.
    close(kind);
    std::unique_ptr<OutputFile>& file = kind == Kind::Audio ? audio_ : video_;
    std::string& path = kind == Kind::Audio ? audioPath_ : videoPath_;
    file = std::make_unique<OutputFile>(utf8Path);
    if (!file->isOpen()) file.reset();
    // The path is set only on success, which keeps it empty whenever the kind has no file.
    if (file != nullptr) path = utf8Path;
    return file != nullptr;
}

void RawStreams::close(Kind kind) {
    // Closing keeps what is still buffered; dropping the stream would lose it.
    (kind == Kind::Audio ? audio_ : video_).reset();
    (kind == Kind::Audio ? audioPath_ : videoPath_).clear();
}

void RawStreams::close() {
    close(Kind::Audio);
    close(Kind::Video);
}

void RawStreams::flush() {
    if (audio_ != nullptr) audio_->flush();
    if (video_ != nullptr) video_->flush();
}

void RawStreams::writeVideo(const DataChunk& chunk, const std::string& videoClass, const ReferenceProfile* reference) {
    if (video_ == nullptr) return;
    // The parameter sets go once, before the run's first sample.
    const bool atStart = video_->position() == 0;
    // Classes are matched exactly: "avc3" given here would reach the last branch and keep its
    // length fields.
    if (videoClass == "mp4v") {
        const EsdsInfo* esds = reference != nullptr ? reference->videoEsds() : nullptr;
        if (atStart && esds != nullptr) video_->write(esds->dsi, esds->dsiLength);
        video_->write(chunk.data, chunk.size);
    } else if (videoClass == "hvc1") {
        const HevcConfig* hevc = reference != nullptr ? reference->videoHevcConfig() : nullptr;
        if (atStart && hevc != nullptr && hevc->numArrays != 0) putHevcParameterSets(*video_, *hevc);
        putLengthPrefixedUnits(*video_, chunk.data, chunk.size);
    } else if (videoClass == "avc1") {
        const AvcConfig* avc = reference != nullptr ? reference->videoAvcConfig() : nullptr;
        if (atStart && avc != nullptr) putAvcParameterSets(*video_, *avc);
        putLengthPrefixedUnits(*video_, chunk.data, chunk.size);
    } else {
        video_->write(chunk.data, chunk.size);
    }
}

void RawStreams::appendAudio(const DataChunk& chunk) {
    if (audio_ != nullptr) audio_->write(chunk.data, chunk.size);
}
