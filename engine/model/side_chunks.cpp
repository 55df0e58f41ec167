/*
 * Learns from a reference file what the chunks of its tracks other than video and sound look like,
 * then measures such chunks at offsets of the damaged file. learn fills `tracks` first; the const
 * queries only read it, and answer 0, false, `end` or an empty list when nothing is told. Text
 * record tracks are tried first, then tracks told by shared first bytes, then tracks with one size
 * only. The damaged file is read through ScanBuffer::view, whose pointer ends with the next view,
 * so bytes are compared or copied out before another test runs.
 */
#include "engine/model/side_chunks.h"

#include <algorithm>
#include <map>
#include <string>

#include "container/read_only_file.h"
#include "container/fourcc.h"
#include "container/mp4_file.h"
#include "container/track_tables.h"
#include "engine/model/klv_records.h"
#include "engine/model/scan_buffer.h"

namespace {

constexpr size_t kMaxPrefixBytes = 8;
constexpr size_t kMinPrefixBytes = 2;
constexpr size_t kPcmPrefixBytes = 4;  // first bytes that tell a chunk among PCM by themselves
constexpr uint32_t kPrefixChunks = 64;      // chunks read to find the shared first bytes
constexpr uint32_t kMaxSizedChunks = 65536;  // chunks whose sizes are learnt
// Distinct sizes learnt per track; chunkSizes stops counting altogether once it has this many.
constexpr size_t kMaxSizes = 4096;
constexpr uint32_t kMaxRecordChunk = 1u << 20;  // larger chunks are not walked for their records
constexpr uint32_t kMaxTextRunRecords = 16;     // text records in one chunk
constexpr uint32_t kTellingTextBytes = 4;       // a text this long tells a record among PCM

// A track without chunk offsets or samples is refused too, as there is nothing to learn from it.
bool isSideTrack(const Mp4Track& track) {
    if (track.co64.count == 0 || track.sampleCount == 0) return false;
    const std::string handler = fourccToText(track.handlerType);
    return handler != "vide" && handler != "soun";
}

// The sizes of the track's first chunks, in their order.
std::vector<uint32_t> chunkSizeList(const Mp4Track& track) {
    std::vector<uint32_t> list;
    // Samples and chunks are numbered from 1 in the table calls, while co64 and the returned list
    // are indexed from 0.
    uint64_t sample = 1;
    const uint32_t chunks = std::min<uint32_t>(track.co64.count, kMaxSizedChunks);
    for (uint32_t c = 1; c <= chunks && sample <= track.sampleCount; ++c) {
        const uint32_t perChunk = std::max<uint32_t>(GetSamplesPerChunk(&track, c), 1);
        uint64_t bytes = 0;
        for (uint32_t i = 0; i < perChunk && sample <= track.sampleCount; ++i, ++sample) {
            bytes += GetSampleSize(&track, static_cast<uint32_t>(sample));
        }
        // A sum beyond 32 bits becomes 0 instead of being left out, so that list[c] still belongs
        // to co64[c]. chunkSizes passes over the zeros and chunksAreRecordRuns refuses them.
        list.push_back(bytes <= UINT32_MAX ? static_cast<uint32_t>(bytes) : 0);
    }
    return list;
}

// The distinct sizes of the chunks and the size that most of them have (0: none).
std::vector<uint32_t> chunkSizes(const std::vector<uint32_t>& list, uint32_t& usualSize) {
    std::map<uint32_t, uint32_t> sizes;
    uint32_t counted = 0;
    for (uint32_t bytes : list) {
        if (sizes.size() >= kMaxSizes) break;
        if (bytes == 0) continue;
        ++sizes[bytes];
        ++counted;
    }
    usualSize = 0;
    std::vector<uint32_t> distinct;
    // The map hands the sizes out in ascending order; the users of sizes.front() and sizes.back()
    // rely on that for the smallest and the largest.
    for (const auto& [size, count] : sizes) {
        distinct.push_back(size);
        // More than half of the counted chunks, so at most one size qualifies: of 10 chunks, 6 of
        // one size give 12 > 10, while 5 give 10 and leave usualSize at 0.
        if (2 * uint64_t{count} > counted) usualSize = size;
    }
    return distinct;
}

// Whether each of the track's first chunks is exactly a run of records keyed by `prefix`.
bool chunksAreRecordRuns(const Mp4Track& track, const std::vector<uint32_t>& list, const std::vector<uint8_t>& prefix,
                         const ReadOnlyFile& bytes) {
    // klvRunLength gets the key as a bare pointer without a length, so a prefix shorter than a key
    // has to be turned away here.
    if (prefix.size() < kKlvKeyBytes) return false;
    const KlvHeaderAt headerAt = [&](uint64_t offset, uint8_t* header) {
        const std::vector<uint8_t> head = bytes.heldBytes(offset, kKlvHeaderBytes);
        if (head.size() < kKlvHeaderBytes) return false;
        std::copy(head.begin(), head.end(), header);
        return true;
    };
    // The list is shorter than co64 when the samples ran out before the chunks did.
    const uint32_t chunks = std::min<uint32_t>({track.co64.count, kPrefixChunks, static_cast<uint32_t>(list.size())});
    for (uint32_t c = 0; c < chunks; ++c) {
        const uint64_t at = track.co64[c];
        if (list[c] == 0 || list[c] > kMaxRecordChunk) return false;
        // The records must fill the chunk to its last byte; a single chunk with a remainder rules
        // the whole track out.
        if (klvRunLength(headerAt, prefix.data(), at, at + list[c]) != list[c]) return false;
    }
    return chunks > 0;
}

// Whether each sample of the track's first chunks is one text record, at least one of them
// not empty; what they look like joins `shape`.
bool chunksAreTextRecords(const Mp4Track& track, const ReadOnlyFile& bytes, TextRecordShape& shape) {
    bool anyText = false;
    uint64_t sample = 1;
    const uint32_t chunks = std::min<uint32_t>(track.co64.count, kPrefixChunks);
    for (uint32_t c = 1; c <= chunks && sample <= track.sampleCount; ++c) {
        // The samples of a chunk lie back to back from its offset, so `at` moves on by each
        // sample's size.
        uint64_t at = track.co64[c - 1];
        const uint32_t perChunk = std::max<uint32_t>(GetSamplesPerChunk(&track, c), 1);
        for (uint32_t i = 0; i < perChunk && sample <= track.sampleCount; ++i, ++sample) {
            const uint32_t size = GetSampleSize(&track, static_cast<uint32_t>(sample));
            if (size > kMaxTextRecord) return false;
            const std::vector<uint8_t> held = bytes.heldBytes(at, size);
            if (held.size() != size || !learnTextRecord(held.data(), size, shape)) return false;
            // A record whose first two bytes are zero is empty. A track of nothing but those is
            // refused, because silence would look the same.
            anyText = anyText || held[0] != 0 || held[1] != 0;
            at += size;
        }
    }
    return anyText;
}

// Gives the text record tests access to the damaged file. The callback holds a reference, so it
// must not outlive `buffer`, and a read that gets fewer than `count` file bytes fails instead of
// passing on zeros.
RecordBytesAt bytesOf(ScanBuffer& buffer) {
    return [&buffer](uint64_t offset, uint32_t count, uint8_t* out) {
        const ByteView view = buffer.view(static_cast<int64_t>(offset), count);
        if (!view.data || view.size < count) return false;
        std::copy_n(view.data, count, out);
        return true;
    };
}

// Takes the first chunk's leading bytes and cuts them at the first difference from each later
// chunk: 01 02 03 04 against 01 02 07 04 leaves 01 02. A head cut short by the file's end shortens
// the prefix as well.
std::vector<uint8_t> sharedPrefix(const Mp4Track& track, const ReadOnlyFile& bytes) {
    std::vector<uint8_t> prefix;
    const uint32_t chunks = std::min<uint32_t>(track.co64.count, kPrefixChunks);
    for (uint32_t c = 0; c < chunks; ++c) {
        const std::vector<uint8_t> head = bytes.heldBytes(track.co64[c], kMaxPrefixBytes);
        if (c == 0) {
            prefix = head;
            continue;
        }
        size_t same = 0;
        while (same < prefix.size() && same < head.size() && prefix[same] == head[same]) ++same;
        prefix.resize(same);
    }
    return prefix;
}

}  // namespace

