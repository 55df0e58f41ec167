// The atom scanner: its lines for each atom type, the ftyp rule, the rebuild from loose
// tables with "qtrc", and loose tables that lie (counts beyond their atom, atoms past the
// end of the file, offsets past the end), which must never crash, hang or add a wrong sample.

#include "engine/analysers/atom_scanner.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "container/mp4.h"
#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"
#include "tests/container/atom_builders.h"
#include "tests/engine/log/log_capture.h"
#include "tests/engine/model/hand_reference.h"
#include "tests/engine/model/profile_test_support.h"
#include "tests/engine/model/temp_file.h"

using namespace testsupport;

namespace {

using StscRun = std::array<uint32_t, 3>;  // first chunk, samples per chunk, description id

// The count is taken from the list itself, so these helpers make tables that agree with their own
// length; the lying tables further down are put together by hand.
Bytes stscAtom(const std::vector<StscRun>& runs) {
    Bytes entries;
    for (const StscRun& r : runs) entries = cat({entries, be32(r[0]), be32(r[1]), be32(r[2])});
    return table("stsc", uint32_t(runs.size()), entries);
}
Bytes stcoAtom(const std::vector<uint32_t>& offsets) {
    Bytes entries;
    for (uint32_t o : offsets) entries = cat({entries, be32(o)});
    return table("stco", uint32_t(offsets.size()), entries);
}
// A uniform size of zero means that each sample's own size follows in the table.
Bytes stszAtom(const std::vector<uint32_t>& sizes) {
    Bytes entries;
    for (uint32_t s : sizes) entries = cat({entries, be32(s)});
    return stsz(0, uint32_t(sizes.size()), entries);
}
Bytes cttsAtom(const std::vector<std::pair<uint32_t, uint32_t>>& runs) {
    Bytes entries;
    for (const auto& r : runs) entries = cat({entries, be32(r.first), be32(r.second)});
    return table("ctts", uint32_t(runs.size()), entries);
}
// Bytes that hold no atom name: media data between the atoms.
Bytes media(size_t n) { return Bytes(n, 0xA5); }

// Runs a scanner over bytes made in memory, with a reference of one video and one audio track.
// Tests fill in the file, call scanFile and then look at the log lines, the clip's samples and the
// scanner's own state.
class AtomScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order of these two calls matters: the first track rebuilt from loose tables takes
        // the video description and the second takes the audio one.
        Mp4Track* video = handref::addReferenceTrack(*reference, "vide");
        video->codec = makeFourcc("avc1");
        Mp4Track* audio = handref::addReferenceTrack(*reference, "soun");
        audio->codec = makeFourcc("mp4a");
        audio->channels = 2;
        clip->reset();
        clip->reference = reference.get();
        // Rebuilding is on unless a test turns it off; tests that compare the complete log turn it
        // off so that no reconstruction lines mix in.
        scan->qtrc = true;
    }

    // Offers every position to the probe as the scan loop does, then ends the scan. The
    // bytes lie in a buffer of exactly their size, so any read past them is caught.
    void scanFile(const Bytes& bytes) {
        // Kept in a member because finish reads the file again through its path after the probing.
        file = std::make_unique<TempFile>(bytes);
        clip->inputPath = file->path;
        auto data = std::make_unique<uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), data.get());
        for (size_t pos = 0; pos < bytes.size(); ++pos) {
            // The scanner only gathers what it sees and must claim no position, or the scan loop
            // would skip the bytes behind it.
            EXPECT_FALSE(scanner->probe(pos, data.get() + pos, uint32_t(bytes.size() - pos)));
        }
        ScanBuffer reader(file->path, ScanBuffer::kScanWindow);
        scanner->finish(reader);
    }
    // Keeps the order in which the samples were added, so comparing with a list checks the order
    // as well as the places.
    std::vector<std::pair<uint64_t, int32_t>> found(int32_t kind) const {
        std::vector<std::pair<uint64_t, int32_t>> out;
        for (const SampleRef& s : clip->samples) {
            if (s.kind == kind) out.emplace_back(s.offset, s.size);
        }
        return out;
    }

    std::unique_ptr<ReferenceProfile> reference = handref::emptyReference();
    std::unique_ptr<ClipBuilder> clip = std::make_unique<ClipBuilder>();
    std::unique_ptr<ScanInfo> scan = std::make_unique<ScanInfo>();
    // The scanner keeps working on the clip and options behind these pointers, so it is declared
    // after them and destroyed before them. It is built before SetUp runs, so changes made there
    // or in a test must be read later, during the scan.
    std::unique_ptr<AtomScanner> scanner = std::make_unique<AtomScanner>(clip.get(), scan.get());
    std::unique_ptr<TempFile> file;
};

