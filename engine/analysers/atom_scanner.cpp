/*
 * Passively recognises six MP4 atom types at the positions probe is given, logs them, and uses the
 * loose sample tables to recover samples. probe filters by type and remembers ftyp positions. When
 * the scan's qtrc is set, it also hands tables to recordTableAtom, which checks each against its
 * own size and the file before parsing it into the current track of the rebuilt file. A table type
 * seen twice means the next track has begun. finish then runs reconstruct, which walks the
 * collected tables with a SampleCursor and adds video samples first, then each audio track. The
 * rebuilt handle, seenTables, trackDue and lastFtypOffset carry the state between these calls.
 */
#include "engine/analysers/atom_scanner.h"

#include <algorithm>
#include <iomanip>
#include <limits>

#include "container/mp4.h"
#include "container/sample_cursor.h"
#include "container/sample_table_layout.h"
#include "engine/log/logger.h"
#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"

namespace {

constexpr uint32_t kAtomHeader = 8;
constexpr uint32_t kLargeAtomHeader = 16;

// Where a loose table's entries begin and how long each is, as the file stores them.
const TableLayout& layoutOf(const std::string& type) {
    if (type == "stsc") return kStscLayout;
    if (type == "stsz") return kStszLayout;
    if (type == "ctts") return kCttsLayout;
    return kStcoLayout;  // 32-bit chunk offsets
}

// The first words of an atom's "found at" line.
std::string foundLead(const std::string& type) {
    if (type == "ftyp" || type == "mdat") return type + " found at ";
    if (type == "stsc") return "stsc [" + type + "] found at ";
    return type + "        found at ";
}

bool isLowerLetter(uint8_t c) { return c >= 'a' && c <= 'z'; }
// Wider than the lower-letter test: the range from '0' to 'z' also admits digits, capitals and the
// punctuation between them. Both tests are only a cheap filter; the label lookup in probe decides.
bool isTypeTail(uint8_t c) { return c >= '0' && c <= 'z'; }

// Entry field at a byte position, right-aligned as the entry lines show it.
struct Field {
    const uint8_t* data;
    uint32_t at;
};
// setw holds for the next output only, so the width is set again for each field. The number is
// read here, at output time, so the bytes must still be in place.
std::ostream& operator<<(std::ostream& out, const Field& f) {
    return out << std::setw(8) << AtomScanner::readBE32(f.data + f.at);
}
Field fieldAt(const uint8_t* data, uint32_t at) { return Field{data, at}; }

// The lines of a table's first entries that lie within the bytes given (line(i, position of
// entry i)), then, for a longer table, the line that says there are more.
template <typename Line>
void logEntries(const char* type, uint32_t entries, uint32_t available, Line line) {
    const TableLayout& layout = layoutOf(type);
    // Counts whole entries only, and the comparison keeps the unsigned subtraction from wrapping.
    // With a 16-byte header and 12-byte entries, 100 available bytes hold (100 - 16) / 12 = 7
    // entries, so 7 lines appear even if the table claims 500.
    const uint32_t within = available > layout.header ? (available - layout.header) / layout.entry : 0;
    const uint32_t shown = std::min({entries, AtomScanner::kShownEntries, within});
    for (uint32_t i = 0; i < shown; ++i) line(i, layout.header + layout.entry * i);
    // Depends on the claimed count alone: a table of 8 entries cut short by the available bytes
    // gets no such line.
    if (entries > AtomScanner::kShownEntries) TW_LOG(LOG_DATA, type << " ENTRY - [...]");
}

uint32_t readField(Mp4File* file, uint64_t offset, bool& ok) {
    uint32_t value = 0;
    // ok is only ever lowered, so a caller can chain several reads and test it once at the end. A
    // failed seek yields 0.
    ok = seekFile(file, offset) && rw32be(file, value, nullptr, 0) && ok;
    return value;
}

// Tables that point at or past the end of the file describe another file (or a longer one):
// the walk of that track ends there.
bool pastTheEnd(const ScanBuffer& reader, uint64_t offset, const char* track) {
    // Callers stop at the first true, so the warning appears once per track walk.
    if (offset < static_cast<uint64_t>(reader.size())) return false;
    TW_LOG(LOG_WARNING, "sample offset " << offset << " at or past the end of the file: the " << track
                                         << " tables end here");
    return true;
}

}  // namespace