// The steps depend on each other: the prefix is found and judged before the record run test, which
// takes its key from it, and text records are tried only when that test fails.
void SideChunks::learn(const Mp4File& file, const ReadOnlyFile& bytes) {
    tracks.clear();
    for (int32_t t = 0; t < MAX_TRACKS; ++t) {
        const Mp4Track& track = file.tracks[t];
        if (!isSideTrack(track)) continue;
        SideTrackChunks side;
        side.chunks = track.co64.count;
        // A track of one chunk (a timecode track's single sample) is written once per
        // recording, not between the chunks; and one chunk shows no bytes its chunks share, so
        // its size alone would take the last bytes of every gap for it.
        if (side.chunks < 2) continue;
        const std::vector<uint32_t> list = chunkSizeList(track);
        side.sizes = chunkSizes(list, side.usualSize);
        if (bytes.isOpen() && side.chunks >= 2) side.prefix = sharedPrefix(track, bytes);
        // Bytes that any chunk of sound may begin with tell nothing.
        const bool tells = side.prefix.size() >= kMinPrefixBytes &&
                           std::any_of(side.prefix.begin(), side.prefix.end(), [](uint8_t b) { return b != 0; });
        // An empty prefix is what makes knownBy answer false later.
        if (!tells) side.prefix.clear();
        side.recordRuns = bytes.isOpen() && chunksAreRecordRuns(track, list, side.prefix, bytes);
        // A failed test may leave `text` partly learnt; it is read only for tracks with
        // textRecords set.
        side.textRecords = bytes.isOpen() && !side.recordRuns && chunksAreTextRecords(track, bytes, side.text);
        // Each track kept has at least one size, which the later calls of sizes.front() and
        // sizes.back() need.
        if (!side.sizes.empty()) tracks.push_back(std::move(side));
    }
}