using Samples = std::vector<std::pair<uint64_t, int32_t>>;

TEST_F(AtomScannerTest, OnlyItsSixTypesAreRecognised) {
    scan->qtrc = false;
    LogCapture log(LOG_TRACE);
    // The moov takes 24 bytes, the co64 24, the stts 24 and the stss 20, which puts the ftyp at
    // 92. Comparing the complete log, even at trace level, shows that the other four and the
    // nested trak leave no line.
    scanFile(cat({box("moov", box("trak", zeros(8))), table("co64", 1, be64(5)), table("stts", 1, zeros(8)),
                  table("stss", 1, be32(1)), box("ftyp", text("isom"))}));
    const std::vector<std::string> want = {"[DATA] ftyp found at         92 -    Filetype - 12b"};
    EXPECT_EQ(log.lines, want);
}

TEST_F(AtomScannerTest, EachTableTypeHasItsLines) {
    scan->qtrc = false;
    LogCapture log(LOG_TRACE);
    // The atoms are 12, 28, 20, 28 and 24 bytes long, which gives the offsets 0, 12, 40, 60 and 88
    // in the lines below. The size 4000000000 does not fit a signed 32-bit number and must still
    // be printed as a positive one.
    scanFile(cat({box("mdat", zeros(4)), stscAtom({{1, 2, 1}}), stcoAtom({4096}), stszAtom({7, 4000000000u}),
                  cttsAtom({{1, 512}})}));
    const std::vector<std::string> want = {
        "[DATA] mdat found at          0 -    Movie Data - 12b",
        "[DATA] stsc [stsc] found at         12 -    Sample Sample-to-chunk - 28b",
        "[DATA] stsc [stsc] version 0, entries 1",
        "[DATA] stsc ENTRY - first chunk        1,  samples per chunk        2,  sample desc id        1",
        "[DATA] stco        found at         40 -    Sample Chunk offset - 20b",
        "[DATA] stco version 0, entries 1",
        "[DATA] stco ENTRY - offset#0 -     4096",
        "[DATA] stsz        found at         60 -    Sample Size - 28b",
        "[DATA] stsz version 0, uniform size 0, entries 2",
        "[DATA] stsz ENTRY - sample size#0 -        7",
        "[DATA] stsz ENTRY - sample size#1 - 4000000000",
        "[DATA] ctts        found at         88 -    Composition offset list - 24b",
        "[DATA] ctts entries 1",
        "[DATA] ctts ENTRY entry#0 -        1 ->      512",
    };
    EXPECT_EQ(log.lines, want);
}

TEST_F(AtomScannerTest, ALongTableShowsTenEntries) {
    scan->qtrc = false;
    std::vector<StscRun> runs;
    for (uint32_t i = 1; i <= 25; ++i) runs.push_back({i, 1, 1});
    LogCapture log(LOG_DATA);
    scanFile(stscAtom(runs));
    // Ten of the 25 entries are written out, and one closing line stands for the other fifteen.
    EXPECT_EQ(log.startingWith("[DATA] stsc ENTRY - first chunk").size(), 10u);
    EXPECT_EQ(log.lines.back(), "[DATA] stsc ENTRY - [...]");
}

TEST_F(AtomScannerTest, ALargeSizeIsReadFromItsSixtyFourBits) {
    scan->qtrc = false;
    LogCapture log(LOG_DATA);
    // A size field of 1 says that the real size follows the type as 64 bits. Five billion does not
    // fit 32 bits, so a cut value would show in the line. The atom is described although only 40
    // bytes follow its header.
    scanFile(cat({be32(1), text("mdat"), be64(5000000000ull), media(40)}));
    EXPECT_EQ(log.lines, std::vector<std::string>{"[DATA] mdat found at          0 -    Movie Data - 5000000000b"});
}

