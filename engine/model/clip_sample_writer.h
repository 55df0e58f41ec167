#pragma once
// The loop of a clip's writing: its samples, read back from the damaged file in the order
// found, handed to the clip's file and to the raw streams, up to the scan portion's share of
// each kind, with a progress line once a second.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/log/clock.h"
#include "engine/model/clip_write_plan.h"
#include "engine/model/key_source.h"
#include "engine/model/sample_list.h"

class DataChunk;
class RawStreams;
class ReferenceProfile;
class ScanBuffer;
struct Mp4File;
struct Mp4Track;

class ClipSampleWriter {
public:
    // Where the samples go and what the writing consults.
    struct Targets {
        Mp4File* file = nullptr;  // none: the raw streams alone get the samples
        ClipWritePlan plan;       // as the file's tracks were made
        RawStreams* raw = nullptr;
        std::string videoClass;
        const ReferenceProfile* reference = nullptr;
        // Set: each audio part written is checked against the reference's, waiting here.
        const KeySource* checkKeys = nullptr;
        const Clock* clock = &systemClock();
    };

    // `samples` outlives the writer; scanPercent is the share of each kind's bytes written.
    ClipSampleWriter(const Targets& targets, const SampleList& samples, int32_t scanPercent);

    int64_t videoLimit() const { return tally.videoLimit; }
    int64_t audioLimit() const { return tally.audioLimit; }

    // Writes the samples through `reader`; the first `writtenAhead` of them the file's sink
    // holds already. Returns the errno of a failed write of the file, which ends the clip
    // there, or 0.
    int write(ScanBuffer& reader, size_t writtenAhead);

private:
    // Bytes handed on so far, against the limits.
    struct Tally {
        int64_t videoLimit = 0;
        int64_t audioLimit = 0;
        int64_t total = 0;
        int64_t videoWritten = 0;
        int64_t audioWritten = 0;
        int64_t written = 0;
        int64_t lastReport = 0;
    };

    // True, with a WARNING, for a sample whose bytes could not all be read back: some of them
    // unreadable, or gone with the end of a damaged file that shrank since the scan.
    bool leftOut(const ScanBuffer& reader, const SampleRef& sample) const;
    // A `chunk` without data: the file's sink holds the sample's bytes already.
    void writeOne(const SampleRef& sample, const DataChunk& chunk);
    // One audio sample into the audio track, or cut over several audio tracks.
    void writeAudioParts(const DataChunk& chunk, const SampleRef& sample);
    void addSampleBytes(Mp4Track* track, const DataChunk& chunk, uint64_t origin, int64_t position, int64_t size,
                        int32_t compositionOffset);
    void reportProgress();

    Targets to;
    const SampleList& samples;
    Tally tally;
};
