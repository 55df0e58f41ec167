// Writers of the video and sound sample descriptions and their child atoms. Counts and
// lengths of the configurations are kept within their slots, whatever a caller stored.

#include "container/field_io.h"
#include "container/writer_support.h"

namespace {

// The colour values are constants, the same for every track; nothing is taken from the reference.
void writeColr(Mp4File* file) {
    uint64_t start = beginAtom(file, "colr");
    putCode(file, makeFourcc("nclc"), "colr.type");
    put16(file, 1, "colr.primaries");
    put16(file, 1, "colr.transfer");
    put16(file, 1, "colr.matrix");
    put32(file, 0, "colr.reserved");
    endAtom(file, start);
}

void writeSmallAtom16(Mp4File* file, const char* type, uint16_t value, const char* label) {
    uint64_t start = beginAtom(file, type);
    put16(file, value, label);
    endAtom(file, start);
}

void writeParameterSet(Mp4File* file, const uint8_t* bytes, uint16_t length, uint32_t slotSize,
                       const char* lengthLabel, const char* dataLabel) {
    // The length written is the cut one, so it matches the bytes that follow and a reader stays in
    // step. The cast loses nothing: it is reached only when slotSize is no larger than a 16-bit
    // length.
    uint16_t kept = length < slotSize ? length : static_cast<uint16_t>(slotSize);
    put16(file, kept, lengthLabel);
    putBytes(file, bytes, kept, dataLabel);
}

// The highest rate the 16.16 field of a version-0 or version-1 sound description holds whole.
constexpr uint32_t V0_SAMPLE_RATE_MAX = 65535;
// The whole entry without its child atoms: 16 bytes of entry header, 20 of version-0 fields and 36
// of version-2 fields.
constexpr uint32_t V2_STRUCT_SIZE = 72;

bool isCodec(const Mp4Track* track, const char* code) { return track->codec == makeFourcc(code); }

// Version 2 where the rate does not fit the 16.16 field, and for "lpcm" that the reference
// described so: only its flags say how those samples are stored.
bool usesVersion2(const Mp4Track* track) {
    // 65535 Hz still goes into the older layout, 65536 Hz does not. A version-2 record of another
    // codec does not by itself bring version 2 back.
    return wholeSampleRate(*track) > V0_SAMPLE_RATE_MAX || (track->soundV2.present && isCodec(track, "lpcm"));
}

// The flags that a PCM format code (and an "enda" of 1 for little-endian) already implies;
// 0 for coded sound.
uint32_t impliedFormatFlags(const Mp4Track* track) {
    const uint32_t packed = LPCM_FLAG_PACKED;
    // Used only for codes that leave the byte order open; "sowt" and "twos" name theirs, so
    // endianFlag doesn't matter to them.
    const uint32_t order = track->endianFlag == 1 ? 0 : LPCM_FLAG_BIG_ENDIAN;
    if (isCodec(track, "sowt")) return LPCM_FLAG_SIGNED_INTEGER | packed;
    if (isCodec(track, "twos")) return LPCM_FLAG_SIGNED_INTEGER | packed | LPCM_FLAG_BIG_ENDIAN;
    if (isCodec(track, "in24") || isCodec(track, "in32") || isCodec(track, "lpcm")) {
        return LPCM_FLAG_SIGNED_INTEGER | packed | order;
    }
    if (isCodec(track, "fl32") || isCodec(track, "fl64")) return LPCM_FLAG_FLOAT | packed | order;
    if (isCodec(track, "raw ")) return packed;
    return 0;
}

// The reference's record where it describes the track's samples; otherwise one sample frame
// per packet for PCM, and no constant packet for coded sound.
SoundDescriptionV2 version2Fields(const Mp4Track* track) {
    const SoundDescriptionV2& kept = track->soundV2;
    // Starts from the kept record so that its flags and packet layout survive; rate, channels and
    // bits then come from the track, which may have changed since.
    SoundDescriptionV2 v2 = kept;
    v2.sampleRate = wholeSampleRate(*track);
    v2.channels = track->channels;
    v2.bitsPerChannel = track->sampleSize;
    // The rate is not compared, since the packet layout depends on channels and bits alone.
    if (kept.present && kept.channels == v2.channels && kept.bitsPerChannel == v2.bitsPerChannel) return v2;
    v2.formatFlags = kept.present ? kept.formatFlags : impliedFormatFlags(track);
    // Nonzero flags are what marks PCM here, whether they were kept or implied by the codec.
    const bool pcm = v2.formatFlags != 0;
    // Bits are rounded up to whole bytes per channel: 20-bit stereo gives (20 + 7) / 8 = 3, times
    // 2 = 6 bytes per packet.
    v2.bytesPerPacket = pcm ? (v2.bitsPerChannel + 7) / 8 * v2.channels : 0;
    v2.framesPerPacket = pcm ? 1 : 0;
    return v2;
}

void writeSoundChildren(Mp4File* file, Mp4Track* track) {
    if (track->esdsLength != 0) writeEsds(file, track);
    // Below 8 bytes there is not even room for an atom's size and type.
    if (track->extraAtom.size >= 8) writeRawAtom(file, track->extraAtom);
}

// The version-0 fields at the values a version-2 description gives them, then its own.
void writeSoundEntryV2(Mp4File* file, Mp4Track* track) {
    const SoundDescriptionV2 v2 = version2Fields(track);
    put16(file, 2, "audio.version");
    put16(file, 0, "v0.rev");
    put32(file, 0, "v0.vendor");
    // Fixed values, not the track's: the real channels, bits and rate follow in the version-2
    // fields, and parseSoundEntry lets those override these.
    put16(file, 3, "v0.channels");
    put16(file, 16, "v0.samplesz");
    put16(file, 0xFFFE, "v0.compressid");
    put16(file, 0, "v0.packetsz");
    putFix32(file, 1.0, "v0.samplerate");
    put32(file, V2_STRUCT_SIZE, "v2.structsz");
    putFloat64(file, v2.sampleRate, "v2.samplerate");
    put32(file, v2.channels, "v2.channels");
    put32(file, 0x7F000000, "v2.res");
    put32(file, v2.bitsPerChannel, "v2.bitsperchan");
    put32(file, v2.formatFlags, "v2.formatflags");
    put32(file, v2.bytesPerPacket, "v2.bytesppacket");
    put32(file, v2.framesPerPacket, "v2.framesppacket");
    writeSoundChildren(file, track);
}

}  // namespace

