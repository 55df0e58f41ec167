/*
 * Finds DV frames of one fixed size by a four-byte pattern and turns each into a video sample,
 * with the bytes between two frames going to the clip as sound. probe picks a position, analyse
 * reads and checks the whole frame there, and clipEnds adds what sounds behind the last one. The
 * scan's marks carry the state between calls: marks[2] and marks[3] are the first and last byte of
 * the last whole frame, marks[0] the start of the latest gap. A gap must therefore be added before
 * the marks move on to the new frame.
 */
#include "engine/analysers/dvc_analyser.h"

#include <algorithm>
#include <iomanip>

#include "engine/analysers/edge_audio.h"
#include "engine/analysers/quiet_search.h"
#include "engine/analysers/stream_claim.h"
#include "engine/log/logger.h"
#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"

namespace {

constexpr uint32_t kProbeBytes = 4;
constexpr StreamClaim kStreamClaim{"dvc ", "sowt", 960, 720};

int32_t referenceStopGap(const ClipBuilder& clip) {
    return clip.reference ? clip.reference->videoChunkStopGap : 0;
}

}  // namespace

DVCAnalyser::DVCAnalyser(ClipBuilder* clip, ScanInfo* scan) : StreamAnalyser(clip, scan) {
    // Without a reference the size stays 0, and probe, quietSpan and analyse then find nothing.
    if (clip->reference) frameSize = clip->reference->videoSampleSizeMax;
}

std::string DVCAnalyser::name() const {
    return "DVCAnalyser";
}

bool DVCAnalyser::classMatches() const {
    const std::string& c = clip->video.videoClass;
    return c.empty() || c == "dvc ";
}

bool DVCAnalyser::enabled() {
    return classMatches();
}

bool DVCAnalyser::probe(uint64_t offset, const uint8_t* data, uint32_t available) {
    if (frameSize <= 0 || available < kProbeBytes || !classMatches()) return false;
    if (data[0] != 0x1F || (data[1] != 0x07 && data[1] != 0x03) || data[2] != 0x00 ||
        (data[3] != 0x3F && data[3] != 0xBF)) {
        return false;
    }
    // Not inside the last frame; before the clip's first frame every position may start one.
    const uint64_t lastStart = scan->marks[2];
    // With a frame of 144000 bytes at 1000, the next is taken from 145000 on. An offset before the
    // last frame gives a negative difference and is refused too.
    return lastStart == 0 || static_cast<int64_t>(offset - lastStart) >= frameSize;
}

bool DVCAnalyser::sequencesStartRight(const uint8_t* frame, uint32_t length) const {
    for (uint32_t k = 0; k < length; k += kSequenceBytes) {
        // Only the first byte of each sequence is tested: 12 bytes for a frame of 144000, or those
        // at 0, 12000 and 24000 when a cut frame holds 30000.
        if (frame[k] != 0x1F && frame[k] != 0x3F) return false;
    }
    return true;
}

void DVCAnalyser::setDefaults() {
    claimStream(*clip, kStreamClaim);
    if (frameSize == 120000) clip->video.codec = "dvc ";
    if (frameSize == 144000) clip->video.codec = "dvpp";
    if (frameSize == 240000) clip->video.codec = "dvhp";
}

uint64_t DVCAnalyser::afterLastFrame() const {
    if (scan->marks[2] == 0) return 0;
    // marks[3] is inclusive, hence the 1; a negative stop gap counts as none.
    return scan->marks[3] + 1 + static_cast<uint64_t>(std::max<int32_t>(referenceStopGap(*clip), 0));
}

size_t DVCAnalyser::quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) {
    (void)offset;
    if (frameSize <= 0 || !classMatches()) return limit;
    return nextByteAt(data, available, limit, 0x1F, kProbeBytes);
}

bool DVCAnalyser::analyse(uint64_t offset, ScanBuffer& buffer) {
    if (frameSize <= 0) return false;
    const DataChunk frame = buffer.readChunk(static_cast<int64_t>(offset), static_cast<uint32_t>(frameSize));
    if (!frame.data) return false;
    // A frame the file does not hold whole is no frame to play.
    if (frame.size < static_cast<uint32_t>(frameSize)) {
        frameCutShort(offset, frame, buffer);
        return false;
    }
    if (!sequencesStartRight(frame.data, frame.size)) return false;
    setDefaults();
    // Reads the previous frame's marks, so it has to run before the next two lines.
    addGapBefore(offset, buffer);
    scan->marks[2] = offset;
    scan->marks[3] = offset + static_cast<uint64_t>(frameSize) - 1;
    clipCutShort = false;
    TW_LOG(LOG_DATA, "dvc   at " << std::setw(11) << offset << "  size=" << std::setw(10) << frameSize);
    clip->add_video_samples(buffer, offset, frameSize, 0);
    return false;
}

void DVCAnalyser::addGapBefore(uint64_t offset, ScanBuffer& buffer) {
    const uint64_t gapStart = scan->marks[2] != 0 ? afterLastFrame() : audioGapStart(*scan, offset);
    // Kept even when the gap turns out too short to be added.
    scan->marks[0] = gapStart;
    // Gaps as short as between the other analysers' pictures hold sound: a muxer's single chunk
    // (4096 bytes of ffmpeg's) or a frame's worth of 32 kHz sound is shorter than 5000 bytes.
    if (gapStart == 0 || offset < gapStart + kMinAudioGap) return;
    addGapAudio(*clip, *scan, buffer, gapStart, offset, "dvc a at ");
}

void DVCAnalyser::frameCutShort(uint64_t offset, const DataChunk& frame, ScanBuffer& buffer) {
    // Only once, and only for what still looks like the start of a frame.
    if (clipCutShort || !sequencesStartRight(frame.data, frame.size)) return;
    // The marks still name the last whole frame, so probe may match again inside the cut one; this
    // flag keeps its gap from being added twice.
    clipCutShort = true;
    addGapBefore(offset, buffer);
}

void DVCAnalyser::clipEnds(ScanBuffer& buffer) {
    // After a cut frame the gap is already in and the remaining bytes are picture. With no frame
    // at all the start is 0, which addTrailingAudio ignores.
    if (!clipCutShort) addTrailingAudio(*clip, *scan, buffer, afterLastFrame(), "dvc a at ");
    clipCutShort = false;
}
