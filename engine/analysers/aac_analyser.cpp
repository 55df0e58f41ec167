#include "engine/analysers/aac_analyser.h"

#include <algorithm>
#include <cstring>
#include <iomanip>

#include "container/mp4_track.h"
#include "engine/analysers/aac_frame_walker.h"
#include "engine/analysers/aac_run_sweep.h"
#include "engine/analysers/edge_audio.h"
#include "engine/analysers/quiet_search.h"
#include "engine/log/logger.h"
#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"
#include "engine/model/sweep_memo.h"

AACAnalyser::AACAnalyser(ClipBuilder* clip, ScanInfo* scan) : StreamAnalyser(clip, scan) {}

AACAnalyser::~AACAnalyser() = default;

std::string AACAnalyser::name() const {
    return "AACAnalyser";
}

bool AACAnalyser::enabled() {
    return scan->aac || clip->audio.codec == "mp4a";
}

bool AACAnalyser::probe(uint64_t offset, const uint8_t* data, uint32_t available) {
    if (!scan->aac || offset <= lastEnd || available == 0) return false;
    // In MPEG-4 Visual recordings the run's pieces follow each other whatever their first
    // byte, up to the start code of the video that follows the run.
    const bool startCode = available >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1;
    return firstByteFits(*clip, data[0]) || (inVisualRecording() && continuesRun(offset) && !startCode);
}

bool AACAnalyser::firstByteFits(const ClipBuilder& clip, uint8_t byte) {
    const uint8_t startByte = clip.reference ? clip.reference->audio.dataStartByte : 0;
    if (byte == startByte) return true;
    if (clip.video.videoClass != "mp4v") return false;
    // A run's first frame starts with the reference's element and instance tag; for a single
    // channel the eighth bit is the top bit of its gain, which changes with the sound.
    return opensWithSingleChannel(startByte) && (byte >> 1) == (startByte >> 1);
}

bool AACAnalyser::inVisualRecording() const {
    return clip->video.videoClass == "mp4v";
}

bool AACAnalyser::continuesRun(uint64_t offset) const {
    return lastEnd != 0 && offset == lastEnd + 1;
}

size_t AACAnalyser::quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) {
    if (!scan->aac) return limit;
    size_t from = 0;
    if (offset <= lastEnd) from = static_cast<size_t>(std::min<uint64_t>(lastEnd - offset + 1, limit));
    const size_t end = std::min<size_t>(limit, available);
    if (from >= end) return limit;
    const bool visual = inVisualRecording();
    // The byte after the last run may continue it whatever it holds.
    if (visual && lastEnd != 0 && offset <= lastEnd + 1) return from;
    const uint8_t startByte = clip->reference ? clip->reference->audio.dataStartByte : 0;
    // The other byte firstByteFits takes: the gain bit of a single channel flipped.
    const uint8_t otherGainBit = static_cast<uint8_t>(startByte ^ 1u);
    NextOfBytes fitting(data, end);
    fitting.add(startByte);
    if (firstByteFits(*clip, otherGainBit)) fitting.add(otherGainBit);
    size_t first = fitting.from(from);
    if (visual && first < end && scan->sweeps) {
        const uint64_t found = nextSweptCandidate(offset + first, offset + end);
        if (found > offset + first) first = fitting.from(static_cast<size_t>(found - offset));
    }
    return first < end ? first : limit;
}

uint64_t AACAnalyser::nextSweptCandidate(uint64_t place, uint64_t end) {
    // Inside the pictures nearly every byte a run may open with walks to nothing: the sweep
    // made ahead says which.
    const AacRunSweep& sweep = runSweep();
    scan->sweeps->sweepAhead(place, sweep.policy, sweep.sweep);
    return scan->sweeps->nextFound(place, end, sweep.policy);
}

const AacRunSweep& AACAnalyser::runSweep() {
    const AacDecoderSetup setup = clipAacSetup(*clip);
    const uint8_t startByte = clip->reference ? clip->reference->audio.dataStartByte : 0;
    if (!sweepMade || !sameAacSetup(setup, sweepSetup) || startByte != sweepStartByte) {
        std::bitset<256> firstBytes;
        for (uint32_t byte = 0; byte < firstBytes.size(); ++byte) {
            firstBytes.set(byte, firstByteFits(*clip, static_cast<uint8_t>(byte)));
        }
        sweepMade = std::make_unique<AacRunSweep>(aacRunSweep(setup, aacWalkBytes(kProbeBudget), firstBytes));
        // The made sweep holds its own copy of the setup's bytes: compare with that one.
        sweepSetup = setup;
        sweepDsi.assign(setup.dsi, setup.dsi + (setup.dsi ? setup.dsiLength : 0));
        sweepSetup.dsi = setup.dsi ? sweepDsi.data() : nullptr;
        sweepStartByte = startByte;
    }
    return *sweepMade;
}

