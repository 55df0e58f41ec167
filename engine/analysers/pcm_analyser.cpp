/*
 * Finds PCM audio by walking sample frames from an offset until the signal jumps, stands still or
 * the file ends, and cuts one chunk-sized sample from the front of a long enough run. analyse ties
 * the steps together: layoutOf, walk, addChunk, then keepLastFrame. Two kinds of state outlive a
 * call: nextAllowed, through which probe holds back offsets already dealt with, and the previous
 * channel values, against which the next run's first frame is judged.
 */
#include "engine/analysers/pcm_analyser.h"

#include <cmath>
#include <iomanip>
#include <limits>

#include "container/track_tables.h"
#include "engine/analysers/stream_claim.h"
#include "engine/log/logger.h"
#include "engine/model/clip_builder.h"
#include "engine/model/pcm_sample_values.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"

namespace {

constexpr int32_t kMinBits = 8;
constexpr int32_t kMaxBits = 32;
constexpr StreamClaim kStreamClaim{"", "sowt"};  // sound only

}  // namespace

std::string PCMAnalyser::name() const { return "PCMAnalyser"; }

bool PCMAnalyser::probe(uint64_t offset, const uint8_t* data, uint32_t available) {
    (void)data;
    (void)available;
    return static_cast<int64_t>(offset) >= nextAllowed;
}

void PCMAnalyser::prepare() {
    FrameLayout layout;
    if (!layoutOf(layout)) {
        TW_LOG(LOG_WARNING, "PCM analysis needs 8 to 32 bits per sample and at most " << kBlockBytes
                                << " bytes per frame: " << clip->audio.sampleBits << " bits, "
                                << clip->audio.channels << " channels");
    }
}