bool SideChunks::knownBy(const SideTrackChunks& track) const {
    return !track.prefix.empty();
}

bool SideChunks::prefixAt(ScanBuffer& buffer, const SideTrackChunks& track, uint64_t at, uint64_t end) const {
    const size_t length = track.prefix.size();
    // Without the length test an empty prefix would match at every offset.
    if (length == 0 || at + length > end) return false;
    const ByteView head = buffer.view(static_cast<int64_t>(at), static_cast<uint32_t>(length));
    // The size is compared as well, so that the zeros behind the end of the file data cannot pass
    // for a prefix.
    return head.data && head.size >= length && std::equal(track.prefix.begin(), track.prefix.end(), head.data);
}

// Only the first bytes are compared and have to fit before `end`; the length of the chunk is not
// worked out.
bool SideChunks::toldChunkAt(ScanBuffer& buffer, uint64_t at, uint64_t end) const {
    return std::any_of(tracks.begin(), tracks.end(),
                       [&](const SideTrackChunks& t) { return knownBy(t) && prefixAt(buffer, t, at, end); });
}

bool SideChunks::boundaryAt(ScanBuffer& buffer, uint64_t at, uint64_t end) const {
    return at == end || toldChunkAt(buffer, at, end);
}

uint32_t SideChunks::recordRunAt(ScanBuffer& buffer, const SideTrackChunks& track, uint64_t at, uint64_t end) const {
    const KlvHeaderAt headerAt = [&](uint64_t offset, uint8_t* header) {
        const ByteView view = buffer.view(static_cast<int64_t>(offset), kKlvHeaderBytes);
        if (!view.data || view.size < kKlvHeaderBytes) return false;
        std::copy_n(view.data, kKlvHeaderBytes, header);
        return true;
    };
    const uint64_t length = klvRunLength(headerAt, track.prefix.data(), at, end);
    // 0 makes nonTextChunkAt go on to the track's learnt sizes.
    return length <= UINT32_MAX ? static_cast<uint32_t>(length) : 0;
}

// Tries the learnt sizes from the smallest up and takes the first that leads to a boundary or to
// sound: with sizes 100 and 140 and a told chunk at at + 140, 100 fails and 140 is returned. Only
// when none leads on does it fall back to the usual size or to a search.
uint32_t SideChunks::variableChunkAt(ScanBuffer& buffer, const SideTrackChunks& track, uint64_t at, uint64_t end,
                                     const SoundTest& soundAt) const {
    auto leadsOn = [&](uint64_t next) { return boundaryAt(buffer, next, end) || (soundAt && soundAt(next)); };
    for (uint32_t size : track.sizes) {
        if (at + size <= end && leadsOn(at + size)) return size;
    }
    // A usual size settles the matter either way: if it does not fit before `end`, the answer is 0
    // and no search follows.
    if (track.usualSize != 0) return at + track.usualSize <= end ? track.usualSize : 0;
    // A size the reference did not have: the chunk ends where the next one told by its
    // first bytes, or the sound, begins, within twice the largest size.
    const uint64_t limit = std::min<uint64_t>(end, at + 2 * uint64_t{track.sizes.back()});
    // With sizes from 100 to 300 the search runs from at + 50 to at + 600, or to `end` if that is
    // nearer. The minimum of 1 keeps a smallest size of 1 from giving a chunk of no bytes.
    for (uint64_t q = at + std::max<uint32_t>(track.sizes.front() / 2, 1); q <= limit; ++q) {
        if (leadsOn(q)) return static_cast<uint32_t>(q - at);
    }
    return 0;
}

