#include "container/track_tables.h"

void closeChunk(Mp4Track* track) {
    if (!track) return;
    // An open chunk always holds a sample; with none the chunk was already closed, and a
    // run of 0 samples per chunk would empty the last chunk.
    if (!track->co64.empty() && track->openChunkSamples != 0) {
        bool continuesRun = !track->stsc.empty() &&
                            track->stsc.last().samplesPerChunk == track->openChunkSamples;
        if (!continuesRun) {
            track->stsc.append(StscEntry{track->co64.count, track->openChunkSamples, 1});
        }
    }
    track->openChunkSamples = 0;
    track->openChunkBytes = 0;
}

const StscEntry* findChunkRun(const Mp4Track* track, uint32_t chunk) {
    if (!track || chunk < 1 || chunk > track->co64.count || track->stsc.empty()) return nullptr;
    const StscEntry* found = nullptr;
    for (uint32_t i = 0; i < track->stsc.count; ++i) {
        if (track->stsc[i].firstChunk > chunk) break;
        found = &track->stsc[i];
    }
    return found;
}

uint32_t GetSamplesPerChunk(const Mp4Track* track, uint32_t chunk) {
    const StscEntry* run = findChunkRun(track, chunk);
    return run ? run->samplesPerChunk : 0;
}

int32_t GetCompositionOffset(const Mp4Track* track, uint32_t sample) {
    if (!track || track->ctts.empty() || sample < 1) return 0;
    uint64_t reached = 0;
    for (uint32_t i = 0; i < track->ctts.count; ++i) {
        reached += track->ctts[i].sampleCount;
        if (reached >= sample) return track->ctts[i].offset;
    }
    return track->ctts.last().offset;
}

double GetFrameRate(const Mp4Track* track) {
    if (!track) return 0.0;
    uint32_t delta = track->sampleDelta > 0 ? track->sampleDelta : 1;
    return static_cast<double>(track->timescale) / static_cast<double>(delta);
}

// Sum of the sizes of samples first .. last-1 (1-based, last within the stsz count when the
// sizes vary); false when one of them is 0.
static bool sumSampleSizes(const Mp4Track* track, uint64_t first, uint64_t last, uint64_t& sum) {
    if (track->fixedSampleSize) {
        sum = (last - first) * track->fixedSampleSize;
        return true;
    }
    sum = 0;
    for (uint64_t s = first; s < last; ++s) {
        uint32_t size = track->stsz[static_cast<uint32_t>(s - 1)];
        if (size == 0) return false;
        sum += size;
    }
    return true;
}

uint64_t GetSampleOffset(const Mp4Track* track, uint32_t sample) {
    if (!track || track->stsc.empty() || sample < 1) return 0;
    // A sample without a size of its own has no place.
    if (!track->fixedSampleSize && sample > track->stsz.count) return 0;
    uint32_t run = 0;
    uint64_t chunk = track->stsc[0].firstChunk;
    uint64_t first = 1;
    // Each step moves one chunk on, so the walk ends within the chunk count even when a
    // damaged table holds runs of 0 samples per chunk.
    while (first + track->stsc[run].samplesPerChunk <= sample) {
        first += track->stsc[run].samplesPerChunk;
        ++chunk;
        if (chunk > track->co64.count) return 0;
        if (run + 1 < track->stsc.count && track->stsc[run + 1].firstChunk == chunk) ++run;
    }
    if (chunk < 1 || chunk > track->co64.count) return 0;
    uint64_t sizes = 0;
    if (!sumSampleSizes(track, first, sample, sizes)) return 0;
    return track->co64[static_cast<uint32_t>(chunk - 1)] + sizes;
}

uint32_t GetSampleSize(const Mp4Track* track, uint32_t sample) {
    if (!track || sample < 1) return 0;
    if (track->fixedSampleSize) return track->fixedSampleSize;
    if (sample > track->stsz.count) return 0;
    return track->stsz[sample - 1];
}
