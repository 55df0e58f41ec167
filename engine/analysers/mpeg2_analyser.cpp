#include "engine/analysers/mpeg2_analyser.h"

#include <algorithm>
#include <iomanip>
#include <vector>

#include "engine/analysers/aac_frame_walker.h"
#include "engine/analysers/edge_audio.h"
#include "engine/analysers/mpeg2_pictures.h"
#include "engine/analysers/quiet_search.h"
#include "engine/analysers/stream_claim.h"
#include "engine/log/logger.h"
#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"
#include "engine/model/track_info.h"
#include "engine/mpeg2/picture_header.h"
#include "engine/mpeg2/sequence_header.h"
#include "engine/mpeg2/start_code.h"
#include "engine/mpeg2/video_runs.h"

namespace {

// Zeros that a camera whose reference pictures carry no stuffing may still put after one.
constexpr uint64_t kMinStuffingBound = 64;
constexpr StreamClaim kStreamClaim{"MPG2", "twos"};

// The bytes of one millisecond of the clip's PCM, in whole sample frames (one at least).
int64_t pcmMillisecond(const AudioTrackInfo& audio) {
    return std::max<int64_t>(pcmFrameBytes(audio), 1) * std::max<int64_t>(audio.sampleRate / 1000, 1);
}

int32_t stopGapOf(const ClipBuilder& clip) {
    return clip.reference ? clip.reference->audioChunkStopGap : 0;
}

// Where zeros after a picture's coded data end: the first byte at or after `from` that is
// not zero, or the start code prefix the zeros run into; `to` at most.
uint64_t endOfZeros(const uint8_t* bytes, uint64_t from, uint64_t to) {
    uint64_t at = from;
    while (at < to && bytes[at] == 0) ++at;
    if (at < to && bytes[at] == 1 && at >= from + 2) return at - 2;
    return at;
}

// Whether the stream runs at a constant bit rate: its pictures then carry a vbv_delay, and
// the zero bytes of stuffing at their ends are theirs.
bool constantBitRate(const uint8_t* data, uint64_t size) {
    for (uint64_t at = mpeg2::findStartCode(data, size, 0); at < size; at = mpeg2::findStartCode(data, size, at + 1)) {
        if (data[at + 3] != mpeg2::kPictureStartCode) continue;
        mpeg2::PictureInfo pic;
        return mpeg2::readPictureHeader(data, size, at, pic) && pic.vbv_delay != mpeg2::kVariableBitRate;
    }
    return false;
}

}  // namespace

MPEG2Analyser::MPEG2Analyser(ClipBuilder* clip, ScanInfo* scan) : StreamAnalyser(clip, scan) {
    if (clip->reference) audioChunkSize = clip->reference->audioChunksSizeAll;
}

std::string MPEG2Analyser::name() const {
    return "MPEG2Analyser";
}

bool MPEG2Analyser::classMatches() const {
    const std::string& videoClass = clip->video.videoClass;
    return videoClass == "MPG2" || videoClass.empty();
}

bool MPEG2Analyser::enabled() {
    return classMatches();
}

bool MPEG2Analyser::probe(uint64_t offset, const uint8_t* data, uint32_t available) {
    (void)offset;
    return available >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1 && classMatches();
}

size_t MPEG2Analyser::quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) {
    (void)offset;
    if (!classMatches()) return limit;
    return nextStartCodePrefix(data, available, limit, 3);
}

bool MPEG2Analyser::analyse(uint64_t offset, ScanBuffer& buffer) {
    const DataChunk head = buffer.peekChunk(static_cast<int64_t>(offset), kHeaderBytes);
    if (!head.data) return false;
    const uint8_t* b = head.data;
    const uint32_t code = b[3];
    if (code == lastStartCode + 1) stepOffset = offset;
    // The 12-bit horizontal and vertical sizes of a sequence header.
    const int32_t width = (b[4] << 4) | (b[5] >> 4);
    const int32_t height = ((b[5] & 15) << 8) | b[6];
    const bool matching = code == mpeg2::kSequenceHeaderCode && width == clip->video.width &&
                          height == clip->video.height;
    if (matching && scan->marks[2] == 0) {
        // The clip's first group only opens; the audio before it is added with it.
        scan->marks[2] = offset;
        leadingAudioFrom = audioGapStart(*scan, offset);
    } else if (matching) {
        claimStream(*clip, kStreamClaim);
        const uint64_t groupStart = scan->marks[2];
        TW_LOG(LOG_DATA, "XDCAM at " << std::setw(11) << offset << "  dim=" << width << " x " << height
                                     << ",  gap=" << (offset - stepOffset)
                                     << ", cs=" << static_cast<int32_t>(offset - groupStart));
        writeGroup(buffer, groupStart, offset, GroupEnd::NextGroup);
        scan->marks[2] = offset;
    }
    lastStartCode = code;
    return false;
}

