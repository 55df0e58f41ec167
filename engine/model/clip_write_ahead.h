#pragma once
// Writes a clip's samples into its file on the engine's work pool while the scan still finds
// them, so that the writing at the clip's end has little more than the tables left; it is
// then the file's sink. Only samples that the writing will surely write whole are written
// ahead, in the order found, and only the bytes the plan puts in the file; the kernel copies
// them from the damaged file. The first sample that does not fit (empty, past the file's end,
// longer than kLongestSample, a short read, bytes that could not be read, a part without its
// track) ends it: that one and every later sample are written at the clip's end.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "container/file_io.h"
#include "container/sample_sink.h"
#include "engine/model/clip_write_plan.h"
#include "engine/model/sample_ref.h"
#include "engine/model/work_pool.h"

struct Mp4File;

class ClipWriteAhead : public SampleSink {
public:
    // A sample that cannot be copied is read whole before any of it is written, so that a
    // failed read leaves nothing of it in the file: longer ones are left to the writing.
    static constexpr uint32_t kLongestSample = 8u * 1024u * 1024u;

    // Takes `file`, just created (without a name) for `path`, with nothing past its mdat
    // header, and writes into it, on `pool`, the samples of `inputPath` that offer hands on.
    // None when the damaged file cannot be opened: the file is then closed. A pool without
    // threads writes them when the file is taken.
    static std::unique_ptr<ClipWriteAhead> start(Mp4File* file, const std::string& path,
                                                 const std::string& inputPath, const ClipWritePlan& plan,
                                                 WorkPool& pool = backgroundPool());
    // Stops the writing; a file not taken is closed.
    ~ClipWriteAhead() override;
    ClipWriteAhead(const ClipWriteAhead&) = delete;
    ClipWriteAhead& operator=(const ClipWriteAhead&) = delete;

    // The clip's samples as they are added: `index` is the sample's place in the clip's
    // list. A sample out of turn ends the writing ahead.
    void offer(size_t index, const SampleRef& sample);

    struct Written {
        Mp4File* file = nullptr;  // the caller's from now on; this stays its sink until closed
        size_t samples = 0;       // the first samples of the list, whose bytes are in it
    };
    // Waits until every offered sample that fits is written, and gives the file up.
    Written take();

    // The sink: bytes written ahead are there already; later ones are written now.
    int place(Mp4File& file, uint64_t position, const SampleBytes& sample, uint32_t bytes) override;
    int complete(Mp4File& file) override;

    const ClipWritePlan plan;
    const std::string path;  // the clip's, when the file was made

private:
    ClipWriteAhead(Mp4File* file, const std::string& path, std::unique_ptr<ReadableFile> input,
                   const ClipWritePlan& plan, WorkPool& pool);

    // Ends the offers and waits for the writing; `abandon`: at once, not when all is written.
    void finish(bool abandon);
    // Posts the writing of the offers unless it is under way; called with the mutex held.
    void postWriting();
    // The pool's task: takes the offers and writes them, run by run, until none is waiting.
    void writeOffers();
    // Writes the samples of the queue that fit, run by run, until one does not or a write
    // fails (false), or the writing is abandoned.
    bool writeQueued(const std::vector<SampleRef>& queue);
    bool fits(const SampleRef& sample) const;
    // The end of the run from queue[from]: samples that follow each other in the file and
    // fit in kRunBytes together, or the first alone when it is longer.
    size_t runEnd(const std::vector<SampleRef>& queue, size_t from) const;
    // Writes the run [from, to); false when it ends the writing ahead.
    bool writeRun(const std::vector<SampleRef>& queue, size_t from, size_t to);
    // Of the samples [from, to) just copied, the end of those before the first that holds
    // bytes that could not be read.
    size_t readableEnd(const std::vector<SampleRef>& queue, size_t from, size_t to) const;
    // The run's pieces from `at` on as copies of the damaged file's bytes, those that follow
    // each other in one; the error of a failed write, and in `cut` whether the damaged file
    // ended before them.
    int copyPieces(const std::vector<SampleRef>& queue, size_t from, size_t to, uint64_t at, bool& cut);
    // Where the samples [from, to) end in the clip's file when they start at `at`.
    uint64_t endOf(const std::vector<SampleRef>& queue, size_t from, size_t to, uint64_t at) const;
    // Ends the writing ahead at `at`: bytes written past it are cut off. Always false.
    bool endAt(uint64_t at);
    // The failure met by a write beyond the bytes written ahead.
    int aheadFailure() const;

    Mp4File* file;
    std::unique_ptr<ReadableFile> input;
    int64_t inputSize;
    WorkPool& pool;
    // Written by the pool's task alone, read once it has ended.
    uint64_t writtenEnd = 0;  // the file's bytes written ahead end here
    size_t written = 0;       // samples written ahead
    int aheadError = 0;       // the errno of a write ahead that failed

    std::mutex mutex;
    std::vector<SampleRef> incoming;  // offered, not yet taken by the task
    size_t offeredCount = 0;
    bool closed = false;   // no more offers are taken
    bool writing = false;  // a task is posted that will take the offers waiting
    bool over = false;     // the writing ahead has ended: nothing more is written
    WorkPool::Ticket task;
    std::atomic<bool> stopping{false};
};
