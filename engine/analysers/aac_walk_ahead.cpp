/*
 * Decodes gaps in up to four threads before the scan asks for them. start() queues a gap on a
 * walker; its thread looks for the following gap, which may be queued in turn, then walks its own
 * into records of frame ends. take() waits for that walk, cuts the records to the gap's real size
 * and frees the walker. A walker goes from Idle through Queued, Walking and Done back to Idle
 * under one mutex, while reading and decoding run without it. When take() returns false, its
 * arguments are unchanged.
 */
#include "engine/analysers/aac_walk_ahead.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include "container/file_io.h"
#include "engine/analysers/aac_frame_walker.h"

namespace {

// Bytes loaded past a frame before it is decoded: more than any frame a camera writes, so
// that the walk ahead is handed at least as many bytes as a walk of the gap.
constexpr uint64_t kFrameMargin = 8u * 1024u;
// The least read at once, unless the cap is nearer, so that short frames do not each cost a read.
constexpr uint64_t kLoadStep = 16u * 1024u;
constexpr uint64_t kTagFrameBytes = 128;
constexpr std::chrono::microseconds kSpinTime{2000};

}  // namespace

bool cutAheadWalk(const AacWalkRecord& record, uint32_t count, std::vector<uint64_t>& ends) {
    if (record.ends.empty() || record.ends.front() != record.start) return false;
    const uint64_t walkEnd = record.start + count;
    const auto after = std::upper_bound(record.ends.begin(), record.ends.end(), walkEnd);
    // With ends 1000, 1300, 1650, 2000 and a count of 700, walkEnd is 1700, `after` points at
    // 2000, `last` is 2 and `stop` is 1650. The first end is the start itself, so `after` is past
    // the beginning and the subtraction cannot wrap.
    const size_t last = static_cast<size_t>(after - record.ends.begin()) - 1;
    const uint64_t stop = record.ends[last];
    // The shorter walk also ends at the entry limit, or where its bytes are used up exactly.
    bool sure = last + 1 >= kAacWalkMaxEntries || stop == walkEnd;
    if (!sure && last + 1 < record.ends.size()) {
        // The frame at `stop` does not fit: the shorter walk is refused there.
        sure = std::find(record.tagFrames.begin(), record.tagFrames.end(), stop) == record.tagFrames.end();
    } else if (!sure) {
        // `stop` is the record's last end here. A refusal with fewer bytes in hand than the
        // shorter walk has proves nothing, and a walk that ended without a refusal does not tell
        // what follows.
        sure = record.refused && record.refusedBufferEnd >= walkEnd;
    }
    if (!sure) return false;
    ends.assign(record.ends.begin(), after);
    return true;
}

// The flags are set under the lock, but the joins happen outside it, since a thread needs the
// mutex to finish its job. The descriptor is closed last because walks read through it until they
// are joined.
AacWalkAhead::~AacWalkAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        for (Walker& walker : walkers) walker.abandon = true;
    }
    changed.notify_all();
    for (Walker& walker : walkers) {
        if (walker.thread.joinable()) walker.thread.join();
    }
    if (sourceFd >= 0) ::close(sourceFd);
}

// A queued job is still picked up by its thread, which sees `abandon` before its first load and
// soon reports Done. The flag is cleared only after that, or the old walk would go on. The wait
// releases the lock, so other walkers may change state during the call.
void AacWalkAhead::drop(Walker& walker, std::unique_lock<std::mutex>& lock) {
    if (walker.state == State::Queued || walker.state == State::Walking) walker.abandon = true;
    changed.wait(lock, [&] { return walker.state == State::Idle || walker.state == State::Done; });
    walker.state = State::Idle;
    walker.abandon = false;
}

// Closes the old descriptor when the stream or path differs, so the caller must have dropped every
// walk first.
int AacWalkAhead::sourceFor(const ScanBuffer& buffer) {
    if (buffer.file == sourceStream && buffer.filePath() == sourcePath) return sourceFd;
    if (sourceFd >= 0) ::close(sourceFd);
    sourceStream = buffer.file;
    sourcePath = buffer.filePath();
    const int fd = buffer.file ? ::fileno(buffer.file) : -1;
    sourceFd = fd >= 0 ? ::dup(fd) : -1;
    return sourceFd;
}