// Writes the fields in the order and widths that parseVideoEntry reads, then the child atoms. The
// track's hvcC must be set even for other codecs, because its array count decides whether that
// atom is written.
void writeVideoEntry(Mp4File* file, Mp4Track* track) {
    put16(file, 0, "video.version");
    put16(file, 0, "video.rev");
    put32(file, 0, "video.vendor");
    put32(file, 0, "video.tempoqual");
    put32(file, 512, "video.spatialq");
    put16(file, static_cast<uint16_t>(track->width), "video.width");
    put16(file, static_cast<uint16_t>(track->height), "video.height");
    putFix32(file, 72.0, "video.hres");
    putFix32(file, 72.0, "video.vres");
    put32(file, 0, "video.datasz");
    put16(file, 1, "video.framecount");
    putZeros(file, 32, "video.compressor");
    put16(file, 24, "video.depth");
    put16(file, 65535, "video.coltableid");
    if (track->hvcC->numArrays != 0) writeHvcC(file, track);
    // Style 1 gets the colour atom and no avcC; every other style needs the track's avcC to be
    // set, as writeAvcC dereferences it.
    if (file->outputStyle == 1) {
        writeColr(file);
    } else {
        writeAvcC(file, track);
    }
    if (track->esdsLength != 0) writeEsds(file, track);
}

// Picks the layout: version 2 first, as it must win when the rate is too high for 16.16; then
// version 1 for an endianFlag of 1, which needs the "wave" atom to state the byte order; otherwise
// version 0. Only versions 0 and 2 write the esds and extra atoms.
void writeSoundEntry(Mp4File* file, Mp4Track* track) {
    if (usesVersion2(track)) {
        writeSoundEntryV2(file, track);
        return;
    }
    bool version1 = track->endianFlag == 1;
    put16(file, version1 ? 1 : 0, "audio.version");
    put16(file, 0, "v0.rev");
    put32(file, 0, "v0.vendor");
    put16(file, track->channels, "v0.channels");
    // Version 1 puts a constant 16 here and carries the real size in its bytes per packet, from
    // which parseSoundEntry restores it: 24 bits are written as 3 bytes and read back as 3 * 8.
    put16(file, version1 ? 16 : track->sampleSize, "v0.samplesz");
    put16(file, 0, "v0.compressid");
    put16(file, 0, "v0.packetsz");
    putFix32(file, track->sampleRate, "v0.samplerate");
    if (version1) {
        // For 24-bit stereo the four fields are 1, 3, 6 and 2.
        uint32_t bytesPerPacket = track->sampleSize / 8u;
        put32(file, 1, "v1.sampppacket");
        put32(file, bytesPerPacket, "v1.bytesppacket");
        put32(file, bytesPerPacket * track->channels, "v1.bytespframe");
        put32(file, track->sampleSize == 8 ? 1 : 2, "v1.bytespsample");
        writeWave(file, track);
        return;
    }
    writeSoundChildren(file, track);
}

// Repeats the codec in "frma" and marks the samples little-endian in "enda". The value 1 is fixed,
// which fits because writeSoundEntry comes here only when endianFlag is 1.
void writeWave(Mp4File* file, Mp4Track* track) {
    uint64_t start = beginAtom(file, "wave");
    uint64_t frma = beginAtom(file, "frma");
    putCode(file, track->codec, "frma.dataform");
    endAtom(file, frma);
    writeSmallAtom16(file, "enda", 1, "enda.endian");
    // The list of children ends with an empty atom whose type is four zero bytes; it must come
    // last, inside "wave".
    const char terminator[4] = {0, 0, 0, 0};
    uint64_t end = beginAtom(file, terminator);
    endAtom(file, end);
    endAtom(file, start);
}