AtomScanner::AtomScanner(ClipBuilder* clip, ScanInfo* scan) : StreamAnalyser(clip, scan) { fillAtomLabels(); }

// Covers a scan that ends without reconstruct, which otherwise closes the file and clears the
// pointer.
AtomScanner::~AtomScanner() {
    if (rebuilt != nullptr) Close(rebuilt);
}

// The keys decide which atoms probe handles at all. A type added here also needs its own branches
// elsewhere: probe takes everything but ftyp and mdat for a table, layoutOf falls back to the stco
// layout, and parseTable falls back to ctts.
void AtomScanner::fillAtomLabels() {
    atomLabels = {
        {"ftyp", "   Filetype"},
        {"mdat", "   Movie Data"},
        {"ctts", "   Composition offset list"},
        {"stsc", "   Sample Sample-to-chunk"},
        {"stco", "   Sample Chunk offset"},
        {"stsz", "   Sample Size"},
    };
}

uint32_t AtomScanner::readBE32(const uint8_t* bytes) {
    // Each byte is widened to unsigned before the shift; promoted to a signed int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

uint64_t AtomScanner::readBE64(const uint8_t* bytes) {
    return (static_cast<uint64_t>(readBE32(bytes)) << 32) | readBE32(bytes + 4);
}

bool AtomScanner::analyse(uint64_t /*offset*/, ScanBuffer& /*buffer*/) { return false; }

void AtomScanner::finish(ScanBuffer& buffer) { reconstruct(buffer); }

std::string AtomScanner::name() const { return "AtomScanner"; }

// Near the end of the file the bytes given may stop inside a header: nothing past them is
// read, and an atom cut off there is not described.
bool AtomScanner::probe(uint64_t offset, const uint8_t* data, uint32_t available) {
    if (available < kAtomHeader) return false;
    if (!isLowerLetter(data[4]) || !isLowerLetter(data[5]) || !isTypeTail(data[6]) || !isTypeTail(data[7])) {
        return false;
    }
    // Kept in a member because describeTable and the describe methods choose their work by it. It
    // is overwritten even when the lookup below finds no label.
    currentFourcc.assign(reinterpret_cast<const char*>(data + 4), 4);
    const auto label = atomLabels.find(currentFourcc);
    if (label == atomLabels.end()) return false;
    uint64_t size = readBE32(data);
    // A 32-bit size of 1 says that the real size follows the type as a 64-bit number, at byte 8.
    if (size == 1) {
        if (available < kLargeAtomHeader) return false;
        size = readBE64(data + 8);
    }
    const bool table = currentFourcc != "ftyp" && currentFourcc != "mdat";
    // The describe methods read the version and entry count without checks of their own, so the
    // whole table header must be present first.
    if (table && available < layoutOf(currentFourcc).header) return false;

    TW_LOG(LOG_DATA, foundLead(currentFourcc) << std::setw(10) << static_cast<int64_t>(offset) << " - "
                                              << label->second << " - " << size << "b");
    if (currentFourcc == "ftyp") {
        noteFtyp(offset);
    } else if (table) {
        describeTable(data, available);
        recordTableAtom(offset, currentFourcc);
    }
    // False even for a recognised atom: its bytes stay open to other analysers, and analyse has
    // nothing to do.
    return false;
}

void AtomScanner::noteFtyp(uint64_t offset) {
    const int64_t at = static_cast<int64_t>(offset);
    // The distance is taken both ways, so an earlier offset counts too. An ignored ftyp does not
    // move the mark: after one at 5000, one at 5800 is ignored (800 away), while one at 6100 is
    // accepted (1100 from 5000, though only 300 from the ignored one).
    if (lastFtypOffset >= 0 && std::max(at, lastFtypOffset) - std::min(at, lastFtypOffset) <= kFtypNearness) {
        TW_LOG(LOG_WARNING, "too many successive ftyp atoms - ftyp ignored");
        return;
    }
    lastFtypOffset = at;
}

void AtomScanner::describeTable(const uint8_t* data, uint32_t available) const {
    // Everything below only writes DATA lines, so nothing is decoded when they are off.
    if (!logEnabled(LOG_DATA)) return;
    if (currentFourcc == "stsc") describeStsc(data, available);
    if (currentFourcc == "stco") describeStco(data, available);
    if (currentFourcc == "stsz") describeStsz(data, available);
    if (currentFourcc == "ctts") describeCtts(data, available);
}

void AtomScanner::describeStsc(const uint8_t* data, uint32_t available) const {
    const uint32_t entries = readBE32(data + kStscLayout.countAt);
    TW_LOG(LOG_DATA, "stsc [" << currentFourcc << "] version " << static_cast<int>(data[8]) << ", entries " << entries);
    logEntries("stsc", entries, available, [data](uint32_t, uint32_t at) {
        TW_LOG(LOG_DATA, "stsc ENTRY - first chunk " << fieldAt(data, at) << ",  samples per chunk " << fieldAt(data, at + 4)
                                                   << ",  sample desc id " << fieldAt(data, at + 8));
    });
}

void AtomScanner::describeStco(const uint8_t* data, uint32_t available) const {
    const uint32_t entries = readBE32(data + kStcoLayout.countAt);
    TW_LOG(LOG_DATA, "stco version " << static_cast<int>(data[8]) << ", entries " << entries);
    logEntries("stco", entries, available, [data](uint32_t i, uint32_t at) {
        TW_LOG(LOG_DATA, "stco ENTRY - offset#" << i << " - " << fieldAt(data, at));
    });
}

void AtomScanner::describeStsz(const uint8_t* data, uint32_t available) const {
    const uint32_t entries = readBE32(data + kStszLayout.countAt);
    // The uniform size is the word right before the entry count; when it is not 0, the count gives
    // samples and no entries follow.
    TW_LOG(LOG_DATA, "stsz version " << static_cast<int>(data[8]) << ", uniform size "
                                     << readBE32(data + kStszLayout.countAt - 4) << ", entries " << entries);
    logEntries("stsz", entries, available, [data](uint32_t i, uint32_t at) {
        TW_LOG(LOG_DATA, "stsz ENTRY - sample size#" << i << " - " << fieldAt(data, at));
    });
}

void AtomScanner::describeCtts(const uint8_t* data, uint32_t available) const {
    const uint32_t entries = readBE32(data + kCttsLayout.countAt);
    TW_LOG(LOG_DATA, "ctts entries " << entries);
    logEntries("ctts", entries, available, [data](uint32_t i, uint32_t at) {
        TW_LOG(LOG_DATA, "ctts ENTRY entry#" << i << " - " << fieldAt(data, at) << " -> " << fieldAt(data, at + 4));
    });
}

// Tables arrive in file order with nothing that names their track, so repetition marks the border:
// stsc, stsz, stco, then stsc again puts the second stsc into a new track. Only a table that
// parsed is marked as seen, so after a failed one another of the same type still goes to the same
// track.
void AtomScanner::recordTableAtom(uint64_t offset, const std::string& type) {
    if (!scan->qtrc) return;
    if (rebuilt == nullptr) {
        // Opens the clip's own input as a second handle, on the first table atom. If that fails,
        // the next table atom tries again.
        rebuilt = Open(clip->inputPath, 0, false);
        if (rebuilt == nullptr) return;
        trackDue = true;
    }
    // Loose tables come from damaged data: one whose numbers disagree with its own size or
    // with the file describes nothing, and must not start a track either.
    if (!tableAtomFits(offset, type)) {
        TW_LOG(LOG_ERROR, "parse failed - invalid atom data");
        return;
    }
    // Must come after tableAtomFits, whose reads move the position; parseTable starts from here.
    rebuilt->position = offset;
    if (seenTables.count(type) != 0) {
        seenTables.clear();
        trackDue = true;
    }
    if (trackDue) {
        trackDue = false;
        // trackDue is already cleared, so a failed start is not retried by the next table.
        if (!startTrack()) return;
    }
    if (parseTable(type)) {
        seenTables[type] = static_cast<int64_t>(offset);
    } else {
        TW_LOG(LOG_ERROR, "parse failed - invalid atom data");
    }
}

bool AtomScanner::tableAtomFits(uint64_t offset, const std::string& type) {
    const TableLayout& layout = layoutOf(type);
    bool ok = true;
    uint64_t declared = readField(rebuilt, offset, ok);
    if (declared == 1) {
        uint64_t large = 0;
        ok = ok && seekFile(rebuilt, offset + 8) && rw64be(rebuilt, large, nullptr, 0);
        declared = large;
    }
    const uint32_t uniformSize = type == "stsz" ? readField(rebuilt, offset + layout.countAt - 4, ok) : 0;
    const uint64_t entries = readField(rebuilt, offset + layout.countAt, ok);
    // The order matters: declared is known to be no larger than the file before it is subtracted,
    // and no smaller than the header before the division below. In a file of 1000 bytes, an atom
    // of 200 at offset 900 fails because 900 > 800. A declared size of 0 is refused too.
    if (!ok || declared < layout.header || declared > rebuilt->fileSize || offset > rebuilt->fileSize - declared) {
        return false;
    }
    // Samples of one size keep no entries.
    if (uniformSize != 0) return true;
    // An atom of 40 bytes with a 16-byte header and 12-byte entries has room for 2 entries, so a
    // count of 3 is refused.
    return entries <= (declared - layout.header) / layout.entry;
}

// The rebuilt tracks follow the reference's track order: each takes the description of the
// reference's track in the same slot.
bool AtomScanner::startTrack() {
    // The number of tracks made so far is the index of the next slot, so this must be read before
    // addTrack.
    const Mp4Track* model = clip->reference != nullptr ? clip->reference->track(rebuilt->trackCount) : nullptr;
    if (model == nullptr) {
        TW_LOG(LOG_ERROR, "no such track");
        // The tables that follow belong to the track that could not be made, not to the last one.
        rebuilt->currentTrack = nullptr;
        return false;
    }
    Mp4Track* track = nullptr;
    if (model->handlerType == makeFourcc("vide")) {
        TW_LOG(LOG_DATA, "*** new video track ***");
        track = addTrack(rebuilt);
        if (track != nullptr) rebuilt->videoTrack = track;
    } else if (model->handlerType == makeFourcc("soun")) {
        TW_LOG(LOG_DATA, "*** new audio track ***");
        track = addTrack(rebuilt);
        if (track != nullptr) rebuilt->audioTracks[rebuilt->audioTrackCount++] = track;
    } else {
        TW_LOG(LOG_DATA, "*** new unknown track type ***");
        // Tracks of other kinds are added as well, so that the tracks after them keep their slot
        // in the reference. reconstruct takes no samples from them.
        track = addTrack(rebuilt);
    }
    if (track == nullptr) return false;
    copyTrackDescription(*track, *model);
    // Set before any stsz is parsed, so rebuildable can accept a video track of same-size samples
    // whose size table was not found.
    track->fixedSampleSize = model->fixedSampleSize;
    return true;
}

// Success is judged by the table the parser leaves in the current track. Without a current track
// the result is false, whatever the type.
bool AtomScanner::parseTable(const std::string& type) {
    const Mp4Track* track = rebuilt->currentTrack;
    if (type == "stsc") {
        parseStsc(rebuilt);
        return track != nullptr && !track->stsc.empty();
    }
    if (type == "stco") {
        parseChunkOffsets(rebuilt, false);
        // 32-bit chunk offsets are kept in co64 too, so later code has a single offset table to
        // test.
        return track != nullptr && !track->co64.empty();
    }
    if (type == "stsz") {
        parseStsz(rebuilt);
        return track != nullptr && !track->stsz.empty();
    }
    parseCtts(rebuilt);
    return track != nullptr && !track->ctts.empty();
}

// A sample needs a chunk, a place and a size. ctts is not required, since it only shifts display
// times.
bool AtomScanner::rebuildable(const Mp4Track* video) {
    return video != nullptr && !video->stsc.empty() && !video->co64.empty() &&
           (video->fixedSampleSize != 0 || !video->stsz.empty());
}

void AtomScanner::reconstruct(ScanBuffer& reader) {
    if (!scan->qtrc) return;
    TW_LOG(LOG_DATA, "   reconstruction...");
    if (rebuilt == nullptr) {
        TW_LOG(LOG_ERROR, "invalid data - cannot reconstruct");
        return;
    }
    const Mp4Track* video = rebuilt->videoTrack;
    if (video != nullptr) {
        TW_LOG(LOG_DATA, "video tables: stsc " << video->stsc.count << ", stsz " << video->stsz.count << ", co64 "
                                               << video->co64.count << ", ctts " << video->ctts.count);
    }
    // The video track decides for the whole clip: without its tables no audio is added either.
    if (!rebuildable(video)) {
        TW_LOG(LOG_ERROR, "invalid data - cannot reconstruct");
    } else {
        // Chunk offsets count from the start of the embedded file, which its ftyp marks. With ftyp
        // at 4096, a stored offset of 48 means byte 4144 of the scanned file. Without an ftyp,
        // offsets are used as they stand.
        const uint64_t shift = lastFtypOffset >= 0 ? static_cast<uint64_t>(lastFtypOffset) : 0;
        TW_LOG(LOG_DATA, "filestart=" << lastFtypOffset);
        TW_LOG(LOG_DATA, "ofsshift=" << shift);
        addVideoSamples(reader, shift);
        for (int32_t a = 0; a < rebuilt->audioTrackCount; ++a) addAudioSamples(reader, shift, a, rebuilt->audioTracks[a]);
    }
    Close(rebuilt);
    rebuilt = nullptr;
    // Cleared together with the handle, since the types listed belong to a track that is gone.
    seenTables.clear();
}

void AtomScanner::addVideoSamples(ScanBuffer& reader, uint64_t shift) {
    const Mp4Track* video = rebuilt->videoTrack;
    SampleCursor cursor(video);
    // Samples of one size: the size table's count says how many there are.
    const bool counted = video->fixedSampleSize != 0 && video->sampleCount != 0;
    // Sample numbers start at 1. The 64-bit counter lets the loop end: a 32-bit one could never
    // exceed this limit.
    for (uint64_t n = 1; n <= std::numeric_limits<uint32_t>::max(); ++n) {
        if (counted && n > video->sampleCount) break;
        const uint64_t offset = cursor.offset(n);
        // An offset of 0 means the tables place no such sample. This is what ends the walk when no
        // count is known.
        if (offset == 0 || pastTheEnd(reader, offset + shift, "video")) break;
        const uint32_t size = cursor.size(n);
        const int32_t compositionOffset = cursor.compositionOffset(n);
        TW_LOG(LOG_DATA, "   video sample " << std::setw(10) << offset << " - " << size << " - " << compositionOffset);
        // The clip gets the shifted position, while the log line above shows the offset as stored
        // in the tables.
        clip->add_video_samples(reader, offset + shift, static_cast<int32_t>(size), compositionOffset);
    }
}

// c counts chunks and s counts samples over the whole track, both from 1; s must advance by
// exactly the samples of each chunk, or every later lookup is off.
void AtomScanner::addAudioSamples(ScanBuffer& reader, uint64_t shift, int32_t index, const Mp4Track* track) {
    SampleCursor cursor(track);
    const bool fixed = track->fixedSampleSize != 0;
    uint64_t s = 1;
    for (uint64_t c = 1; s <= std::numeric_limits<uint32_t>::max(); ++c) {
        const uint32_t n = cursor.samplesPerChunk(c);
        if (n == 0) return;
        // A sample without a place has none in any later chunk either: the track ends.
        if (fixed) {
            const uint64_t offset = cursor.offset(s);
            if (offset == 0 || pastTheEnd(reader, offset + shift, "audio")) return;
            // Samples of one size lie back to back in a chunk, so the chunk goes in as one block:
            // 1024 samples of 4 bytes make 4096 bytes at the place of sample 1, and the next chunk
            // starts at sample 1025. The product is 64-bit because damaged tables may exceed 32
            // bits.
            const uint64_t size = static_cast<uint64_t>(cursor.size(s)) * n;
            TW_LOG(LOG_DATA, "   audio samples " << index << " - " << std::setw(10) << offset << " - " << size);
            if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
                TW_LOG(LOG_ERROR, "addAudioSample: invalid size (" << size << ")");
            } else {
                clip->addAudioSample(reader, offset + shift, static_cast<int32_t>(size), -1);
            }
            // Advances past a chunk refused for its size as well, so the following chunks keep
            // their right sample numbers.
            s += n;
            continue;
        }
        // s is not reset here: it runs on from chunk to chunk, while i only counts within this
        // one.
        for (uint32_t i = 0; i < n; ++i, ++s) {
            const uint64_t offset = cursor.offset(s);
            if (offset == 0 || pastTheEnd(reader, offset + shift, "audio")) return;
            const uint32_t size = cursor.size(s);
            TW_LOG(LOG_DATA, "   audio sample " << index << " - " << std::setw(10) << offset << " - " << size);
            clip->addAudioSample(reader, offset + shift, static_cast<int32_t>(size), -1);
        }
    }
}