// A thread is started once and then serves job after job until the destructor joins it.
bool AacWalkAhead::startThread(Walker& walker) {
    if (walker.thread.joinable()) return true;
    try {
        walker.thread = std::thread([this, &walker] { run(walker); });
        return true;
    } catch (const std::system_error&) {
        threadsFailed = true;  // every gap is walked by the scan itself
        return false;
    }
}

AacWalkAhead::Walker* AacWalkAhead::freeWalker(std::unique_lock<std::mutex>& lock) {
    if (Walker* idle = idleWalker()) return idle;
    // A guessed gap may be one the scan never reaches: its walk goes first.
    Walker* oldest = nullptr;
    // With walkers (scan's, order 5), (guessed, 7), (guessed, 6), (scan's, 4) the choice is the
    // guessed one of order 6: guesses go before the scan's own gaps, and the lowest order goes
    // first among equals.
    for (Walker& walker : walkers) {
        const bool before = !oldest || (walker.job.guessed && !oldest->job.guessed) ||
                            (walker.job.guessed == oldest->job.guessed && walker.job.order < oldest->job.order);
        if (before) oldest = &walker;
    }
    drop(*oldest, lock);
    return oldest;
}

AacWalkAhead::Walker* AacWalkAhead::idleWalker() {
    for (Walker& walker : walkers) {
        // A job given to a walker without a thread would stay queued for good.
        if (walker.state == State::Idle && walker.thread.joinable()) return &walker;
    }
    return nullptr;
}

AacWalkAhead::Walker* AacWalkAhead::walkerOf(uint64_t gapStart) {
    for (Walker& walker : walkers) {
        // A finished walk that is not yet taken still counts, so its gap is not walked twice.
        if (walker.state != State::Idle && walker.job.gapStart == gapStart) return &walker;
    }
    return nullptr;
}

bool AacWalkAhead::looking() const {
    for (const Walker& walker : walkers) {
        // Queued jobs count too. A job without a finder is marked as looked when assigned, so it
        // does not hold up take().
        if ((walker.state == State::Queued || walker.state == State::Walking) && !walker.job.looked) return true;
    }
    return false;
}

void AacWalkAhead::start(const ScanBuffer& buffer, uint64_t gapStart, const AacDecoderSetup& setup,
                         bool fromLastZero, NextGapFinder nextGap) {
    std::unique_lock<std::mutex> lock(mutex);
    if (threadsFailed || stopping) return;
    if (buffer.file != sourceStream || buffer.filePath() != sourcePath) {
        // No walk may read through the descriptor that is closed now.
        replacingSource = true;
        // Each drop may release the lock while it waits. Without `replacingSource`, a thread
        // ending its look could then queue a guess, with the old descriptor, on a walker emptied a
        // moment before.
        for (Walker& walker : walkers) drop(walker, lock);
    }
    const int fd = sourceFor(buffer);
    replacingSource = false;
    if (fd < 0) return;
    for (Walker& walker : walkers) {
        if (!startThread(walker)) return;
    }
    if (Walker* walking = walkerOf(gapStart)) {
        Job& job = walking->job;
        // A walk under way is kept only if it was asked the same question; otherwise its records
        // would not answer this one.
        if (sameAacSetup(job.setup, setup) && job.fromLastZero == fromLastZero) {
            job.guessed = false;  // the scan's own gap now
            return;
        }
        drop(*walking, lock);
    }
    assign(*freeWalker(lock), gapStart, fd, buffer.size(), setup, fromLastZero, nextGap, false);
    lock.unlock();
    changed.notify_all();
}

