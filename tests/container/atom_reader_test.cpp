// The atom reader on hand-made files: walk order, 64-bit sizes, every handler's stores.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "atom_builders.h"
#include "container/mp4.h"

using namespace testsupport;

namespace {

// Opens bytes written to a temporary file; the test owns the result.
Mp4File* openBytes(const Bytes& bytes, bool parse = true, const std::string& name = "in.mp4") {
    std::string path = tempPath(name);
    writeFile(path, bytes);
    return Open(path, 0, parse);
}

TEST(AtomReader, FtypMdatMoovFillsFileAndTrack) {
    Bytes head = cat({ftyp(), box("mdat", zeros(40))});
    Bytes moov = box("moov", cat({mvhd(1000, 100), simpleVideoTrak()}));
    Mp4File* file = openBytes(cat({head, moov}));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->ftyp.majorBrand, makeFourcc("isom"));
    EXPECT_EQ(file->ftyp.minorVersion, 512u);
    EXPECT_EQ(file->ftyp.count, 2u);
    EXPECT_EQ(file->ftyp.compatibleBrands[1], makeFourcc("mp41"));
    // ftyp takes 24 bytes, so the mdat payload begins at 32; the 48-byte mdat then puts the moov
    // payload at 80.
    EXPECT_EQ(file->firstMdatPos, ftyp().size() + 8);
    EXPECT_EQ(file->firstMoovPos, head.size() + 8);
    EXPECT_EQ(file->movieTimescale, 1000u);
    EXPECT_EQ(file->movieDuration, 100u);
    ASSERT_EQ(file->trackCount, 1);
    Mp4Track* track = &file->tracks[0];
    EXPECT_EQ(file->videoTrack, track);
    EXPECT_EQ(track->handlerType, makeFourcc("vide"));
    EXPECT_EQ(track->codec, makeFourcc("avc1"));
    EXPECT_EQ(track->width, 320u);
    EXPECT_EQ(track->timescale, 30000u);
    EXPECT_EQ(track->sampleDelta, 1001u);
    EXPECT_EQ(track->sampleCount, 3u);
    // Samples count from 1. The chunk starts at 100 and the two samples before the third take 10 +
    // 20 bytes.
    EXPECT_EQ(GetSampleOffset(track, 3), 130u);
    EXPECT_EQ(GetSampleSize(track, 2), 20u);
    Close(file);
}

// Both moov atoms are well formed and differ in timescale; had the second been walked too, there
// would be two tracks or a timescale of 2000.
TEST(AtomReader, SecondMoovEndsTheWalk) {
    Bytes moov1 = box("moov", cat({mvhd(1000, 1), simpleVideoTrak()}));
    Bytes moov2 = box("moov", cat({mvhd(2000, 2), simpleVideoTrak()}));
    Mp4File* file = openBytes(cat({moov1, moov2}));
    EXPECT_EQ(file->trackCount, 1);
    EXPECT_EQ(file->movieTimescale, 1000u);
    Close(file);
}

// The end of the walk depends on order: an mdat stops it once a moov has been read, while mdat
// atoms ahead of the moov are stepped over.
TEST(AtomReader, MdatBeforeAndAfterMoov) {
    Bytes mdat = box("mdat", zeros(8));
    Bytes moov = box("moov", mvhd(600, 0));
    Mp4File* a = openBytes(cat({mdat, moov, mdat, box("moov", simpleVideoTrak())}), true, "a.mp4");
    EXPECT_EQ(a->firstMdatPos, 8u);
    EXPECT_EQ(a->firstMoovPos, mdat.size() + 8);
    EXPECT_EQ(a->trackCount, 0);  // the walk ended at the second mdat
    Close(a);
    Mp4File* b = openBytes(cat({mdat, mdat, moov}), true, "b.mp4");
    // With no moov seen yet, a later mdat replaces the recorded position despite the field's name:
    // the second 16-byte mdat gives 24.
    EXPECT_EQ(b->firstMdatPos, mdat.size() + 8);
    Close(b);
}

// The 36-byte free atom and a 16-byte header put the mdat payload at 52. The mdat is 21 bytes
// long, so the moov is found only if sizes are followed exactly, without rounding.
TEST(AtomReader, SixtyFourBitSizesAreStepped) {
    Bytes free64 = box64("free", zeros(20));
    Bytes moov = box("moov", cat({mvhd(1000, 1), simpleVideoTrak()}));
    Mp4File* file = openBytes(cat({free64, box64("mdat", zeros(5)), moov}));
    EXPECT_EQ(file->firstMdatPos, free64.size() + 16);
    EXPECT_EQ(file->trackCount, 1);
    Close(file);
}

