#pragma once
// Writes a clip's samples into its file in two threads while the scan still finds them,
// so that the writing at the clip's end has little more than the tables left. Only samples
// that the writing will surely write whole are written ahead, in the order found, and only
// the bytes the writing would write of them under the plan; the writing then counts them
// with AddWrittenSamples instead of reading and writing them again. The first sample that
// does not fit (empty, past the file's end, longer than kLongestSample, a short read, bytes
// that could not be read, a part without its track) ends it: that one and every later sample are written at the clip's
// end, as before.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/model/sample_ref.h"

struct Mp4File;

// What decides which of a sample's bytes the writing puts in the file.
struct ClipWritePlan {
    int32_t audioTrackCount = 0;       // as the clip states it; below 1 there is no audio track
    int64_t audioShare = 0;            // a chunk's bytes per track when there are several
    uint32_t audioFixedSampleSize = 0;  // 0 = a size per sample
    bool operator==(const ClipWritePlan&) const = default;
};

// The parts of an audio chunk of `size` bytes: one per track, in track order, as the camera
// interleaves them. `part(track, position, bytes)` for each.
template <class Part>
void forEachAudioPart(const ClipWritePlan& plan, int32_t maxTracks, int64_t size, Part part) {
    if (plan.audioTrackCount < 2) {
        part(0, int64_t{0}, size);
        return;
    }
    const int32_t tracks = plan.audioTrackCount < maxTracks ? plan.audioTrackCount : maxTracks;
    int64_t rest = size;
    int64_t position = 0;
    for (int32_t i = 0; i < tracks; ++i) {
        const int64_t bytes = rest < plan.audioShare ? rest : plan.audioShare;
        part(i, position, bytes);
        rest -= bytes;
        position += bytes;
        if (rest < 1) break;
    }
}

class ClipWriteAhead {
public:
    // A sample is read whole before any of it is written, so that a failed read leaves
    // nothing of it in the file: longer ones are left to the writing.
    static constexpr uint32_t kLongestSample = 8u * 1024u * 1024u;

    // Takes `file`, just created (without a name) for `path`, with nothing past its mdat
    // header, and writes into it the samples of `inputPath` that offer hands on. None when
    // the damaged file cannot be opened or no threads are to be had: the file is then closed.
    static std::unique_ptr<ClipWriteAhead> start(Mp4File* file, const std::string& path,
                                                 const std::string& inputPath, const ClipWritePlan& plan);
    // Stops the threads; a file not taken is closed.
    ~ClipWriteAhead();
    ClipWriteAhead(const ClipWriteAhead&) = delete;
    ClipWriteAhead& operator=(const ClipWriteAhead&) = delete;

    // The clip's samples as they are added: `index` is the sample's place in the clip's
    // list. A sample out of turn ends the writing ahead.
    void offer(size_t index, const SampleRef& sample);

    struct Written {
        Mp4File* file = nullptr;  // the caller's from now on
        size_t samples = 0;       // the first samples of the list, whose bytes are in it
    };
    // Waits until every offered sample that fits is written, and gives the file up.
    Written take();

    const ClipWritePlan plan;
    const std::string path;  // the clip's, when the file was made

private:
    ClipWriteAhead(Mp4File* file, const std::string& path, FILE* input, int64_t inputSize,
                   const ClipWritePlan& plan);
    // One run read ahead: samples that follow each other in the file, and their bytes.
    struct Run {
        std::vector<uint8_t> bytes;
        std::vector<SampleRef> samples;
        bool filled = false;  // read and not yet written
        bool last = false;    // the reading ended here
    };
    static constexpr size_t kRuns = 4;

    // Ends the offers and waits for the threads; `abandon`: at once, not when all is written.
    void finish(bool abandon);
    // The reading thread takes the offers and reads the runs; the writing thread writes them
    // in the same order, so that reading the damaged file and writing overlap.
    void readOffers();
    void writeRuns();
    // Reads the samples of the queue that fit, run by run, until one does not or a read
    // fails (false), or the writing has stopped.
    bool readQueued(const std::vector<SampleRef>& queue);
    bool fits(const SampleRef& sample) const;
    // The end of the run from queue[from]: samples that follow each other in the file and
    // fit in kRunBytes together, or the first alone when it is longer.
    size_t runEnd(const std::vector<SampleRef>& queue, size_t from) const;
    // Of the samples [from, to) just read, the end of those before the first that holds
    // bytes that could not be read.
    size_t readableEnd(const std::vector<SampleRef>& queue, size_t from, size_t to) const;
    // The reader's next run once the writer is done with it; none when the writing stopped.
    // It stays the next one until handed over.
    Run* nextFreeRun();
    void handOver(Run& run);
    bool writeRun(Run& run);
    // The bytes of the sample the writing puts in the file, as `piece(at, bytes)` calls, in
    // order; the sample starts at `at` in the buffer.
    template <class Piece>
    void addPieces(const SampleRef& sample, size_t at, Piece& piece) const;

    Mp4File* file;
    FILE* input;
    int64_t inputSize;

    std::mutex mutex;
    std::condition_variable offered;
    std::condition_variable runsChanged;
    std::vector<SampleRef> incoming;  // offered, not yet taken by the reading thread
    size_t offeredCount = 0;
    bool closed = false;  // no more offers are taken
    std::vector<Run> runs{kRuns};
    size_t readIndex = 0;   // the reading thread's next run
    size_t writeIndex = 0;  // the writing thread's next run
    bool writingStopped = false;  // a write failed, or the last run was written
    std::atomic<bool> stopping{false};
    std::atomic<size_t> written{0};
    std::thread reader;
    std::thread writer;
};
