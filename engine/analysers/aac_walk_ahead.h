#pragma once
// Walks the AAC frames of the audio gap behind a video run in a second thread, while the
// scan looks for the run that ends the gap: FAAD2, decoding every frame to learn its length,
// then costs the scan little time of its own. The gap's end is not known while it walks, so
// the walk goes on until the decoder refuses a frame; the frames a walk of the gap itself
// finds are then cut from it. Where the cut cannot be sure of them, the caller walks the
// gap itself.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/analysers/aac_frame_decoder.h"
#include "engine/model/scan_buffer.h"

// One walk made ahead from `start`: `ends` as walkAacFrames gives it, and why it stopped.
struct AacWalkRecord {
    uint64_t start = 0;
    std::vector<uint64_t> ends;
    // The decoder refused the frame at ends.back(), handed the bytes up to refusedBufferEnd.
    bool refused = false;
    uint64_t refusedBufferEnd = 0;
    // Frames of 128 bytes opening with "TAG": FAAD2 skips them whole as metadata only when
    // it is handed at least 128 bytes, so a shorter walk may read them otherwise.
    std::vector<uint64_t> tagFrames;
};

// The frames a walk of `count` bytes from record.start finds (walkAacFrames' `ends`), cut
// from the longer walk ahead; false when the record cannot tell them. Frames that end
// within the shorter walk decode alike in both (the decoder reads no byte past a frame to
// take it); the shorter walk stops where the longer one took a frame that does not fit, or
// where it was refused with at least as many bytes in hand.
bool cutAheadWalk(const AacWalkRecord& record, uint32_t count, std::vector<uint64_t>& ends);

// Where the gap after the one at `gapStart` begins, as the layout of the stream's units tells
// it without decoding any audio; 0 when it cannot tell. Reads through `fd` alone.
using NextGapFinder = uint64_t (*)(int fd, int64_t fileSize, uint64_t gapStart);

// Walks ahead of the scan in a few threads: the gap behind a run is started as soon as the
// run is found, before the gap in front of it is taken. With a NextGapFinder each walk first
// looks for the gap after its own and starts that one too, so that the walks run ahead of
// the scan by several gaps instead of one; a gap it guessed wrong is a walk nobody takes.
class AacWalkAhead {
public:
    static constexpr size_t kWalkers = 4;

    AacWalkAhead() = default;
    ~AacWalkAhead();
    AacWalkAhead(const AacWalkAhead&) = delete;
    AacWalkAhead& operator=(const AacWalkAhead&) = delete;

    // Starts walking the gap at `gapStart` of `buffer`'s file: from its first byte that is
    // not zero, and, with `fromLastZero`, from the zero before it as well. A gap already
    // walked (found by `nextGap`) is not started again. When every walker is busy the
    // oldest walk of a guessed gap is dropped, else the oldest walk not taken.
    void start(const ScanBuffer& buffer, uint64_t gapStart, const AacDecoderSetup& setup, bool fromLastZero,
               NextGapFinder nextGap = nullptr);

    // What walkAacAfterZeroBytes finds for the gap of `size` bytes at `start` (zeros
    // skipped while more than `zeroSkipFloor` bytes remain, then the walk or the longer of
    // the two walks), when a walk ahead of this gap and setup tells it: then `start`,
    // `size` and `ends` are set as that function sets them and the result is true. Walks
    // of gaps before this one are dropped; those of later gaps are kept.
    bool take(uint64_t& start, int32_t& size, std::vector<uint64_t>& ends, const AacDecoderSetup& setup,
              bool fromLastZero, int32_t zeroSkipFloor);

private:
    enum class State { Idle, Queued, Walking, Done };

    // What one walker is asked and finds.
    struct Job {
        uint64_t gapStart = 0;
        uint64_t order = 0;  // when it was started
        int fd = -1;
        int64_t fileSize = 0;
        uint8_t dsi[256] = {};
        AacDecoderSetup setup;
        bool fromLastZero = false;
        NextGapFinder nextGap = nullptr;
        bool guessed = false;    // started for a gap that nextGap found, not by the scan
        bool looked = false;     // nextGap has looked for the gap after this one
        uint64_t nextGapStart = 0;  // what it found, until that gap's walk is started
        bool usable = false;
        uint64_t zeros = 0;
        AacWalkRecord fromFirst;
        AacWalkRecord fromZero;
    };

    // One thread, its job, and what it keeps from job to job.
    struct Walker {
        Job job;
        State state = State::Idle;
        std::atomic<bool> abandon{false};  // the job in hand is no longer wanted: read without the lock
        std::atomic<bool> walked{false};  // the job in hand is walked: read without the lock
        std::thread thread;
        KeptAacDecoder decoder;
        LargeBlock bytes;
        uint64_t bytesSize = 0;
        uint64_t loaded = 0;  // bytes of the job's gap in `bytes`
    };

    void run(Walker& walker);
    // Looks for the gap after the walker's own, before its walk.
    void lookForNextGap(Walker& walker, std::unique_lock<std::mutex>& lock);
    // Starts the walks of the gaps that were found, on walkers that are free.
    void startFoundGaps();
    void assign(Walker& walker, uint64_t gapStart, int fd, int64_t fileSize, const AacDecoderSetup& setup,
                bool fromLastZero, NextGapFinder nextGap, bool guessed);
    Walker* walkerOf(uint64_t gapStart);
    Walker* idleWalker();
    // Whether a walk has yet to look for the gap after its own.
    bool looking() const;
    // Waits for the walker's job to be walked, first without sleeping: the scan would wait
    // longer for the thread to wake it than for most walks to end.
    void awaitWalk(Walker& walker, std::unique_lock<std::mutex>& lock);
    static void walkJob(Walker& walker);
    // The job's bytes from its gap's start up to `end` (relative) are loaded, at most `cap`.
    static bool load(Walker& walker, uint64_t end, uint64_t cap);
    static bool findFirstNonZero(Walker& walker);
    static bool walkFrom(Walker& walker, uint64_t at, AacWalkRecord& record);
    static bool walkWith(Walker& walker, AacFrameDecoder& frames, uint64_t at, AacWalkRecord& record);
    static bool cutJob(const Job& job, uint64_t& start, int32_t& size, std::vector<uint64_t>& ends,
                       bool fromLastZero, int32_t zeroSkipFloor);
    // Drops the walker's job: waits until the thread has let go of it.
    void drop(Walker& walker, std::unique_lock<std::mutex>& lock);
    Walker* freeWalker(std::unique_lock<std::mutex>& lock);
    bool startThread(Walker& walker);
    int sourceFor(const ScanBuffer& buffer);

    Walker walkers[kWalkers];
    uint64_t started = 0;
    bool stopping = false;
    bool threadsFailed = false;
    bool replacingSource = false;  // no walk may be started on the descriptor that is closing
    std::mutex mutex;
    std::condition_variable changed;

    // The file the walks read: a descriptor of our own, so it outlives the scan's stream.
    const FILE* sourceStream = nullptr;
    std::string sourcePath;
    int sourceFd = -1;
};
