// Leaf handlers of the sample tables. Entry counts come from the file and are untrusted:
// each is cut down to what the atom and the file can hold, and reading stops at the first
// short read, so a damaged table never makes a huge table or a long loop.

#include "container/atom_reader.h"
#include "container/field_io.h"
#include "container/reader_support.h"
#include "container/sample_table_layout.h"
#include "container/track_tables.h"

namespace {

// The edit list's layout: a table of the track's header, not of its samples.
constexpr TableLayout kElstLayout{16, 12, 12};

// Reads the version (known up to maxVersion) and the entry count of a table atom at start,
// bounded by the entries the atom can hold; false when the table must not be read.
bool readTableHeader(Mp4File* file, uint64_t start, const char* versionLabel, uint8_t maxVersion,
                     const char* countLabel, const TableLayout& layout, uint32_t& count) {
    if (!file || !file->currentTrack) return false;
    if (!readVersion(file, start, versionLabel, maxVersion)) return false;
    seekFile(file, start + layout.countAt);
    count = 0;
    rw32be(file, count, countLabel, DUMP_FIELDS);
    count = boundedCount(file, start, count, layout.header, layout.entry);
    return true;
}

}  // namespace

void parseChunkOffsets(Mp4File* file, bool entries64) {
    uint32_t count = 0;
    uint64_t start = file ? file->position : 0;
    const TableLayout& layout = entries64 ? kCo64Layout : kStcoLayout;
    if (!readTableHeader(file, start, "stco.version", 0, "stco.entries", layout, count)) return;
    Mp4Track* track = file->currentTrack;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t offset = 0;
        if (!rwChunkOffset(file, offset, entries64) || !track->co64.append(offset)) break;
    }
}

void parseStsz(Mp4File* file) {
    if (!file || !file->currentTrack) return;
    uint64_t start = file->position;
    if (!readVersion(file, start, "stsz.version", 0)) return;
    Mp4Track* track = file->currentTrack;
    seekFile(file, start + kStszLayout.countAt - 4);  // the size of all samples, then the count
    uint32_t sampleSize = 0, count = 0;
    rw32be(file, sampleSize, "stsz.samplesize", DUMP_FIELDS);
    rw32be(file, count, "stsz.entries", DUMP_FIELDS);
    track->fixedSampleSize = sampleSize;
    if (sampleSize == 1 && track->sampleSize && track->channels) {
        track->fixedSampleSize = static_cast<uint32_t>(track->sampleSize / 8) * track->channels;
    }
    track->sampleCount = count;
    if (sampleSize != 0) {
        // Samples of one size cannot hold more bytes than the file has.
        uint32_t each = track->fixedSampleSize ? track->fixedSampleSize : 1;
        uint64_t room = file->fileSize / each;
        if (track->sampleCount > room) track->sampleCount = static_cast<uint32_t>(room);
        return;
    }
    count = boundedCount(file, start, count, kStszLayout.header, kStszLayout.entry);
    uint32_t stored = 0;
    for (; stored < count; ++stored) {
        uint32_t size = 0;
        if (!rwSampleSize(file, size) || !track->stsz.append(size)) break;
    }
    // The count follows the sizes really stored, so lookups never run past the table.
    track->sampleCount = stored;
}

void parseStsc(Mp4File* file) {
    uint32_t count = 0;
    uint64_t start = file ? file->position : 0;
    if (!readTableHeader(file, start, "stsc.version", 0, "stsc.entries", kStscLayout, count)) return;
    Mp4Track* track = file->currentTrack;
    for (uint32_t i = 0; i < count; ++i) {
        StscEntry run;
        if (!rwStscEntry(file, run) || !track->stsc.append(run)) break;
    }
}

void parseStts(Mp4File* file) {
    uint32_t count = 0;
    uint64_t start = file ? file->position : 0;
    if (!readTableHeader(file, start, "stts.version", 0, "stts.entries", kSttsLayout, count)) return;
    Mp4Track* track = file->currentTrack;
    for (uint32_t i = 0; i < count; ++i) {
        SttsEntry run;
        if (!rwSttsEntry(file, run) || !track->stts.append(run)) break;
        if (track->sampleDelta == 0) track->sampleDelta = run.sampleDelta;
    }
}

void parseCtts(Mp4File* file) {
    uint32_t count = 0;
    uint64_t start = file ? file->position : 0;
    if (!readTableHeader(file, start, "ctts.version", 1, "ctts.entries", kCttsLayout, count)) return;
    Mp4Track* track = file->currentTrack;
    for (uint32_t i = 0; i < count; ++i) {
        CttsEntry run;
        if (!rwCttsEntry(file, run) || !track->ctts.append(run)) break;
    }
}

void parseElst(Mp4File* file) {
    uint32_t count = 0;
    uint64_t start = file ? file->position : 0;
    if (!readTableHeader(file, start, "elst.version", 0, "elst.entries", kElstLayout, count)) return;
    Mp4Track* track = file->currentTrack;
    for (uint32_t i = 0; i < count; ++i) {
        ElstEntry entry;
        uint32_t mediaTime = 0;
        bool ok = rw32be(file, entry.trackDuration, "elst.trkduration", DUMP_ENTRIES);
        ok = rw32be(file, mediaTime, "elst.mediatime", DUMP_ENTRIES) && ok;
        ok = rwfix32(file, entry.mediaRate, "elst.mediarate", DUMP_ENTRIES) && ok;
        entry.mediaTime = static_cast<int32_t>(mediaTime);
        if (!ok || !track->elst.append(entry)) break;
    }
}