// The gap is the distance from the start of the first ftyp to the start of the second.
struct FtypCase {
    size_t gap;
    bool ignored;
};

class FtypRuleTest : public AtomScannerTest, public ::testing::WithParamInterface<FtypCase> {};

TEST_P(FtypRuleTest, ACloseSecondFtypIsIgnored) {
    const Bytes ftyp = box("ftyp", cat({text("isom"), be32(0x200)}));
    LogCapture log(LOG_DATA);
    // Each ftyp is 16 bytes, so a gap of 512 takes 496 bytes of filler between them and puts the
    // second at 612.
    scanFile(cat({media(100), ftyp, media(GetParam().gap - ftyp.size()), ftyp, media(16)}));
    EXPECT_EQ(log.startingWith("[DATA] ftyp found at").size(), 2u);
    EXPECT_EQ(log.contains("[WARNING] too many successive ftyp atoms - ftyp ignored"), GetParam().ignored);
    // An ignored ftyp is still logged but does not move the remembered offset, which stays at 100.
    // The limit belongs to the close side: a gap of 1024 is ignored, while 1025 moves the offset
    // to 1125.
    EXPECT_EQ(scanner->lastFtypOffset, GetParam().ignored ? 100 : int64_t(100 + GetParam().gap));
}

INSTANTIATE_TEST_SUITE_P(Gaps, FtypRuleTest, ::testing::Values(FtypCase{512, true}, FtypCase{1024, true},
                                                               FtypCase{1025, false}, FtypCase{2000, false}));

// The last positions of the file see only the bytes up to its end: an atom cut off there
// is not described, and nothing past the end is read (the buffer ends with the file).
TEST_F(AtomScannerTest, AHeaderCutOffByTheEndOfTheFileIsNotDescribed) {
    // An stsz needs 20 bytes up to the end of its count. The cuts leave a broken type, only size
    // and type, the version as well, three bytes of the uniform size, and three bytes of the
    // count.
    for (size_t keep : {5u, 8u, 12u, 15u, 19u}) {
        LogCapture log(LOG_TRACE);
        const Bytes full = stszAtom({1, 2, 3});
        // The previous round ended its scan with finish, so each cut gets a scanner that has seen
        // nothing yet.
        scanner = std::make_unique<AtomScanner>(clip.get(), scan.get());
        scanFile(cat({media(3), Bytes(full.begin(), full.begin() + keep)}));
        EXPECT_TRUE(log.startingWith("[DATA] stsz").empty()) << keep;
    }
}

TEST_F(AtomScannerTest, EntriesCutOffByTheEndOfTheFileAreNotShown) {
    scan->qtrc = false;
    const Bytes full = stcoAtom({10, 20, 30});
    LogCapture log(LOG_DATA);
    // The table is 28 bytes, 16 of them before the entries. Losing six leaves one whole offset and
    // two bytes of the second, which must not be read as an entry.
    scanFile(Bytes(full.begin(), full.end() - 6));
    EXPECT_EQ(log.startingWith("[DATA] stco ENTRY").size(), 1u);
}

TEST_F(AtomScannerTest, WithoutQtrcNothingIsOpenedOrAdded) {
    scan->qtrc = false;
    LogCapture log(LOG_TRACE);
    // These tables are complete and would give a video sample at 100, so only the option keeps
    // them from being used.
    scanFile(cat({stscAtom({{1, 1, 1}}), stszAtom({10}), stcoAtom({100}), media(200)}));
    EXPECT_EQ(scanner->rebuilt, nullptr);
    EXPECT_TRUE(clip->samples.empty());
    EXPECT_FALSE(log.contains("reconstruction"));
}