bool MPEG2Analyser::takesAudio() const {
    return !scan->pcm && audioChunkSize > 0;
}

void MPEG2Analyser::clipEnds(ScanBuffer& buffer) {
    const uint64_t groupStart = scan->marks[2];
    if (groupStart == 0) return;
    const uint64_t end = mediaDataEnd(*scan, buffer);
    if (end > groupStart) {
        claimStream(*clip, kStreamClaim);
        writeGroup(buffer, groupStart, end, GroupEnd::ClipEnd);
    }
    scan->marks[2] = 0;
}

void MPEG2Analyser::writeGroup(ScanBuffer& buffer, uint64_t start, uint64_t end, GroupEnd how) {
    // A longer stretch is read as far as a group may reach, and only its whole pictures count.
    if (end - start > kMaxGroupBytes) {
        end = start + kMaxGroupBytes;
        how = GroupEnd::Cut;
    }
    const uint64_t size = end - start;
    const DataChunk group = buffer.readChunk(static_cast<int64_t>(start), static_cast<uint32_t>(size));
    if (!group.data || group.size < size) return;
    addLeadingAudio(buffer, start);
    if (writeFollowedGroup(buffer, group, start, how)) return;
    if (how == GroupEnd::NextGroup) writeGroupByChunkSize(buffer, group, start);
}

bool MPEG2Analyser::writeFollowedGroup(ScanBuffer& buffer, const DataChunk& group, uint64_t start, GroupEnd how) {
    const uint64_t size = group.size;
    const mpeg2::VideoLayout layout =
        mpeg2::findVideoRuns(group.data, size, mpeg2::sequenceAt(group.data, size, 0), maxStuffing());
    // Between two sequence headers every picture must be whole; at the clip's end the last
    // one may be cut off, and what follows the whole ones is no audio then.
    if (layout.runs.empty() || (!layout.whole && how == GroupEnd::NextGroup)) return false;
    Mpeg2Pictures pictures(*clip, buffer, group.data, start, decodeIndex);
    for (size_t i = 0; i < layout.runs.size(); ++i) {
        const mpeg2::VideoRun& run = layout.runs[i];
        const bool last = i + 1 == layout.runs.size();
        // The clip's end cuts a picture that follows other bytes: those are the audio before it.
        const bool beforeCutPicture = last && how == GroupEnd::ClipEnd && layout.cutResume > run.end;
        const uint64_t gapEnd = !last ? layout.runs[i + 1].start : beforeCutPicture ? layout.cutResume : size;
        const bool gapBeforeVideo = !last || how == GroupEnd::NextGroup || beforeCutPicture;
        uint64_t videoEnd = gapBeforeVideo ? addAudioAfterPictures(buffer, group, start, run.end, gapEnd)
                                           : endOfZeros(group.data, run.end, gapEnd);
        const bool trailingAudio = last && how == GroupEnd::ClipEnd && layout.whole;
        if (trailingAudio) videoEnd = endBeforeTrailingAac(buffer, start, run.end, videoEnd);
        if (trailingAudio) videoEnd = endBeforeTrailingPcm(buffer, start, run.end, videoEnd);
        pictures.addRun(run.start, videoEnd);
        if (trailingAudio) {
            addTrailingAudio(*clip, *scan, buffer, start + videoEnd, "audio at ");
        }
    }
    return true;
}

uint64_t MPEG2Analyser::maxStuffing() const {
    // Only PCM can be silent zeros; the reference's pictures show how much stuffing the camera
    // writes (none at a variable rate), and twice that, or a start code's worth, is its bound.
    const int32_t seen = clip->reference ? clip->reference->videoTrailingZerosMax : -1;
    if (!takesAudio() || !isPcmAudio(clip->audio.codec) || seen < 0 || seen >= ReferenceProfile::kTrailingZerosRead) {
        return UINT64_MAX;
    }
    return std::max<uint64_t>(2 * static_cast<uint64_t>(seen), kMinStuffingBound);
}

bool MPEG2Analyser::lastZeroMayOpenAac(uint64_t codedEnd, uint64_t zerosEnd) const {
    // A single channel's first AAC frame opens with its gain's top bit, which may be 0.
    return zerosEnd > codedEnd && clip->audio.codec == "mp4a" && referenceOpensWithSingleChannel(*clip);
}

