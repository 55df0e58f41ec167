#include "engine/model/clip_write_ahead.h"

#include <algorithm>
#include <cerrno>

#include "container/field_io.h"
#include "container/mp4_file.h"
#include "container/mp4_writer.h"
#include "engine/model/container_guard.h"

namespace {

constexpr size_t kRunBytes = 1024u * 1024u;
// Offers the writing has not taken yet, at most: writing that falls far behind stops taking
// more rather than hold a second copy of a long sample list.
constexpr size_t kMaxWaiting = 64u * 1024u;
// The writing is posted for a few samples at a time: posting it for each would cost the scan
// a wake-up of the pool per sample on recordings of many small ones.
constexpr size_t kWakeBatch = 32;

}  // namespace

std::unique_ptr<ClipWriteAhead> ClipWriteAhead::start(Mp4File* file, const std::string& path,
                                                      const std::string& inputPath, const ClipWritePlan& plan,
                                                      WorkPool& pool) {
    if (file == nullptr) return nullptr;
    std::unique_ptr<ClipWriteAhead> ahead(new ClipWriteAhead(file, path, ReadableFile::open(inputPath), plan, pool));
    if (ahead->inputSize <= 0) return nullptr;
    guardContainerForThreads();
    return ahead;
}

ClipWriteAhead::ClipWriteAhead(Mp4File* file, const std::string& path, std::unique_ptr<ReadableFile> input,
                               const ClipWritePlan& plan, WorkPool& pool)
    : plan(plan),
      path(path),
      file(file),
      input(std::move(input)),
      inputSize(this->input != nullptr ? this->input->size() : -1),
      pool(pool),
      writtenEnd(file->position) {
    file->sink = this;
}

ClipWriteAhead::~ClipWriteAhead() {
    finish(true);
    // A file nobody took has no name: closing it leaves nothing, as if nothing was written.
    if (file != nullptr) {
        file->sink = nullptr;
        file->writeError = ECANCELED;
        Close(file);
    }
}

void ClipWriteAhead::offer(size_t index, const SampleRef& sample) {
    std::lock_guard<std::mutex> lock(mutex);
    if (closed) return;
    if (index != offeredCount || incoming.size() >= kMaxWaiting) {
        closed = true;
        return;
    }
    incoming.push_back(sample);
    offeredCount += 1;
    if (incoming.size() >= kWakeBatch) postWriting();
}

void ClipWriteAhead::postWriting() {
    if (writing || over) return;
    writing = true;
    // The task before has taken its last offers and only has to return; it must be over
    // before its ticket is let go, as the end waits for the last task alone.
    task.settle();
    task = pool.post([this] { writeOffers(); });
}

ClipWriteAhead::Written ClipWriteAhead::take() {
    finish(false);
    Written result{file, written};
    file = nullptr;
    return result;
}

void ClipWriteAhead::finish(bool abandon) {
    WorkPool::Ticket last;
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        if (abandon) stopping = true;
        // The offers still waiting are written before the file is given up.
        if (!abandon && !incoming.empty()) postWriting();
        last = task;
    }
    if (!abandon) {
        // A task no thread has begun runs here.
        last.await();
        return;
    }
    // Given up: a task no thread has begun never runs, one under way stops at its next run.
    last.drop();
    last.settle();
}

void ClipWriteAhead::writeOffers() {
    std::vector<SampleRef> taken;
    for (;;) {
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping || incoming.empty()) {
                writing = false;
                return;
            }
            taken.swap(incoming);
            last = closed;
        }
        // Every sample taken is written before more are: offers gather meanwhile (kMaxWaiting).
        const bool more = writeQueued(taken) && !last;
        taken.clear();
        if (!more) {
            std::lock_guard<std::mutex> lock(mutex);
            closed = true;
            over = true;
            writing = false;
            return;
        }
    }
}

bool ClipWriteAhead::writeQueued(const std::vector<SampleRef>& queue) {
    size_t next = 0;
    while (next < queue.size()) {
        if (stopping || !fits(queue[next])) return false;
        const size_t end = runEnd(queue, next);
        if (!writeRun(queue, next, end)) return false;
        next = end;
    }
    return true;
}