int32_t AACAnalyser::probeWalk(ScanBuffer& buffer, uint64_t offset, std::vector<uint64_t>& ends) {
    if (scan->sweeps && inVisualRecording()) {
        const DataChunk first = buffer.peekChunk(static_cast<int64_t>(offset), 1);
        if (first.size == 1) {
            if (std::optional<WalkResult> made = scan->sweeps->take(offset, first.data[0], runSweep().policy)) {
                ends = std::move(made->ends);
                return made->walked;
            }
        }
    }
    return walkRun(buffer, offset, kProbeBudget, ends);
}

int32_t AACAnalyser::walkAacFrames(ScanBuffer& buffer, uint64_t start, int32_t budget,
                                   std::vector<uint64_t>& ends) {
    return walkClipAacFrames(*clip, buffer, start, budget, ends);
}

int32_t AACAnalyser::walkRun(ScanBuffer& buffer, uint64_t start, int32_t budget, std::vector<uint64_t>& ends) {
    return walkAacRunFrames(buffer, start, budget, clipAacSetup(*clip), ends);
}

void AACAnalyser::addFrameSamples(ScanBuffer& buffer, const std::vector<uint64_t>& ends, const char* tag) {
    addAacFrameSamples(*clip, buffer, ends, tag);
}

bool AACAnalyser::videoResumesAt(ScanBuffer& buffer, uint64_t end) {
    if (end == mediaDataEnd(*scan, buffer)) return true;
    const DataChunk next = buffer.readChunk(static_cast<int64_t>(end), 3);
    return next.size == 3 && next.data[0] == 0 && next.data[1] == 0 && next.data[2] == 1;
}

bool AACAnalyser::runGoesOn(ScanBuffer& buffer, uint64_t end) {
    // Near the end of the media data the next frame may be cut off.
    if (end + kMaxFrameBytes >= mediaDataEnd(*scan, buffer)) return true;
    // Stopped by the budget: the run goes on with a frame that did not fit.
    std::vector<uint64_t> more;
    walkRun(buffer, end, kMaxFrameBytes, more);
    return more.size() >= 2;
}

uint64_t AACAnalyser::largestReferenceFrame() {
    // Asked at every run the walk finds inside a picture: the reference's table is read once.
    if (!largestFrame) {
        const Mp4Track* track = clip->reference ? clip->reference->audioTrack(0) : nullptr;
        uint64_t largest = track ? track->fixedSampleSize : 0;
        for (uint32_t i = 0; track && i < track->stsz.count; ++i) largest = std::max<uint64_t>(largest, track->stsz[i]);
        largestFrame = largest;
    }
    return *largestFrame;
}

bool AACAnalyser::endsWithCutFrame(ScanBuffer& buffer, uint64_t end) {
    // The last frames of the media data: what is left behind them is shorter than the
    // reference's largest frame and opens as its frames do, a frame the end cuts off.
    const uint64_t mediaEnd = mediaDataEnd(*scan, buffer);
    if (end >= mediaEnd || mediaEnd - end >= largestReferenceFrame()) return false;
    const DataChunk next = buffer.readChunk(static_cast<int64_t>(end), 1);
    return next.size == 1 && firstByteFits(*clip, next.data[0]);
}

bool AACAnalyser::visualRunFound(ScanBuffer& buffer, const std::vector<uint64_t>& ends, bool continuing) {
    if (ends.size() < 2) return false;
    const size_t frames = ends.size() - 1;
    if (videoResumesAt(buffer, ends.back())) return true;
    if (endsWithCutFrame(buffer, ends.back())) return true;
    // Or a camera's metadata chunk, before the video resumes.
    if (hasSideChunks(*clip) &&
        clip->reference->sideChunks.toldChunkAt(buffer, ends.back(), mediaDataEnd(*scan, buffer))) {
        return true;
    }
    // Or text records (subtitles) between the chunks, behind which the video or the sound goes on.
    if (hasSideChunks(*clip) && textLeadsOn(buffer, ends.back())) return true;
    // A run longer than the walk: its first piece is sure only with a few frames in a row.
    return (continuing || frames >= kSureRunFrames) && runGoesOn(buffer, ends.back());
}

