#include "engine/model/clip_write_ahead.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "container/file_io.h"
#include "container/mp4_file.h"
#include "container/mp4_writer.h"
#include "container/unreadable_bytes.h"

namespace {

constexpr size_t kRunBytes = 1024u * 1024u;
// Offers the reading thread has not taken yet, at most: a thread that falls far behind stops
// taking more rather than hold a second copy of a long sample list.
constexpr size_t kMaxWaiting = 64u * 1024u;
// The reading thread is woken for a few samples at a time: waking it for each would cost the
// scan a system call per sample on recordings of many small ones.
constexpr size_t kWakeBatch = 32;

}  // namespace

std::unique_ptr<ClipWriteAhead> ClipWriteAhead::start(Mp4File* file, const std::string& path,
                                                      const std::string& inputPath, const ClipWritePlan& plan) {
    if (file == nullptr) return nullptr;
    FILE* input = openFile(inputPath, "rb");
    const int64_t size = input != nullptr && seekToEnd(input) ? tellPos(input) : -1;
    std::unique_ptr<ClipWriteAhead> ahead(new ClipWriteAhead(file, path, input, size, plan));
    if (size <= 0) return nullptr;
    try {
        ahead->writer = std::thread([raw = ahead.get()] { raw->writeRuns(); });
        ahead->reader = std::thread([raw = ahead.get()] { raw->readOffers(); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return ahead;
}

ClipWriteAhead::ClipWriteAhead(Mp4File* file, const std::string& path, FILE* input, int64_t inputSize,
                               const ClipWritePlan& plan)
    : plan(plan), path(path), file(file), input(input), inputSize(inputSize) {}

ClipWriteAhead::~ClipWriteAhead() {
    finish(true);
    // A file nobody took has no name: closing it leaves nothing, as if nothing was written.
    Close(take().file);
    if (input != nullptr) std::fclose(input);
}

void ClipWriteAhead::offer(size_t index, const SampleRef& sample) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed) return;
        if (index != offeredCount || incoming.size() >= kMaxWaiting) {
            closed = true;
            wake = true;
        } else {
            incoming.push_back(sample);
            offeredCount += 1;
            wake = incoming.size() >= kWakeBatch;
        }
    }
    if (wake) offered.notify_one();
}

ClipWriteAhead::Written ClipWriteAhead::take() {
    finish(false);
    Written result{file, written.load()};
    file = nullptr;
    return result;
}

void ClipWriteAhead::finish(bool abandon) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        if (abandon) stopping = true;
    }
    offered.notify_all();
    runsChanged.notify_all();
    // The reader hands the writer its last run, unless the writing stopped before.
    if (reader.joinable()) reader.join();
    if (writer.joinable()) writer.join();
}

void ClipWriteAhead::readOffers() {
    std::vector<SampleRef> taken;
    bool more = true;
    while (more) {
        bool last = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            offered.wait(lock, [&] { return stopping || closed || !incoming.empty(); });
            if (stopping) return;
            taken.swap(incoming);
            last = closed;
        }
        // Every sample taken is read before more are: offers gather meanwhile (kMaxWaiting).
        more = readQueued(taken) && !last;
        taken.clear();
        if (!more) {
            std::lock_guard<std::mutex> lock(mutex);
            closed = true;
        }
    }
    // The writer ends at the last run.
    if (Run* run = nextFreeRun()) {
        run->samples.clear();
        run->last = true;
        handOver(*run);
    }
}

bool ClipWriteAhead::readQueued(const std::vector<SampleRef>& queue) {
    size_t next = 0;
    while (next < queue.size()) {
        if (!fits(queue[next])) return false;
        const size_t end = runEnd(queue, next);
        Run* run = nextFreeRun();
        if (run == nullptr) return false;
        const SampleRef& last = queue[end - 1];
        const size_t length = static_cast<size_t>(last.offset + static_cast<uint64_t>(last.size) - queue[next].offset);
        if (run->bytes.size() < length) run->bytes.resize(length);
        // A short read (the file shrank) ends the writing ahead before these samples: none
        // of them is written. The run stays the reader's, for the last one it hands over.
        if (readFileAt(input, static_cast<int64_t>(queue[next].offset), run->bytes.data(), length) != length) return false;
        // Nor is a sample made of bytes that could not be read, nor any after it.
        const size_t readable = readableEnd(queue, next, end);
        if (readable > next) {
            run->samples.assign(queue.begin() + static_cast<std::ptrdiff_t>(next),
                                queue.begin() + static_cast<std::ptrdiff_t>(readable));
            run->last = false;
            handOver(*run);
        }
        if (readable < end) return false;
        next = end;
    }
    return true;
}

