#include "engine/analysers/mp4v_analyser.h"

#include <algorithm>
#include <iomanip>
#include <limits>
#include <sstream>
#include <vector>

#include "engine/analysers/aac_analyser.h"
#include "engine/analysers/aac_frame_walker.h"
#include "engine/analysers/edge_audio.h"
#include "engine/analysers/quiet_search.h"
#include "engine/analysers/stream_claim.h"
#include "engine/h264/bit_reader.h"
#include "engine/log/logger.h"
#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"

namespace {

constexpr uint8_t kVopStartCode = 0xB6;
constexpr uint32_t kBidirectionalVop = 2;  // vop_coding_type of a B-VOP
constexpr uint32_t kStartCodeBytes = 4;
constexpr uint32_t kLoggedFirstByte = 4;
constexpr uint32_t kLoggedBytes = 16;
constexpr uint32_t kLoggedBits = 8;
// A VOP holds its start code and at least the first byte of its header.
constexpr uint64_t kVopHeaderReach = 5;
// The last VOP of a clip is looked for its end within this many bytes.
constexpr uint64_t kMaxOpenVopBytes = 8u * 1024u * 1024u;
constexpr StreamClaim kStreamClaim{"mp4v", "mp4a", 1280, 720};

bool startsWithStartCode(const uint8_t* data) { return data[0] == 0 && data[1] == 0 && data[2] == 1; }

// Visual object sequence, user data, group of VOP and visual object start codes, and those of
// video objects and video object layers: the units that may stand before a VOP in its sample.
bool isHeaderCode(uint8_t code) {
    return code <= 0x2F || code == 0xB0 || code == 0xB2 || code == 0xB3 || code == 0xB5;
}

// The first start code prefix in [from, end) of the buffer; `end` when there is none.
uint64_t nextStartCode(ScanBuffer& buffer, uint64_t from, uint64_t end) {
    if (from >= end) return end;
    const DataChunk chunk = buffer.readChunk(static_cast<int64_t>(from), static_cast<uint32_t>(end - from));
    if (!chunk.data) return end;
    for (uint32_t i = 0; i + 2 < chunk.size; ++i) {
        if (startsWithStartCode(chunk.data + i)) return from + i;
    }
    return end;
}

}  // namespace

MP4VAnalyser::MP4VAnalyser(ClipBuilder* clip, ScanInfo* scan) : StreamAnalyser(clip, scan) {}

std::string MP4VAnalyser::name() const {
    return "MP4VAnalyser";
}

bool MP4VAnalyser::classMatches() const {
    const std::string& videoClass = clip->video.videoClass;
    return videoClass == "mp4v" || videoClass.empty();
}

bool MP4VAnalyser::enabled() {
    return classMatches();
}

std::string MP4VAnalyser::hexBytes(const uint8_t* bytes, uint32_t count) {
    std::ostringstream out;
    out << std::hex << std::setfill('0');
    for (uint32_t i = 0; i < count; ++i) out << std::setw(2) << static_cast<unsigned>(bytes[i]) << ' ';
    return out.str();
}

bool MP4VAnalyser::probe(uint64_t offset, const uint8_t* data, uint32_t available) {
    (void)offset;
    if (available < kStartCodeBytes || !startsWithStartCode(data)) return false;
    TW_LOG(LOG_DEBUG, "HEAD [" << hexBytes(data, kStartCodeBytes) << "]");
    if (!classMatches()) return false;
    return data[3] == kVopStartCode || isHeaderCode(data[3]);
}

size_t MP4VAnalyser::quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) {
    // Every start code is probed: the probe logs its head whatever the class. Start codes lie
    // where they lie whatever the other analysers do, so the stretch found last holds for every
    // offset inside it: a long VOP is searched once, not again after every AAC walk inside it.
    if (offset >= quietFrom && offset < quietUntil) return static_cast<size_t>(std::min<uint64_t>(quietUntil - offset, limit));
    const size_t span = nextStartCodePrefix(data, available, limit, kStartCodeBytes);
    // Without a start code, only the positions that had their four bytes at hand were searched.
    const size_t searched = available >= kStartCodeBytes ? available - kStartCodeBytes + 1 : 0;
    quietFrom = offset;
    quietUntil = offset + (span < limit ? span : std::min(span, searched));
    return span;
}

