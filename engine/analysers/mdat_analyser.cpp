/*
 * Counts hits on six atom names against the clip's sample count. quietSpan lets the scan skip
 * stretches without a name in two stages: a sixteen-position test of the first two characters,
 * then probe's four-byte comparison. analyse does the counting and calls split, which closes the
 * clip and zeroes the media bounds. The hit that split, or a later one, sets those bounds again
 * through takeMediaData.
 */
#include "engine/analysers/mdat_analyser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <iomanip>

#include "engine/analysers/byte_vectors.h"
#include "engine/analysers/edge_audio.h"
#include "engine/log/logger.h"
#include "engine/model/clip_builder.h"
#include "engine/model/media_data.h"
#include "engine/model/scan_info.h"

namespace {

constexpr uint32_t kNameBytes = 4;
constexpr const char kAtomNames[][5] = {"mdat", "ftyp", "ctts", "stsc", "stco", "stsz"};

// The names' first two characters, each once.
struct Prefixes {
    uint8_t first[std::size(kAtomNames)] = {};
    uint8_t second[std::size(kAtomNames)] = {};
    size_t count = 0;
};

constexpr Prefixes distinctPrefixes() {
    Prefixes prefixes;
    for (const char* atomName : kAtomNames) {
        bool seen = false;
        for (size_t k = 0; k < prefixes.count; ++k) {
            seen = seen || (prefixes.first[k] == static_cast<uint8_t>(atomName[0]) &&
                            prefixes.second[k] == static_cast<uint8_t>(atomName[1]));
        }
        // stsc, stco and stsz all begin with st, so six names leave four prefixes and mayStartName
        // compares four pairs, not six.
        if (seen) continue;
        prefixes.first[prefixes.count] = static_cast<uint8_t>(atomName[0]);
        prefixes.second[prefixes.count] = static_cast<uint8_t>(atomName[1]);
        ++prefixes.count;
    }
    return prefixes;
}

constexpr Prefixes kPrefixes = distinctPrefixes();

// False when none of the sixteen positions from p starts with the first two characters of a
// name. Reads p[0] to p[16].
bool mayStartName(const uint8_t* p) {
    const Bytes16 here = loadBytes16(p);
    const Bytes16 next = loadBytes16(p + 1);
    Mask16 marks = {};
    for (size_t k = 0; k < kPrefixes.count; ++k) {
        // Both characters must come from the same prefix, so mt is not marked though m opens one
        // name and t is second in another. A mark only nominates a position: md passes whatever
        // follows it, and probe decides.
        marks |= (here == kPrefixes.first[k]) & (next == kPrefixes.second[k]);
    }
    return anyByteSet(marks);
}

}  // namespace

MDATAnalyser::MDATAnalyser(ClipBuilder* clip, ScanInfo* scan) : StreamAnalyser(clip, scan) {}

std::string MDATAnalyser::name() const {
    return "MDATAnalyser";
}

bool MDATAnalyser::enabled() {
    // analyse reads this copy, so a change to nxt affects splitting only once enabled is asked
    // again.
    enabledCopy = scan->nxt;
    return enabledCopy;
}

bool MDATAnalyser::probe(uint64_t offset, const uint8_t* data, uint32_t available) {
    (void)offset;
    if (available < kNameBytes) return false;
    for (const char* atomName : kAtomNames) {
        if (std::memcmp(data, atomName, kNameBytes) == 0) return true;
    }
    return false;
}

size_t MDATAnalyser::quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) {
    static const std::array<bool, 256> firstCharacter = [] {
        std::array<bool, 256> table{};
        for (const char* atomName : kAtomNames) table[static_cast<uint8_t>(atomName[0])] = true;
        return table;
    }();
    // The names lie where they lie whatever the other analysers do: the stretch found last
    // holds for every offset inside it, so the walks of other analysers inside a long picture
    // do not have it searched again after each of them.
    if (offset >= quietFrom && offset < quietUntil) return static_cast<size_t>(std::min<uint64_t>(quietUntil - offset, limit));
    const size_t end = std::min(limit, kQuietLookAhead);
    const size_t span = firstTakenPosition(data, available, end, kVectorBytes + 1, mayStartName, [&](size_t i) {
        return firstCharacter[data[i]] && probe(offset + i, data + i, available - static_cast<uint32_t>(i));
    });
    // A position without its four bytes at hand was not looked at.
    const size_t searched = available >= kNameBytes ? available - kNameBytes + 1 : 0;
    quietFrom = offset;
    // With 10 bytes at hand only positions 0 to 6 were searched, so a span of 10 is remembered as
    // 7. Fewer than four bytes leave the stretch empty, and the next call searches again.
    quietUntil = offset + std::min(span, searched);
    return span;
}

bool MDATAnalyser::analyse(uint64_t offset, ScanBuffer& buffer) {
    hitCount += 1;
    const uint64_t n = clip->samples.size();
    // The hit that sees a new count is number zero: if 40 samples stay 40, the first hit sets 0
    // and the sixth reaches kHitsToSplit.
    if (n != lastSampleCount) hitCount = 0;
    lastSampleCount = n;
    if (hitCount >= kHitsToSplit && n >= kMinSamplesToSplit) {
        TW_LOG(LOG_DATA, "nfd at " << std::setw(11) << offset << " samples " << std::setw(11) << n);
        if (enabledCopy) split(buffer);
    }
    if (seekingMediaData && clip->samples.empty()) takeMediaData(offset, buffer);
    return false;
}

void MDATAnalyser::split(ScanBuffer& buffer) {
    // Has to run before dump, or what the analysers still hold would miss the clip being written.
    if (beforeSplit) beforeSplit(buffer);
    clip->dump();
    clip->print_track_info();
    clip->next_clip();
    scan->reset();
    scan->mediaStart = 0;
    scan->mediaEnd = 0;
    scan->mediaWhole = false;
    seekingMediaData = true;
    TW_LOG(LOG_DATA, "nfd reset " << std::setw(11) << clip->samples.size());
}

void MDATAnalyser::takeMediaData(uint64_t offset, ScanBuffer& buffer) {
    const MediaData media = mdatHeaderAt(buffer, offset);
    // A hit without an mdat header leaves seekingMediaData set, so the next hit tries again while
    // the clip has no samples.
    if (!media.found) return;
    scan->mediaStart = soundStartBehindSideChunks(*clip, buffer, media.start, media.end);
    scan->mediaEnd = media.end;
    scan->mediaWhole = media.whole;
    seekingMediaData = false;
    TW_LOG(LOG_DEBUG, "media data from " << scan->mediaStart << " to " << scan->mediaEnd);
}
