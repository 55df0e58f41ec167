#include "engine/mpeg2/video_runs.h"

#include <optional>

#include "engine/mpeg2/picture_end.h"
#include "engine/mpeg2/picture_header.h"
#include "engine/mpeg2/start_code.h"

namespace mpeg2 {

namespace {

constexpr uint8_t kSequenceExtensionId = 1;
constexpr uint8_t kSequenceScalableExtensionId = 5;
constexpr uint8_t kPictureCodingExtensionId = 8;
constexpr uint64_t kGroupHeaderBytes = 8;
// A picture header holds at most 38 bits after its start code; a few stuffing bytes may follow.
constexpr uint64_t kMaxPictureHeaderReach = 16;
// A sequence header with both quantiser matrices, and some stuffing.
constexpr uint64_t kMaxSequenceHeaderReach = 12 + 128 + 16;

uint8_t extensionId(const uint8_t* data, uint64_t size, uint64_t at) {
    return at + kStartCodeBytes < size ? static_cast<uint8_t>(data[at + kStartCodeBytes] >> 4) : 0;
}

// The start code that directly follows the unit at `at`, within `reach` bytes of it.
std::optional<uint64_t> followingCode(const uint8_t* data, uint64_t size, uint64_t at, uint64_t reach) {
    const uint64_t next = findStartCode(data, size, at + kStartCodeBytes);
    if (next >= size || next > at + reach) return std::nullopt;
    return next;
}

bool pictureResumes(const uint8_t* data, uint64_t size, uint64_t at, const SequenceInfo& seq) {
    PictureInfo pic;
    if (!readPictureHeader(data, size, at, pic)) return false;
    if (pic.picture_coding_type < kIntraPicture || pic.picture_coding_type > kBidirectionalPicture) return false;
    const auto next = followingCode(data, size, at, kMaxPictureHeaderReach);
    if (!next || data[*next + 3] != kExtensionStartCode) return !seq.extension && next.has_value();
    if (extensionId(data, size, *next) != kPictureCodingExtensionId) return false;
    return readPictureCodingExtension(data, size, *next, pic) && pic.picture_structure != 0 && pic.motionCodesValid();
}

bool sequenceResumes(const uint8_t* data, uint64_t size, uint64_t at, const SequenceInfo& seq) {
    SequenceInfo header;
    if (!readSequenceHeader(data, size, at, header)) return false;
    if (header.horizontal_size_value != seq.horizontal_size_value ||
        header.vertical_size_value != seq.vertical_size_value) {
        return false;
    }
    const auto next = followingCode(data, size, at, kMaxSequenceHeaderReach);
    if (!next) return false;
    if (!seq.extension) return true;
    return data[*next + 3] == kExtensionStartCode && extensionId(data, size, *next) == kSequenceExtensionId;
}

bool groupResumes(const uint8_t* data, uint64_t size, uint64_t at, const SequenceInfo& seq) {
    const auto next = followingCode(data, size, at, kGroupHeaderBytes);
    if (!next || *next != at + kGroupHeaderBytes) return false;
    const uint8_t code = data[*next + 3];
    if (code == kPictureStartCode) return pictureResumes(data, size, *next, seq);
    return code == kUserDataStartCode || code == kExtensionStartCode;
}

// After a picture's coded data at `end`: the start code that follows it, up to `maxStuffing`
// zero bytes of stuffing (and the zeros of the code itself) allowed; none when other bytes, more
// zeros or the end of the data come first.
std::optional<uint64_t> codeAfterPicture(const uint8_t* data, uint64_t size, uint64_t end, uint64_t maxStuffing) {
    uint64_t at = end;
    while (at < size && data[at] == 0) ++at;
    // The last two zeros open the start code.
    if (at - end > 2 && at - end - 2 > maxStuffing) return std::nullopt;
    if (at < size && data[at] == 1 && at >= end + 2 && startCodeAt(data, size, at - 2)) return at - 2;
    return std::nullopt;
}

uint64_t nextResume(const uint8_t* data, uint64_t size, uint64_t from, const SequenceInfo& seq) {
    for (uint64_t at = findStartCode(data, size, from); at < size; at = findStartCode(data, size, at + 1)) {
        if (resumesVideo(data, size, at, seq)) return at;
    }
    return size;
}

// A unit other than a picture: reads what the pictures after it need; false when the video
// cannot be followed past it.
bool readOtherUnit(const uint8_t* data, uint64_t size, uint64_t at, SequenceInfo& seq) {
    const uint8_t code = data[at + 3];
    if (code == kSequenceHeaderCode) return readSequenceHeader(data, size, at, seq);
    if (code == kExtensionStartCode) {
        const uint8_t id = extensionId(data, size, at);
        if (id == kSequenceExtensionId) return readSequenceExtension(data, size, at, seq);
        if (id == kSequenceScalableExtensionId) seq.scalable = true;
        return true;
    }
    return code == kGroupStartCode || code == kUserDataStartCode || code == kSequenceEndCode;
}

}  // namespace

bool resumesVideo(const uint8_t* data, uint64_t size, uint64_t at, const SequenceInfo& seq) {
    if (!startCodeAt(data, size, at)) return false;
    switch (data[at + 3]) {
        case kPictureStartCode: return pictureResumes(data, size, at, seq);
        case kSequenceHeaderCode: return sequenceResumes(data, size, at, seq);
        case kGroupStartCode: return groupResumes(data, size, at, seq);
        default: return false;
    }
}

VideoLayout findVideoRuns(const uint8_t* data, uint64_t size, SequenceInfo seq, uint64_t maxStuffing) {
    VideoLayout layout;
    if (!startCodeAt(data, size, 0)) return layout;
    const SequenceInfo resumeSequence = seq;
    uint64_t runStart = 0;
    uint64_t lastPictureEnd = 0;  // of the run in progress; 0 = none yet
    uint64_t at = 0;
    while (at < size) {
        if (data[at + 3] != kPictureStartCode) {
            if (!readOtherUnit(data, size, at, seq)) break;
            at = findStartCode(data, size, at + kStartCodeBytes);
            continue;
        }
        const auto end = findPictureEnd(data, size, at, seq);
        if (!end && lastPictureEnd != 0 && !pictureResumes(data, size, at, seq)) {
            // Sound right behind a picture whose bytes hold a picture start code: the run ends
            // with that picture, and the video resumes further on.
            layout.runs.push_back(VideoRun{runStart, lastPictureEnd});
            runStart = at = nextResume(data, size, lastPictureEnd, resumeSequence);
            lastPictureEnd = 0;
            continue;
        }
        if (!end) break;
        lastPictureEnd = *end;
        if (const auto next = codeAfterPicture(data, size, *end, maxStuffing)) {
            at = *next;
            continue;
        }
        // Not video after this picture: the run ends here, and the video resumes further on.
        layout.runs.push_back(VideoRun{runStart, *end});
        lastPictureEnd = 0;
        runStart = at = nextResume(data, size, *end, resumeSequence);
    }
    if (at >= size) {
        // The data ends inside the run: with headers after its last picture, or with it.
        layout.whole = true;
        if (runStart < size) layout.runs.push_back(VideoRun{runStart, size});
    } else if (lastPictureEnd != 0) {
        layout.runs.push_back(VideoRun{runStart, lastPictureEnd});
    } else if (!layout.runs.empty() && runStart == at && runStart > layout.runs.back().end) {
        layout.cutResume = runStart;
    }
    return layout;
}

}  // namespace mpeg2