bool MP4VAnalyser::analyse(uint64_t offset, ScanBuffer& buffer) {
    const DataChunk head = buffer.peekChunk(static_cast<int64_t>(offset), kVopHeaderBytes);
    if (!head.data || head.size < kStartCodeBytes) return false;
    if (insideAudioRun(offset)) return false;
    if (head.data[3] != kVopStartCode) {
        // A header unit: the first of a run of them after the open VOP (and after the audio
        // that ended it) begins the next VOP's sample.
        const uint64_t openEnd = std::max(scan->marks[2], scan->marks[3]);
        // Bytes of a camera's metadata chunk that read as a start code begin nothing.
        if (hasSideChunks(*clip) &&
            clip->reference->sideChunks.insideToldChunk(buffer, offset, openEnd + 1, mediaDataEnd(*scan, buffer))) {
            return false;
        }
        if (headerStart <= openEnd || offset - headerStart > kMaxHeaderRun) headerStart = offset;
        return false;
    }
    TW_LOG(LOG_DEBUG, "[@OFS " << offset << "]");
    const uint32_t codingType = readVopHeader(head.data);
    // The audio before the clip's first VOP is this analyser's while nobody else takes AAC.
    const bool audioTakenElsewhere = scan->pcm || scan->aac;
    applyDefaults();
    const uint64_t start = sampleStart(offset);
    if (scan->marks[2] > 0) {
        writeOpenVop(buffer, openIsClipsFirst ? firstVopLastByte(buffer, offset) : openVopLastByte(offset));
    } else if (!audioTakenElsewhere) {
        addLeadingAudio(buffer, start);
    }
    openIsClipsFirst = scan->marks[2] == 0;
    scan->marks[3] = 0;
    scan->marks[2] = start;
    openVopCode = offset;
    headerStart = 0;
    openIsBidirectional = codingType == kBidirectionalVop;
    return false;
}

bool MP4VAnalyser::insideAudioRun(uint64_t offset) const {
    // The last AAC run taken lies after the open VOP and reaches this far.
    return offset > scan->marks[2] && offset <= scan->marks[1];
}

uint32_t MP4VAnalyser::readVopHeader(const uint8_t* header) const {
    BitReader reader;
    reader.init(header, kVopHeaderBytes * 8);
    reader.read(32);  // vop_start_code
    const uint32_t codingType = reader.read(2);
    while (reader.read(1) == 1 && reader.ok()) {
    }  // modulo_time_base: ones up to the first zero
    if (reader.read(1) != 1) TW_LOG(LOG_ERROR, "marker_bit expected!");
    if (!logEnabled(LOG_DEBUG)) return codingType;
    const uint8_t* logged = header + kLoggedFirstByte;
    TW_LOG(LOG_DEBUG, "hex - [" << hexBytes(logged, kLoggedBytes) << "]");
    std::string text;
    for (uint32_t i = 0; i < kLoggedBytes; ++i) {
        const uint8_t c = logged[i];
        text += (c >= 0x20 && c <= 0x80) ? static_cast<char>(c) : '.';
    }
    TW_LOG(LOG_DEBUG, "str - [" << text << "]");
    for (uint32_t i = 0; i < kLoggedBits; ++i) TW_LOG(LOG_DEBUG, "coding type = " << reader.read(1));
    return codingType;
}

void MP4VAnalyser::applyDefaults() {
    claimStream(*clip, kStreamClaim);
    if (clip->audio.codec == "mp4a") scan->aac = true;
}

uint64_t MP4VAnalyser::sampleStart(uint64_t offset) const {
    const uint64_t openEnd = std::max(scan->marks[2], scan->marks[3]);
    const bool headerBefore = headerStart > openEnd && headerStart < offset && offset - headerStart <= kMaxHeaderRun;
    return headerBefore ? headerStart : offset;
}

void MP4VAnalyser::addLeadingAudio(ScanBuffer& buffer, uint64_t sampleBegin) {
    if (clip->audio.codec != "mp4a") return;
    uint64_t from = audioGapStart(*scan, sampleBegin);
    if (from == 0 || sampleBegin - from < static_cast<uint64_t>(kMinAudioGap)) return;
    int32_t size = static_cast<int32_t>(std::min<uint64_t>(sampleBegin - from, kAacWalkMaxBytes));
    std::vector<uint64_t> ends;
    walkAacAfterZeroBytes(*clip, buffer, from, size, ends);
    addAacFrameSamples(*clip, buffer, ends, "AAC   at ");
}

