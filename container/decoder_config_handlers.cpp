// Handlers of the decoder configurations: "esds" (ISO/IEC 14496-1 descriptors), "avcC" and
// "hvcC" (ISO/IEC 14496-15). Counts and lengths from the file are cut down to the fixed slots
// of the records; the stored counts always match what was stored.

#include <cstring>

#include "container/atom_reader.h"
#include "container/field_io.h"
#include "container/reader_support.h"

namespace {

void readEsDescriptor(Mp4File* file, EsdsInfo& esds) {
    readdescrsz(file, "esds.tag03len", DUMP_FIELDS);
    rw16be(file, esds.esId, "esds.esid", DUMP_FIELDS);
    rw8(file, esds.flags, "esds.useflags1", DUMP_FIELDS);
    if (esds.flags & 0x80) rw16be(file, esds.dependsOnEsId, "esds.depesid", DUMP_FIELDS);
    if (esds.flags & 0x40) {
        uint8_t length = 0;
        rw8(file, length, "esds.urllen", DUMP_FIELDS);
        rw(file, esds.url, length, "esds.url", DUMP_FIELDS);
        esds.url[length] = '\0';
    }
    if (esds.flags & 0x20) rw16be(file, esds.ocrEsId, "esds.ocrsid", DUMP_FIELDS);
}

void readDecoderConfig(Mp4File* file, EsdsInfo& esds) {
    readdescrsz(file, "esds.tag04len", DUMP_FIELDS);
    rw8(file, esds.objectType, "esds.objtype", DUMP_FIELDS);
    rw8(file, esds.streamType, "esds.streamtype", DUMP_FIELDS);
    rw(file, esds.bufferSizeDb, 3, "esds.bufsizedb", DUMP_FIELDS);
    rw32be(file, esds.maxBitrate, "esds.maxbitrate", DUMP_FIELDS);
    rw32be(file, esds.avgBitrate, "esds.avgbitrate", DUMP_FIELDS);
}

void readSlConfig(Mp4File* file, EsdsInfo& esds) {
    readdescrsz(file, "esds.tag06len", DUMP_FIELDS);
    rw8(file, esds.slPredefined, "esds.predefined", DUMP_FIELDS);
    rw8(file, esds.slFlags, "esds.useflags2", DUMP_FIELDS);
    if (esds.slFlags & 0x04) {
        rw32be(file, esds.timeStampResolution, "esds.timestmpres", DUMP_FIELDS);
        rw32be(file, esds.ocrResolution, "esds.ocrres", DUMP_FIELDS);
        rw8(file, esds.timeStampLength, "esds.timestmplen", DUMP_FIELDS);
        rw8(file, esds.ocrLength, "esds.ocrlen", DUMP_FIELDS);
        rw8(file, esds.auLength, "esds.aulen", DUMP_FIELDS);
        rw8(file, esds.instantBitrateLength, "esds.ibitratelen", DUMP_FIELDS);
        rw(file, esds.reserved, 4, "esds.res", DUMP_FIELDS);
    }
    if (esds.slFlags & 0x01) {
        rw32be(file, esds.timeScale, "esds.timescale", DUMP_FIELDS);
        rw16be(file, esds.accessUnitDuration, "esds.accunitdur", DUMP_FIELDS);
        rw16be(file, esds.compositionUnitDuration, "esds.compunitdur", DUMP_FIELDS);
    }
    if (esds.slFlags & 0x04) {
        rw(file, esds.startDecodingTimeStamp, 8, "esds.starttimestamp", DUMP_FIELDS);
        rw(file, esds.startCompositionTimeStamp, 8, "esds.startcompts", DUMP_FIELDS);
    }
}

// A descriptor tag byte; true when it is the expected one.
bool readTag(Mp4File* file, const char* label, uint8_t expected) {
    uint8_t tag = 0;
    rw8(file, tag, label, DUMP_FIELDS);
    return tag == expected;
}

// Reads a 16-bit length and min(length, slot) bytes into slot; the rest is skipped so the
// next field is read where it lies. Returns the length stored.
uint16_t readParameterSet(Mp4File* file, const char* lengthLabel, const char* dataLabel,
                          uint8_t* slot, uint32_t slotSize) {
    uint16_t length = 0;
    rw16be(file, length, lengthLabel, DUMP_FIELDS);
    uint16_t kept = length < slotSize ? length : static_cast<uint16_t>(slotSize);
    rw(file, slot, kept, dataLabel, DUMP_FIELDS);
    skipBytes(file, length - kept);
    return kept;
}

// Skips a 16-bit length and its bytes (a parameter set beyond the slots).
void skipParameterSet(Mp4File* file, const char* lengthLabel) {
    uint16_t length = 0;
    rw16be(file, length, lengthLabel, DUMP_FIELDS);
    skipBytes(file, length);
}

// Writes length into the descriptor length field at field (count bytes, 7 bits each, every
// byte but the last with its high bit set), keeping the field's width.
void encodeDescriptorLength(uint8_t* field, uint32_t count, uint32_t length) {
    for (uint32_t i = count; i-- > 0;) {
        field[i] = static_cast<uint8_t>((length & 0x7F) | (i + 1 < count ? 0x80 : 0));
        length >>= 7;
    }
}

// The DecoderSpecificInfo of the track's esds, whose length field comes next; the payload
// ends at payloadEnd. A length beyond the stored bytes is cut to them, in the parsed record
// and in the raw bytes that the writer copies, so a written esds never claims bytes it lacks.
void readDecoderSpecificInfo(Mp4File* file, Mp4Track& track, uint64_t payloadEnd) {
    const uint64_t field = file->position;
    uint32_t length = readdescrsz(file, "esds.tag05len", DUMP_FIELDS);
    const uint64_t stored = remainderOf(payloadEnd, file->position);
    if (length > stored) {
        length = static_cast<uint32_t>(stored);
        // The field itself may lie beyond the stored bytes (earlier fields ran past them).
        if (file->position <= payloadEnd) {
            const uint64_t at = field - (payloadEnd - track.esdsLength);
            encodeDescriptorLength(track.esdsBytes + at, static_cast<uint32_t>(file->position - field), length);
        }
    }
    EsdsInfo& esds = track.esds;
    esds.dsiLength = static_cast<uint8_t>(length < UINT8_MAX ? length : UINT8_MAX);
    rw(file, esds.dsi, esds.dsiLength, "esds.devinfo", DUMP_FIELDS);
    skipBytes(file, length - esds.dsiLength);
}

}  // namespace