// Loose tables of one video and one audio track, as a movie atom lists them.
Bytes twoTrackTables() {
    // The video has two samples in its chunk at 1000 and one at 2000. The audio's single stsc run
    // goes on to its second chunk, giving two samples each at 1500 and 2500. The audio has no
    // ctts.
    return cat({cttsAtom({{1, 0}, {1, 1024}, {1, 512}}), stscAtom({{1, 2, 1}, {2, 1, 1}}), stszAtom({100, 50, 70}),
                stcoAtom({1000, 2000}), stscAtom({{1, 2, 1}}), stszAtom({30, 40, 20, 10}), stcoAtom({1500, 2500})});
}

TEST_F(AtomScannerTest, RepeatedTableTypesStartTheNextTrack) {
    LogCapture log(LOG_DATA);
    // The filler makes the file longer than the highest sample offset, 2520; samples past the end
    // would be dropped.
    scanFile(cat({twoTrackTables(), media(3000)}));
    EXPECT_TRUE(log.contains("[DATA] *** new video track ***"));
    EXPECT_TRUE(log.contains("[DATA] *** new audio track ***"));
    EXPECT_TRUE(log.contains("[DATA] video tables: stsc 2, stsz 3, co64 2, ctts 3"));
    // Without an ftyp there is no start to count from, so the offsets are used as they are.
    EXPECT_TRUE(log.contains("[DATA] filestart=-1"));
    EXPECT_TRUE(log.contains("[DATA] ofsshift=0"));
    EXPECT_TRUE(log.contains("[DATA]    video sample       1100 - 50 - 1024"));
    EXPECT_TRUE(log.contains("[DATA]    audio sample 0 -       2500 - 20"));
    // Samples in a chunk follow each other: the second starts at 1000 plus the first one's 100
    // bytes, and the next chunk begins anew at 2000.
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), (Samples{{1000, 100}, {1100, 50}, {2000, 70}}));
    EXPECT_EQ(found(SAMPLE_KIND_AUDIO), (Samples{{1500, 30}, {1530, 40}, {2500, 20}, {2520, 10}}));
    ASSERT_EQ(clip->samples.size(), 7u);
    EXPECT_EQ(clip->samples[0].kind, SAMPLE_KIND_VIDEO);  // every video sample first
    EXPECT_EQ(clip->samples[1].extra, 1024);
    // The first audio sample, which has no composition offset, carries -1 in that field.
    EXPECT_EQ(clip->samples[3].extra, -1);
    EXPECT_EQ(scanner->rebuilt, nullptr);  // closed by the rebuild
}

TEST_F(AtomScannerTest, TracksTakeTheReferencesDescriptionInItsOrder) {
    Mp4File* rebuiltSeen = nullptr;
    const Bytes bytes = cat({twoTrackTables(), media(3000)});
    file = std::make_unique<TempFile>(bytes);
    clip->inputPath = file->path;
    // Probes by hand instead of calling scanFile, because finish would close the rebuilt file
    // before it can be looked at.
    for (size_t pos = 0; pos < bytes.size(); ++pos) scanner->probe(pos, bytes.data() + pos, uint32_t(bytes.size() - pos));
    rebuiltSeen = scanner->rebuilt;
    ASSERT_NE(rebuiltSeen, nullptr);
    ASSERT_EQ(rebuiltSeen->trackCount, 2);
    EXPECT_EQ(rebuiltSeen->videoTrack, &rebuiltSeen->tracks[0]);
    EXPECT_EQ(rebuiltSeen->tracks[0].codec, makeFourcc("avc1"));
    ASSERT_EQ(rebuiltSeen->audioTrackCount, 1);
    EXPECT_EQ(rebuiltSeen->audioTracks[0], &rebuiltSeen->tracks[1]);
    EXPECT_EQ(rebuiltSeen->tracks[1].codec, makeFourcc("mp4a"));
    EXPECT_EQ(rebuiltSeen->tracks[1].channels, 2);
    // The set starts over with each track. The first four tables take 40, 40, 32 and 24 bytes, so
    // the second stsc lies at 136 and opens the audio track; with its stsz and stco that makes
    // three types, and the video's ctts is no longer among them.
    EXPECT_EQ(scanner->seenTables.size(), 3u);
    EXPECT_EQ(scanner->seenTables.at("stsc"), 136);
}