void MP4VAnalyser::writeOpenVop(ScanBuffer& buffer, uint64_t lastByte) {
    const uint64_t start = scan->marks[2];
    // A camera's metadata chunk between the VOP and what ends it is no part of the VOP.
    if (hasSideChunks(*clip) && lastByte >= start + kVopHeaderReach) {
        lastByte = clip->reference->sideChunks.toldChunkEndingAt(buffer, start + kVopHeaderReach, lastByte + 1) - 1;
    }
    // Garbage gives VOPs of no bytes or of more than a sample can hold: they add nothing.
    if (lastByte < start || lastByte - start >= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return;
    hold(buffer, HeldVop{start, static_cast<int32_t>(lastByte - start + 1), openIsBidirectional});
}

void MP4VAnalyser::hold(ScanBuffer& buffer, const HeldVop& vop) {
    if (!vop.bidirectional) releaseHeld(buffer);
    held.push_back(vop);
}

void MP4VAnalyser::releaseHeld(ScanBuffer& buffer) {
    // In frames: a B-VOP is shown one frame before its place in the file, the VOP ahead of
    // B-VOPs as many frames later as B-VOPs follow it.
    const int32_t following = static_cast<int32_t>(held.empty() ? 0 : held.size() - 1);
    for (const HeldVop& vop : held) {
        const int32_t frames = vop.bidirectional ? -1 : following;
        const int32_t compositionOffset = frames * clip->video.sampleDelta;
        TW_LOG(LOG_DATA, "mp4v  at " << std::setw(11) << vop.start << "  size=" << std::setw(10) << vop.size);
        clip->add_video_samples(buffer, vop.start, vop.size, compositionOffset);
    }
    held.clear();
}

void MP4VAnalyser::clipEnds(ScanBuffer& buffer) {
    if (scan->marks[2] != 0) writeLastVop(buffer);
    releaseHeld(buffer);
    scan->marks[2] = 0;
    scan->marks[3] = 0;
    headerStart = 0;
}

uint64_t MP4VAnalyser::openVopLastByte(uint64_t nextVop) const {
    // An AAC run found after the open VOP ended it (a mark below the VOP is an older run's);
    // else the first start code after it does, a header's or the next VOP's.
    if (scan->marks[3] >= scan->marks[2]) return scan->marks[3];
    return (headerStart > scan->marks[2] ? headerStart : nextVop) - 1;
}

uint64_t MP4VAnalyser::firstVopLastByte(ScanBuffer& buffer, uint64_t nextVop) {
    const uint64_t lastByte = openVopLastByte(nextVop);
    if (scan->marks[3] >= scan->marks[2]) return lastByte;
    std::vector<uint64_t> frames;
    const uint64_t audio = findTrailingAac(buffer, scan->marks[2], lastByte + 1, frames, true);
    if (audio == 0) return lastByte;
    TW_LOG(LOG_DATA, "mp4v a at " << std::setw(11) << audio << "  size=" << std::setw(10) << (lastByte + 1 - audio));
    addAacFrameSamples(*clip, buffer, frames, "AAC   at ");
    return audio - 1;
}

void MP4VAnalyser::writeLastVop(ScanBuffer& buffer) {
    const uint64_t start = scan->marks[2];
    if (scan->marks[3] >= start || headerStart > start) {
        writeOpenVop(buffer, openVopLastByte(0));
        return;
    }
    // VOP data holds no start code: the VOP ends before the next one, or with the media. The
    // search begins after the VOP's own start code, past the header units its sample opens with.
    const uint64_t vopCode = std::max(start, openVopCode);
    const uint64_t mediaEnd = mediaDataEnd(*scan, buffer);
    const uint64_t searchEnd = std::min(mediaEnd, start + kMaxOpenVopBytes);
    const uint64_t end = nextStartCode(buffer, vopCode + kStartCodeBytes, searchEnd);
    // Unless the recording's last audio chunk, too short for AACAnalyser, ends it.
    std::vector<uint64_t> frames;
    const uint64_t audio = findTrailingAac(buffer, vopCode, end, frames, openIsClipsFirst);
    if (audio != 0) {
        writeOpenVop(buffer, audio - 1);
        TW_LOG(LOG_DATA, "mp4v a at " << std::setw(11) << audio << "  size=" << std::setw(10) << (end - audio));
        addAacFrameSamples(*clip, buffer, frames, "AAC   at ");
        return;
    }
    // One that finds no end within reach is no VOP, one that ends with a cut file no whole
    // one: they add nothing.
    const bool noEnd = end == searchEnd && (searchEnd < mediaEnd || scan->mediaCut);
    writeOpenVop(buffer, noEnd ? start - 1 : end - 1);
}

uint64_t MP4VAnalyser::findTrailingAac(ScanBuffer& buffer, uint64_t vopStart, uint64_t end,
                                       std::vector<uint64_t>& frames, bool encodersFirst) const {
    if (scan->pcm || clip->audio.codec != "mp4a") return 0;
    // At most one reference chunk of audio, whose frames end exactly where the VOP's bytes do.
    const int64_t chunk = clip->reference ? std::max(clip->reference->audioChunksSizeAll, 0) : 0;
    const uint64_t window = static_cast<uint64_t>(chunk) + AACAnalyser::kMaxFrameBytes;
    const uint64_t from = std::max(vopStart + kVopHeaderReach, end > window ? end - window : 0);
    if (from >= end) return 0;
    const DataChunk bytes = buffer.readChunk(static_cast<int64_t>(from), static_cast<uint32_t>(end - from));
    if (!bytes.data || bytes.size < end - from) return 0;
    const AacDecoderSetup setup = clipAacSetup(*clip);
    for (uint64_t at = from; at < end; ++at) {
        const uint8_t first = bytes.data[at - from];
        if (!AACAnalyser::firstByteFits(*clip, first) && !(encodersFirst && opensWithFillElement(first))) continue;
        // Most of these positions hold no frame: the decoder kept through failed walks.
        const int32_t walked = walkAacRunFrames(buffer, at, static_cast<int32_t>(end - at), setup, frames);
        if (walked > 0 && at + static_cast<uint64_t>(walked) == end) return at;
    }
    return 0;
}