// Adds up records until one ends at a boundary or at sound, so the shortest such run wins.
uint32_t SideChunks::textRunAt(ScanBuffer& buffer, const SideTrackChunks& track, uint64_t at, uint64_t end,
                               const SoundTest& soundAt) const {
    const RecordBytesAt bytesAt = bytesOf(buffer);
    uint64_t next = at;
    for (uint32_t records = 0; records < kMaxTextRunRecords; ++records) {
        const TextRecord record = textRecordAt(bytesAt, track.text, next, end);
        // The records before this one led nowhere, so a place without a record gives up the whole
        // run.
        if (record.bytes == 0) return 0;
        next += record.bytes;
        if (boundaryAt(buffer, next, end) || (soundAt && soundAt(next))) return static_cast<uint32_t>(next - at);
    }
    return 0;
}

// Unlike textRunAt, this takes all the text records that follow, up to the limit, and judges the
// run afterwards. An empty record behind the first text ends the run and is not counted in it.
uint32_t SideChunks::textRunAmongPcm(ScanBuffer& buffer, const SideTrackChunks& track, uint64_t at,
                                     uint64_t end) const {
    const RecordBytesAt bytesAt = bytesOf(buffer);
    uint64_t next = at;
    TextRecord record = textRecordAt(bytesAt, track.text, next, end);
    if (record.bytes != 0 && record.textBytes == 0) {  // one empty record may open the run
        next += record.bytes;
        record = textRecordAt(bytesAt, track.text, next, end);
    }
    uint32_t texts = 0;
    bool telling = false;
    while (record.bytes != 0 && record.textBytes > 0 && texts < kMaxTextRunRecords) {
        telling = telling || record.textBytes >= kTellingTextBytes;
        next += record.bytes;
        ++texts;
        record = textRecordAt(bytesAt, track.text, next, end);
    }
    // Texts of 2 and 3 bytes count only when a boundary follows them; a single text of 4 bytes is
    // enough by itself.
    if (texts == 0 || !(telling || boundaryAt(buffer, next, end))) return 0;
    return static_cast<uint32_t>(next - at);
}

uint32_t SideChunks::chunkAt(ScanBuffer& buffer, uint64_t at, uint64_t end, const SoundTest& soundAt) const {
    if (const uint32_t size = textChunkAt(buffer, at, end, soundAt)) return size;
    return nonTextChunkAt(buffer, at, end, soundAt);
}

uint64_t SideChunks::textReach() const {
    uint64_t reach = 0;
    for (const SideTrackChunks& track : tracks) {
        if (track.textRecords) reach = std::max<uint64_t>(reach, 2 * uint64_t{track.sizes.back()});
    }
    return reach;
}

uint32_t SideChunks::textChunkAt(ScanBuffer& buffer, uint64_t at, uint64_t end, const SoundTest& soundAt) const {
    for (const SideTrackChunks& track : tracks) {
        if (!track.textRecords) continue;
        if (const uint32_t size = textRunAt(buffer, track, at, end, soundAt)) return size;
    }
    return 0;
}

// Two passes: tracks told by their first bytes come before those with only a size to go by, so the
// weaker evidence never hides the stronger.
uint32_t SideChunks::nonTextChunkAt(ScanBuffer& buffer, uint64_t at, uint64_t end, const SoundTest& soundAt) const {
    for (const SideTrackChunks& track : tracks) {
        if (track.textRecords || !knownBy(track) || !prefixAt(buffer, track, at, end)) continue;
        // Records that do not fit are no refusal yet: the size tests below still get their turn.
        if (track.recordRuns) {
            if (const uint32_t size = recordRunAt(buffer, track, at, end)) return size;
        }
        // The matched prefix together with the only size known is enough; what follows the chunk
        // is not asked.
        if (track.sizes.size() == 1) {
            if (at + track.sizes[0] <= end) return track.sizes[0];
            continue;
        }
        if (const uint32_t size = variableChunkAt(buffer, track, at, end, soundAt)) return size;
    }
    // Nothing at `at` itself speaks for these chunks, so a boundary must follow. A track without a
    // prefix whose sizes vary is not told at all.
    for (const SideTrackChunks& track : tracks) {
        if (track.textRecords || knownBy(track) || track.sizes.size() != 1) continue;
        const uint64_t next = at + track.sizes[0];
        if (next <= end && boundaryAt(buffer, next, end)) return track.sizes[0];
    }
    return 0;
}