// Children start 16 bytes in rather than 8 at both levels. The outer trak wraps a complete trak,
// and the pair still counts as one track.
TEST(AtomReader, ContainerWithSixtyFourBitHeaderHasChildrenAfterSixteenBytes) {
    Bytes moov = box64("moov", cat({mvhd(1000, 1), box64("trak", simpleVideoTrak())}));
    Mp4File* file = openBytes(moov);
    EXPECT_EQ(file->movieTimescale, 1000u);
    EXPECT_EQ(file->firstMoovPos, 16u);
    EXPECT_EQ(file->trackCount, 1);
    Close(file);
}

// meta has four bytes of version and flags ahead of its children, unlike moov. Its hdlr comes
// before the first trak and must neither make a track nor leave its handler behind.
TEST(AtomReader, MetaIsWalkedAfterItsVersionAndTheTrackIsMadeOnce) {
    Bytes meta = fullBox("meta", 0, 0, cat({hdlr("mdir"), box("ilst", zeros(4))}));
    Mp4File* file = openBytes(box("moov", cat({mvhd(1000, 1), meta, simpleVideoTrak()})));
    EXPECT_EQ(file->trackCount, 1);
    EXPECT_EQ(file->tracks[0].handlerType, makeFourcc("vide"));
    Close(file);
}

// A 32-bit size of 1 points to the 64-bit size, here 2^64 - 16. Added to the atom's position it
// wraps to 16 bytes before it, so a reader that followed it would go back over data already read.
TEST(AtomReader, SizeThatWrapsAroundEndsTheWalk) {
    Bytes bad = cat({be32(1), text("free"), be64(0xFFFFFFFFFFFFFFF0ull)});
    Mp4File* file = openBytes(cat({box("moov", mvhd(1000, 1)), bad, box("moov", simpleVideoTrak())}));
    EXPECT_EQ(file->movieTimescale, 1000u);
    EXPECT_EQ(file->trackCount, 0);
    Close(file);
}

Bytes soundTrak(const Bytes& description, const Bytes& tables) {
    return trak(2, "soun", 48000, stsd(stsdEntry("sowt", description)), tables);
}

// A sample size of 1 is a placeholder for uncompressed sound; the true frame is 2 channels x 16
// bits = 4 bytes. The mdat holds 1000 x 4 bytes to match.
TEST(AtomReader, StszSampleSizeOneBecomesBytesPerFrame) {
    Bytes tables = cat({stsz(1, 1000, {}), table("stsc", 1, cat({be32(1), be32(1000), be32(1)})),
                        table("stco", 1, be32(8))});
    Bytes moov = box("moov", soundTrak(soundDescriptionV0(2, 16, 48000, {}), tables));
    Mp4File* file = openBytes(cat({box("mdat", zeros(4000)), moov}));
    Mp4Track* track = &file->tracks[0];
    EXPECT_EQ(file->audioTrackCount, 1);
    EXPECT_EQ(file->audioTracks[0], track);
    EXPECT_EQ(track->channels, 2);
    EXPECT_EQ(track->sampleSize, 16);
    EXPECT_EQ(track->sampleRate, 48000);
    EXPECT_EQ(track->fixedSampleSize, 4u);
    EXPECT_EQ(track->sampleCount, 1000u);
    EXPECT_TRUE(track->stsz.empty());
    // The mdat comes first, so the chunk is at 8, and the third frame at 8 + 2 x 4.
    EXPECT_EQ(GetSampleOffset(track, 3), 16u);
    Close(file);
}

// The first run gives ten samples a delta of 0, which says nothing about the frame rate, so 512
// from the second run is taken.
TEST(AtomReader, SttsFirstNonZeroDeltaIsTheSampleDelta) {
    Bytes tables = table("stts", 2, cat({be32(10), be32(0), be32(5), be32(512)}));
    Mp4File* file = openBytes(box("moov", trak(1, "vide", 15360, stsd(stsdEntry("hvc1", videoDescription(1, 1, {}))), tables)));
    EXPECT_EQ(file->tracks[0].sampleDelta, 512u);
    EXPECT_EQ(file->tracks[0].stts.count, 2u);
    Close(file);
}

