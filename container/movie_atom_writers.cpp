// Writers of the file-type atom, the movie atom and the track and media headers.

#include "container/field_io.h"
#include "container/writer_support.h"

namespace {

bool isHandler(const Mp4Track* track, const char* type) {
    return track->handlerType == makeFourcc(type);
}

bool anyByteSet(const uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        if (bytes[i]) return true;
    }
    return false;
}

void writeEdts(Mp4File* file, Mp4Track* track) {
    // beginAtom returns where the atom starts and endAtom takes that value back, because an atom's
    // size stands before content whose length is known only afterwards. Nested atoms close
    // innermost first.
    uint64_t start = beginAtom(file, "edts");
    writeElst(file, track);
    endAtom(file, start);
}

void writeApertureDimensions(Mp4File* file, const char* type, Mp4Track* track) {
    uint64_t start = beginAtom(file, type);
    put32(file, 0, "tapt.version");
    putFix32(file, track->width, "tapt.width");
    putFix32(file, track->height, "tapt.height");
    endAtom(file, start);
}

void writeMdia(Mp4File* file, Mp4Track* track) {
    uint64_t start = beginAtom(file, "mdia");
    writeMdhd(file, track);
    // This hdlr, with the track's own type, has to come before the alis one from writeMinf, since
    // parseHdlr keeps the first it meets in a track.
    writeHdlr(file, "mhlr", track->handlerType);
    writeMinf(file, track);
    endAtom(file, start);
}

void writeSmhd(Mp4File* file) {
    uint64_t start = beginAtom(file, "smhd");
    put32(file, 0, "smhd.version");
    put16(file, 0, "smhd.balance");
    put16(file, 0, "smhd.reserved");
    endAtom(file, start);
}

void writeDinf(Mp4File* file) {
    uint64_t start = beginAtom(file, "dinf");
    writeDref(file);
    endAtom(file, start);
}

}  // namespace

void writeFtyp(Mp4File* file) {
    uint64_t start = beginAtom(file, "ftyp");
    putCode(file, file->ftyp.majorBrand, "ftyp.majorbrand");
    put32(file, file->ftyp.minorVersion, "ftyp.minorver");
    for (uint32_t i = 0; i < file->ftyp.count && i < FTYP_MAX_BRANDS; ++i) {
        putCode(file, file->ftyp.compatibleBrands[i], "ftyp.compbrands");
    }
    endAtom(file, start);
}

void writeMoov(Mp4File* file) {
    uint64_t start = beginAtom(file, "moov");
    writeMvhd(file);
    for (int32_t i = 0; i < file->trackCount && i < MAX_TRACKS; ++i) writeTrak(file, &file->tracks[i]);
    endAtom(file, start);
}

// The field order fixes the offsets: three 4-byte fields after the 8-byte header put the timescale
// at 20 and the duration at 24, where parseMvhd reads them.
void writeMvhd(Mp4File* file) {
    uint64_t start = beginAtom(file, "mvhd");
    put32(file, 0, "mvhd.version");
    put32(file, 0, "mvhd.created");
    put32(file, 0, "mvhd.modified");
    put32(file, file->movieTimescale, "mvhd.timescale");
    put32(file, file->movieDuration, "mvhd.duration");
    putFix32(file, 1.0, "mvhd.rate");
    putFix16(file, 1.0, "mvhd.volume");
    putZeros(file, 10, "mvhd.reserved");
    putUnityMatrix(file, "mvhd.matrix");
    for (const char* label : {"mvhd.prevtime", "mvhd.prevdur", "mvhd.postertime", "mvhd.seltime",
                              "mvhd.seldur", "mvhd.curtime"}) {
        put32(file, 0, label);
    }
    // addTrack numbers tracks from 1, so two tracks have ids 1 and 2 and the next free id is 3.
    put32(file, static_cast<uint32_t>(file->trackCount) + 1, "mvhd.nexttrack");
    endAtom(file, start);
}

void writeTrak(Mp4File* file, Mp4Track* track) {
    uint64_t start = beginAtom(file, "trak");
    writeTkhd(file, track);
    if (file->outputStyle == 1 && isHandler(track, "vide")) writeTapt(file, track);
    // A track without edits gets no edts atom at all, rather than one with an empty list.
    if (!track->elst.empty()) writeEdts(file, track);
    writeMdia(file, track);
    endAtom(file, start);
}