// A reference chunk of 0 frames would make a sample of nothing at every call.
int32_t PCMAnalyser::chunkFrames() const {
    const Mp4Track* track = clip->reference ? clip->reference->audioTrack(0) : nullptr;
    // The sample length comes from chunk 1 of the reference's first audio track; without a
    // reference or such a track the default of 5000 frames applies.
    const uint32_t frames = track ? GetSamplesPerChunk(track, 1) : 0;
    if (frames == 0 || frames > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return kDefaultChunkFrames;
    return static_cast<int32_t>(frames);
}

bool PCMAnalyser::layoutOf(FrameLayout& layout) const {
    layout.bits = clip->audio.sampleBits;
    layout.channels = clip->audio.channels;
    if (layout.bits < kMinBits || layout.bits > kMaxBits || layout.channels <= 0) return false;
    layout.bytesPerSample = layout.bits / 8;
    // A frame must fit a block, or no frame would ever be read.
    if (layout.channels > static_cast<int32_t>(kBlockBytes) / layout.bytesPerSample) return false;
    layout.frameBytes = layout.channels * layout.bytesPerSample;
    layout.littleEndian = littleEndianPcm(clip->audio.codec, clip->reference);
    // Half the value range, 32768 for 16 bits; acceptFrame scales both the energy and the jump
    // threshold by it.
    layout.fullScale = std::ldexp(1.0, layout.bits - 1);
    layout.chunkFrames = chunkFrames();
    return true;
}

bool PCMAnalyser::analyse(uint64_t offset, ScanBuffer& buffer) {
    claimStream(*clip, kStreamClaim);
    FrameLayout layout;
    if (!layoutOf(layout)) return false;
    Run run;
    int64_t position = walk(offset, buffer, layout, run);
    int64_t start = static_cast<int64_t>(offset);
    // Only a run ended by its signal is shifted, not one ended by the file. With 4-byte frames and
    // a pcmcut of 2, the sample starts 8 bytes later and the end of the run counts as 8 bytes
    // earlier.
    if (run.broke) {
        const int64_t cut = static_cast<int64_t>(scan->pcmcut) * layout.frameBytes;
        start += cut;
        position -= cut;
    }
    // The run is too short for a chunk, so probing resumes at its end rather than at each offset
    // inside it.
    if (frameCount < layout.chunkFrames) {
        nextAllowed = position;
        return false;
    }
    addChunk(start, layout, run, buffer);
    // Continues at the end of the sample, not of the run, so the rest of a long run can yield
    // further chunks. From start 1000, 5000 frames of 4 bytes lead to 21000, and the last frame
    // kept is at 20996.
    nextAllowed = start + static_cast<int64_t>(layout.frameBytes) * layout.chunkFrames;
    keepLastFrame(nextAllowed - layout.frameBytes, buffer, layout);
    return false;
}

void PCMAnalyser::keepLastFrame(int64_t frameStart, ScanBuffer& buffer, const FrameLayout& layout) {
    // The next run may begin right after the sample, where a chunk follows another: it goes on
    // from the sample's last frame, not from the end of the run walked past it.
    if (frameStart < 0) return;
    // If this frame cannot be read in full, the values left by walk stay in force.
    const DataChunk read = buffer.peekChunk(frameStart, static_cast<uint32_t>(layout.frameBytes));
    if (read.data == nullptr || read.size < static_cast<uint32_t>(layout.frameBytes)) return;
    prevValue = pcmSampleValue(read.data, layout.bits, layout.littleEndian);
    prevValue2 =
        layout.channels >= 2 ? pcmSampleValue(read.data + layout.bytesPerSample, layout.bits, layout.littleEndian) : 0;
}

int64_t PCMAnalyser::walk(uint64_t offset, ScanBuffer& buffer, const FrameLayout& layout, Run& run) {
    // Frame and standstill counts start afresh with each call, but prevValue and prevValue2 do
    // not: the first frame can already end the run if it jumps from the value kept before.
    frameCount = 0;
    int32_t stillCount = 0;
    int64_t position = static_cast<int64_t>(offset);
    // Whole frames of each block only; the frame a block cuts starts the next block.
    const uint32_t framesPerBlock = kBlockBytes / static_cast<uint32_t>(layout.frameBytes);
    // There is no stop at chunkFrames: the walk goes on to the end of the run, so position and the
    // previous values may end far beyond the sample that analyse cuts.
    for (;;) {
        // The scan has read most of these bytes already: the window serves them.
        const DataChunk read = buffer.peekChunk(position, kBlockBytes);
        if (read.size < kBlockBytes) return position;  // the file ends: the run is not cut
        const uint8_t* block = read.data;
        for (uint32_t i = 0; i < framesPerBlock; ++i) {
            const bool first = i == 0 && position == static_cast<int64_t>(offset);
            if (!acceptFrame(block + i * static_cast<uint32_t>(layout.frameBytes), first, layout, run, stillCount)) {
                run.broke = true;
                return position;
            }
            position += layout.frameBytes;
        }
    }
}

bool PCMAnalyser::acceptFrame(const uint8_t* p, bool first, const FrameLayout& layout, Run& run,
                              int32_t& stillCount) {
    const int32_t x = pcmSampleValue(p, layout.bits, layout.littleEndian);
    const int32_t y =
        layout.channels >= 2 ? pcmSampleValue(p + layout.bytesPerSample, layout.bits, layout.littleEndian) : 0;
    if (first) run.startValue = x;
    run.energy += x / layout.fullScale;
    // Stored before the frame is judged, so after a broken run the log line shows the differences
    // of the frame that ended it.
    run.diff = x - prevValue;
    run.diff2 = layout.channels >= 2 ? y - prevValue2 : 0;
    // Only the first channel is watched for standstill. After a change of value, 1000 repeats are
    // needed, so the 1001st equal frame is the one refused.
    stillCount = x == prevValue ? stillCount + 1 : 0;
    // For 16 bits this is 13107.2: a step of 13107 passes and one of 13108 ends the run. Channels
    // after the second are not judged.
    const double threshold = kJumpShare * layout.fullScale;
    if (std::abs(run.diff2) >= threshold || std::abs(run.diff) >= threshold || stillCount >= kStillFrames) return false;
    ++frameCount;
    // The value at the last frame of a chunk counted from the walk's start, not at the end of the
    // run.
    if (frameCount == layout.chunkFrames) run.stopValue = x;
    prevValue = x;
    prevValue2 = y;
    return true;
}

void PCMAnalyser::addChunk(int64_t start, const FrameLayout& layout, const Run& run, ScanBuffer& buffer) {
    // Computed in 64 bits, since a large reference chunk times the frame size can exceed the
    // 32-bit size that addAudioSample is given.
    const int64_t size = static_cast<int64_t>(layout.frameBytes) * layout.chunkFrames;
    // "pcmcut" moves the sample away from the frames walked: it must still lie in the file.
    if (size > std::numeric_limits<int32_t>::max() || start < 0 || start + size > buffer.size()) return;
    TW_LOG(LOG_DATA, "PCM   at " << std::setw(11) << start << "  size=" << std::setw(10) << size
                                 << "  startvalue=" << run.startValue << "  stopvalue=" << run.stopValue
                                 << "  energy=" << run.energy << "  diff=" << run.diff << "  diff2=" << run.diff2);
    clip->addAudioSample(buffer, static_cast<uint64_t>(start), static_cast<int32_t>(size), -1);
}