TEST(AtomReader, TkhdValues) {
    Bytes moov = box("moov", box("trak", tkhd(7, 1234, 1920, 1080)));
    Mp4File* file = openBytes(moov);
    Mp4Track* track = &file->tracks[0];
    EXPECT_EQ(track->id, 7u);
    EXPECT_EQ(track->trackDuration, 1234u);
    EXPECT_EQ(track->width, 1920u);
    EXPECT_EQ(track->height, 1080u);
    // The matrix is kept as raw big-endian bytes: the first entry is 00 01 00 00 and the ninth, at
    // byte 32, begins with 0x40.
    EXPECT_EQ(track->matrix[1], 1);
    EXPECT_EQ(track->matrix[32], 0x40);
    Close(file);
}

// A 40000-byte atom is cut to 32768 bytes, its 8-byte header included, so the data ends at index
// 32768 - 8 - 1 = 32759.
TEST(AtomReader, DamrIsKeptAndCutDown) {
    Bytes damr = box("damr", Bytes(40000 - 8, 0x5A));
    Bytes moov = box("moov", soundTrak(soundDescriptionV0(1, 16, 8000, damr), {}));
    Mp4File* file = openBytes(moov);
    const RawAtom& atom = file->tracks[0].extraAtom;
    EXPECT_EQ(atom.size, 32768u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(atom.type), 4), "damr");
    EXPECT_EQ(atom.data[32759], 0x5A);
    Close(file);
}

TEST(AtomReader, SmallDamrIsNotKept) {
    Bytes damr = cat({be32(6), text("damr")});
    Bytes moov = box("moov", soundTrak(soundDescriptionV0(1, 16, 8000, cat({damr, zeros(8)})), {}));
    Mp4File* file = openBytes(moov);
    EXPECT_EQ(file->tracks[0].extraAtom.size, 0u);
    Close(file);
}

// Nested descriptors, each a tag, a length and a body: 0x03 holds the stream, 0x04 the decoder
// configuration, 0x05 the two decoder specific bytes and 0x06 the sync layer choice. Lengths are
// single bytes, so a body must stay under 128 bytes; the two outer ones here are 25 and 17.
Bytes esdsPayload() {
    Bytes dsi = {0x11, 0x90};
    Bytes dec = cat({Bytes{0x40, 0x15}, zeros(3), be32(128000), be32(128000), Bytes{0x05, 0x02}, dsi});
    Bytes es = cat({be16(1), Bytes{0x00}, Bytes{0x04, uint8_t(dec.size())}, dec, Bytes{0x06, 0x01, 0x02}});
    return cat({Bytes{0x03, uint8_t(es.size())}, es});
}

TEST(AtomReader, EsdsKeepsRawBytesAndParsedDescriptor) {
    Bytes esds = fullBox("esds", 0, 0, esdsPayload());
    Mp4File* file = openBytes(box("moov", soundTrak(soundDescriptionV0(2, 16, 48000, esds), {})));
    Mp4Track* track = &file->tracks[0];
    EXPECT_EQ(track->esdsLength, esdsPayload().size());
    EXPECT_EQ(track->esdsBytes[0], 0x03);
    EXPECT_EQ(track->esds.objectType, 0x40);
    EXPECT_EQ(track->esds.streamType, 0x15);
    EXPECT_EQ(track->esds.maxBitrate, 128000u);
    ASSERT_EQ(track->esds.dsiLength, 2);
    EXPECT_EQ(track->esds.dsi[0], 0x11);
    EXPECT_EQ(track->esds.dsi[1], 0x90);
    EXPECT_EQ(track->esds.slPredefined, 2);
    Close(file);
}

// The DecoderSpecificInfo of an esds whose length field claims more bytes than the atom
// stores: the length is cut to the stored bytes in the parsed record and in the raw bytes the
// writer copies, keeping the field's width; a length that fits is left as it stands.
struct DsiLengthCase {
    Bytes lengthField;      // as the file holds it
    uint8_t storedLength;   // what the parsed record and the raw field then say
    Bytes storedField;
};

class EsdsDsiLengthTest : public ::testing::TestWithParam<DsiLengthCase> {};