// The rebuilt pictures keep the recording's own composition offsets, unshifted: the written
// video edit reaches the last picture shown, however late the offsets show it.
TEST_F(AtomScannerTest, CompositionOffsetsAreTheRecordingsOwn) {
    scanFile(cat({cttsAtom({{1, 2002}, {1, 4004}, {2, 1001}}), stscAtom({{1, 4, 1}}), stszAtom({10, 10, 10, 10}),
                  stcoAtom({300}), media(400)}));
    std::vector<int32_t> extras;
    for (const SampleRef& s : clip->samples) extras.push_back(s.extra);
    // Three runs give four values, as the last run covers two samples.
    EXPECT_EQ(extras, (std::vector<int32_t>{2002, 4004, 1001, 1001}));
}

// A sound track whose samples share one size: its size table stays empty ("parse failed"),
// and each chunk becomes one audio sample of that size times its samples.
TEST_F(AtomScannerTest, AUniformSizeTableMakesWholeChunkSamples) {
    // Two channels of 16 bits make four bytes a sample, so a chunk of 256 samples is 1024 bytes
    // long. The uniform size of 1 in the table below is not what gives that length.
    reference->file->tracks[1].sampleSize = 16;
    LogCapture log(LOG_DATA);
    scanFile(cat({stscAtom({{1, 1, 1}}), stszAtom({100, 90}), stcoAtom({400, 600}), stscAtom({{1, 256, 1}}),
                  stsz(1, 512, {}), stcoAtom({800, 2000}), media(4000)}));
    // The one failure belongs to the uniform table, and the rebuild goes on in spite of it.
    EXPECT_EQ(log.startingWith("[ERROR] parse failed - invalid atom data").size(), 1u);
    EXPECT_TRUE(log.contains("[DATA]    audio samples 0 -        800 - 1024"));
    EXPECT_EQ(found(SAMPLE_KIND_AUDIO), (Samples{{800, 1024}, {2000, 1024}}));
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), (Samples{{400, 100}, {600, 90}}));
}

// A recording that begins a megabyte into the damaged file: its offsets count from its ftyp.
TEST_F(AtomScannerTest, OffsetsAreShiftedToTheEmbeddedFilesStart) {
    const Bytes junk = media(1000000);
    // The samples at 100 and 150 count from the ftyp, so they fall into the 200 filler bytes
    // behind it and end up at 1000100 and 1000150 in the damaged file.
    const Bytes recording = cat({box("ftyp", text("isom")), media(200), stscAtom({{1, 1, 1}}), stszAtom({10, 20}),
                                 stcoAtom({100, 150})});
    LogCapture log(LOG_DATA);
    scanFile(cat({junk, recording}));
    EXPECT_TRUE(log.contains("[DATA] filestart=1000000"));
    EXPECT_TRUE(log.contains("[DATA] ofsshift=1000000"));
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), (Samples{{1000100, 10}, {1000150, 20}}));
}

TEST_F(AtomScannerTest, NoUsableVideoTablesCannotBeRebuilt) {
    LogCapture log(LOG_DATA);
    // Sizes and chunk offsets alone do not say how many samples belong to each chunk, so no sample
    // can be placed.
    scanFile(cat({stszAtom({10}), stcoAtom({100}), media(200)}));  // no stsc
    EXPECT_TRUE(log.contains("[ERROR] invalid data - cannot reconstruct"));
    EXPECT_TRUE(clip->samples.empty());
    EXPECT_EQ(scanner->rebuilt, nullptr);
}

TEST_F(AtomScannerTest, NoTableAtAllCannotBeRebuilt) {
    LogCapture log(LOG_DATA);
    scanFile(media(300));
    EXPECT_TRUE(log.contains("[DATA]    reconstruction..."));
    EXPECT_TRUE(log.contains("[ERROR] invalid data - cannot reconstruct"));
}

TEST_F(AtomScannerTest, WithoutAReadableReferenceThereIsNoTrackToFill) {
    // With no reference there is no description to copy, so even complete tables find no track,
    // and the rebuild then fails for want of video tables.
    clip->reference = nullptr;
    LogCapture log(LOG_DATA);
    scanFile(cat({stscAtom({{1, 1, 1}}), stszAtom({10}), stcoAtom({100}), media(200)}));
    EXPECT_TRUE(log.contains("[ERROR] no such track"));
    EXPECT_TRUE(log.contains("[ERROR] invalid data - cannot reconstruct"));
    EXPECT_TRUE(clip->samples.empty());
}

