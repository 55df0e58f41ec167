// The chunk walk over the reference: its first chunks in file order, across all tracks,
// give the numbers that describe how the camera interleaves its media data.

#include <algorithm>
#include <iomanip>
#include <set>

#include "container/read_only_file.h"
#include "engine/log/logger.h"
#include "engine/model/reference_profile.h"
#include "hevc/reference/hevc_utils.h"

namespace {

constexpr int32_t kLastChunkIndex = 40;  // so at most 41 chunks are walked
constexpr uint64_t kNoFollowingChunk = UINT64_MAX;
constexpr int32_t kNoTrack = -1;
constexpr int32_t kDefaultAudioChunksSize = 96200;
constexpr uint32_t kSampleHeadBytes = 32;
constexpr uint32_t kSampleTailBytes = 8;
constexpr uint32_t kChunkEdgeBytes = 8;
constexpr int32_t kSampleRuleWidth = 83;

// The numbers of one complete group of audio chunks (one chunk per audio track).
struct AudioGroup {
    bool complete = false;
    int32_t sizeAll = 0;
    int32_t stopGap = 0;
    int32_t lastChunkSize = 0;
    int32_t samplesPerChunk = 0;
};

// State of one walk.
struct ChunkWalk {
    const ReadOnlyFile* bytes = nullptr;  // the reference, opened for the walk
    int32_t trackCount = 0;
    std::vector<uint32_t> nextChunk;   // per track, 1-based
    std::vector<uint64_t> nextSample;  // per track, 1-based (wide: it may pass the last one)
    std::set<int32_t> cycleTracks;     // tracks walked since the last complete interleave cycle
    int64_t cycleBytes = 0;
    int32_t audioCounter = 0;          // audio chunks counted in the current group
    AudioGroup previousGroup;          // the group before the current one
};

// One chunk as the walk sees it.
struct ChunkStep {
    int32_t track = kNoTrack;
    uint64_t offset = 0;
    int32_t followingTrack = kNoTrack;
    uint64_t followingOffset = kNoFollowingChunk;
    std::string handler;
    int64_t samples = 0;
    int64_t bytes = 0;
    uint64_t end = 0;  // just past the last counted sample
    int32_t stopGap = 0;
    int32_t avail = 0;
    int64_t allTracksSize = 0;
    std::string head;
    std::string tail;
};

std::string readAt(const ReadOnlyFile& file, uint64_t offset, uint32_t count) {
    const std::vector<uint8_t> held = file.heldBytes(offset, count);
    return std::string(held.begin(), held.end());
}

// Up to count bytes that end just before `end`.
std::string readEndingAt(const ReadOnlyFile& file, uint64_t end, uint32_t count) {
    uint64_t start = end >= count ? end - count : 0;
    return readAt(file, start, static_cast<uint32_t>(end - start));
}

// Distance between two offsets as the camera formats measure it: the low 32 bits, signed.
int32_t gap32(uint64_t to, uint64_t from) {
    return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

bool hasChunk(const Mp4Track& track, uint32_t chunk) {
    return chunk >= 1 && chunk <= track.co64.count;
}

// The track whose next chunk lies first in the file; ties go to the lower track index and a
// chunk at offset 0 gives way to any other.
ChunkStep chooseChunk(const Mp4File& file, const ChunkWalk& walk) {
    ChunkStep step;
    for (int32_t t = 0; t < walk.trackCount; ++t) {
        const Mp4Track& track = file.tracks[t];
        if (!hasChunk(track, walk.nextChunk[t])) continue;
        uint64_t candidate = track.co64[walk.nextChunk[t] - 1];
        if (step.track == kNoTrack || candidate < step.offset || step.offset == 0) {
            step.track = t;
            step.offset = candidate;
        }
    }
    return step;
}

// The nearest chunk after the chosen one among each track's next chunk (the chosen
// track's one further on).
void findFollowingChunk(const Mp4File& file, const ChunkWalk& walk, ChunkStep& step) {
    for (int32_t t = 0; t < walk.trackCount; ++t) {
        const Mp4Track& track = file.tracks[t];
        uint32_t chunk = walk.nextChunk[t] + (t == step.track ? 1 : 0);
        if (!hasChunk(track, chunk)) continue;
        uint64_t candidate = track.co64[chunk - 1];
        if (candidate > step.offset && candidate < step.followingOffset) {
            step.followingTrack = t;
            step.followingOffset = candidate;
        }
    }
}

// The DEBUG view of one video sample, and the NAL learning that goes with it.
void traceVideoSample(ReferenceProfile& profile, const ChunkWalk& walk, const Mp4Track& track,
                      uint64_t position, uint32_t sample, int32_t size) {
    uint64_t end = position + static_cast<uint64_t>(static_cast<int64_t>(size));
    std::string head = readAt(*walk.bytes, position, kSampleHeadBytes);
    std::string tail = readEndingAt(*walk.bytes, end, kSampleTailBytes);
    TW_LOG(LOG_DEBUG, "SAMPLE  ofs " << position << ", sample " << sample << ", size=" << size
                                     << ", compofs=" << GetCompositionOffset(&track, sample)
                                     << "  " << bytesToHex(head) << " - " << bytesToHex(tail));
    if (walk.bytes->isOpen()) {
        if (profile.video.videoClass == "avc1") {
            profile.nalSequences.seq_analyze(*walk.bytes, position, size, firstParameterSets(*track.avcC));
        }
        if (profile.video.videoClass == "hvc1" && profile.hevcLearner) {
            profile.hevcLearner->seq_analyze(*walk.bytes, position, static_cast<uint32_t>(size), &track, *track.hvcC);
        }
    }
    TW_LOG(LOG_DEBUG, std::string(kSampleRuleWidth, '-'));
}

// The zero bytes the sample ends with, as many as kTrailingZerosRead at most.
int32_t trailingZeros(const ReadOnlyFile& file, uint64_t position, int32_t size) {
    const uint32_t count = static_cast<uint32_t>(std::min(size, ReferenceProfile::kTrailingZerosRead));
    if (count == 0) return 0;
    const std::vector<uint8_t> tail = file.heldBytes(position + static_cast<uint64_t>(size) - count, count);
    const auto last = std::find_if(tail.rbegin(), tail.rend(), [](uint8_t byte) { return byte != 0; });
    return static_cast<int32_t>(last - tail.rbegin());
}

// 0 counts as not yet set.
void noteVideoSampleSize(ReferenceProfile& profile, int32_t size) {
    int32_t& smallest = profile.videoSampleSizeMin;
    int32_t& largest = profile.videoSampleSizeMax;
    if (smallest == 0 || size < smallest) smallest = size;
    if (largest == 0 || size > largest) largest = size;
}

// Counts the chunk's samples: as many as the chunk holds, at least one when any is left,
// none that would run into the following chunk.
void countSamples(ReferenceProfile& profile, ChunkWalk& walk, const Mp4Track& track,
                  ChunkStep& step) {
    bool isVideo = step.handler == "vide";
    uint32_t perChunk = GetSamplesPerChunk(&track, walk.nextChunk[step.track]);
    uint64_t& next = walk.nextSample[step.track];
    step.end = step.offset;
    while (next <= track.sampleCount) {
        auto sample = static_cast<uint32_t>(next);
        auto size = static_cast<int32_t>(GetSampleSize(&track, sample));
        if (isVideo && logEnabled(LOG_DEBUG)) {
            traceVideoSample(profile, walk, track, step.end, sample, size);
        }
        uint64_t end = step.end + static_cast<uint64_t>(static_cast<int64_t>(size));
        if (end > step.followingOffset) break;
        if (isVideo) noteVideoSampleSize(profile, size);
        // Only MPEG-2 pictures carry stuffing that sound may pass for (the MPEG-2 analyser's bound).
        if (isVideo && profile.video.videoClass == "MPG2" && size > 0 && walk.bytes->isOpen()) {
            profile.videoTrailingZerosMax =
                std::max(profile.videoTrailingZerosMax, trailingZeros(*walk.bytes, step.end, size));
        }
        step.bytes += size;
        step.end = end;
        ++next;
        ++step.samples;
        if (step.samples >= perChunk) break;
    }
}

void measureGaps(ChunkStep& step) {
    // The last chunk has nothing after it to measure against.
    step.stopGap = step.followingTrack == kNoTrack ? 0 : gap32(step.followingOffset, step.end);
    step.avail = gap32(step.followingOffset, step.offset);
}

void closeCycle(ChunkWalk& walk, ChunkStep& step) {
    walk.cycleTracks.insert(step.track);
    walk.cycleBytes += step.bytes;
    step.head = readAt(*walk.bytes, step.offset, kChunkEdgeBytes);
    if (step.followingTrack != kNoTrack) {
        step.tail = readEndingAt(*walk.bytes, step.followingOffset, kChunkEdgeBytes);
    }
    if (step.followingTrack != step.track && walk.cycleTracks.count(step.followingTrack) != 0) {
        step.allTracksSize = walk.cycleBytes;
        walk.cycleTracks.clear();
        walk.cycleBytes = 0;
    }
}

void learnAudioChunk(ReferenceProfile& profile, ChunkWalk& walk, const ChunkStep& step) {
    int32_t audioTracks = profile.audio.trackCount;
    if (walk.audioCounter == audioTracks) {
        walk.previousGroup = AudioGroup{true, profile.audioChunksSizeAll, profile.audioChunkStopGap,
                                        profile.lastAudioChunkSize, profile.audioSamplesPerChunk};
        profile.audioChunksSizeAll = 0;
        walk.audioCounter = 0;
        profile.audioChunkStopGap = 0;
    }
    if (walk.audioCounter < audioTracks) {
        profile.lastAudioChunkSize = static_cast<int32_t>(step.bytes);
        if (profile.audioChunkStopGap == 0) profile.audioChunkStopGap = step.stopGap;
        profile.audioChunksSizeAll = static_cast<int32_t>(profile.audioChunksSizeAll + step.bytes);
        ++walk.audioCounter;
        profile.audioSamplesPerChunk = static_cast<int32_t>(step.samples);
    }
    profile.audio.dataStartByte = step.head.empty() ? 0 : static_cast<uint8_t>(step.head[0]);
    if (profile.firstAudioChunkByte < 0 && !step.head.empty()) {
        profile.firstAudioChunkByte = static_cast<uint8_t>(step.head[0]);
    }
}

// True when every audio chunk of the file has been walked: the current group is the file's last.
bool walkedEveryAudioChunk(const Mp4File& file, const ChunkWalk& walk) {
    for (int32_t t = 0; t < walk.trackCount; ++t) {
        const Mp4Track& track = file.tracks[t];
        if (std::string(fourccToText(track.handlerType)) == "soun" && walk.nextChunk[t] <= track.co64.count) return false;
    }
    return true;
}

// A recording ends with a partial chunk when it stops: the file's last audio group is
// smaller than a whole one, and would make the analysers take a fraction of each chunk.
// The group before it stands in; a file with one audio group keeps it.
void keepWholeAudioGroup(ReferenceProfile& profile, const ChunkWalk& walk) {
    const AudioGroup& previous = walk.previousGroup;
    if (!previous.complete || profile.audioChunksSizeAll >= previous.sizeAll) return;
    if (!walkedEveryAudioChunk(*profile.file, walk)) return;
    profile.audioChunksSizeAll = previous.sizeAll;
    profile.audioChunkStopGap = previous.stopGap;
    profile.lastAudioChunkSize = previous.lastChunkSize;
    profile.audioSamplesPerChunk = previous.samplesPerChunk;
}

void learnVideoChunk(ReferenceProfile& profile, const ChunkStep& step) {
    if (profile.videoSamplesPerChunk == 0) {
        profile.videoSamplesPerChunk = static_cast<int32_t>(step.samples);
    }
    if (profile.videoChunkStopGap == 0) profile.videoChunkStopGap = step.stopGap;
}

void logChunk(const ChunkStep& step) {
    TW_LOG(LOG_DATA, "chunk ofs=" << std::setw(10) << step.offset << std::setw(10) << "  next="
                                  << std::setw(10) << step.followingOffset << "  samples="
                                  << std::setw(6) << step.samples << "  bytes=" << std::setw(8)
                                  << step.bytes << "  avail=" << std::setw(8) << step.avail
                                  << "  stopgap=" << std::setw(8) << step.stopGap
                                  << "  alltrksz=" << std::setw(8) << step.allTracksSize
                                  << "  track=" << step.track << " (" << step.handler << ")  "
                                  << bytesToHex(step.head) << " - " << bytesToHex(step.tail));
}

void logSideChunks(const SideChunks& side) {
    for (const SideTrackChunks& track : side.tracks) {
        std::string prefix(track.prefix.begin(), track.prefix.end());
        TW_LOG(LOG_DATA, "side track chunks=" << track.chunks << "  sizes=" << track.sizes.size() << " ("
                                              << track.sizes.front() << " to " << track.sizes.back()
                                              << ")  first bytes " << (prefix.empty() ? "-" : bytesToHex(prefix)));
    }
}

// The side chunks that open the media data, one after the other, before the first chunk of
// pictures or sound.
struct LeadingSideChunks {
    bool open = true;
    uint64_t end = 0;

    void note(ReferenceProfile& profile, const ChunkStep& step, int32_t chunkIndex) {
        const bool side = step.handler != "soun" && step.handler != "vide";
        open = open && side && step.bytes > 0 && (chunkIndex == 0 || step.offset == end);
        if (!open) return;
        profile.leadingSideBytes += static_cast<uint32_t>(step.bytes);
        end = step.offset + static_cast<uint64_t>(step.bytes);
    }
};

bool reordersPictures(const Mp4Track* track) {
    if (!track) return false;
    for (uint32_t i = 1; i < track->ctts.count; ++i) {
        if (track->ctts.entries[i].offset != track->ctts.entries[0].offset) return true;
    }
    return false;
}

}  // namespace

void ReferenceProfile::learnChunkLayout() {
    if (!file) return;
    TW_LOG(LOG_MESAGE, "---------reffile chunk layout----------");

    const ReadOnlyFile reference(fileInfo.path);
    if (!reference.isOpen()) TW_LOG(LOG_ERROR, "error opening reffile");
    ChunkWalk walk;
    walk.bytes = &reference;
    TW_LOG(LOG_DATA, "trkcount=" << fileInfo.trackCount);
    walk.trackCount = static_cast<int32_t>(std::min<uint32_t>(fileInfo.trackCount, MAX_TRACKS));
    walk.nextChunk.assign(static_cast<size_t>(walk.trackCount), 1);
    walk.nextSample.assign(static_cast<size_t>(walk.trackCount), 1);
    LeadingSideChunks leading;
    leadingSideBytes = 0;

    for (int32_t chunkIndex = 0;; ++chunkIndex) {
        ChunkStep step = chooseChunk(*file, walk);
        if (step.track == kNoTrack) break;
        findFollowingChunk(*file, walk, step);
        const Mp4Track& track = file->tracks[step.track];
        step.handler = fourccToText(track.handlerType);
        countSamples(*this, walk, track, step);
        measureGaps(step);
        leading.note(*this, step, chunkIndex);
        closeCycle(walk, step);
        if (step.handler == "soun") {
            learnAudioChunk(*this, walk, step);
        } else if (step.handler == "vide") {
            learnVideoChunk(*this, step);
        }
        logChunk(step);
        ++walk.nextChunk[step.track];
        if (chunkIndex == kLastChunkIndex) break;
    }
    keepWholeAudioGroup(*this, walk);
    sideChunks.learn(*file, reference);
    logSideChunks(sideChunks);

    if (audioChunksSizeAll == 0) audioChunksSizeAll = kDefaultAudioChunksSize;
    videoPicturesReordered = reordersPictures(videoTrack());
    fingerprint = buildFingerprintText();
    TW_LOG(LOG_MESAGE, "---------reffile chunk layout complete----------");
}