TEST_P(EsdsDsiLengthTest, ALengthBeyondTheStoredBytesIsCutToThem) {
    const DsiLengthCase& c = GetParam();
    const Bytes dsi = {0x11, 0x90, 0x56, 0xE5, 0x00};
    const Bytes dec = cat({Bytes{0x40, 0x15}, zeros(3), be32(128000), be32(128000), Bytes{0x05}, c.lengthField, dsi});
    // The enclosing lengths do not match either: with a one-byte field the 0x04 descriptor states
    // 19 where 20 bytes follow, and the 0x03 one states 37 for 25. Five bytes are still expected,
    // so the cut goes by the end of the atom.
    const Bytes payload = cat({Bytes{0x03, 0x80, 0x80, 0x80, 0x25}, be16(2), Bytes{0x00}, Bytes{0x04, uint8_t(dec.size() - 1)}, dec});
    Mp4File* file = openBytes(box("moov", soundTrak(soundDescriptionV0(2, 16, 48000, fullBox("esds", 0, 0, payload)), {})));
    const Mp4Track& track = file->tracks[0];
    ASSERT_EQ(track.esdsLength, payload.size());
    EXPECT_EQ(track.esds.dsiLength, c.storedLength);
    // Counts back from the end, as the DecoderSpecificInfo is last and its length field varies in
    // width: 30 - 5 - 1 = 24 for one byte.
    const size_t field = payload.size() - dsi.size() - c.lengthField.size();
    EXPECT_EQ(Bytes(track.esdsBytes + field, track.esdsBytes + field + c.lengthField.size()), c.storedField);
    EXPECT_EQ(Bytes(track.esdsBytes, track.esdsBytes + field), Bytes(payload.begin(), payload.begin() + field))
        << "nothing before the field changes";
    Close(file);
}

// A length holds seven bits per byte, with the top bit set while more follow: 80 80 80 7F is 127
// and FF FF FF 7F is 268435455. Both become 80 80 80 05, still four bytes, so nothing after the
// field moves and the outer lengths can stay as they are. The last two cases fit and pass through.
INSTANTIATE_TEST_SUITE_P(
    Lengths, EsdsDsiLengthTest,
    ::testing::Values(DsiLengthCase{{0x7F}, 5, {0x05}}, DsiLengthCase{{0x80, 0x80, 0x80, 0x7F}, 5, {0x80, 0x80, 0x80, 0x05}},
                      DsiLengthCase{{0xFF, 0xFF, 0xFF, 0x7F}, 5, {0x80, 0x80, 0x80, 0x05}},
                      DsiLengthCase{{0x05}, 5, {0x05}}, DsiLengthCase{{0x80, 0x80, 0x80, 0x02}, 2, {0x80, 0x80, 0x80, 0x02}}));

// The writer puts the cut field into the output's esds.
TEST(AtomReader, ACutDsiLengthReachesTheWrittenFile) {
    const Bytes dec = cat({Bytes{0x40, 0x15}, zeros(3), be32(0), be32(0), Bytes{0x05, 0x40, 0x11, 0x90}});
    const Bytes payload = cat({Bytes{0x03, 0x16}, be16(2), Bytes{0x00}, Bytes{0x04, uint8_t(dec.size())}, dec});
    Mp4File* in = openBytes(box("moov", soundTrak(soundDescriptionV0(2, 16, 48000, fullBox("esds", 0, 0, payload)), {})));
    const std::string path = tempPath("cut_dsi.mp4");
    Mp4File* out = Create(path, FtypRecord{}, 600, 0);
    Mp4Track* sound = AddSoundTrack(out, "mp4a", 1024, 48000, 16, 2, 0);
    SetTrackMeta(sound, in->tracks[0].esdsBytes, in->tracks[0].esdsLength, in->tracks[0].avcC, in->tracks[0].hvcC);
    // The input goes before the output is finished, so the test depends on SetTrackMeta having
    // taken what it needs by now.
    Close(in);
    ASSERT_EQ(Close(out), 0);
    Mp4File* reread = Open(path, 0, true);
    ASSERT_NE(reread, nullptr);
    ASSERT_EQ(reread->audioTrackCount, 1);
    EXPECT_EQ(reread->audioTracks[0]->esds.dsiLength, 2);
    const Bytes written(reread->audioTracks[0]->esdsBytes, reread->audioTracks[0]->esdsBytes + reread->audioTracks[0]->esdsLength);
    EXPECT_EQ(written[written.size() - 3], 0x02);
    Close(reread);
}

