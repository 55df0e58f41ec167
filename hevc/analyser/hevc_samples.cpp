// The records of a clip become its samples: one video sample per picture, with composition
// offsets from the picture order counts, and the audio between runs of pictures.

#include <algorithm>
#include <iomanip>
#include <limits>
#include <optional>

#include "engine/analysers/aac_frame_walker.h"
#include "engine/analysers/edge_audio.h"
#include "engine/analysers/scan_loop.h"
#include "engine/log/logger.h"
#include "engine/model/clip_builder.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"
#include "hevc/analyser/hevc_analyser.h"
#include "hevc/analyser/leading_units.h"
#include "hevc/analyser/trailing_filler.h"

namespace {

constexpr uint64_t kWholeGapLimit = 256;  // an "mp4a" gap up to this size without a whole frame is taken whole
constexpr uint32_t kZeroTestBlock = 64u * 1024u;

// A size the adders take as 32 bits; -1 (which they refuse with their ERROR line) for one
// that does not fit.
int32_t sampleSize(uint64_t size) {
    return size <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? static_cast<int32_t>(size) : -1;
}

bool holdsOnlyZeros(ScanBuffer& buffer, uint64_t from, uint64_t to) {
    for (uint64_t at = from; at < to;) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(to - at, kZeroTestBlock));
        const ByteView block = buffer.view(static_cast<int64_t>(at), want);
        if (!block.data || block.size == 0) return true;  // nothing left in the file
        for (uint32_t i = 0; i < block.size; ++i) {
            if (block.data[i] != 0) return false;
        }
        at += block.size;
    }
    return true;
}

}  // namespace

void HEVCAnalyser::emitVideoSamples(ScanBuffer& buffer) {
    std::vector<PictureSample> pictures = planSamples(buffer);
    placeAudioGaps(buffer, pictures);
    // A picture that the end of the scan range cut is left out, with anything found inside
    // its cut slice; the audio before it is not.
    std::optional<PictureSample> cut;
    const auto cutAt = std::find_if(pictures.begin(), pictures.end(), [this](const PictureSample& picture) {
        return cutRecord != kNoRecord && cutRecord < picture.firstRecord + picture.recordCount;
    });
    // So is the last picture when the filler that pads it, or its next segment, is cut.
    if (cutAt == pictures.end() && !pictures.empty() &&
        (fillerCutByTheEnd(buffer, pictures.back().end) || segmentCutInTheLastBytes(buffer, pictures.back().end))) {
        cut = pictures.back();
        pictures.pop_back();
    } else if (cutAt != pictures.end()) {
        cut = *cutAt;
        pictures.erase(cutAt, pictures.end());
    }
    planGapWalks(pictures);
    const std::vector<int64_t> offsets = compositionOffsets(pictures);
    for (size_t k = 0; k < pictures.size(); ++k) {
        const PictureSample& picture = pictures[k];
        if (picture.audioBefore) addAudioBetween(buffer, picture.gapStart, picture.start);
        const uint64_t size = picture.end - picture.start;
        const int32_t compositionOffset = static_cast<int32_t>(offsets[k]);
        clip->add_video_samples(buffer, picture.start, sampleSize(size), compositionOffset);
        TW_LOG(LOG_DATA, "Video_Sample ofs=$" << std::hex << picture.start << " len=$" << size << std::dec
                                              << " st_idx=" << picture.firstRecord << " idx_len="
                                              << picture.recordCount << " poc=" << picture.poc << " s_idx=" << k
                                              << " c_ofs=" << compositionOffset);
    }
    TW_LOG(LOG_DATA, "Video_Sample Count=" << pictures.size());
    gapWalks.clear();
    if (cut) {
        if (cut->audioBefore) addAudioBetween(buffer, cut->gapStart, cut->start);
        TW_LOG(LOG_DATA, "Video_Sample cut by the end of the scan ofs=$" << std::hex << cut->start << " left out");
        return;
    }
    // The audio before a picture that the end cut in its first slice ends where it opens.
    if (!pictures.empty() && cutPictureStart != 0 && cutPictureStart >= pictures.back().end) {
        // Delimiters and parameter sets in front of it are the cut picture's too.
        addAudioBetween(buffer, pictures.back().end, leadingUnitsStart(buffer, pictures.back().end, cutPictureStart));
        TW_LOG(LOG_DATA, "Video_Sample cut by the end of the scan ofs=$" << std::hex << cutPictureStart << " left out");
        return;
    }
    // A camera's recording ends with its last audio chunk.
    if (!pictures.empty()) addTrailingAudio(*clip, *scan, buffer, pictures.back().end, "HEVCa at ");
}

