// Leaf handlers of the file, movie and track headers, and of the small atoms around them.

#include <algorithm>
#include <cstring>
#include <vector>

#include "container/atom_reader.h"
#include "container/field_io.h"
#include "container/reader_support.h"

// Stores nothing in the file record: the payload goes into a local buffer, so the reads serve the
// field dump alone. At most 8192 payload bytes are read: a size of 20 gives 12, a size of 10000
// gives 8192.
void parseXml(Mp4File* file) {
    uint64_t start = file->position;
    uint32_t size = 0;
    rw32be(file, size, "xml.size", DUMP_FIELDS);
    // Below 9 there is no payload, and below 8 the unsigned size - 8 would wrap to a huge length.
    if (size < 9) return;
    uint32_t length = size - 8 < 8192 ? size - 8 : 8192;
    std::vector<uint8_t> data(length);
    seekFile(file, start + 8);
    rw(file, data.data(), length, "xml.data", DUMP_FIELDS);
}

// On entry the position is at the atom's size field, so start + size is its end. A brand is read
// only if its four bytes fit before that end: a size of 24 leaves 24 - 16 = 8 bytes, two brands.
void parseFtyp(Mp4File* file) {
    uint64_t start = file->position;
    uint32_t size = 0;
    rw32be(file, size, "ftyp.size", DUMP_FIELDS);
    seekFile(file, start + 8);
    FtypRecord& ftyp = file->ftyp;
    rwfourcc(file, ftyp.majorBrand, "ftyp.majorbrand", DUMP_FIELDS);
    rw32be(file, ftyp.minorVersion, "ftyp.minorver", DUMP_FIELDS);
    ftyp.count = 0;
    while (ftyp.count < FTYP_MAX_BRANDS && file->position + 4 <= start + size) {
        rwfourcc(file, ftyp.compatibleBrands[ftyp.count], "ftyp.compbrands", DUMP_FIELDS);
        ++ftyp.count;
    }
}

void parseMvhd(Mp4File* file) {
    uint64_t start = file->position;
    if (!readVersion(file, start, "mvhd.version", 0)) return;
    // The offsets here and in parseMdhd belong to version 0: 8 bytes of size and type, 4 of
    // version and flags and two 4-byte times come before the timescale. 64-bit times would move
    // it.
    seekFile(file, start + 20);
    rw32be(file, file->movieTimescale, "mvhd.timescale", DUMP_FIELDS);
    rw32be(file, file->movieDuration, "mvhd.duration", DUMP_FIELDS);
}

// Starts a new track, which the handlers of the media atoms then fill through currentTrack. With
// no slot left addTrack has cleared currentTrack, and those handlers store nothing.
void parseTkhd(Mp4File* file) {
    uint64_t start = file->position;
    Mp4Track* track = addTrack(file);
    if (!track) return;
    if (!readVersion(file, start, "tkhd.version", 0)) return;
    seekFile(file, start + 28);
    rw32be(file, track->trackDuration, "trk.duration", DUMP_FIELDS);
    seekFile(file, start + 48);
    rw(file, track->matrix, TRACK_MATRIX_BYTES, "tkhd.matrix", DUMP_FIELDS);
    seekFile(file, start + 84);
    double width = 0.0, height = 0.0;
    rwfix32(file, width, "trk.width", DUMP_FIELDS);
    rwfix32(file, height, "trk.height", DUMP_FIELDS);
    track->width = static_cast<uint32_t>(width);  // 16.16 read back: always in range
    track->height = static_cast<uint32_t>(height);
    // The id in the file replaces the one addTrack assigned from the slot number.
    seekFile(file, start + 20);
    rw32be(file, track->id, "trk.trackid", DUMP_FIELDS);
}

void parseMdhd(Mp4File* file) {
    uint64_t start = file->position;
    if (!readVersion(file, start, "mdhd.version", 0)) return;
    seekFile(file, start + 20);
    uint32_t timescale = 0, duration = 0;
    rw32be(file, timescale, "mdhd.timescale", DUMP_FIELDS);
    rw32be(file, duration, "mdhd.duration", DUMP_FIELDS);
    if (!file->currentTrack) return;
    file->currentTrack->timescale = timescale;
    file->currentTrack->mediaDuration = duration;
}

