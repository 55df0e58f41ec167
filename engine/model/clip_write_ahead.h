#pragma once
// Writes a clip's samples into its file in a second thread while the scan still finds them,
// so that the writing at the clip's end has little more than the tables left. Only samples
// that the writing will surely write whole are written ahead, in the order found, and only
// the bytes the writing would write of them under the plan; the writing then counts them
// with AddWrittenSamples instead of reading and writing them again. The first sample that
// does not fit (empty, past the file's end, longer than kLongestSample, a read error, a part
// without its track) ends it: that one and every later sample are written at the clip's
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
    int32_t audioTrackCount = 0;       // as the clip states it; 0 writes no audio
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
    // the damaged file cannot be opened or no thread is to be had: the file is then closed.
    static std::unique_ptr<ClipWriteAhead> start(Mp4File* file, const std::string& path,
                                                 const std::string& inputPath, const ClipWritePlan& plan);
    // Stops the thread; a file not taken is closed.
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
    // Waits until the thread has written every offered sample that fits, and gives the
    // file up.
    Written take();

    const ClipWritePlan plan;
    const std::string path;  // the clip's, when the file was made

private:
    ClipWriteAhead(Mp4File* file, const std::string& path, FILE* input, int64_t inputSize,
                   const ClipWritePlan& plan);
    // Ends the offers and waits for the thread; `abandon`: at once, not when all is written.
    void finish(bool abandon);
    void run();
    // Writes the samples from queue[next] on that fit, run by run, until one does not or
    // the writing is stopped; returns false when one did not fit.
    bool writeQueued(const std::vector<SampleRef>& queue, size_t& next);
    bool fits(const SampleRef& sample) const;
    // The end of the run from queue[from]: samples that follow each other in the file and
    // fit in the buffer together (grown to the first one when it is longer).
    size_t runEnd(const std::vector<SampleRef>& queue, size_t from);
    bool writeRun(const std::vector<SampleRef>& queue, size_t from, size_t to);
    // The bytes of the sample the writing puts in the file, as `piece(at, bytes)` calls, in
    // order; the sample starts at `at` in the buffer.
    template <class Piece>
    void addPieces(const SampleRef& sample, size_t at, Piece& piece) const;

    Mp4File* file;
    FILE* input;
    int64_t inputSize;
    std::vector<uint8_t> buffer;

    std::mutex mutex;
    std::condition_variable offered;
    std::vector<SampleRef> incoming;  // offered, not yet taken by the thread
    size_t offeredCount = 0;
    bool closed = false;  // no more offers are taken
    std::atomic<bool> stopping{false};
    std::atomic<size_t> written{0};
    std::thread worker;
};