bool HEVCAnalyser::segmentCutInTheLastBytes(ScanBuffer& buffer, uint64_t from) const {
    const uint64_t fileSize = static_cast<uint64_t>(buffer.size());
    if (nals.empty() || !nals.back().isVcl() || from >= fileSize || fileSize - from > kScanSmallWindow) return false;
    constexpr uint32_t kHeadBytes = kNalLengthBytes + kNalHeaderBytes + 1;  // to the first segment flag
    const ByteView head = buffer.view(static_cast<int64_t>(from), kHeadBytes);
    if (!head.data || head.size < kHeadBytes) return false;
    const uint32_t length = readNalLength(head.data);
    if (from + kNalLengthBytes + length <= fileSize) return false;
    // Sound behind the last picture would have to match its slice's type and TemporalId too.
    HevcNalRecord next;
    const HevcNalRecord& last = nals.back();
    if (!next.readNalHeader(head.data + kNalLengthBytes) || next.nal_unit_type != last.nal_unit_type ||
        next.nuh_temporal_id_plus1 != last.nuh_temporal_id_plus1) {
        return false;
    }
    const bool firstInPicture = (head.data[kNalLengthBytes + kNalHeaderBytes] & 0x80u) != 0;
    const uint64_t largest = largestKnownSlice();
    return !firstInPicture && (largest == 0 || length <= kSliceSizeFactor * largest);
}

std::vector<HEVCAnalyser::PictureSample> HEVCAnalyser::planSamples(ScanBuffer& buffer) {
    std::vector<PictureSample> pictures;
    PictureSample open;
    bool isOpen = false;
    bool holdsSlice = false;
    for (size_t i = 0; i < nals.size(); ++i) {
        const HevcNalRecord& record = nals[i];
        // Units found before a gap that no slice followed belong to no picture: the gap
        // takes their bytes, so that no sample spans audio.
        if (isOpen && record.runStart && !holdsSlice) isOpen = false;
        if (!isOpen) {
            isOpen = true;
            holdsSlice = false;
            open = PictureSample{};
            // A sample begins with its length field, also after a stray byte.
            open.start = record.offset - kNalLengthBytes;
            open.firstRecord = i;
            open.audioBefore = record.runStart || pictures.empty();
            open.gapStart = pictures.empty() ? 0 : pictures.back().end;
        }
        if (record.isVcl()) {
            holdsSlice = true;
            open.poc = record.poc;
        }
        if (!HevcNalRecord::closesSample(nals, i)) continue;
        const uint64_t next = i + 1 < nals.size() ? nals[i + 1].offset - kNalLengthBytes
                                                  : static_cast<uint64_t>(buffer.size());
        open.end = trailingFillerEnd(buffer, record.offset + record.length, next);
        open.recordCount = i - open.firstRecord + 1;
        pictures.push_back(open);
        isOpen = false;
    }
    return pictures;
}

void HEVCAnalyser::placeAudioGaps(ScanBuffer& buffer, std::vector<PictureSample>& pictures) {
    if (pictures.empty()) return;
    PictureSample& first = pictures.front();
    // The audio before the clip's first picture starts at the media data.
    uint64_t preamble = audioGapStart(*scan, first.start);
    // Only where the scan does not know where the media data begins (a picture that opens it
    // has no audio before it).
    if (preamble == 0 && scan->mediaStart == 0) {
        const uint64_t dataStart = mediaDataStart(buffer);
        if (dataStart != 0 && dataStart < first.start) preamble = dataStart;
    }
    first.gapStart = preamble;
    first.audioBefore = preamble != 0;
    for (PictureSample& picture : pictures) {
        if (!picture.audioBefore || picture.gapStart >= picture.start) {
            picture.audioBefore = false;
            continue;
        }
        // Parameter sets, delimiters and SEI in front of a picture are not collected by the
        // scan; they belong to its sample, not to the audio before it.
        picture.start = leadingUnitsStart(buffer, picture.gapStart, picture.start);
        picture.audioBefore = picture.gapStart < picture.start;
    }
    if (first.audioBefore) {
        const uint64_t gap = first.start - first.gapStart;
        if (holdsOnlyZeros(buffer, first.gapStart, first.start)) {
            first.audioBefore = false;
        } else {
            TW_LOG(LOG_DATA, "Audio_Sample Preamble len=0x" << std::hex << gap);
        }
    }
}

std::vector<int64_t> HEVCAnalyser::compositionOffsets(const std::vector<PictureSample>& pictures) const {
    // Display positions count from the lowest order count of each run of pictures that an
    // order count of 0 (an IDR) begins, after the positions of the runs before it: leading
    // pictures of an IDR, whose order counts lie below 0, show before it and after the
    // pictures of the run before.
    std::vector<int64_t> offsets(pictures.size(), 0);
    const int64_t delta = clip->video.sampleDelta;
    int64_t nextPosition = 0;
    for (size_t first = 0; first < pictures.size();) {
        size_t end = first + 1;
        while (end < pictures.size() && pictures[end].poc != 0) ++end;
        int64_t lowest = pictures[first].poc;
        int64_t highest = lowest;
        for (size_t k = first; k < end; ++k) {
            lowest = std::min(lowest, pictures[k].poc);
            highest = std::max(highest, pictures[k].poc);
        }
        for (size_t k = first; k < end; ++k) {
            const int64_t position = nextPosition + (pictures[k].poc - lowest);
            offsets[k] = (position - static_cast<int64_t>(k)) * delta;
        }
        nextPosition += highest - lowest + 1;
        first = end;
    }
    return offsets;
}