uint64_t MPEG2Analyser::endBeforeTrailingAac(ScanBuffer& buffer, uint64_t start, uint64_t codedEnd,
                                             uint64_t zerosEnd) {
    // As between pictures; the walk decides.
    if (!takesAudio() || !lastZeroMayOpenAac(codedEnd, zerosEnd)) return zerosEnd;
    uint64_t from = start + zerosEnd - 1;
    const uint64_t end = mediaDataEnd(*scan, buffer);
    if (from >= end) return zerosEnd;
    int32_t size = static_cast<int32_t>(std::min<uint64_t>(end - from, kAacWalkMaxBytes));
    const uint64_t zero = from;
    std::vector<uint64_t> ends;
    walkAacAfterZeroBytes(*clip, buffer, from, size, ends);
    return ends.size() >= 2 && from == zero ? zerosEnd - 1 : zerosEnd;
}

uint64_t MPEG2Analyser::endBeforeTrailingPcm(ScanBuffer& buffer, uint64_t start, uint64_t codedEnd,
                                             uint64_t zerosEnd) const {
    if (!takesAudio() || !isPcmAudio(clip->audio.codec) || zerosEnd <= codedEnd) return zerosEnd;
    const uint64_t frame = static_cast<uint64_t>(std::max<int64_t>(pcmFrameBytes(clip->audio), 1));
    const uint64_t millisecond = static_cast<uint64_t>(pcmMillisecond(clip->audio));
    const uint64_t end = mediaDataEnd(*scan, buffer);
    const uint64_t zeros = zerosEnd - codedEnd;
    if (end < start + zerosEnd) return zerosEnd;
    if (zeros > millisecond && zeros <= maxStuffing()) {
        // The picture's stuffing; the sound behind it is whole sample frames up to the end of
        // the media data, and the zero bytes it may open with are its own.
        if (scan->mediaCut) return zerosEnd;
        const uint64_t back = (frame - (end - start - zerosEnd) % frame) % frame;
        return back <= zeros ? zerosEnd - back : zerosEnd;
    }
    // More zeros than the camera stuffs its pictures with are silence too.
    const uint64_t sound = end - start - codedEnd;
    const uint64_t wholeFrom = codedEnd + sound % frame;
    return wholeFrom <= zerosEnd ? wholeFrom : zerosEnd;
}

uint64_t MPEG2Analyser::addAudioAfterPictures(ScanBuffer& buffer, const DataChunk& group, uint64_t start,
                                              uint64_t from, uint64_t to) {
    // The audio chunk ends where the next video chunk begins, less the camera's stop gap.
    const int64_t stopGap = stopGapOf(*clip);
    const uint64_t audioEnd = (stopGap > 0 && static_cast<uint64_t>(stopGap) < to - from) ? to - stopGap : to;
    const uint64_t zerosEnd = endOfZeros(group.data, from, audioEnd);
    if (!takesAudio() || static_cast<int64_t>(audioEnd - from) < kMinAudioGap) return zerosEnd;
    if (!isPcmAudio(clip->audio.codec)) {
        // A side chunk right behind the picture (a subtitle, whose first bytes may be zeros):
        // the gap begins with it.
        if (hasSideChunks(*clip) && aacSideChunkAt(*clip, buffer, start + from, start + audioEnd)) {
            addGapAudio(*clip, *scan, buffer, start + from, start + audioEnd, "audio at ");
            return from;
        }
        // The walk decides whether the last zero opens the sound, and the picture ends where
        // the audio it took begins.
        const bool lastZeroMayOpen = lastZeroMayOpenAac(from, zerosEnd);
        const uint64_t gapFrom = lastZeroMayOpen ? zerosEnd - 1 : zerosEnd;
        const uint64_t taken = addGapAudio(*clip, *scan, buffer, start + gapFrom, start + audioEnd, "audio at ");
        return lastZeroMayOpen && taken == start + gapFrom ? gapFrom : zerosEnd;
    }
    // A camera's metadata chunk right behind the picture: the sound begins behind it.
    const bool side = hasSideChunks(*clip);
    if (side && clip->reference->sideChunks.chunkAmongPcm(buffer, start + from, start + audioEnd) != 0) {
        addPcmPieces(buffer, start + from, start + audioEnd);
        return from;
    }
    // One that ends the gap is no part of the sound, whose sample frames end where it begins.
    const uint64_t soundEnd =
        side ? clip->reference->sideChunks.toldChunkEndingAt(buffer, start + zerosEnd, start + audioEnd) - start
             : audioEnd;
    // Side chunks inside the sound (a subtitle between two chunks of it) are no sample frames.
    const uint64_t inner = side ? sideBytesAmongPcm(*clip, buffer, start + from, start + soundEnd,
                                                    std::max<int64_t>(pcmFrameBytes(clip->audio), 1))
                                : 0;
    const int64_t audioStart = pcmStartAfterPicture(group, from, std::min(zerosEnd, soundEnd), soundEnd - inner);
    const int64_t length = static_cast<int64_t>(audioEnd) - audioStart;
    if (length < kMinAudioGap) return zerosEnd;
    if (side) {
        addPcmPieces(buffer, start + static_cast<uint64_t>(audioStart), start + audioEnd);
        return static_cast<uint64_t>(audioStart);
    }
    TW_LOG(LOG_DATA, "audio at " << std::setw(11) << (static_cast<int64_t>(start) + audioStart) << "  size="
                                 << std::setw(10) << length);
    clip->addAudioSample(buffer, start + static_cast<uint64_t>(audioStart), static_cast<int32_t>(length), -1);
    return static_cast<uint64_t>(audioStart);
}

