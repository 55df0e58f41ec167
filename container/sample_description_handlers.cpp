// The "stsd" handler and the first video or sound sample description inside it.

#include "container/atom_reader.h"
#include "container/field_io.h"
#include "container/frame_duration.h"
#include "container/reader_support.h"

namespace {

// Bytes from the atom's start to the first description's own fields: 16 for size, type, version
// with flags and entry count, then 16 for the entry's size, format, six reserved bytes and data
// reference.
constexpr uint64_t STSD_AND_ENTRY_HEADER = 32;

// The child atoms after the description's own fields.
void walkDescriptionChildren(Mp4File* file, uint64_t descriptionStart, uint64_t remaining) {
    // Both numbers count from descriptionStart, so the version field must be included in what was
    // used. A video description reads 70 bytes: with 118 remaining, 48 are left for child atoms.
    uint64_t used = file->position - descriptionStart;
    parseContainer(file, remainderOf(remaining, used), false);
}

// The fields a version-2 sound description adds after the version-0 ones.
SoundDescriptionV2 readSoundFieldsV2(Mp4File* file) {
    SoundDescriptionV2 v2;
    v2.present = true;
    // These two are read only to move past their bytes; the struct size doesn't steer how much is
    // read.
    uint32_t structSize = 0, reserved = 0;
    rw32be(file, structSize, "v2.structsz", DUMP_FIELDS);
    rw64float(file, v2.sampleRate, "v2.samplerate", DUMP_FIELDS);
    rw32be(file, v2.channels, "v2.channels", DUMP_FIELDS);
    rw32be(file, reserved, "v2.res", DUMP_FIELDS);
    rw32be(file, v2.bitsPerChannel, "v2.bitsperchan", DUMP_FIELDS);
    rw32be(file, v2.formatFlags, "v2.formatflags", DUMP_FIELDS);
    rw32be(file, v2.bytesPerPacket, "v2.bytesppacket", DUMP_FIELDS);
    rw32be(file, v2.framesPerPacket, "v2.framesppacket", DUMP_FIELDS);
    return v2;
}

}  // namespace

// Reads the fields in file order, since each read moves the position on to the next, then hands
// the rest to the child walk. Most fields are read just for the dump and for that movement; the
// track takes only codec, width and height.
void parseVideoEntry(Mp4File* file, Fourcc format, uint64_t remaining) {
    uint64_t start = file->position;
    Mp4Track* track = file->currentTrack;
    if (track) track->codec = format;
    uint16_t version = 0;
    rw16be(file, version, "video.version", DUMP_FIELDS);
    // The layout of a higher version is unknown here, so neither the size nor the child atoms are
    // read; the codec has been set by then.
    if (version > 2) return;
    uint16_t revision = 0, width = 0, height = 0, frameCount = 0, depth = 0, colourTable = 0;
    uint32_t temporal = 0, spatial = 0, dataSize = 0;
    uint8_t vendor[4], compressor[32];
    double hres = 0.0, vres = 0.0;
    rw16be(file, revision, "video.rev", DUMP_FIELDS);
    rw(file, vendor, 4, "video.vendor", DUMP_FIELDS);
    rw32be(file, temporal, "video.tempoqual", DUMP_FIELDS);
    rw32be(file, spatial, "video.spatialq", DUMP_FIELDS);
    rw16be(file, width, "video.width", DUMP_FIELDS);
    rw16be(file, height, "video.height", DUMP_FIELDS);
    rwfix32(file, hres, "video.hres", DUMP_FIELDS);
    rwfix32(file, vres, "video.vres", DUMP_FIELDS);
    rw32be(file, dataSize, "video.datasz", DUMP_FIELDS);
    rw16be(file, frameCount, "video.framecount", DUMP_FIELDS);
    rw(file, compressor, 32, "video.compressor", DUMP_FIELDS);
    rw16be(file, depth, "video.depth", DUMP_FIELDS);
    rw16be(file, colourTable, "video.coltableid", DUMP_FIELDS);
    // A zero in the description leaves the size the track already has.
    if (track && width) track->width = width;
    if (track && height) track->height = height;
    walkDescriptionChildren(file, start, remaining);
}