void HEVCAnalyser::addAudioBetween(ScanBuffer& buffer, uint64_t from, uint64_t to) {
    if (scan->pcm || scan->aac) return;
    if (scan->marks[0] == 0) scan->marks[0] = from;
    if (to <= from) return;
    const uint64_t gap = to - from;
    uint64_t rest = from;
    // A small gap holds one frame or a few small ones (a low bit rate, a quiet room), walked
    // as a large one is.
    if (clip->audio.codec == "mp4a") {
        TW_LOG(LOG_DATA, "Audio_Sample PRE ofs=$" << std::hex << from << " len=$" << gap);
        // The chunks of the reference's other tracks (a camera's metadata) are stepped over;
        // a gap without a frame is still taken as below.
        if (hasSideChunks(*clip) && addAacBetweenSideChunks(*clip, buffer, from, to) != 0) return;
        if (!addAacFrames(buffer, from, to, rest) && gap > kWholeGapLimit) {
            clip->addMetaSample(buffer, from, sampleSize(gap));
            TW_LOG(LOG_DATA, "Meta_Sample ofs=$" << std::hex << from << " len=$" << gap);
            return;
        }
    }
    const int64_t frameBytes = pcmFrameBytes(clip->audio);
    if (hasSideChunks(*clip) && isPcmAudio(clip->audio.codec) && frameBytes > 0) {
        addPcmBetweenSideChunks(*clip, buffer, from, to, frameBytes);
        return;
    }
    if (rest == from && gap < kMinAudioGap) return;
    addRemainder(buffer, rest, to);
}

void HEVCAnalyser::planGapWalks(const std::vector<PictureSample>& pictures) {
    gapWalks.clear();
    nextGapWalk = 0;
    gapWalksAhead = 0;
    if (scan->pcm || scan->aac || clip->audio.codec != "mp4a") return;
    if (hasSideChunks(*clip)) return;  // those gaps are walked piece by piece
    for (const PictureSample& picture : pictures) {
        // The gaps addAudioBetween walks, each from its start with the same budget.
        if (!picture.audioBefore || picture.start <= picture.gapStart) continue;
        const uint64_t gap = picture.start - picture.gapStart;
        const auto budget = static_cast<int32_t>(std::min<uint64_t>(gap, kAacWalkMaxBytes));
        gapWalks.push_back(GapWalk{picture.gapStart, budget});
    }
}

void HEVCAnalyser::walkGapsAhead(ScanBuffer& buffer, uint64_t from) {
    while (nextGapWalk < gapWalks.size() && gapWalks[nextGapWalk].start < from) ++nextGapWalk;
    gapWalksAhead = std::max(gapWalksAhead, nextGapWalk);
    const size_t until = std::min(gapWalks.size(), nextGapWalk + WalkMemo::kAhead);
    const AacDecoderSetup setup = clipAacSetup(*clip);
    for (; gapWalksAhead < until; ++gapWalksAhead) {
        walkAacFramesAhead(buffer, gapWalks[gapWalksAhead].start, gapWalks[gapWalksAhead].budget, setup);
    }
}

bool HEVCAnalyser::addAacFrames(ScanBuffer& buffer, uint64_t from, uint64_t to, uint64_t& walkedTo) {
    // In blocks the walker can take: a gap may be larger than one walk, or than 32 bits.
    bool found = false;
    walkedTo = from;
    std::vector<uint64_t> ends;
    while (walkedTo < to) {
        const uint64_t budget = std::min<uint64_t>(to - walkedTo, kAacWalkMaxBytes);
        ends.clear();
        walkGapsAhead(buffer, walkedTo);
        walkAacFrames(buffer, walkedTo, static_cast<int32_t>(budget), ends);
        if (ends.size() < 2) break;
        for (size_t j = 0; j + 1 < ends.size(); ++j) {
            const uint64_t size = ends[j + 1] - ends[j];
            clip->addAudioSample(buffer, ends[j], sampleSize(size), -1);
            TW_LOG(LOG_DATA, "Audio_Sample Aac ofs=$" << std::hex << ends[j] << " len=$" << size);
        }
        found = true;
        walkedTo = ends.back();
        // The walk stopped where no frame decoded, not at the end of its block.
        if (ends.size() < kAacWalkMaxEntries && walkedTo - ends.front() < budget) break;
    }
    return found;
}

void HEVCAnalyser::addRemainder(ScanBuffer& buffer, uint64_t from, uint64_t to) {
    if (to <= from) return;
    const uint64_t remaining = to - from;
    clip->addAudioSample(buffer, from, sampleSize(remaining), -1);
    TW_LOG(LOG_DATA, "Audio_Sample Remaining Section ofs=$" << std::hex << from << " len=$" << remaining);
}