size_t ClipWriteAhead::readableEnd(const std::vector<SampleRef>& queue, size_t from, size_t to) const {
    const int fd = fileno(input);
    if (!overlapsUnreadable(fd, static_cast<int64_t>(queue[from].offset),
                            static_cast<int64_t>(queue[to - 1].offset + static_cast<uint64_t>(queue[to - 1].size) - queue[from].offset))) {
        return to;
    }
    size_t end = from;
    while (end < to && !overlapsUnreadable(fd, static_cast<int64_t>(queue[end].offset), queue[end].size)) ++end;
    return end;
}

ClipWriteAhead::Run* ClipWriteAhead::nextFreeRun() {
    std::unique_lock<std::mutex> lock(mutex);
    Run& run = runs[readIndex];
    runsChanged.wait(lock, [&] { return stopping || writingStopped || !run.filled; });
    if (stopping || writingStopped) return nullptr;
    return &run;
}

void ClipWriteAhead::handOver(Run& run) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        run.filled = true;
        // Only a run handed over moves the reader on: the writer waits for the runs in turn.
        readIndex = (readIndex + 1) % runs.size();
    }
    runsChanged.notify_all();
}

void ClipWriteAhead::writeRuns() {
    for (;;) {
        Run* run = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex);
            Run& next = runs[writeIndex];
            runsChanged.wait(lock, [&] { return stopping || next.filled; });
            if (stopping) return;
            run = &next;
        }
        const bool more = !run->last && writeRun(*run);
        if (more) written += run->samples.size();
        {
            std::lock_guard<std::mutex> lock(mutex);
            run->filled = false;
            writeIndex = (writeIndex + 1) % runs.size();
            if (!more) writingStopped = true;
        }
        runsChanged.notify_all();
        if (!more) return;
    }
}

bool ClipWriteAhead::fits(const SampleRef& sample) const {
    if (sample.size <= 0 || static_cast<uint32_t>(sample.size) > kLongestSample ||
        sample.offset > static_cast<uint64_t>(inputSize) ||
        static_cast<uint64_t>(sample.size) > static_cast<uint64_t>(inputSize) - sample.offset) {
        return false;
    }
    if (sample.kind == SAMPLE_KIND_VIDEO) return true;
    if (sample.kind != SAMPLE_KIND_AUDIO || plan.audioTrackCount < 1) return false;
    // Each part goes to a track of its own beside the video track, and none may be empty.
    bool every = true;
    forEachAudioPart(plan, MAX_TRACKS, sample.size, [&](int32_t track, int64_t, int64_t bytes) {
        if (bytes <= 0 || track + 1 >= MAX_TRACKS) every = false;
    });
    return every;
}

size_t ClipWriteAhead::runEnd(const std::vector<SampleRef>& queue, size_t from) const {
    size_t to = from + 1;
    uint64_t end = queue[from].offset + static_cast<uint64_t>(queue[from].size);
    while (to < queue.size() && queue[to].offset == end && fits(queue[to]) &&
           end + static_cast<uint64_t>(queue[to].size) - queue[from].offset <= kRunBytes) {
        end += static_cast<uint64_t>(queue[to].size);
        ++to;
    }
    return to;
}

template <class Piece>
void ClipWriteAhead::addPieces(const SampleRef& sample, size_t at, Piece& piece) const {
    if (sample.kind == SAMPLE_KIND_VIDEO) {
        piece(at, static_cast<uint32_t>(sample.size));
        return;
    }
    forEachAudioPart(plan, MAX_TRACKS, sample.size, [&](int32_t, int64_t position, int64_t part) {
        piece(at + static_cast<size_t>(position), WrittenSampleBytes(static_cast<uint32_t>(part), plan.audioFixedSampleSize));
    });
}

bool ClipWriteAhead::writeRun(Run& run) {
    // Pieces that follow each other in the run go out in one write.
    const uint64_t first = run.samples.front().offset;
    size_t pending = 0;
    size_t pendingEnd = 0;
    bool ok = true;
    auto piece = [&](size_t at, uint32_t bytes) {
        if (at != pendingEnd) {
            ok = ok && WriteAhead(file, run.bytes.data() + pending, static_cast<uint32_t>(pendingEnd - pending));
            pending = at;
        }
        pendingEnd = at + bytes;
    };
    for (const SampleRef& sample : run.samples) addPieces(sample, static_cast<size_t>(sample.offset - first), piece);
    return ok && WriteAhead(file, run.bytes.data() + pending, static_cast<uint32_t>(pendingEnd - pending));
}
