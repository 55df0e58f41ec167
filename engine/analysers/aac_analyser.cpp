#include "engine/analysers/aac_analyser.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <typeinfo>

#include "engine/analysers/edge_audio.h"
#include "engine/log/logger.h"
#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_info.h"

AACAnalyser::AACAnalyser(ClipBuilder* clip, ScanInfo* scan) : StreamAnalyser(clip, scan) {}

std::string AACAnalyser::name() const {
    return "AACAnalyser";
}

bool AACAnalyser::enabled() {
    return scan->aac || clip->audio.codec == "mp4a";
}

bool AACAnalyser::probe(uint64_t offset, const uint8_t* data, uint32_t available) {
    if (!scan->aac || offset <= lastEnd || available == 0) return false;
    const uint8_t startByte = clip->reference ? clip->reference->audio.dataStartByte : 0;
    return data[0] == startByte;
}

size_t AACAnalyser::quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) {
    if (typeid(*this) != typeid(AACAnalyser)) return 0;
    if (!scan->aac) return limit;
    size_t from = 0;
    if (offset <= lastEnd) from = static_cast<size_t>(std::min<uint64_t>(lastEnd - offset + 1, limit));
    const size_t end = std::min<size_t>(limit, available);
    if (from >= end) return limit;
    const uint8_t startByte = clip->reference ? clip->reference->audio.dataStartByte : 0;
    const void* hit = std::memchr(data + from, startByte, end - from);
    return hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - data) : limit;
}

int32_t AACAnalyser::walkAacFrames(ScanBuffer& buffer, uint64_t start, int32_t budget,
                                   std::vector<uint64_t>& ends) {
    return walkClipAacFrames(*clip, buffer, start, budget, ends);
}

void AACAnalyser::addFrameSamples(ScanBuffer& buffer, const std::vector<uint64_t>& ends, const char* tag) {
    addAacFrameSamples(*clip, buffer, ends, tag);
}

bool AACAnalyser::analyse(uint64_t offset, ScanBuffer& buffer) {
    std::vector<uint64_t> ends;
    const int32_t walked = walkAacFrames(buffer, offset, kProbeBudget, ends);
    const int64_t perChunk = clip->reference ? clip->reference->audioSamplesPerChunk : 0;
    const int64_t half = perChunk / 2;
    // A run needs at least one whole frame, whatever the reference's chunk size says.
    if (static_cast<int64_t>(ends.size()) <= half || ends.size() < 2) return false;

    TW_LOG(LOG_DATA, "AAC c at " << std::setw(11) << offset << "  size=" << std::setw(10) << walked);
    clip->audio.codec = "mp4a";
    addFrameSamples(buffer, ends, "AAC s at ");
    lastEnd = offset + static_cast<uint64_t>(walked) - 1;
    // The byte before the run ends the MPEG-4 Visual frame that MP4VAnalyser has open.
    if (clip->video.videoClass == "mp4v") scan->marks[3] = offset - 1;
    return false;
}