// Fills in a whole job, with the mutex held and the walker idle. The caller then has to notify
// `changed`, or the thread sleeps on.
void AacWalkAhead::assign(Walker& walker, uint64_t gapStart, int fd, int64_t fileSize, const AacDecoderSetup& setup,
                          bool fromLastZero, NextGapFinder nextGap, bool guessed) {
    Job& job = walker.job;
    const uint8_t length = setup.dsi ? setup.dsiLength : 0;
    // The setup may be another job's: its bytes are copied before this job's are written.
    uint8_t dsi[sizeof(job.dsi)] = {};
    std::copy(setup.dsi, setup.dsi + length, dsi);
    job.setup = setup;
    std::copy(dsi, dsi + length, job.dsi);
    // The job's setup must point at its own copy, as the bytes it was made from may be gone or
    // overwritten when the thread reads them.
    job.setup.dsi = job.dsi;
    job.setup.dsiLength = length;
    job.gapStart = gapStart;
    job.order = ++started;
    job.fd = fd;
    job.fileSize = fileSize;
    job.fromLastZero = fromLastZero;
    job.nextGap = nextGap;
    job.guessed = guessed;
    job.looked = nextGap == nullptr;
    job.nextGapStart = 0;
    // Left true from the job before, this would end the spin in awaitWalk() at once. Relaxed order
    // is enough because the mutex publishes it with the rest of the job.
    walker.walked.store(false, std::memory_order_relaxed);
    walker.state = State::Queued;
}

// While the state is Walking, the thread alone writes the records, which is why it can walk
// without the lock. Others read them only after Done.
void AacWalkAhead::run(Walker& walker) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [&] { return stopping || walker.state == State::Queued; });
        if (stopping) return;
        walker.state = State::Walking;
        if (!walker.job.looked) lookForNextGap(walker, lock);
        lock.unlock();
        walkJob(walker);
        // Set before the lock is taken, so that a spinning take() sees the end of the walk without
        // waiting for the mutex.
        walker.walked.store(true, std::memory_order_release);
        lock.lock();
        walker.state = State::Done;
        changed.notify_all();
    }
}

void AacWalkAhead::lookForNextGap(Walker& walker, std::unique_lock<std::mutex>& lock) {
    const Job& job = walker.job;
    const NextGapFinder finder = job.nextGap;
    lock.unlock();
    // The job's descriptor stays open while it is walked: a drop waits for the walk to end.
    const uint64_t next = walker.abandon ? 0 : finder(job.fd, job.fileSize, job.gapStart);
    lock.lock();
    walker.job.looked = true;
    // Only a gap further on is accepted; one at or before this gap could send the walks round in
    // circles.
    walker.job.nextGapStart = next > job.gapStart ? next : 0;
    startFoundGaps();
    // Wakes the threads of walkers just given a job, and a take() waiting to learn whether its gap
    // will be started.
    changed.notify_all();
}

void AacWalkAhead::startFoundGaps() {
    if (stopping || replacingSource) return;
    for (Walker& parent : walkers) {
        Job& job = parent.job;
        if (parent.state == State::Idle || job.nextGapStart == 0) continue;
        if (!walkerOf(job.nextGapStart)) {
            Walker* idle = idleWalker();
            // `nextGapStart` stays set, so a later call can still start that gap.
            if (!idle) return;  // when a walk is taken
            assign(*idle, job.nextGapStart, job.fd, job.fileSize, job.setup, job.fromLastZero, job.nextGap, true);
        }
        job.nextGapStart = 0;
    }
}

// `usable` becomes true only when each walk needed has completed; an abandoned walk, a failed read
// or a gap of nothing but zeros leaves it false. With 5 zeros, the first walk starts at offset 5
// and the second at offset 4.
void AacWalkAhead::walkJob(Walker& walker) {
    Job& job = walker.job;
    job.usable = false;
    walker.loaded = 0;
    if (!findFirstNonZero(walker) || !walkFrom(walker, job.zeros, job.fromFirst)) return;
    if (job.fromLastZero && job.zeros > 0 && !walkFrom(walker, job.zeros - 1, job.fromZero)) return;
    job.usable = true;
}