// 27 bytes of descriptors and 8192 of padding: an esds of this size is dropped as a whole, raw and
// parsed alike, not cut as damr is.
TEST(AtomReader, OversizedEsdsIsNotKept) {
    Bytes esds = fullBox("esds", 0, 0, cat({esdsPayload(), zeros(8192)}));
    Mp4File* file = openBytes(box("moov", soundTrak(soundDescriptionV0(2, 16, 48000, esds), {})));
    EXPECT_EQ(file->tracks[0].esdsLength, 0u);
    EXPECT_EQ(file->tracks[0].esds.objectType, 0);
    Close(file);
}

TEST(AtomReader, SoundDescriptionVersionsOneAndTwo) {
    // The last four values are the version-1 fields. Three bytes per packet make 24 bits, which
    // must win over the 16 in the version-0 part.
    Bytes v1 = cat({be16(1), be16(0), zeros(4), be16(2), be16(16), be16(0), be16(0), be32(44100u << 16),
                    be32(1), be32(3), be32(6), be32(2)});
    Mp4File* a = openBytes(box("moov", soundTrak(v1, {})), true, "v1.mov");
    EXPECT_EQ(a->tracks[0].sampleSize, 24);
    EXPECT_EQ(a->tracks[0].sampleRate, 44100);
    Close(a);
    double rate = 96000.0;
    uint64_t bits;
    std::memcpy(&bits, &rate, 8);
    Bytes v2 = cat({be16(2), be16(0), zeros(4), be16(3), be16(16), be16(0xFFFE), be16(0), be32(0x10000),
                    be32(72), be64(bits), be32(6), be32(0x7F000000), be32(24), be32(0), be32(18), be32(1)});
    Mp4File* b = openBytes(box("moov", soundTrak(v2, {})), true, "v2.mov");
    EXPECT_EQ(b->tracks[0].channels, 6);
    EXPECT_EQ(b->tracks[0].sampleSize, 24);
    // The 16-bit field keeps the low bits of the rate: 96000 - 65536 = 30464.
    EXPECT_EQ(b->tracks[0].sampleRate, uint16_t(96000));
    Close(b);
}

TEST(AtomReader, SoundDescriptionVersionTwoKeepsRateAndSampleFormat) {
    const uint32_t littleEndianSigned = LPCM_FLAG_SIGNED_INTEGER | LPCM_FLAG_PACKED;
    Mp4File* file = openBytes(box("moov", soundTrak(soundDescriptionV2(96000.0, 2, 24, littleEndianSigned, 6, {}), {})),
                              true, "v2.mov");
    const Mp4Track& track = file->tracks[0];
    EXPECT_EQ(track.sampleRateHz, 96000u);
    EXPECT_EQ(wholeSampleRate(track), 96000u);
    EXPECT_EQ(track.sampleRate, uint16_t(96000));
    const SoundDescriptionV2& v2 = track.soundV2;
    EXPECT_TRUE(v2.present);
    EXPECT_EQ(v2.sampleRate, 96000.0);
    EXPECT_EQ(v2.channels, 2u);
    EXPECT_EQ(v2.bitsPerChannel, 24u);
    EXPECT_EQ(v2.formatFlags, littleEndianSigned);
    EXPECT_EQ(v2.bytesPerPacket, 6u);
    EXPECT_EQ(v2.framesPerPacket, 1u);
    Close(file);
}

TEST(AtomReader, SoundDescriptionVersionZeroHasNoVersionTwoRecord) {
    Mp4File* file = openBytes(box("moov", soundTrak(soundDescriptionV0(2, 16, 48000, {}), {})));
    EXPECT_FALSE(file->tracks[0].soundV2.present);
    EXPECT_EQ(file->tracks[0].sampleRateHz, 48000u);
    Close(file);
}

TEST(AtomReader, EndaAndWaveInsideSoundDescription) {
    // The last atom's type is four zero bytes, built by count because a literal would end at the
    // first.
    Bytes wave = box("wave", cat({box("frma", text("in24")), box("enda", be16(1)), box(std::string(4, '\0'), {})}));
    Mp4File* file = openBytes(box("moov", soundTrak(soundDescriptionV0(2, 16, 48000, wave), {})));
    EXPECT_EQ(file->tracks[0].endianFlag, 1);
    Close(file);
}

Bytes hvcCHeader(uint8_t arrays) {
    return cat({Bytes{1, 1}, zeros(4), zeros(6), Bytes{93}, Bytes{0xF0, 0}, Bytes{0xFC, 0xFD, 0xF8, 0xF8}, be16(0),
                Bytes{0x0F, arrays}});
}

