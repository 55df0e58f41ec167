// Untrusted table counts and sizes: bounded by the atom and the file, read directly by the
// table handlers as the engine calls them on loose atoms, and truncated files.

#include <gtest/gtest.h>

#include <algorithm>

#include "atom_builders.h"
#include "container/mp4.h"

using namespace testsupport;

namespace {

// A file of the given bytes opened without a walk, with one track current.
struct LooseAtoms {
    // Owned by this struct: the destructor closes it, so a test must not close it itself.
    Mp4File* file;
    Mp4Track* track;
    // Each test rewrites the same temporary file before opening it. Nothing is parsed here, so the
    // track's tables stay empty until a test calls a handler itself.
    explicit LooseAtoms(const Bytes& bytes) {
        std::string path = tempPath("loose.bin");
        writeFile(path, bytes);
        file = Open(path, 0, false);
        track = addTrack(file);
    }
    ~LooseAtoms() { Close(file); }
    // Sets the position a handler starts from, which must be the first byte of the atom's size
    // field, not its payload.
    void at(uint64_t offset) { file->position = offset; }
};

TEST(DamagedTables, HugeCountsAreCutToTheAtom) {
    // The seven leading bytes put the first atom at an odd offset. Each count claims far more
    // entries than its payload holds; the stsc, for example, claims 0xFFFFFFFF but carries 24
    // bytes, which is two entries of 12.
    Bytes bytes = cat({zeros(7), table("stsc", 0xFFFFFFFF, cat({be32(1), be32(2), be32(1), be32(5), be32(3), be32(1)})),
                       table("stco", 0x40000000, cat({be32(10), be32(20)})),
                       table("co64", 0xFFFFFFFF, be64(1ull << 40)), table("ctts", 0x7FFFFFFF, cat({be32(1), be32(5)})),
                       table("stts", 0xFFFFFFF0, cat({be32(9), be32(512)})),
                       stsz(0, 0xFFFFFFFF, cat({be32(11), be32(12), be32(13)}))});
    LooseAtoms loose(bytes);
    uint64_t at = 7;
    // Points the file at the current atom, then moves the running offset to the following one. The
    // calls must therefore keep the order of the atoms above, with sizes that match exactly: 16
    // header bytes (size, type, version and flags, count), or 20 for stsz, which also has a fixed
    // size field.
    auto next = [&](size_t size) { loose.at(at); at += size; };
    next(16 + 24); parseStsc(loose.file);
    next(16 + 8); parseChunkOffsets(loose.file, false);
    next(16 + 8); parseChunkOffsets(loose.file, true);
    next(16 + 8); parseCtts(loose.file);
    next(16 + 8); parseStts(loose.file);
    next(20 + 12); parseStsz(loose.file);
    Mp4Track* t = loose.track;
    EXPECT_EQ(t->stsc.count, 2u);
    EXPECT_EQ(t->stsc[1].firstChunk, 5u);
    // Both chunk offset handlers append to this one table: two 32-bit entries from stco, then one
    // 64-bit entry from co64, which lands at index 2.
    EXPECT_EQ(t->co64.count, 3u);
    EXPECT_EQ(t->co64[2], 1ull << 40);
    EXPECT_EQ(t->ctts.count, 1u);
    EXPECT_EQ(t->stts.count, 1u);
    EXPECT_EQ(t->sampleDelta, 512u);
    EXPECT_EQ(t->stsz.count, 3u);
    EXPECT_EQ(t->sampleCount, 3u);
    // A right count is not enough: the claimed count must not have driven the allocation either.
    EXPECT_LE(t->stsz.capacity, 1000u);
}

TEST(DamagedTables, AtomSizeLargerThanTheFileIsCutToTheFile) {
    // The atom is 28 bytes long whatever its size field says; less the 20 header bytes, that
    // leaves 8, or two sizes.
    Bytes atom = cat({be32(0x7FFFFFFF), text("stsz"), zeros(4), be32(0), be32(0x7FFFFFFF), be32(5), be32(6)});
    LooseAtoms loose(atom);
    loose.at(0);
    parseStsz(loose.file);
    EXPECT_EQ(loose.track->stsz.count, 2u);
    EXPECT_EQ(loose.track->sampleCount, 2u);
}

TEST(DamagedTables, SizeZeroRunsToTheEndOfTheFile) {
    // A size of zero means the atom extends to the end of the file: 24 bytes less 16 of header
    // leave two offsets, not the 1000 claimed.
    Bytes atom = cat({be32(0), text("stco"), zeros(4), be32(1000), be32(42), be32(43)});
    LooseAtoms loose(atom);
    loose.at(0);
    parseChunkOffsets(loose.file, false);
    EXPECT_EQ(loose.track->co64.count, 2u);
}

TEST(DamagedTables, FixedSampleCountIsBoundedByTheFile) {
    Bytes atom = stsz(4, 0xFFFFFFFF, {});
    LooseAtoms loose(atom);
    loose.at(0);
    parseStsz(loose.file);
    EXPECT_EQ(loose.track->fixedSampleSize, 4u);
    // With a fixed size there is no table to limit the count, so the file's length does: 20 bytes
    // at 4 per sample allow 5 samples.
    EXPECT_EQ(loose.track->sampleCount, atom.size() / 4);
    EXPECT_TRUE(loose.track->stsz.empty());
}

TEST(DamagedTables, HandlersNeedACurrentTrack) {
    // The atom is well formed, so the cleared current track is the only reason for the table to
    // stay empty.
    LooseAtoms loose(table("stsc", 1, cat({be32(1), be32(2), be32(1)})));
    loose.file->currentTrack = nullptr;
    loose.at(0);
    parseStsc(loose.file);
    EXPECT_TRUE(loose.track->stsc.empty());
}

TEST(DamagedTables, UnknownVersionsAreSkipped) {
    // Version 3 with an otherwise valid single entry, so an entry in the table would mean the
    // version was ignored.
    Bytes atom = fullBox("stsc", 3, 0, cat({be32(1), be32(1), be32(2), be32(1)}));
    LooseAtoms loose(atom);
    loose.at(0);
    parseStsc(loose.file);
    EXPECT_TRUE(loose.track->stsc.empty());
}

// Where each atom of a type begins in the bytes.
std::vector<size_t> atomsOf(const Bytes& bytes, const std::string& type) {
    std::vector<size_t> at;
    // Starts at 4 because the type follows the 4-byte size; the atom itself begins 4 bytes before
    // the match.
    for (size_t i = 4; i + 4 <= bytes.size(); ++i)
        if (std::equal(type.begin(), type.end(), bytes.begin() + long(i))) at.push_back(i - 4);
    return at;
}

// A cut moov: a track whose track header atom has begun is there, and each of its tables
// keeps every entry that lies whole before the cut, no more and no fewer.
TEST(DamagedTables, TruncatedMoovKeepsWhatCouldBeRead) {
    Bytes moov = box("moov", cat({mvhd(1000, 9), simpleVideoTrak(), simpleVideoTrak()}));
    // The mdat takes 208 bytes, so the moov begins at 208 and a cut at 220 leaves no track.
    Bytes whole = cat({box("mdat", zeros(200)), moov});
    const std::vector<size_t> traks = atomsOf(whole, "trak"), sizes = atomsOf(whole, "stsz"),
                              offsets = atomsOf(whole, "stco");
    ASSERT_EQ(traks.size(), 2u);
    // Whole entries before the cut, given where the first one starts. The early return keeps the
    // unsigned subtraction from wrapping. For stsz, a cut at 24 gives (24 - 20) / 4 = 1 entry, and
    // one at 23 gives 0.
    const auto entries = [](size_t cut, size_t first, size_t width, size_t count) {
        return cut <= first ? 0u : uint32_t(std::min(count, (cut - first) / width));
    };
    // The pairs one byte apart sit on either side of a boundary: the end of the first stsz entry,
    // and the point where the second track starts to count.
    for (size_t cut : {whole.size(), whole.size() - 1, whole.size() - 30, sizes[1] + 24, sizes[1] + 23,
                       whole.size() / 2 + 120, traks[1] + 16, traks[1] + 15, size_t(220), size_t(3)}) {
        std::string path = tempPath("cut.mp4");
        writeFile(path, Bytes(whole.begin(), whole.begin() + long(cut)));
        Mp4File* file = Open(path, 0, true);
        ASSERT_NE(file, nullptr) << cut;
        // The 16 bytes are the trak's own 8-byte header and the 8-byte header of the atom inside
        // it.
        const int tracks = int(std::count_if(traks.begin(), traks.end(), [&](size_t t) { return t + 16 <= cut; }));
        // Stops the test on a mismatch, since the loop below indexes the tracks by this number.
        ASSERT_EQ(file->trackCount, tracks) << cut;
        for (int i = 0; i < tracks; ++i) {
            EXPECT_EQ(file->tracks[i].stsz.count, entries(cut, sizes[i] + 20, 4, 3)) << cut << " track " << i;
            EXPECT_EQ(file->tracks[i].co64.count, entries(cut, offsets[i] + 16, 4, 1)) << cut << " track " << i;
        }
        Close(file);
    }
}

TEST(DamagedTables, NegativeRemaindersAreZero) {
    // stsd, esds, avcC, hvcC, xml, udta and damr with sizes below their own headers.
    Bytes tiny = cat({be32(9), text("stsd"), Bytes{0}, be32(4), text("esds"), be32(2), text("avcC"),
                      be32(3), text("hvcC"), be32(8), text("xml "), be32(5), text("udta")});
    // The track header and handler come before the undersized atoms, so the track already exists
    // when they are reached. Taking an 8-byte header from a size such as 4 would wrap to a huge
    // length in unsigned arithmetic.
    Bytes moov = box("moov", cat({box("trak", cat({tkhd(1, 0, 0, 0), hdlr("soun"), tiny})), mvhd(3, 3)}));
    std::string path = tempPath("tiny.mp4");
    writeFile(path, moov);
    Mp4File* file = Open(path, 0, true);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->trackCount, 1);
    EXPECT_EQ(file->tracks[0].esdsLength, 0u);
    Close(file);
}

}  // namespace
