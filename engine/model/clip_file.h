#pragma once
// The current clip's file from its making to its completion: the writer's record, the hidden
// name it has until then, the writing ahead of its samples while the clip is found, and
// whether its failed write has had its ERROR line. The clip builder decides when each step
// happens; this part keeps the file and its sink together.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "container/config_records.h"
#include "engine/model/clip_write_plan.h"
#include "engine/model/sample_ref.h"

class ClipWriteAhead;
struct Mp4File;

class ClipFile {
public:
    ClipFile();
    // A file still open here was never completed: it takes no name.
    ~ClipFile();
    ClipFile(const ClipFile&) = delete;
    ClipFile& operator=(const ClipFile&) = delete;

    // Makes the file for the clip that is to take `path`: the one written ahead when
    // `adoptAhead` says its bytes still hold (the clip's plan and path those it was written
    // by), else a new one. False when none can be made.
    bool open(const std::string& path, const FtypRecord& ftyp, uint32_t timescale, const ClipWritePlan& plan,
              bool adoptAhead);
    // The last buffered bytes and the movie atom go out, and the file takes `finalPath`.
    // Returns 0 or the errno of the step that failed; the file is closed either way.
    int publish(const std::string& finalPath);
    // Closes an open file that is not to be kept, and drops what was written ahead.
    void discard();

    // Begins writing the clip's samples ahead into a file without a name for `path`, read from
    // `inputPath`. Only a file the writing would make too: a file already at `path` is
    // replaced by the writing at the clip's end alone.
    void startAhead(const std::string& path, const std::string& inputPath, const FtypRecord& ftyp, uint32_t timescale,
                    const ClipWritePlan& plan);
    bool writingAhead() const { return writeAhead != nullptr; }
    // The clip's sample at `index` of its list, as it is added.
    void offer(size_t index, const SampleRef& sample);
    // Of the file made last, the first samples whose bytes were written ahead.
    size_t writtenAheadCount() const { return samplesWrittenAhead; }
    void forgetWrittenAhead() { samplesWrittenAhead = 0; }

    // True the first time a failed write of this file is told: its one ERROR line.
    bool firstWriteError();

    Mp4File* writer = nullptr;  // the open file; owned until it is published or discarded

private:
    // The file written ahead, when `adoptAhead`; none otherwise, and it is dropped.
    Mp4File* takeAhead(bool adoptAhead);

    std::string temporaryPath;  // the writer's hidden name; empty: it has none
    // Until the file is complete: the file's sink once it is taken.
    std::unique_ptr<ClipWriteAhead> writeAhead;
    size_t samplesWrittenAhead = 0;
    bool writeErrorReported = false;
};