uint32_t SideChunks::chunkAmongPcm(ScanBuffer& buffer, uint64_t at, uint64_t end) const {
    for (const SideTrackChunks& track : tracks) {
        if (!track.textRecords) continue;
        if (const uint32_t size = textRunAmongPcm(buffer, track, at, end)) return size;
    }
    // Without a sound test a varying size is confirmed only by `end` or by another told chunk.
    const uint32_t size = nonTextChunkAt(buffer, at, end, nullptr);
    if (size == 0) return 0;
    const bool strong = std::any_of(tracks.begin(), tracks.end(), [&](const SideTrackChunks& t) {
        return t.prefix.size() >= kPcmPrefixBytes && prefixAt(buffer, t, at, end);
    });
    // The condition covers both tests, as ?: binds looser than ||. A prefix of 2 bytes with a size
    // of 100 thus counts only if at + 100 is a boundary.
    return strong || boundaryAt(buffer, at + size, end) ? size : 0;
}

// variableChunkAt looks no further than this for a chunk's end, so callers step back this far to
// find a chunk that reaches a given place.
uint64_t SideChunks::toldReach() const {
    uint64_t reach = 0;
    for (const SideTrackChunks& track : tracks) {
        if (knownBy(track)) reach = std::max<uint64_t>(reach, 2 * uint64_t{track.sizes.back()});
    }
    return reach;
}

std::vector<uint64_t> SideChunks::toldStarts(ScanBuffer& buffer, uint64_t from, uint64_t to, uint64_t end) const {
    std::vector<uint64_t> starts;
    size_t longest = 0;
    for (const SideTrackChunks& track : tracks) {
        if (knownBy(track)) longest = std::max(longest, track.prefix.size());
    }
    // The view runs past `to` by the longest prefix, so that one beginning just before `to` is
    // seen whole: with `to` 1000 and 8 bytes it ends at 1008, or at `end`.
    const uint64_t reachEnd = std::min(end, to + longest);
    // The order matters: the subtraction comes after the test that it cannot wrap. A stretch too
    // long for a 32-bit view gives no starts.
    if (longest == 0 || from >= to || reachEnd <= from || reachEnd - from > UINT32_MAX) return starts;
    // One view of the stretch: the chunks' own tests below read the buffer again.
    const ByteView bytes = buffer.view(static_cast<int64_t>(from), static_cast<uint32_t>(reachEnd - from));
    if (!bytes.data) return starts;
    for (uint64_t i = 0; from + i < to && i < bytes.size; ++i) {
        const bool told = std::any_of(tracks.begin(), tracks.end(), [&](const SideTrackChunks& t) {
            return knownBy(t) && i + t.prefix.size() <= bytes.size &&
                   std::equal(t.prefix.begin(), t.prefix.end(), bytes.data + i);
        });
        if (told) starts.push_back(from + i);
    }
    return starts;
}

bool SideChunks::insideToldChunk(ScanBuffer& buffer, uint64_t at, uint64_t from, uint64_t end) const {
    const uint64_t reach = toldReach();
    // The start is clamped because at - reach would wrap near the file's beginning. Up to at + 1
    // means that a chunk beginning at `at` itself counts too.
    for (uint64_t q : toldStarts(buffer, std::max(from, at > reach ? at - reach : 0), at + 1, end)) {
        // A chunk at 900 with 150 bytes ends at 1050 and holds 1000; with 100 bytes it ends at
        // 1000, which is then the first byte behind it. A length of 0 never passes.
        if (q + chunkAt(buffer, q, end) > at) return true;
    }
    return false;
}

uint64_t SideChunks::toldChunkEndingAt(ScanBuffer& buffer, uint64_t from, uint64_t end) const {
    const uint64_t reach = toldReach();
    for (uint64_t at : toldStarts(buffer, std::max(from, end > reach ? end - reach : 0), end, end)) {
        // The starts come in ascending order, so of several chunks ending at `end` the longest is
        // returned. The stricter test for PCM is used here.
        if (chunkAmongPcm(buffer, at, end) == end - at) return at;
    }
    return end;
}
