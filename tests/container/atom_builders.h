/*
 * Builds MP4 and QuickTime atoms as byte strings, from single headers up to a whole video track.
 * Leaf builders lay out their fields in file order, box and fullBox wrap them, and trak nests them
 * into the tree a reader walks. Counts and lengths inside payloads are taken from the caller
 * unchecked, so a test can also write atoms that contradict themselves.
 */
#pragma once
// Hand-made atoms for the reader tests: small, readable, each field where the formats put it.

#include <cstring>
#include <string>

#include "test_support.h"

namespace testsupport {

// Entries are 16.16 fixed point except the last column, which is 2.30, hence 0x40000000 for 1.0 in
// the ninth.
inline Bytes unityMatrix() {
    return cat({be32(0x10000), be32(0), be32(0), be32(0), be32(0x10000), be32(0), be32(0), be32(0),
                be32(0x40000000)});
}

// Width and height are 16.16, so they must stay below 65536: 1920 becomes 0x07800000.
inline Bytes tkhd(uint32_t id, uint32_t duration, uint32_t width, uint32_t height) {
    return fullBox("tkhd", 0, 0xF,
                   cat({be32(0), be32(0), be32(id), be32(0), be32(duration), zeros(8), be16(0), be16(0),
                        be16(0x100), be16(0), unityMatrix(), be32(width << 16), be32(height << 16)}));
}

inline Bytes mdhd(uint32_t timescale, uint32_t duration) {
    return fullBox("mdhd", 0, 0, cat({be32(0), be32(0), be32(timescale), be32(duration), be16(0x15C7), be16(0)}));
}

inline Bytes hdlr(const std::string& subtype) {
    return fullBox("hdlr", 0, 0, cat({text("mhlr"), text(subtype), zeros(12), Bytes{0}}));
}

inline Bytes stsdEntry(const std::string& format, const Bytes& description) {
    return box(format, cat({zeros(6), be16(1), description}));
}

inline Bytes stsd(const Bytes& entry) { return fullBox("stsd", 0, 0, cat({be32(1), entry})); }

inline Bytes videoDescription(uint16_t width, uint16_t height, const Bytes& children) {
    return cat({be16(0), be16(0), zeros(4), be32(0), be32(512), be16(width), be16(height), be32(0x480000),
                be32(0x480000), be32(0), be16(1), zeros(32), be16(24), be16(0xFFFF), children});
}

// The rate is 16.16 and is widened before the shift, as 48000 << 16 does not fit a signed 32-bit
// int.
inline Bytes soundDescriptionV0(uint16_t channels, uint16_t bits, uint16_t rate, const Bytes& children) {
    return cat({be16(0), be16(0), zeros(4), be16(channels), be16(bits), be16(0), be16(0),
                be32(uint32_t(rate) << 16), children});
}

// A version-2 sound description: the version-0 fields at their fixed values, the rate as a
// 64-bit float, then how the samples are stored.
inline Bytes soundDescriptionV2(double rate, uint32_t channels, uint32_t bits, uint32_t flags, uint32_t bytesPerPacket,
                                const Bytes& children) {
    uint64_t rateBits;
    std::memcpy(&rateBits, &rate, 8);
    // 72 is the size of the entry without its children: 16 bytes of box header and stsdEntry
    // fields, 20 of version-0 fields and 36 from the 72 itself on.
    return cat({be16(2), be16(0), zeros(4), be16(3), be16(16), be16(0xFFFE), be16(0), be32(0x10000), be32(72),
                be64(rateBits), be32(channels), be32(0x7F000000), be32(bits), be32(flags), be32(bytesPerPacket),
                be32(1), children});
}

inline Bytes table(const std::string& type, uint32_t count, const Bytes& entries) {
    return fullBox(type, 0, 0, cat({be32(count), entries}));
}

// A non-zero sampleSize holds for all samples and goes with empty entries; 0 means one size per
// sample in entries.
inline Bytes stsz(uint32_t sampleSize, uint32_t count, const Bytes& entries) {
    return fullBox("stsz", 0, 0, cat({be32(sampleSize), be32(count), entries}));
}

// A trak with the given sample description and sample tables.
inline Bytes trak(uint32_t id, const std::string& handler, uint32_t timescale, const Bytes& stsdAtom,
                  const Bytes& tables) {
    Bytes stbl = box("stbl", cat({stsdAtom, tables}));
    Bytes minf = box("minf", stbl);
    Bytes mdia = box("mdia", cat({mdhd(timescale, 0), hdlr(handler), minf}));
    // The track header carries no size or duration, so a reader gets the picture size from the
    // sample description.
    return box("trak", cat({tkhd(id, 0, 0, 0), mdia}));
}

inline Bytes mvhd(uint32_t timescale, uint32_t duration) {
    return fullBox("mvhd", 0, 0, cat({be32(0), be32(0), be32(timescale), be32(duration), zeros(80)}));
}

inline Bytes ftyp() { return box("ftyp", cat({text("isom"), be32(512), text("isom"), text("mp41")})); }

// A video track of three samples in one chunk at offset 100.
inline Bytes simpleVideoTrak() {
    Bytes tables = cat({table("stts", 1, cat({be32(3), be32(1001)})),
                        table("stsc", 1, cat({be32(1), be32(3), be32(1)})),
                        stsz(0, 3, cat({be32(10), be32(20), be32(30)})), table("stco", 1, be32(100))});
    return trak(1, "vide", 30000, stsd(stsdEntry("avc1", videoDescription(320, 240, {}))), tables);
}

}  // namespace testsupport