// The fields must keep their order and widths: they put the duration at 28, the matrix at 48 and
// the width at 84, the offsets parseTkhd seeks to.
void writeTkhd(Mp4File* file, Mp4Track* track) {
    uint64_t start = beginAtom(file, "tkhd");
    // Version 0 with flag bits 1, 2, 4 and 8: the track is enabled and used in movie, preview and
    // poster.
    put32(file, 0x00000F, "tkhd.version");
    put32(file, 0, "tkhd.created");
    put32(file, 0, "tkhd.modified");
    put32(file, track->id, "trk.trackid");
    put32(file, 0, "tkhd.reserved");
    put32(file, track->trackDuration, "trk.duration");
    putZeros(file, 8, "tkhd.reserved");
    put16(file, 0, "tkhd.layer");
    put16(file, 0, "tkhd.altgroup");
    putFix16(file, 1.0, "tkhd.volume");
    put16(file, 0, "tkhd.reserved");
    // A video track takes the file-wide videoMatrix, not its own matrix field. A matrix of zero
    // bytes counts as not set, and the unity matrix goes out instead, as for other tracks.
    if (isHandler(track, "vide") && anyByteSet(file->videoMatrix, TRACK_MATRIX_BYTES)) {
        rw(file, file->videoMatrix, TRACK_MATRIX_BYTES, "tkhd.matrix", DUMP_FIELDS);
    } else {
        putUnityMatrix(file, "tkhd.matrix");
    }
    putFix32(file, track->width, "trk.width");
    putFix32(file, track->height, "trk.height");
    endAtom(file, start);
}

void writeTapt(Mp4File* file, Mp4Track* track) {
    uint64_t start = beginAtom(file, "tapt");
    writeApertureDimensions(file, "clef", track);
    writeApertureDimensions(file, "prof", track);
    writeApertureDimensions(file, "enof", track);
    endAtom(file, start);
}

void writeElst(Mp4File* file, Mp4Track* track) {
    uint64_t start = beginAtom(file, "elst");
    put32(file, 0, "elst.version");
    put32(file, track->elst.count, "elst.entries");
    for (uint32_t i = 0; i < track->elst.count; ++i) {
        const ElstEntry& entry = track->elst[i];
        put32(file, entry.trackDuration, "elst.trkduration");
        // The cast keeps the bits, so -1, which marks an empty edit, goes out as 0xFFFFFFFF.
        put32(file, static_cast<uint32_t>(entry.mediaTime), "elst.mediatime");
        putFix32(file, entry.mediaRate, "elst.mediarate");
    }
    endAtom(file, start);
}

void writeMdhd(Mp4File* file, Mp4Track* track) {
    uint64_t start = beginAtom(file, "mdhd");
    put32(file, 0, "mdhd.version");
    put32(file, 0, "mdhd.created");
    put32(file, 0, "mdhd.modified");
    put32(file, track->timescale, "mdhd.timescale");
    put32(file, track->mediaDuration, "mdhd.duration");
    // Each letter takes five bits, as its distance from 0x60: e = 5, n = 14, g = 7, so 5 * 1024 +
    // 14 * 32 + 7 = 5575 = 0x15C7.
    put16(file, 0x15C7, "mdhd.language");  // "eng" packed as ISO 639-2/T
    put16(file, 0, "mdhd.quality");
    endAtom(file, start);
}

void writeHdlr(Mp4File* file, const char* componentType, Fourcc subtype) {
    uint64_t start = beginAtom(file, "hdlr");
    put32(file, 0, "hdlr.version");
    putCode(file, makeFourcc(componentType), "hdlr.type");
    putCode(file, subtype, "hdlr.subtype");
    put32(file, 0, "hdlr.manufac");
    put32(file, 0, "hdlr.flags");
    put32(file, 0, "hdlr.flagsmask");
    put16(file, 0, "hdlr.name");
    endAtom(file, start);
}

// A track that is neither soun nor vide, such as the meta track, gets no media header atom; the
// remaining parts are written for every track.
void writeMinf(Mp4File* file, Mp4Track* track) {
    uint64_t start = beginAtom(file, "minf");
    if (isHandler(track, "soun")) writeSmhd(file);
    if (isHandler(track, "vide")) writeVmhd(file);
    writeHdlr(file, "dhlr", makeFourcc("alis"));
    writeDinf(file);
    writeStbl(file, track);
    endAtom(file, start);
}

void writeVmhd(Mp4File* file) {
    uint64_t start = beginAtom(file, "vmhd");
    put32(file, 0x000001, "vmhd.version");
    put16(file, 64, "vmhd.graphmode");
    for (int i = 0; i < 3; ++i) put16(file, 32768, "vmhd.opcolor");
    endAtom(file, start);
}

void writeDref(Mp4File* file) {
    uint64_t start = beginAtom(file, "dref");
    put32(file, 0, "dref.version");
    put32(file, 1, "dref.entries");
    uint64_t entry = beginAtom(file, "alis");
    // Flag 1 says the media data is in this same file, so the entry ends here without an alias
    // record, 12 bytes long.
    put32(file, 0x000001, "alis.version");
    endAtom(file, entry);
    endAtom(file, start);
}