void parseEsds(Mp4File* file) {
    uint64_t start = file->position;
    uint32_t size = 0;
    uint8_t version = 0, flags[3] = {};
    rw32be(file, size, "esds.size", DUMP_FIELDS);
    seekFile(file, start + 8);
    rw8(file, version, "esds.version", DUMP_FIELDS);
    rw8(file, flags[0], "esds.res0", DUMP_FIELDS);
    rw8(file, flags[1], "esds.res1", DUMP_FIELDS);
    rw8(file, flags[2], "esds.res2", DUMP_FIELDS);
    if (version != 0) return;
    Mp4Track* track = file->currentTrack;
    uint64_t payload = remainderOf(size, 12);
    if (!track || payload >= ESDS_BYTES_MAX) return;
    track->esdsLength = static_cast<uint32_t>(payload);
    rw(file, track->esdsBytes, track->esdsLength, nullptr, 0);
    seekFile(file, start + 12);
    EsdsInfo& esds = track->esds;
    if (!readTag(file, "esds.tag03", 3)) return;
    readEsDescriptor(file, esds);
    if (!readTag(file, "esds.tag04", 4)) return;
    readDecoderConfig(file, esds);
    if (!readTag(file, "esds.tag05", 5)) return;
    readDecoderSpecificInfo(file, *track, start + 12 + payload);
    if (!readTag(file, "esds.tag06", 6)) return;
    readSlConfig(file, esds);
}

