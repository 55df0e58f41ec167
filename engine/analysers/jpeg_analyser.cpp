#include "engine/analysers/jpeg_analyser.h"

#include <iomanip>
#include <limits>

#include "engine/analysers/edge_audio.h"
#include "engine/log/logger.h"
#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"

namespace {

constexpr const char* kAudioTag = "jpega at ";
constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;

}  // namespace

JPEGAnalyser::JPEGAnalyser(ClipBuilder* clip, ScanInfo* scan) : StreamAnalyser(clip, scan) {
    if (clip->reference) audioChunkSize = clip->reference->audioChunksSizeAll;
}

std::string JPEGAnalyser::name() const { return "JPEGAnalyser"; }

bool JPEGAnalyser::classMatches() const {
    const std::string& videoClass = clip->video.videoClass;
    return videoClass == "jpeg" || videoClass.empty();
}

bool JPEGAnalyser::enabled() { return classMatches(); }

bool JPEGAnalyser::probe(uint64_t offset, const uint8_t* data, uint32_t available) {
    (void)offset;
    if (available < 2 || data[0] != kMarker || !classMatches()) return false;
    // A start of image is followed by the marker of its first segment.
    if (data[1] == kStartOfImage) return available >= 3 && data[2] == kMarker;
    return data[1] == kEndOfImage && scan->marks[2] != 0;
}

bool JPEGAnalyser::analyse(uint64_t offset, ScanBuffer& buffer) {
    const DataChunk marker = buffer.readChunk(static_cast<int64_t>(offset), 4);
    if (marker.size < 2) return false;
    if (marker.data[1] == kStartOfImage) {
        openFrame(offset);
    } else {
        closeFrame(offset, buffer);
    }
    return false;
}

// A frame already open is dropped: its start was a false one, or the start of an image
// embedded in it.
void JPEGAnalyser::openFrame(uint64_t offset) {
    clip->video.videoClass = "jpeg";
    if (clip->audio.codec.empty()) clip->audio.codec = "twos";
    if (clip->video.width == 0) clip->video.width = 1280;
    if (clip->video.height == 0) clip->video.height = 720;
    scan->marks[2] = offset;
}

void JPEGAnalyser::closeFrame(uint64_t offset, ScanBuffer& buffer) {
    const uint64_t start = scan->marks[2];
    if (start == 0) return;
    const uint64_t lastByte = offset + 1;
    const uint64_t size = lastByte - start + 1;
    if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        TW_LOG(LOG_WARNING, "frame too large to be one sample (" << size << ")");
        scan->marks[2] = 0;
        return;
    }
    // The audio before the frame is taken only now that the frame is whole: a start-of-image
    // marker in the audio, whose frame never closes, cuts no audio.
    addAudioBefore(start, buffer);
    scan->marks[3] = lastByte;
    TW_LOG(LOG_DATA, "jpeg  at " << std::setw(11) << start << "  size=" << std::setw(10) << size);
    clip->add_video_samples(buffer, start, static_cast<int32_t>(size), 0);
    scan->marks[2] = 0;
    scan->marks[0] = offset + 2;
}

// The audio since the last frame, or for the clip's first frame since the media data's
// start, in whole sample frames.
void JPEGAnalyser::addAudioBefore(uint64_t frameStart, ScanBuffer& buffer) {
    const uint64_t start = audioGapStart(*scan, frameStart);
    if (start == 0 || audioChunkSize <= 0) return;
    addGapAudio(*clip, *scan, buffer, start, frameStart, kAudioTag);
}

void JPEGAnalyser::clipEnds(ScanBuffer& buffer) {
    if (scan->marks[2] != 0) {
        addAudioBefore(scan->marks[2], buffer);
        return;
    }
    addTrailingAudio(*clip, *scan, buffer, scan->marks[0], kAudioTag);
}