void writeAvcC(Mp4File* file, Mp4Track* track) {
    const AvcConfig& avc = *track->avcC;
    uint64_t start = beginAtom(file, "avcC");
    put8(file, avc.configurationVersion, "avcC.cfgver");
    put8(file, avc.profileIndication, "avcC.avcprofind");
    put8(file, avc.profileCompatibility, "avcC.profcomp");
    put8(file, avc.levelIndication, "avcC.avclevind");
    put8(file, avc.lengthSizeMinusOne, "avcC.lenminusone");
    // The byte is written as stored, but only its low five bits are the count: 0xE1 announces one
    // set, so the loop masks with 31 to write just as many.
    put8(file, avc.numSps, "avcC.numsps");
    for (uint32_t i = 0; i < (avc.numSps & 31u); ++i) {
        writeParameterSet(file, avc.sps[i], avc.spsLen[i], AVC_SPS_SLOT, "avcC.spslen", "avcC.sps");
    }
    // The count is limited before it is written, so the number announced equals the number of sets
    // that follow.
    uint8_t ppsCount = avc.numPps < AVC_MAX_PPS ? avc.numPps : static_cast<uint8_t>(AVC_MAX_PPS);
    put8(file, ppsCount, "avcC.numpps");
    for (uint32_t i = 0; i < ppsCount; ++i) {
        writeParameterSet(file, avc.pps[i], avc.ppsLen[i], AVC_PPS_SLOT, "avcC.ppslen", "avcC.pps");
    }
    endAtom(file, start);
}

void writeHvcC(Mp4File* file, Mp4Track* track) {
    const HevcConfig& hevc = *track->hvcC;
    uint64_t start = beginAtom(file, "hvcC");
    put8(file, hevc.configurationVersion, "hvcC.cfgver");
    put8(file, hevc.profileByte, "hvcC.profind");
    putBytes(file, hevc.profileCompatibility, 4, "hvcC.profcomp");
    putBytes(file, hevc.constraintFlags, 6, "hvcC.constr");
    put8(file, hevc.levelIdc, "hvcC.levind");
    putBytes(file, hevc.minSpatialSegmentation, 2, "hvcC.spatseg");
    put8(file, hevc.parallelismType, "hvcC.paraltyp");
    put8(file, hevc.chromaFormat, "hvcC.chromaidc");
    put8(file, hevc.lumaBitDepth, "hvcC.luma8");
    put8(file, hevc.chromaBitDepth, "hvcC.chroma8");
    put16(file, hevc.avgFrameRate, "hvcC.aframerate");
    put8(file, hevc.lengthSize, "hvcC.lenminusone");
    // Arrays, and the units within each, are limited to the slots in memory, and the limited
    // counts are the ones written; otherwise a reader would expect units that never come.
    uint8_t arrays = hevc.numArrays < HEVC_MAX_ARRAYS ? hevc.numArrays : static_cast<uint8_t>(HEVC_MAX_ARRAYS);
    put8(file, arrays, "hvcC.numarr");
    for (uint32_t a = 0; a < arrays; ++a) {
        uint16_t units = hevc.numNalus[a] < HEVC_MAX_NALUS ? hevc.numNalus[a] : static_cast<uint16_t>(HEVC_MAX_NALUS);
        put8(file, hevc.nalType[a], "hvcC.naltype");
        put16(file, units, "hvcC.numnalus");
        for (uint32_t u = 0; u < units; ++u) {
            // The unit bytes lie in one flat table with HEVC_MAX_NALUS slots per array, while the
            // lengths are indexed by array and unit. Unit 2 of array 1 is thus at HEVC_MAX_NALUS +
            // 2.
            writeParameterSet(file, hevc.nal[a * HEVC_MAX_NALUS + u], hevc.nalLen[a][u], HEVC_NAL_SLOT,
                              "hvcC.nallen", "hvcC.nalunit");
        }
    }
    endAtom(file, start);
}

void writeEsds(Mp4File* file, Mp4Track* track) {
    uint64_t start = beginAtom(file, "esds");
    put32(file, 0, "esds.version");
    // Version and flags are written above as one zero word, so esdsBytes must hold only what comes
    // after them.
    uint32_t length = track->esdsLength < ESDS_BYTES_MAX ? track->esdsLength : ESDS_BYTES_MAX;
    putBytes(file, track->esdsBytes, length, "esds.data");
    endAtom(file, start);
}

// Copies an atom under its own type. The size is known beforehand, so it is written directly
// instead of being patched in later; a cut atom gets the cut size. It includes the 8 header bytes:
// a size of 20 means 12 bytes of data. The check below also keeps size - 8 from wrapping.
void writeRawAtom(Mp4File* file, const RawAtom& atom) {
    uint32_t size = atom.size < RAW_ATOM_MAX ? atom.size : RAW_ATOM_MAX;
    if (size < 8) return;  // not an atom: nothing that could be copied back
    ++file->depth;
    put32(file, size, "atom.size");
    putBytes(file, atom.type, 4, "atom.fourchar");
    putBytes(file, atom.data, size - 8, "atom.data");
    --file->depth;
}