// Reads the version-0 fields, which every accepted version begins with, then the additions of
// version 1 or 2. Later fields override earlier ones, and the track is filled only once the final
// values are known.
void parseSoundEntry(Mp4File* file, Fourcc format, uint64_t remaining) {
    uint64_t start = file->position;
    Mp4Track* track = file->currentTrack;
    if (track) track->codec = format;
    uint16_t version = 0;
    rw16be(file, version, "audio.version", DUMP_FIELDS);
    if (version > 2) return;
    uint16_t revision = 0, channels = 0, sampleSize = 0, compression = 0, packetSize = 0;
    uint8_t vendor[4];
    double rate = 0.0;
    rw16be(file, revision, "v0.rev", DUMP_FIELDS);
    rw(file, vendor, 4, "v0.vendor", DUMP_FIELDS);
    rw16be(file, channels, "v0.channels", DUMP_FIELDS);
    rw16be(file, sampleSize, "v0.samplesz", DUMP_FIELDS);
    rw16be(file, compression, "v0.compressid", DUMP_FIELDS);
    rw16be(file, packetSize, "v0.packetsz", DUMP_FIELDS);
    rwfix32(file, rate, "v0.samplerate", DUMP_FIELDS);
    uint32_t bits = sampleSize;
    SoundDescriptionV2 v2;
    if (version == 1) {
        uint32_t perPacket = 0, bytesPerPacket = 0, bytesPerFrame = 0, bytesPerSample = 0;
        rw32be(file, perPacket, "v1.sampppacket", DUMP_FIELDS);
        rw32be(file, bytesPerPacket, "v1.bytesppacket", DUMP_FIELDS);
        rw32be(file, bytesPerFrame, "v1.bytespframe", DUMP_FIELDS);
        rw32be(file, bytesPerSample, "v1.bytespsample", DUMP_FIELDS);
        // Version 1 takes the sample size from the packet's bytes, not from the version-0 field: 3
        // bytes per packet give 24 bits even where that field says 16, as writeSoundEntry writes
        // it.
        bits = bytesPerPacket * 8;
    } else if (version == 2) {
        v2 = readSoundFieldsV2(file);
        rate = v2.sampleRate;
        // The track's channel count has 16 bits; the record in v2 keeps all 32.
        channels = static_cast<uint16_t>(v2.channels);
        bits = v2.bitsPerChannel;
    }
    if (track) {
        track->channels = channels;
        track->sampleSize = static_cast<uint16_t>(bits);
        // A rate read from the file may be anything (NaN, huge): only whole, in-range values.
        track->sampleRateHz = truncToU32(rate);
        // Only the low 16 bits fit here: 96000 becomes 30464, so the full rate has to be taken
        // from sampleRateHz.
        track->sampleRate = static_cast<uint16_t>(track->sampleRateHz);
        // Assigned for versions 0 and 1 too, so that a record from an earlier description does not
        // stay behind.
        track->soundV2 = v2;
    }
    walkDescriptionChildren(file, start, remaining);
}

// Expects the position at the atom's size field. The track's handler type picks the entry parser,
// so it must be known before this runs; with another type only the codec is kept. The entry count
// is read but not looped over: one description is parsed.
void parseStsd(Mp4File* file) {
    uint64_t start = file->position;
    uint32_t size = 0;
    rw32be(file, size, "atom.size", DUMP_FIELDS);
    if (!readVersion(file, start, "stsd.version", 0)) return;
    seekFile(file, start + 12);
    uint32_t entries = 0, entrySize = 0;
    Fourcc format = 0;
    uint8_t reserved[6];
    uint16_t dataRef = 0;
    rw32be(file, entries, "stsd.entries", DUMP_FIELDS);
    rw32be(file, entrySize, "stsd.entrysize", DUMP_FIELDS);
    rwfourcc(file, format, "stsd.dataform", DUMP_FIELDS);
    rw(file, reserved, 6, "stsd.res", DUMP_FIELDS);
    rw16be(file, dataRef, "stsd.dataref", DUMP_FIELDS);
    Mp4Track* track = file->currentTrack;
    if (track) track->codec = format;
    if (!track) return;
    // The limit comes from the atom's size, not the entry's: an atom of 150 bytes leaves 118 for
    // the description and its children.
    uint64_t remaining = remainderOf(size, STSD_AND_ENTRY_HEADER);
    if (track->handlerType == makeFourcc("vide")) parseVideoEntry(file, format, remaining);
    if (track->handlerType == makeFourcc("soun")) parseSoundEntry(file, format, remaining);
}
