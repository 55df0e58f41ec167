#pragma once
// Walks the AAC frames of the audio gap behind a video run in a second thread, while the
// scan looks for the run that ends the gap: FAAD2, decoding every frame to learn its length,
// then costs the scan little time of its own. The gap's end is not known while it walks, so
// the walk goes on until the decoder refuses a frame; the frames a walk of the gap itself
// finds are then cut from it. Where the cut cannot be sure of them, the caller walks the
// gap as before.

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

// Walks ahead of the scan in two threads: the gap behind a run is started as soon as the run
// is found, before the gap in front of it is taken, so that two gaps are walked at once.
class AacWalkAhead {
public:
    static constexpr size_t kWalkers = 2;

    AacWalkAhead() = default;
    ~AacWalkAhead();
    AacWalkAhead(const AacWalkAhead&) = delete;
    AacWalkAhead& operator=(const AacWalkAhead&) = delete;

    // Starts walking the gap at `gapStart` of `buffer`'s file: from its first byte that is
    // not zero, and, with `fromLastZero`, from the zero before it as well. The oldest walk
    // not taken is dropped when every walker is busy.
    void start(const ScanBuffer& buffer, uint64_t gapStart, const AacDecoderSetup& setup, bool fromLastZero);

    // What walkAacAfterZeroBytes finds for the gap of `size` bytes at `start` (zeros
    // skipped while more than `zeroSkipFloor` bytes remain, then the walk or the longer of
    // the two walks), when a walk ahead of this gap and setup tells it: then `start`,
    // `size` and `ends` are set as that function sets them and the result is true. Walks
    // of gaps before this one are dropped.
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
    std::mutex mutex;
    std::condition_variable changed;

    // The file the walks read: a descriptor of our own, so it outlives the scan's stream.
    const FILE* sourceStream = nullptr;
    std::string sourcePath;
    int sourceFd = -1;
};
