#include "engine/analysers/avc_next_gap.h"

#include <algorithm>
#include <vector>

#include "container/file_io.h"
#include "engine/analysers/avc1_analyser.h"
#include "engine/h264/nal_unit.h"
#include "engine/h264/stream_slice_fit.h"

namespace {

constexpr uint64_t kSearchBlock = 16u * 1024u;
constexpr uint64_t kSearchBytes = 256u * 1024u;  // more than the audio a camera puts between two runs
constexpr uint32_t kMaxCandidates = 64;          // starts that lead to no run, before giving up
// Units of one run, at most: far more than a camera puts in a chunk, so that a run of tiny
// units made up by damaged bytes costs no more than a few thousand small reads.
constexpr uint32_t kMaxRunUnits = 8192;
constexpr uint32_t kHeadBytes = avc::kLengthFieldBytes + 1;
constexpr uint32_t kGuessUnitBytes = 4096;  // of a short run's slice, read to guess
// A unit with fewer bytes left in the file than this ends the scan's walk of a run.
constexpr uint64_t kWalkNeedsBytes = avc::kLengthFieldBytes + 5;

// Whether the slice at `position` may be the first of a picture, as the scan judges a run of
// one or two units: its first_mb_in_slice is 0 and its first bytes escape start codes (a guess
// need not read the whole unit).
bool mayOpenPicture(const PositionedReader& reader, uint64_t position, uint32_t length) {
    uint8_t unit[kGuessUnitBytes];
    const uint32_t count = std::min(length, kGuessUnitBytes);
    if (count < 2 || reader.readAt(static_cast<int64_t>(position + avc::kLengthFieldBytes), unit, count) != count) {
        return false;
    }
    return (unit[1] & 0x80) != 0 && escapesStartCodes(unit + 1, count - 1);
}

// The end of the run of units the scan walks from `position`, how many it holds and whether
// its first slice may open a picture; 0 for one of more than kMaxRunUnits.
uint64_t runEnd(const PositionedReader& reader, uint64_t fileSize, uint64_t position, uint32_t& units,
                bool& opensPicture) {
    units = 0;
    opensPicture = false;
    bool sliceSeen = false;
    uint64_t total = 0;
    while (position + kWalkNeedsBytes <= fileSize) {
        uint8_t head[kHeadBytes];
        if (reader.readAt(static_cast<int64_t>(position), head, kHeadBytes) != kHeadBytes) break;
        const uint32_t length = avc::readLengthField(head);
        if (length == 0 || length > AVC1Analyser::kMaxNalLength || !AVC1Analyser::isPlausibleNal(head[4], length)) {
            break;
        }
        const uint64_t next = position + avc::kLengthFieldBytes + length;
        if (next > fileSize) break;  // a unit cut by the end of the file is no part of a run
        if (++units > kMaxRunUnits) return 0;
        const bool slice = avc::isWholeSlice(avc::nalUnitType(head[4]));
        if (!sliceSeen && units < AVC1Analyser::kMinNalCountWithoutUnique && slice) {
            sliceSeen = true;
            opensPicture = mayOpenPicture(reader, position, length);
        }
        total += avc::kLengthFieldBytes + static_cast<uint64_t>(length);
        position = next;
        if (total > AVC1Analyser::kMaxRunBytes) break;  // the run ends with the unit that passed the limit
    }
    return position;
}

// A short run that opens a picture may be made up by the zero bytes that pad the audio before
// a length field: a run of many units whose length field begins in the next few bytes is the
// one the scan takes.
NextRun preferLongerRunBehind(const PositionedReader& reader, uint64_t fileSize, NextRun shortRun) {
    for (uint64_t at = shortRun.start + 1; at < shortRun.start + avc::kLengthFieldBytes; ++at) {
        uint32_t units = 0;
        bool opensPicture = false;
        const uint64_t end = runEnd(reader, fileSize, at, units, opensPicture);
        if (end != 0 && units >= AVC1Analyser::kMinNalCountWithoutUnique) return NextRun{at, end};
    }
    return shortRun;
}

}  // namespace

NextRun findNextAvcRun(const PositionedReader& reader, int64_t fileSize, uint64_t gapStart) {
    if (!reader.isOpen() || fileSize <= 0 || gapStart >= static_cast<uint64_t>(fileSize)) return NextRun{};
    const uint64_t size = static_cast<uint64_t>(fileSize);
    const uint64_t searchEnd = std::min(size, gapStart + kSearchBytes);
    std::vector<uint8_t> block(kSearchBlock + kHeadBytes);
    uint32_t candidates = 0;
    for (uint64_t at = gapStart; at < searchEnd; at += kSearchBlock) {
        const size_t held = static_cast<size_t>(std::min<uint64_t>(kSearchBlock + kHeadBytes - 1, size - at));
        if (reader.readAt(static_cast<int64_t>(at), block.data(), held) != held) return NextRun{};
        const size_t starts = static_cast<size_t>(std::min<uint64_t>(kSearchBlock, searchEnd - at));
        for (size_t i = 0; i < starts && i + kHeadBytes <= held; ++i) {
            // A length below the largest unit's has a zero first byte.
            if (block[i] != 0 || !AVC1Analyser::isPlausibleNal(block[i + 4], avc::readLengthField(&block[i]))) continue;
            uint32_t units = 0;
            bool opensPicture = false;
            const uint64_t end = runEnd(reader, size, at + i, units, opensPicture);
            if (end == 0) return NextRun{};
            if (units >= AVC1Analyser::kMinNalCountWithoutUnique) return NextRun{at + i, end};
            if (opensPicture) return preferLongerRunBehind(reader, size, NextRun{at + i, end});
            if (++candidates >= kMaxCandidates) return NextRun{};
        }
    }
    return NextRun{};
}