void MPEG2Analyser::addPcmPieces(ScanBuffer& buffer, uint64_t from, uint64_t to) {
    TW_LOG(LOG_DATA, "audio at " << std::setw(11) << from << "  size=" << std::setw(10) << (to - from));
    addPcmBetweenSideChunks(*clip, buffer, from, to, std::max<int64_t>(pcmFrameBytes(clip->audio), 1));
}

int64_t MPEG2Analyser::pcmStartAfterPicture(const DataChunk& group, uint64_t from, uint64_t zerosEnd,
                                            uint64_t audioEnd) const {
    // PCM in whole sample frames that end with the chunk. Zeros after a picture's last
    // macroblock may be the start of the sound (a silent first sample) or the picture's
    // stuffing: up to a millisecond of sound they are taken as sound, a longer run as stuffing.
    // When that leaves less than half a chunk where a whole one fits, they are silence.
    const int64_t frame = std::max<int64_t>(pcmFrameBytes(clip->audio), 1);
    const int64_t codedEnd = static_cast<int64_t>(from);
    const int64_t end = static_cast<int64_t>(audioEnd);
    const int64_t zeros = static_cast<int64_t>(zerosEnd) - codedEnd;
    const int64_t millisecond = pcmMillisecond(clip->audio);
    const int64_t wholeGap = end - (end - codedEnd) / frame * frame;
    // The latest frame boundary that still takes in every byte after the zeros.
    const int64_t afterZeros = std::max(wholeGap, end - (end - static_cast<int64_t>(zerosEnd) + frame - 1) / frame * frame);
    int64_t audioStart = wholeGap;
    if (zeros > millisecond && constantBitRate(group.data, group.size)) {
        // At a constant bit rate a longer run is the picture's stuffing, however the chunks
        // are laid out; only silent first samples that make the sound one whole chunk of the
        // reference's, a millisecond at most, are sound.
        audioStart = afterZeros;
        const int64_t wholeChunk = end - audioChunkSize;
        if (audioChunkSize > 0 && wholeChunk >= wholeGap && wholeChunk < audioStart &&
            audioStart - wholeChunk <= millisecond) {
            audioStart = wholeChunk;
        }
    } else if (zeros > millisecond) {
        audioStart = afterZeros;
        if (end - audioStart < audioChunkSize / 2 && end - codedEnd >= audioChunkSize / 2) audioStart = wholeGap;
    }
    return audioStart;
}

void MPEG2Analyser::writeGroupByChunkSize(ScanBuffer& buffer, const DataChunk& group, uint64_t start) {
    const int64_t groupSize = group.size;
    const int64_t offset = static_cast<int64_t>(start) + groupSize;
    int64_t regionSize = groupSize;
    const int32_t sizeMax = clip->reference ? clip->reference->videoSampleSizeMax : 0;
    if (audioChunkSize > 0 && offset > audioChunkSize && groupSize > sizeMax) {
        const int64_t stopGap = stopGapOf(*clip);
        if (!scan->pcm) {
            const int64_t audioStart = offset - stopGap - audioChunkSize;
            TW_LOG(LOG_DATA, "audio at " << std::setw(11) << audioStart << "  size=" << std::setw(10) << audioChunkSize);
            clip->addAudioSample(buffer, static_cast<uint64_t>(audioStart), audioChunkSize, -1);
        }
        regionSize = groupSize - audioChunkSize - stopGap;
    }
    if (regionSize <= 0) return;
    Mpeg2Pictures pictures(*clip, buffer, group.data, start, decodeIndex);
    pictures.addRun(0, static_cast<uint64_t>(std::min(regionSize, groupSize)));
}

void MPEG2Analyser::addLeadingAudio(ScanBuffer& buffer, uint64_t groupStart) {
    const uint64_t from = leadingAudioFrom;
    leadingAudioFrom = 0;
    if (from == 0 || from >= groupStart || !takesAudio()) return;
    const int64_t stopGap = stopGapOf(*clip);
    const uint64_t span = groupStart - from;
    const uint64_t to = (stopGap > 0 && static_cast<uint64_t>(stopGap) < span) ? groupStart - stopGap : groupStart;
    // The media data begins with the chunk: whole sample frames from its first byte.
    if (to - from <= kMaxGroupBytes) addGapAudio(*clip, *scan, buffer, from, to, "audio at ");
}