void parseHdlr(Mp4File* file) {
    uint64_t start = file->position;
    if (!readVersion(file, start, "hdlr.version", 0)) return;
    seekFile(file, start + 16);
    Fourcc subtype = 0;
    rwfourcc(file, subtype, "hdlr.subtype", DUMP_FIELDS);
    uint8_t manufacturer[4];
    rw(file, manufacturer, 4, "hdlr.manufac", DUMP_FIELDS);
    Mp4Track* track = file->currentTrack;
    // Only the first handler of a track counts. A QuickTime track can hold another hdlr inside
    // minf, like the alis one from writeMinf, and taking that would hide whether the track is
    // video or sound.
    if (!track || track->handlerType != 0) return;
    track->handlerType = subtype;
    // videoTrack stays at the first video track, while sound tracks are collected in the order
    // they are met.
    if (subtype == makeFourcc("vide") && !file->videoTrack) file->videoTrack = track;
    if (subtype == makeFourcc("soun") && file->audioTrackCount < MAX_TRACKS) {
        file->audioTracks[file->audioTrackCount++] = track;
    }
}

void parseDinf(Mp4File* file) {
    uint64_t start = file->position;
    seekFile(file, start + 8);
    uint8_t version = 0;
    rw8(file, version, "dinf.version", DUMP_FIELDS);
}

void parsePasp(Mp4File* file) {
    uint64_t start = file->position;
    uint32_t size = 0;
    rw32be(file, size, "pasp.size", DUMP_FIELDS);
    Mp4Track* track = file->currentTrack;
    if (!track) return;
    seekFile(file, start + 8);
    rw32be(file, track->hSpacing, "pasp.hspace", DUMP_FIELDS);
    rw32be(file, track->vSpacing, "pasp.vspace", DUMP_FIELDS);
}

void parseClap(Mp4File* file) {
    static const char* const labels[8] = {"clap.awidth_N",   "clap.awidth_D",   "clap.aheight_N",
                                          "clap.aheight_D",  "clap.horizOff_N", "clap.horizOff_D",
                                          "clap.vertOff_N",  "clap.vertOff_D"};
    uint64_t start = file->position;
    uint32_t size = 0;
    rw32be(file, size, "clap.size", DUMP_FIELDS);
    Mp4Track* track = file->currentTrack;
    if (!track) return;
    seekFile(file, start + 8);
    // The labels share their index with track->clap and follow the atom's field order, each
    // numerator before its denominator.
    for (int i = 0; i < 8; ++i) rw32be(file, track->clap[i], labels[i], DUMP_FIELDS);
}

void parseFrma(Mp4File* file) {
    uint64_t start = file->position;
    uint32_t size = 0;
    rw32be(file, size, "frma.size", DUMP_FIELDS);
    seekFile(file, start + 8);
    Fourcc format = 0;
    rwfourcc(file, format, "frma.dataform", DUMP_FIELDS);
}

void parseEnda(Mp4File* file) {
    uint64_t start = file->position;
    uint32_t size = 0;
    rw32be(file, size, "enda.size", DUMP_FIELDS);
    seekFile(file, start + 8);
    uint16_t endian = 0;
    rw16be(file, endian, "enda.endian", DUMP_FIELDS);
    // Kept as read; in QuickTime a value of 1 means little-endian samples.
    if (file->currentTrack) file->currentTrack->endianFlag = endian;
}

// One user-data item at offset; false when the list must end (size 0 or unreadable).
static bool readUserDataItem(Mp4File* file, uint64_t offset, uint32_t& itemSize) {
    seekFile(file, offset);
    if (!rw32be(file, itemSize, "userdata.size", DUMP_FIELDS) || itemSize == 0) return false;
    Fourcc type = 0;
    if (!rwfourcc(file, type, "userdata.type", DUMP_FIELDS)) return false;
    uint32_t length = static_cast<uint32_t>(remainderOf(itemSize, 8));
    if (length > 200000) length = 200000;
    // A damaged size must not decide the allocation, so the length is limited to 200000 and then
    // to what the file still holds after the type. The caller steps by the full itemSize all the
    // same.
    length = static_cast<uint32_t>(std::min<uint64_t>(length, remainderOf(file->fileSize, file->position)));
    std::vector<uint8_t> data(length);
    return rw(file, data.data(), length, "userdata", DUMP_FIELDS);
}

void parseUdta(Mp4File* file) {
    uint64_t start = file->position;
    uint32_t size = 0;
    rw32be(file, size, "udta.size", DUMP_FIELDS);
    if (size < 8) return;
    ++file->depth;
    uint64_t offset = start + 8;
    while (offset < start + size) {
        uint32_t itemSize = 0;
        // A size of 0 ends the list, so each completed pass moves offset forward. It has to be
        // break, not return, or depth would stay raised.
        if (!readUserDataItem(file, offset, itemSize)) break;
        offset += itemSize;
    }
    --file->depth;
    // Leaves the position at the atom's end, wherever the items stopped.
    seekFile(file, start + size);
}