bool AacWalkAhead::load(Walker& walker, uint64_t end, uint64_t cap) {
    if (end <= walker.loaded) return true;
    const uint64_t loaded = walker.loaded;
    // Asking for 1 byte with none loaded reads 16384, if the cap allows.
    end = std::min(std::max(end, loaded + kLoadStep), cap);
    if (end > walker.bytesSize) {
        // At least doubling the block keeps the copying small as a long walk grows.
        const uint64_t size = std::max<uint64_t>(end, walker.bytesSize * 2);
        LargeBlock bigger = allocateBlock(size);
        if (!bigger) return false;
        if (loaded) std::memcpy(bigger.get(), walker.bytes.get(), loaded);
        walker.bytes = std::move(bigger);
        walker.bytesSize = size;
    }
    // The file's bytes, zeros past its end, as a view of the scan buffer gives them.
    const Job& job = walker.job;
    const auto from = static_cast<int64_t>(job.gapStart + loaded);
    if (!readFileZeroFilled(job.fd, job.fileSize, from, walker.bytes.get() + loaded, end - loaded)) return false;
    // Moved on only after a full read, so that bytes below `loaded` are always the file's.
    walker.loaded = end;
    return true;
}

bool AacWalkAhead::findFirstNonZero(Walker& walker) {
    for (uint64_t at = 0; at < kAacWalkMaxBytes; ++at) {
        // Loading and the check for abandonment happen only where the loaded bytes run out.
        if (at >= walker.loaded && (walker.abandon || !load(walker, at + 1, kAacWalkMaxBytes))) return false;
        if (walker.bytes[at] != 0) {
            walker.job.zeros = at;
            return true;
        }
    }
    return false;
}

bool AacWalkAhead::walkFrom(Walker& walker, uint64_t at, AacWalkRecord& record) {
    // As walkAacFrames: the kept decoder, and a fresh one when it refuses the first frame.
    const AacDecoderSetup& setup = walker.job.setup;
    bool fresh = false;
    AacFrameDecoder* kept = walker.decoder.decoderFor(setup, fresh);
    if (!kept || !walkWith(walker, *kept, at, record)) return false;
    // One entry is the start alone, so more than one means a frame was decoded. After a refusal by
    // a decoder that was already fresh, there is nothing else to try.
    if (record.ends.size() > 1 || fresh) return true;
    AacFrameDecoder* another = walker.decoder.freshDecoder(setup);
    return another && walkWith(walker, *another, at, record);
}

// Positions count from the gap's start, while the record holds file offsets. A refusal is a proper
// result and returns true; false means the walk was abandoned or a load failed.
bool AacWalkAhead::walkWith(Walker& walker, AacFrameDecoder& frames, uint64_t at, AacWalkRecord& record) {
    const uint64_t gapStart = walker.job.gapStart;
    record.start = gapStart + at;
    record.ends.assign(1, record.start);
    record.refused = false;
    record.refusedBufferEnd = 0;
    record.tagFrames.clear();
    const uint64_t capEnd = at + kAacWalkMaxBytes;
    uint64_t position = at;
    while (position < capEnd) {
        if (walker.abandon || !load(walker, std::min(position + kFrameMargin, capEnd), capEnd)) return false;
        // The walk from the zero has its cap one byte before that of the first walk, so more may
        // be loaded than this walk is allowed.
        const uint64_t left = std::min(walker.loaded, capEnd) - position;
        uint8_t* frame = walker.bytes.get() + position;
        const uint32_t consumed = frames.frameLength(frame, static_cast<uint32_t>(left));
        if (consumed == 0) {
            record.refused = true;
            // For a gap at 1000, a position of 650 and 8192 bytes left, this is 9842.
            record.refusedBufferEnd = gapStart + position + left;
            break;
        }
        if (consumed == kTagFrameBytes && std::memcmp(frame, "TAG", 3) == 0) {
            record.tagFrames.push_back(gapStart + position);
        }
        position += consumed;
        record.ends.push_back(gapStart + position);
        if (record.ends.size() >= kAacWalkMaxEntries) break;
    }
    return true;
}