// The tables of a seventeenth track find no slot; they must not be added to the sixteenth.
TEST_F(AtomScannerTest, TablesOfATrackThatCannotBeMadeGoNowhere) {
    Bytes bytes = cat({stscAtom({{1, 1, 1}}), stszAtom({10}), stcoAtom({100})});
    // Each repeated stsc opens another track, so together with the first one this loop fills all
    // the slots there are.
    for (int t = 1; t < MAX_TRACKS; ++t) bytes = cat({bytes, stscAtom({{1, 1, 1}})});
    bytes = cat({bytes, stscAtom({{1, 1, 1}}), stszAtom({77}), stcoAtom({300}), media(500)});
    LogCapture log(LOG_DATA);
    scanFile(bytes);
    // The refusal is reported once, for the stsc that asked for the track; the stsz and stco
    // behind it bring no further message.
    EXPECT_EQ(log.startingWith("[ERROR] no such track").size(), 1u);
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), (Samples{{100, 10}}));
}

// Loose tables that lie about themselves: refused before they can start a track.
struct LyingTable {
    const char* name;
    Bytes atom;
};

// Puts one lying atom at a time behind a good set of video tables.
class LyingTableTest : public AtomScannerTest, public ::testing::WithParamInterface<LyingTable> {};

TEST_P(LyingTableTest, IsRefusedAndTheTracksStayAsTheyWere) {
    // With stsc, stsz and stco already seen, another table of these types would open the audio
    // track if it were let in, which is why the test looks for that line. The good tables place
    // two samples at 400 and 410.
    const Bytes good = cat({stscAtom({{1, 2, 1}}), stszAtom({10, 20}), stcoAtom({400})});
    LogCapture log(LOG_DATA);
    scanFile(cat({good, GetParam().atom, media(600)}));
    EXPECT_EQ(log.startingWith("[ERROR] parse failed - invalid atom data").size(), 1u) << testing::PrintToString(log.lines);
    EXPECT_FALSE(log.contains("*** new audio track ***"));
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), (Samples{{400, 10}, {410, 20}}));
    EXPECT_TRUE(found(SAMPLE_KIND_AUDIO).empty());
}

// Some counts are chosen for their arithmetic: 0x40000000 entries of four bytes make 2 to the
// power of 32, which is zero when cut to 32 bits, so a product that wraps would seem to fit. The
// atom with the large size ends at 24 bytes, right after a count of 7, and has no room for an
// entry. Sizes of 0 and 12 are below the 16 bytes that come before the first entry, and the last
// two atoms claim to reach past the file.
INSTANTIATE_TEST_SUITE_P(
    Tables, LyingTableTest,
    ::testing::Values(
        LyingTable{"stsc_count_beyond_its_atom", table("stsc", 3, cat({be32(1), be32(1), be32(1)}))},
        LyingTable{"stco_count_beyond_its_atom", table("stco", 0x40000000, be32(5))},
        LyingTable{"stsz_count_beyond_its_atom", stsz(0, 0xFFFFFFFF, cat({be32(5), be32(6)}))},
        LyingTable{"ctts_count_beyond_its_atom", table("ctts", 2, cat({be32(1), be32(5)}))},
        LyingTable{"size_below_its_header", cat({be32(12), text("stco"), zeros(4), be32(0)})},
        LyingTable{"size_zero", cat({be32(0), text("stsc"), zeros(4), be32(1), be32(1), be32(1), be32(1)})},
        LyingTable{"large_size_beyond_its_entries", cat({be32(1), text("stco"), be64(24), be32(1), be32(7)})},
        LyingTable{"atom_past_the_end_of_the_file", cat({be32(5000), text("stsz"), zeros(4), be32(0), be32(1), be32(9)})},
        LyingTable{"uniform_stsz_past_the_end", cat({be32(0xFFFFFFF0), text("stsz"), zeros(4), be32(4), be32(3)})}),
    [](const auto& info) { return std::string(info.param.name); });

