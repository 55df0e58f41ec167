// Writers of the sample table atom and its tables. Chunk offsets are always 64-bit.

#include "container/field_io.h"
#include "container/sample_table_layout.h"
#include "container/writer_support.h"

// Writes the tables one after another inside "stbl", each function closing its own atom before the
// next begins. Composition offsets are written for video only, and the two sample group
// descriptions only for video in style 1.
void writeStbl(Mp4File* file, Mp4Track* track) {
    bool video = track->handlerType == makeFourcc("vide");
    uint64_t start = beginAtom(file, "stbl");
    writeStsd(file, track);
    if (video && file->outputStyle == 1) {
        writeSgpd(file, "tscl", 20);
        writeSgpd(file, "sync", 1);
    }
    writeStts(file, track);
    if (video) writeCtts(file, track);
    writeStsc(file, track);
    writeStsz(file, track);
    writeCo64(file, track);
    endAtom(file, start);
}

// Writes a single description. The entry has the shape of an atom but begins with its own fields,
// so its size is handled here by hand. Handler types other than video and sound get just the
// 16-byte entry header.
void writeStsd(Mp4File* file, Mp4Track* track) {
    uint64_t start = beginAtom(file, "stsd");
    put32(file, 0, "stsd.version");
    put32(file, 1, "stsd.entries");
    // Remembered because the entry's size is known only after its fields and children are written:
    // a zero holds the place until patchSize fills it in.
    uint64_t entry = file->position;
    ++file->depth;
    put32(file, 0, "stsd.entrysize");
    putCode(file, track->codec, "stsd.dataform");
    putZeros(file, 6, "stsd.res");
    put16(file, 1, "stsd.dataref");
    if (track->handlerType == makeFourcc("vide")) writeVideoEntry(file, track);
    if (track->handlerType == makeFourcc("soun")) writeSoundEntry(file, track);
    patchSize(file, entry, "stsd.entrysize", false);
    --file->depth;
    endAtom(file, start);
}

// Writes one group entry of defaultLength zero bytes. The first word is version 1 with flags 0;
// that version carries the default length, which spares each entry a length of its own.
void writeSgpd(Mp4File* file, const char* groupingType, uint32_t defaultLength) {
    uint64_t start = beginAtom(file, "sgpd");
    put32(file, 0x01000000, "sgpd.version");
    putCode(file, makeFourcc(groupingType), "sgpd.grouptype");
    put32(file, defaultLength, "sgpd.deflength");
    put32(file, 1, "sgpd.entries");
    putZeros(file, defaultLength, "sgpd.entry");
    endAtom(file, start);
}

void writeStts(Mp4File* file, Mp4Track* track) {
    uint64_t start = beginAtom(file, "stts");
    put32(file, 0, "stts.version");
    put32(file, track->stts.count, "stts.entries");
    // The same function reads entries in parseStts; it writes here because the file is open for
    // writing.
    for (uint32_t i = 0; i < track->stts.count; ++i) rwSttsEntry(file, track->stts[i]);
    endAtom(file, start);
}

// The version is 0 although the offsets are signed in memory; rwCttsEntry stores their 32 bits
// unchanged.
void writeCtts(Mp4File* file, Mp4Track* track) {
    uint64_t start = beginAtom(file, "ctts");
    put32(file, 0, "ctts.version");
    put32(file, track->ctts.count, "ctts.entries");
    for (uint32_t i = 0; i < track->ctts.count; ++i) rwCttsEntry(file, track->ctts[i]);
    endAtom(file, start);
}

void writeStsc(Mp4File* file, Mp4Track* track) {
    uint64_t start = beginAtom(file, "stsc");
    put32(file, 0, "stsc.version");
    put32(file, track->stsc.count, "stsc.entries");
    for (uint32_t i = 0; i < track->stsc.count; ++i) {
        // The clip has one sample description.
        StscEntry entry = track->stsc[i];
        // Changed in a copy, so the track's own table keeps its description numbers.
        entry.descriptionId = 1;
        rwStscEntry(file, entry);
    }
    endAtom(file, start);
}

void writeStsz(Mp4File* file, Mp4Track* track) {
    uint64_t start = beginAtom(file, "stsz");
    put32(file, 0, "stsz.version");
    put32(file, track->fixedSampleSize, "stsz.samplesize");
    // With sizes per sample, sampleCount must equal stsz.count, since the loop below goes by the
    // latter; parseStsz leaves them equal. With one fixed size no entries follow, and the count
    // alone tells how many samples there are.
    put32(file, track->sampleCount, "stsz.entries");
    if (track->fixedSampleSize == 0) {
        for (uint32_t i = 0; i < track->stsz.count; ++i) rwSampleSize(file, track->stsz[i]);
    }
    endAtom(file, start);
}

void writeCo64(Mp4File* file, Mp4Track* track) {
    uint64_t start = beginAtom(file, "co64");
    put32(file, 0, "co64.version");
    put32(file, track->co64.count, "co64.entries");
    // `true` selects 8-byte entries, which must match the "co64" type above.
    for (uint32_t i = 0; i < track->co64.count; ++i) rwChunkOffset(file, track->co64[i], true);
    endAtom(file, start);
}