bool AACAnalyser::textLeadsOn(ScanBuffer& buffer, uint64_t at) {
    const SideChunks::SoundTest goesOn = [&](uint64_t next) {
        if (videoResumesAt(buffer, next)) return true;
        std::vector<uint64_t> frames;
        walkRun(buffer, next, kProbeBudget, frames);
        if (frames.size() < 2) return false;
        return videoResumesAt(buffer, frames.back()) || endsWithCutFrame(buffer, frames.back()) ||
               frames.size() - 1 >= kSureRunFrames;
    };
    return clip->reference->sideChunks.textChunkAt(buffer, at, mediaDataEnd(*scan, buffer), goesOn) != 0;
}

uint64_t AACAnalyser::textBefore(ScanBuffer& buffer, uint64_t runStart) {
    if (!hasSideChunks(*clip) || scan->marks[2] == 0) return runStart;
    constexpr uint64_t kVopHeaderReach = 5;  // a VOP's start code and its header's first byte
    const SideChunks& side = clip->reference->sideChunks;
    const uint64_t reach = side.textReach();
    const uint64_t vopData = scan->marks[2] + kVopHeaderReach;
    const uint64_t from = std::max(vopData, runStart > reach ? runStart - reach : 0);
    // The longest run of records that ends right at the sound.
    for (uint64_t at = from; at < runStart; ++at) {
        if (side.textChunkAt(buffer, at, runStart, nullptr) == runStart - at) return at;
    }
    return runStart;
}

uint64_t AACAnalyser::fillFrameBefore(ScanBuffer& buffer, uint64_t runStart, std::vector<uint64_t>& ends) {
    constexpr uint64_t kVopHeaderReach = 5;  // a VOP's start code and its header's first byte
    const int32_t opener = clip->reference ? clip->reference->firstAudioChunkByte : -1;
    if (opener < 0 || !opensWithFillElement(static_cast<uint8_t>(opener)) || scan->marks[2] == 0) return runStart;
    // Such a frame is hardly larger than the reference's largest.
    const uint64_t reach = 2 * largestReferenceFrame();
    const uint64_t vopData = scan->marks[2] + kVopHeaderReach;
    const uint64_t from = std::max(vopData, runStart > reach ? runStart - reach : 0);
    if (from >= runStart) return runStart;
    const DataChunk bytes = buffer.readChunk(static_cast<int64_t>(from), static_cast<uint32_t>(runStart - from));
    if (!bytes.data || bytes.size < runStart - from) return runStart;
    for (uint64_t at = from; at < runStart; ++at) {
        if (bytes.data[at - from] != static_cast<uint8_t>(opener)) continue;
        const int32_t walked = walkRun(buffer, at, static_cast<int32_t>(runStart - at), ends);
        if (walked > 0 && at + static_cast<uint64_t>(walked) == runStart) return at;
    }
    return runStart;
}

bool AACAnalyser::analyse(uint64_t offset, ScanBuffer& buffer) {
    std::vector<uint64_t> ends;
    const int32_t walked = probeWalk(buffer, offset, ends);
    const bool visual = inVisualRecording();
    const bool continuing = continuesRun(offset);
    if (visual) {
        // Whatever the reference's chunks hold: a chunk of many frames never fits the walk.
        if (!visualRunFound(buffer, ends, continuing)) return false;
    } else {
        const int64_t perChunk = clip->reference ? clip->reference->audioSamplesPerChunk : 0;
        // A run needs at least one whole frame, whatever the reference's chunk size says.
        if (static_cast<int64_t>(ends.size()) <= perChunk / 2 || ends.size() < 2) return false;
    }

    // The byte before the run ends the MPEG-4 Visual frame that MP4VAnalyser has open; a
    // piece that continues the run leaves that end where its first piece put it, and so does
    // a later run before the next frame (behind a metadata chunk).
    const bool openFrameEnded = scan->marks[2] != 0 && scan->marks[3] >= scan->marks[2];
    const bool endsOpenFrame = visual && !continuing && !openFrameEnded;
    uint64_t start = offset;
    if (endsOpenFrame) {
        std::vector<uint64_t> before;
        start = fillFrameBefore(buffer, offset, before);
        if (start < offset) ends.insert(ends.begin(), before.begin(), before.end() - 1);
    }
    const uint64_t runEnd = offset + static_cast<uint64_t>(walked);
    TW_LOG(LOG_DATA, "AAC c at " << std::setw(11) << start << "  size=" << std::setw(10) << (runEnd - start));
    clip->audio.codec = "mp4a";
    addFrameSamples(buffer, ends, "AAC s at ");
    lastEnd = runEnd - 1;
    if (endsOpenFrame) scan->marks[3] = textBefore(buffer, start) - 1;
    // Frames may hold bytes that read as a start code: MP4VAnalyser passes over the run.
    if (visual) scan->marks[1] = lastEnd;
    return false;
}