// Offsets at or past the end of the file: the walk of that track ends at the first one.
TEST_F(AtomScannerTest, TheRebuildStopsAtTheFirstSamplePastTheEnd) {
    // The third video offset, 300, lies inside the file but behind the bad one, so it must not
    // give a sample. The audio has its own walk: its first chunk gives 250 and 255 although the
    // video tables ended early.
    Bytes bytes = cat({stscAtom({{1, 1, 1}}), stszAtom({10, 10, 10}), stcoAtom({200, 100000, 300}),
                       stscAtom({{1, 2, 1}}), stszAtom({5, 5, 5, 5}), stcoAtom({250, 900000})});
    // Fills the file up to exactly 500 bytes, whatever the tables take.
    bytes = cat({bytes, media(500 - bytes.size())});
    LogCapture log(LOG_DATA);
    scanFile(bytes);
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), (Samples{{200, 10}}));
    EXPECT_EQ(found(SAMPLE_KIND_AUDIO), (Samples{{250, 5}, {255, 5}}));
    EXPECT_TRUE(log.contains("[WARNING] sample offset 100000 at or past the end of the file: the video tables end here"));
    EXPECT_TRUE(log.contains("[WARNING] sample offset 900000 at or past the end of the file: the audio tables end here"));
}

TEST_F(AtomScannerTest, AnOffsetAtTheLastByteIsStillInTheFile) {
    // This first build only serves to learn how long the tables are; their length does not depend
    // on the offsets written into them.
    Bytes bytes = cat({stscAtom({{1, 1, 1}}), stszAtom({1, 1}), stcoAtom({0, 0})});
    // The tables take 80 bytes and the filler 100, so the file has 180 bytes and its last one is
    // at 179. Both offsets, 178 and 179, must give a sample.
    const uint32_t last = uint32_t(bytes.size() + 99);
    bytes = cat({stscAtom({{1, 1, 1}}), stszAtom({1, 1}), stcoAtom({last - 1, last}), media(100)});
    scanFile(bytes);
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), (Samples{{last - 1, 1}, {last, 1}}));
}

// Hostile but self-consistent tables: billions of samples of one size in one chunk. The size
// table's count ends the walk, and no sample lies past the file.
TEST_F(AtomScannerTest, SamplesOfOneSizeEndWithTheirCount) {
    LogCapture log(LOG_NONE);
    scanFile(cat({stscAtom({{1, 0xFFFFFFFF, 1}}), stsz(1, 0xFFFFFFFF, {}), stcoAtom({10}), media(3000)}));
    // The file is 3068 bytes long and the chunk starts at 10, so one-byte samples can number no
    // more than the bytes left, in spite of the billions that the tables claim.
    EXPECT_LE(clip->samples.size(), 3100u);
    for (const SampleRef& s : clip->samples) EXPECT_LT(s.offset, 3100u);
}

// Audio chunks of one size whose bytes do not fit 31 bits are no sample.
TEST_F(AtomScannerTest, AnAudioChunkBeyondThirtyOneBitsIsRefused) {
    LogCapture log(LOG_DATA);
    // The chunk claims 0x40000000 samples of 16 bytes, which is 17179869184 bytes. Cut to 32 bits
    // that would be zero, so the full value in the message shows that the product was made in a
    // wider type.
    scanFile(cat({stscAtom({{1, 1, 1}}), stszAtom({10}), stcoAtom({100}), stscAtom({{1, 0x40000000, 1}}),
                  stsz(16, 1, {}), stcoAtom({200}), media(300)}));
    EXPECT_TRUE(log.contains("[ERROR] addAudioSample: invalid size (17179869184)"));
    EXPECT_TRUE(found(SAMPLE_KIND_AUDIO).empty());
}

TEST_F(AtomScannerTest, ItNeverClaimsARun) {
    TempFile some(media(100));
    ScanBuffer reader(some.path, 1024);
    // Samples come from the tables gathered by probe and are added in finish, so analyse has no
    // run to give.
    EXPECT_FALSE(scanner->analyse(0, reader));
    EXPECT_EQ(scanner->name(), "AtomScanner");
    EXPECT_TRUE(scanner->enabled());
}

}  // namespace