void parseAvcC(Mp4File* file) {
    uint64_t start = file->position;
    uint32_t size = 0;
    rw32be(file, size, "avcC.size", DUMP_FIELDS);
    Mp4Track* track = file->currentTrack;
    if (!track || remainderOf(size, 8) >= AVCC_PAYLOAD_LIMIT) return;
    AvcConfig& avc = track->avcC.edit();
    seekFile(file, start + 8);
    rw8(file, avc.configurationVersion, "avcC.cfgver", DUMP_FIELDS);
    rw8(file, avc.profileIndication, "avcC.avcprofind", DUMP_FIELDS);
    rw8(file, avc.profileCompatibility, "avcC.profcomp", DUMP_FIELDS);
    rw8(file, avc.levelIndication, "avcC.avclevind", DUMP_FIELDS);
    rw8(file, avc.lengthSizeMinusOne, "avcC.lenminusone", DUMP_FIELDS);
    rw8(file, avc.numSps, "avcC.numsps", DUMP_FIELDS);
    uint32_t spsCount = avc.numSps & 31u;  // always within the 32 slots
    for (uint32_t i = 0; i < spsCount; ++i) {
        avc.spsLen[i] = readParameterSet(file, "avcC.spslen", "avcC.sps", avc.sps[i], AVC_SPS_SLOT);
    }
    uint8_t ppsCount = 0;
    rw8(file, ppsCount, "avcC.numpps", DUMP_FIELDS);
    avc.numPps = ppsCount < AVC_MAX_PPS ? ppsCount : static_cast<uint8_t>(AVC_MAX_PPS);
    for (uint32_t i = 0; i < ppsCount; ++i) {
        if (i < avc.numPps) {
            avc.ppsLen[i] = readParameterSet(file, "avcC.ppslen", "avcC.pps", avc.pps[i], AVC_PPS_SLOT);
        } else {
            skipParameterSet(file, "avcC.ppslen");
        }
    }
}

void parseHvcC(Mp4File* file) {
    uint64_t start = file->position;
    uint32_t size = 0;
    rw32be(file, size, "hvcC.size", DUMP_FIELDS);
    Mp4Track* track = file->currentTrack;
    if (!track || remainderOf(size, 8) >= HVCC_PAYLOAD_LIMIT) return;
    HevcConfig& hevc = track->hvcC.edit();
    seekFile(file, start + 8);
    rw8(file, hevc.configurationVersion, "hvcC.cfgver", DUMP_FIELDS);
    rw8(file, hevc.profileByte, "hvcC.profind", DUMP_FIELDS);
    rw(file, hevc.profileCompatibility, 4, "hvcC.profcomp", DUMP_FIELDS);
    rw(file, hevc.constraintFlags, 6, "hvcC.constr", DUMP_FIELDS);
    rw8(file, hevc.levelIdc, "hvcC.levind", DUMP_FIELDS);
    rw(file, hevc.minSpatialSegmentation, 2, "hvcC.spatseg", DUMP_FIELDS);
    rw8(file, hevc.parallelismType, "hvcC.paraltyp", DUMP_FIELDS);
    rw8(file, hevc.chromaFormat, "hvcC.chromaidc", DUMP_FIELDS);
    rw8(file, hevc.lumaBitDepth, "hvcC.luma8", DUMP_FIELDS);
    rw8(file, hevc.chromaBitDepth, "hvcC.chroma8", DUMP_FIELDS);
    rw16be(file, hevc.avgFrameRate, "hvcC.aframerate", DUMP_FIELDS);
    rw8(file, hevc.lengthSize, "hvcC.lenminusone", DUMP_FIELDS);
    rw8(file, hevc.numArrays, "hvcC.numarr", DUMP_FIELDS);
    if (hevc.numArrays > HEVC_MAX_ARRAYS) hevc.numArrays = HEVC_MAX_ARRAYS;
    uint64_t end = start + size;
    uint8_t arrays = 0;
    for (; arrays < hevc.numArrays && file->position < end; ++arrays) {
        uint16_t count = 0;
        rw8(file, hevc.nalType[arrays], "hvcC.naltype", DUMP_FIELDS);
        rw16be(file, count, "hvcC.numnalus", DUMP_FIELDS);
        uint16_t stored = 0;
        for (uint32_t u = 0; u < count && file->position < end; ++u) {
            if (stored < HEVC_MAX_NALUS) {
                hevc.nalLen[arrays][stored] =
                    readParameterSet(file, "hvcC.nallen", "hvcC.nalunit",
                                     hevc.nal[arrays * HEVC_MAX_NALUS + stored], HEVC_MAX_NAL_LEN);
                ++stored;
            } else {
                skipParameterSet(file, "hvcC.nallen");
            }
        }
        hevc.numNalus[arrays] = stored;
    }
    hevc.numArrays = arrays;
}