bool ClipWriteAhead::writeRun(const std::vector<SampleRef>& queue, size_t from, size_t to) {
    const uint64_t at = writtenEnd;
    bool cut = false;
    if (const int error = copyPieces(queue, from, to, at, cut); error != 0) {
        // Reported when the writing reaches these bytes, where it would have met the failure.
        aheadError = error;
        return false;
    }
    // A short read (the file shrank) ends the writing ahead before these samples: none of
    // them is written.
    if (cut) return endAt(at);
    // Nor is a sample made of bytes that could not be read, nor any after it.
    const size_t readable = readableEnd(queue, from, to);
    written += readable - from;
    writtenEnd = endOf(queue, from, readable, at);
    return readable == to || endAt(writtenEnd);
}

bool ClipWriteAhead::endAt(uint64_t at) {
    if (const int error = CutBytesAt(file, at); error != 0) aheadError = error;
    return false;
}

int ClipWriteAhead::copyPieces(const std::vector<SampleRef>& queue, size_t from, size_t to, uint64_t at, bool& cut) {
    // Pieces that follow each other in the damaged file go out in one copy.
    uint64_t pending = queue[from].offset;
    uint64_t pendingEnd = pending;
    uint64_t position = at;
    int error = 0;
    auto flush = [&] {
        const uint32_t length = static_cast<uint32_t>(pendingEnd - pending);
        if (error != 0 || cut || length == 0) return;
        size_t held = 0;
        error = CopyBytesAt(file, position, *input, pending, length, held);
        cut = held < length;
        position += length;
    };
    for (size_t i = from; i < to; ++i) {
        plan.forEachPiece(queue[i], [&](int64_t piece, uint32_t bytes) {
            const uint64_t origin = queue[i].offset + static_cast<uint64_t>(piece);
            if (origin != pendingEnd) {
                flush();
                pending = origin;
            }
            pendingEnd = origin + bytes;
        });
    }
    flush();
    return error;
}

uint64_t ClipWriteAhead::endOf(const std::vector<SampleRef>& queue, size_t from, size_t to, uint64_t at) const {
    for (size_t i = from; i < to; ++i) plan.forEachPiece(queue[i], [&](int64_t, uint32_t bytes) { at += bytes; });
    return at;
}

size_t ClipWriteAhead::readableEnd(const std::vector<SampleRef>& queue, size_t from, size_t to) const {
    const auto span = [](const SampleRef& first, const SampleRef& last) {
        return static_cast<int64_t>(last.offset + static_cast<uint64_t>(last.size) - first.offset);
    };
    if (!input->unreadableWithin(static_cast<int64_t>(queue[from].offset), span(queue[from], queue[to - 1]))) return to;
    size_t end = from;
    while (end < to && !input->unreadableWithin(static_cast<int64_t>(queue[end].offset), queue[end].size)) ++end;
    return end;
}

bool ClipWriteAhead::fits(const SampleRef& sample) const {
    if (sample.size <= 0 || static_cast<uint32_t>(sample.size) > kLongestSample ||
        sample.offset > static_cast<uint64_t>(inputSize) ||
        static_cast<uint64_t>(sample.size) > static_cast<uint64_t>(inputSize) - sample.offset) {
        return false;
    }
    return plan.placesWhole(sample);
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

int ClipWriteAhead::aheadFailure() const { return aheadError != 0 ? aheadError : EIO; }

int ClipWriteAhead::place(Mp4File& target, uint64_t position, const SampleBytes& sample, uint32_t bytes) {
    if (position + bytes <= writtenEnd) return 0;
    // Bytes written ahead belong to the samples that come first: these would land among them.
    if (position < writtenEnd || aheadError != 0) return aheadFailure();
    if (sample.data != nullptr) return WriteBytesAt(&target, position, sample.data, bytes);
    size_t held = 0;
    const int error = CopyBytesAt(&target, position, *input, sample.origin, bytes, held);
    return error != 0 ? error : held < bytes ? EIO : 0;
}

int ClipWriteAhead::complete(Mp4File& target) {
    // Bytes written ahead that no sample took: the tables would not match the media data.
    if (target.position < writtenEnd) return EIO;
    if (aheadError != 0) noteWriteError(&target, aheadError);
    return 0;
}