// Fills every unit with its own type byte, so a unit read from the wrong place shows in its
// content.
Bytes hvcCArray(uint8_t type, std::initializer_list<uint16_t> lengths) {
    Bytes out = cat({Bytes{type}, be16(uint16_t(lengths.size()))});
    for (uint16_t length : lengths) out = cat({out, be16(length), Bytes(length, type)});
    return out;
}

Mp4File* openWithVideoChild(const Bytes& child, const std::string& name = "in.mp4") {
    Bytes moov = box("moov", trak(1, "vide", 90000, stsd(stsdEntry("hvc1", videoDescription(64, 64, child))), {}));
    return openBytes(moov, true, name);
}

TEST(AtomReader, HvcCArrayCountIsCutToSeven) {
    Bytes payload = hvcCHeader(9);
    for (int i = 0; i < 9; ++i) payload = cat({payload, hvcCArray(uint8_t(32 + i), {4})});
    Mp4File* file = openWithVideoChild(box("hvcC", payload));
    const HevcConfig& hevc = *file->tracks[0].hvcC;
    EXPECT_EQ(hevc.numArrays, 7);
    EXPECT_EQ(hevc.nalType[6], 38);
    EXPECT_EQ(hevc.nalLen[6][0], 4);
    Close(file);
}

// Cutting must drop data without losing position: the 600-byte unit is stored as 511 and two of
// nine units are left out, yet the third array has to be found after all of their bytes.
TEST(AtomReader, HvcCLongUnitsAndExtraUnitsAreCutButLaterArraysStayAligned) {
    Bytes payload = cat({hvcCHeader(3), hvcCArray(32, {600}), hvcCArray(33, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
                         hvcCArray(34, {7})});
    Mp4File* file = openWithVideoChild(box("hvcC", payload));
    const HevcConfig& hevc = *file->tracks[0].hvcC;
    ASSERT_EQ(hevc.numArrays, 3);
    EXPECT_EQ(hevc.nalLen[0][0], 511);
    EXPECT_EQ(hevc.numNalus[1], 7);
    EXPECT_EQ(hevc.nalLen[1][6], 7);
    EXPECT_EQ(hevc.nalType[2], 34);
    EXPECT_EQ(hevc.nalLen[2][0], 7);
    // Slots are flat, seven to an array, so the first unit of the third array is slot 14.
    EXPECT_EQ(hevc.nal[2 * 7][6], 34);
    Close(file);
}

TEST(AtomReader, AvcCCountsAndLengthsStayWithinSlots) {
    // The low five bits of 0xE2 give two SPS; the upper three are set, which is why the check
    // masks numSps with 31. The first SPS is longer than the 8192 bytes kept, and the second
    // proves that all 9000 bytes were stepped over.
    Bytes payload = cat({Bytes{1, 100, 0, 40, 0xFF, 0xE2}, be16(9000), Bytes(9000, 0x67), be16(3), Bytes{0x67, 1, 2},
                         Bytes{40}});
    // Each PPS ends in its own index, so the last of the 32 kept must end in 31.
    for (int i = 0; i < 40; ++i) payload = cat({payload, be16(2), Bytes{0x68, uint8_t(i)}});
    Mp4File* file = openWithVideoChild(box("avcC", payload));
    const AvcConfig& avc = *file->tracks[0].avcC;
    EXPECT_EQ(avc.numSps & 31, 2);
    EXPECT_EQ(avc.spsLen[0], 8192);
    EXPECT_EQ(avc.spsLen[1], 3);
    EXPECT_EQ(avc.sps[1][2], 2);
    EXPECT_EQ(avc.numPps, 32);
    EXPECT_EQ(avc.ppsLen[31], 2);
    EXPECT_EQ(avc.pps[31][1], 31);
    Close(file);
}

TEST(AtomReader, PaspClapAndCtts) {
    Bytes pasp = box("pasp", cat({be32(4), be32(3)}));
    Bytes clap = box("clap", cat({be32(1), be32(2), be32(3), be32(4), be32(5), be32(6), be32(7), be32(8)}));
    // Version 1 makes offsets signed: 0xFFFFFC18 is -1000. The runs cover samples 1 to 2 and 3 to
    // 6, so sample 5 falls in the second.
    Bytes ctts = fullBox("ctts", 1, 0, cat({be32(2), be32(1), be32(0xFFFFFC18), be32(4), be32(2002)}));
    Bytes moov = box("moov", trak(1, "vide", 30000, stsd(stsdEntry("avc1", videoDescription(64, 64, cat({pasp, clap})))), ctts));
    Mp4File* file = openBytes(moov);
    Mp4Track* track = &file->tracks[0];
    EXPECT_EQ(track->hSpacing, 4u);
    EXPECT_EQ(track->vSpacing, 3u);
    EXPECT_EQ(track->clap[7], 8u);
    EXPECT_EQ(GetCompositionOffset(track, 1), -1000);
    EXPECT_EQ(GetCompositionOffset(track, 5), 2002);
    Close(file);
}

TEST(AtomReader, EditListEntries) {
    Bytes elst = table("elst", 1, cat({be32(2000), be32(1024), be32(0x10000)}));
    Bytes moov = box("moov", box("trak", cat({tkhd(1, 0, 0, 0), box("edts", elst)})));
    Mp4File* file = openBytes(moov);
    ASSERT_EQ(file->tracks[0].elst.count, 1u);
    EXPECT_EQ(file->tracks[0].elst[0].trackDuration, 2000u);
    EXPECT_EQ(file->tracks[0].elst[0].mediaTime, 1024);
    EXPECT_EQ(file->tracks[0].elst[0].mediaRate, 1.0);
    Close(file);
}

// The stsc comes before any trak, so there is no track to fill; the mvhd behind it shows that the
// walk goes on.
TEST(AtomReader, TablesWithoutTrackStoreNothing) {
    Mp4File* file = openBytes(box("moov", cat({table("stsc", 1, cat({be32(1), be32(1), be32(1)})), mvhd(5, 5)})));
    EXPECT_EQ(file->trackCount, 0);
    EXPECT_EQ(file->movieTimescale, 5u);
    Close(file);
}

TEST(AtomReader, SeventeenthTrakFindsNoTrack) {
    Bytes traks;
    for (int i = 0; i < 17; ++i) traks = cat({traks, simpleVideoTrak()});
    Mp4File* file = nullptr;
    std::string out = capturePrinted([&] { file = openBytes(box("moov", traks)); });
    // Compares the whole output, so the message must appear once, not again for each table of the
    // refused trak.
    EXPECT_EQ(out, "addTrack error - memory full\n");
    EXPECT_EQ(file->trackCount, 16);
    EXPECT_EQ(file->tracks[15].sampleCount, 3u);
    Close(file);
}

TEST(AtomReader, NestingDeeperThanTheLimitIsRefused) {
    Bytes nested = mvhd(1000, 1);
    for (int i = 0; i < 23; ++i) nested = box("trak", nested);
    Bytes file = cat({box("moov", nested), box("moov", {})});
    Mp4File* opened = nullptr;
    std::string out = capturePrinted([&] { opened = openBytes(file); });
    EXPECT_NE(out.find("parseContainer error: atom level too high\n"), std::string::npos);
    EXPECT_EQ(opened->depth, -1);
    Close(opened);
}

TEST(AtomReader, UnopenablePathsAreReported) {
    std::string out = capturePrinted([] { EXPECT_EQ(Open(::testing::TempDir(), 0, true), nullptr); });
    EXPECT_EQ(out, "  Open: cannot open file: " + ::testing::TempDir() + "\n");
    EXPECT_EQ(Open(tempPath("missing.mp4"), 0, true), nullptr);
}

// Opening a FIFO for reading normally blocks until a writer appears, so without the refusal this
// test would hang rather than fail.
TEST(AtomReader, FifoIsRefusedWithoutWaitingForAWriter) {
    std::string path = tempPath("fifo.mp4");
    std::remove(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::string out = capturePrinted([&] { EXPECT_EQ(Open(path, 0, true), nullptr); });
    EXPECT_EQ(out, "  Open: cannot open file: " + path + "\n");
    EXPECT_EQ(openFile(path, "wb"), nullptr);
    std::remove(path.c_str());
}

// The items have odd sizes, 9 and 11 bytes; the mvhd after udta is found only if they and udta are
// stepped exactly.
TEST(AtomReader, UdtaItemsAreStepped) {
    Bytes udta = box("udta", cat({box("\xA9" "too", text("x")), box("name", text("abc"))}));
    Mp4File* file = openBytes(box("moov", cat({udta, mvhd(77, 1)})));
    EXPECT_EQ(file->movieTimescale, 77u);
    Close(file);
}

}  // namespace
