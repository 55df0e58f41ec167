#include "engine/model/clip_write_ahead.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "container/file_io.h"
#include "container/mp4_file.h"
#include "container/mp4_writer.h"

namespace {

constexpr size_t kRunBytes = 1024u * 1024u;
// Offers the thread has not taken yet, at most: a thread that falls far behind stops taking
// more rather than hold a second copy of a long sample list.
constexpr size_t kMaxWaiting = 64u * 1024u;

}  // namespace

std::unique_ptr<ClipWriteAhead> ClipWriteAhead::start(Mp4File* file, const std::string& path,
                                                      const std::string& inputPath, const ClipWritePlan& plan) {
    if (file == nullptr) return nullptr;
    FILE* input = openFile(inputPath, "rb");
    const int64_t size = input != nullptr && seekToEnd(input) ? tellPos(input) : -1;
    std::unique_ptr<ClipWriteAhead> ahead(new ClipWriteAhead(file, path, input, size, plan));
    if (size <= 0) return nullptr;
    try {
        ahead->worker = std::thread([raw = ahead.get()] { raw->run(); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return ahead;
}

ClipWriteAhead::ClipWriteAhead(Mp4File* file, const std::string& path, FILE* input, int64_t inputSize,
                               const ClipWritePlan& plan)
    : plan(plan), path(path), file(file), input(input), inputSize(inputSize), buffer(kRunBytes) {}

ClipWriteAhead::~ClipWriteAhead() {
    finish(true);
    // A file nobody took has no name: closing it leaves nothing, as if nothing was written.
    Close(take().file);
    if (input != nullptr) std::fclose(input);
}

void ClipWriteAhead::offer(size_t index, const SampleRef& sample) {
    std::lock_guard<std::mutex> lock(mutex);
    if (closed) return;
    if (index != offeredCount || incoming.size() >= kMaxWaiting) {
        closed = true;
    } else {
        incoming.push_back(sample);
        offeredCount += 1;
    }
    offered.notify_one();
}

ClipWriteAhead::Written ClipWriteAhead::take() {
    finish(false);
    Written result{file, written.load()};
    file = nullptr;
    return result;
}

void ClipWriteAhead::finish(bool abandon) {
    if (!worker.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        if (abandon) stopping = true;
    }
    offered.notify_one();
    worker.join();
}

void ClipWriteAhead::run() {
    std::vector<SampleRef> queue;
    std::vector<SampleRef> taken;
    size_t next = 0;
    for (;;) {
        bool last = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            offered.wait(lock, [&] { return stopping || closed || !incoming.empty(); });
            if (stopping) return;
            taken.swap(incoming);
            last = closed;
        }
        // What was taken is written: the queue starts again when it is done.
        if (next == queue.size()) {
            queue.clear();
            next = 0;
        }
        queue.insert(queue.end(), taken.begin(), taken.end());
        taken.clear();
        if (!writeQueued(queue, next)) {
            std::lock_guard<std::mutex> lock(mutex);
            closed = true;
            return;
        }
        if (last) return;
    }
}

bool ClipWriteAhead::writeQueued(const std::vector<SampleRef>& queue, size_t& next) {
    while (next < queue.size() && !stopping) {
        if (!fits(queue[next])) return false;
        const size_t end = runEnd(queue, next);
        if (!writeRun(queue, next, end)) return false;
        written += end - next;
        next = end;
    }
    return true;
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

size_t ClipWriteAhead::runEnd(const std::vector<SampleRef>& queue, size_t from) {
    if (buffer.size() < static_cast<size_t>(queue[from].size)) buffer.resize(static_cast<size_t>(queue[from].size));
    size_t to = from + 1;
    uint64_t end = queue[from].offset + static_cast<uint64_t>(queue[from].size);
    while (to < queue.size() && queue[to].offset == end && fits(queue[to]) &&
           end + static_cast<uint64_t>(queue[to].size) - queue[from].offset <= buffer.size()) {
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

bool ClipWriteAhead::writeRun(const std::vector<SampleRef>& queue, size_t from, size_t to) {
    const SampleRef& last = queue[to - 1];
    const size_t length = static_cast<size_t>(last.offset + static_cast<uint64_t>(last.size) - queue[from].offset);
    if (readFileAt(input, static_cast<int64_t>(queue[from].offset), buffer.data(), length) != length) return false;
    // Pieces that follow each other in the buffer go out in one write.
    size_t pending = 0;
    size_t pendingEnd = 0;
    bool ok = true;
    auto piece = [&](size_t at, uint32_t bytes) {
        if (at != pendingEnd) {
            ok = ok && WriteAhead(file, buffer.data() + pending, static_cast<uint32_t>(pendingEnd - pending));
            pending = at;
        }
        pendingEnd = at + bytes;
    };
    for (size_t i = from; i < to; ++i) addPieces(queue[i], static_cast<size_t>(queue[i].offset - queue[from].offset), piece);
    return ok && WriteAhead(file, buffer.data() + pending, static_cast<uint32_t>(pendingEnd - pending));
}