bool AacWalkAhead::take(uint64_t& start, int32_t& size, std::vector<uint64_t>& ends, const AacDecoderSetup& setup,
                        bool fromLastZero, int32_t zeroSkipFloor) {
    std::unique_lock<std::mutex> lock(mutex);
    // A walk that has not yet looked for the gap after its own may still start this one.
    changed.wait(lock, [&] { return walkerOf(start) || !looking(); });
    // The wait may also have ended with no walk of this gap, once no walker was left to look for
    // it.
    Walker* ours = walkerOf(start);
    // The walks of the gaps before this one are of gaps that were passed.
    for (Walker& walker : walkers) {
        if (walker.state != State::Idle && walker.job.gapStart < start) drop(walker, lock);
    }
    if (!ours) return false;
    const Job& job = ours->job;
    // A walk made with `fromLastZero` also serves a caller without it, who uses only the first
    // record; the reverse lacks a record.
    if (!sameAacSetup(job.setup, setup) || (fromLastZero && !job.fromLastZero) || size <= 0) {
        drop(*ours, lock);
        return false;
    }
    awaitWalk(*ours, lock);
    const bool found = job.usable && cutJob(job, start, size, ends, fromLastZero, zeroSkipFloor);
    // The walker is free again only now: the gap its walk found may be started on it.
    const uint64_t next = job.nextGapStart;
    ours->state = State::Idle;
    // The next gap is read from the job before assign() overwrites it, and the freed walker takes
    // it unless another has it.
    if (next != 0 && !walkerOf(next)) {
        assign(*ours, next, job.fd, job.fileSize, job.setup, job.fromLastZero, job.nextGap, true);
    }
    // Walkers freed by the drops above can take other gaps that were found and had to wait.
    startFoundGaps();
    lock.unlock();
    changed.notify_all();
    return found;
}

void AacWalkAhead::awaitWalk(Walker& walker, std::unique_lock<std::mutex>& lock) {
    if (walker.state != State::Done) {
        // The other walkers need the mutex while this thread spins.
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + kSpinTime;
        while (!walker.walked.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
        }
        lock.lock();
    }
    // `walked` is set before the state is, so Done must still be awaited: a walker reused earlier
    // would have its new state overwritten by its thread.
    changed.wait(lock, [&] { return walker.state == State::Done; });
}

bool AacWalkAhead::cutJob(const Job& job, uint64_t& start, int32_t& size, std::vector<uint64_t>& ends,
                          bool fromLastZero, int32_t zeroSkipFloor) {
    // skipZeroBytes: zeros are skipped while more than the floor remains.
    const uint64_t zeros = job.zeros;
    // With 6 zeros, a size of 1000 and a floor of 996, only 4 are skipped. The gap's walk would
    // then begin among the zeros, where no walk was made, so the cut is refused.
    const uint64_t skipped = size > zeroSkipFloor ? std::min<uint64_t>(zeros, size - zeroSkipFloor) : 0;
    if (skipped != zeros) return false;
    const int64_t firstSize = size - static_cast<int64_t>(zeros);
    std::vector<uint64_t> first;
    if (!cutAheadWalk(job.fromFirst, aacWalkBytes(static_cast<int32_t>(firstSize)), first)) return false;
    if (zeros > 0 && fromLastZero) {
        // The zero before the frames is one of the skipped ones: firstSize + 1 <= size.
        std::vector<uint64_t> withZero;
        if (!cutAheadWalk(job.fromZero, aacWalkBytes(static_cast<int32_t>(firstSize + 1)), withZero)) return false;
        // Compares the bytes the frames cover; on a tie the walk from the first nonzero byte is
        // kept.
        if (withZero.back() - withZero.front() > first.back() - first.front()) {
            ends.swap(withZero);
            start = job.fromZero.start;
            size = static_cast<int32_t>(firstSize + 1);
            return true;
        }
    }
    // The outputs are written only once every cut has succeeded, so a caller told false can still
    // walk the gap from its own values.
    ends.swap(first);
    start = job.fromFirst.start;
    size = static_cast<int32_t>(firstSize);
    return true;
}
