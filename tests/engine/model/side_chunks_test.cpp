/*
 * Builds small files in memory, writes each to a temporary file and checks how SideChunks measures
 * a side track's chunk lying in sound. Each test notes offsets while it appends bytes, so an
 * expected size is the difference of two offsets. The tracks a SideChunks holds decide how a chunk
 * is told: by first bytes, by a fixed size with a told chunk behind it, by a run of records or by
 * text records. chunkAt and chunkAmongPcm answer with a size and 0 for no chunk, while
 * toldChunkEndingAt answers with an offset.
 */
#include "engine/model/side_chunks.h"

#include <gtest/gtest.h>

#include "engine/model/scan_buffer.h"
#include "temp_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

void append(Bytes& file, const Bytes& bytes) {
    file.insert(file.end(), bytes.begin(), bytes.end());
}

Bytes filled(size_t count, uint8_t value) {
    return Bytes(count, value);
}

// The chunk a gap of [at, end) opens with: `size` bytes, 0 for none.
struct ChunkCase {
    const char* what;
    uint64_t at;
    uint64_t end;
    uint32_t size;
};

// A track told by its first bytes ("GP", 16 bytes), a timecode of 4 bytes that tells
// nothing, and a metadata track ("DEVC") whose chunks vary in size.
SideChunks cameraTracks() {
    SideChunks side;
    // The last value is the fixed chunk size. It is 0 for the DEVC track, so the length of such a
    // chunk has to come from where the next told chunk starts.
    side.tracks.push_back({{'G', 'P'}, {16, 300}, 900, 16});
    side.tracks.push_back({{}, {4}, 1, 4});
    side.tracks.push_back({{'D', 'E', 'V', 'C'}, {100, 120}, 10, 0});
    return side;
}

// The offsets come out as sound at 0, GP at 10, timecode at 26, GP at 30, DEVC at 46, GP at 156
// and the end of the gap at 172.
TEST(SideChunksTest, TellsTheChunksOfEachKindApart) {
    Bytes file = filled(10, 0x21);  // sound
    Bytes header = {'G', 'P'};
    header.resize(16, 0x01);
    const uint64_t gp = file.size();
    append(file, header);
    const uint64_t timecode = file.size();
    append(file, {0x00, 0x20, 0x0c, 0x14});
    append(file, header);
    const uint64_t devc = file.size();
    Bytes meta = {'D', 'E', 'V', 'C'};
    meta.resize(110, 0x33);  // a size the reference did not have
    append(file, meta);
    const uint64_t last = file.size();
    append(file, header);
    const uint64_t end = file.size();
    // These bytes lie behind the gap, so a chunk that does not fit is turned down because of the
    // given end and not because the file stops there.
    append(file, filled(40, 0x21));

    TempFile damaged(file);
    ScanBuffer buffer(damaged.path, ScanBuffer::kScanWindow);
    const SideChunks side = cameraTracks();
    // The timecode at 26 counts because 26 + 4 = 30 opens a GP chunk; from 27 the same step lands
    // on 31, inside that chunk, and gives 0. The DEVC chunk runs from 46 to the GP chunk at 156,
    // hence 110. The last chunk needs 156 + 16 = 172, so an end of 171 leaves no room for it.
    const ChunkCase cases[] = {
        {"sound", 0, end, 0},
        {"a chunk told by its first bytes, of its usual size", gp, end, 16},
        {"a chunk of one size whose bytes tell nothing, before a told one", timecode, end, 4},
        {"the same bytes where no told chunk follows", timecode + 1, end, 0},
        {"a chunk of a size the reference had not, up to the next told one", devc, end, 110},
        {"the last chunk of the gap", last, end, 16},
        {"a chunk that would reach past the gap", last, end - 1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(side.chunkAt(buffer, c.at, c.end), c.size) << c.what;
}

// A metadata chunk of two records ("DEVC", type 0, size 1, a repeat count of payload bytes)
// of a length the reference never had, followed by sound that tells nothing.
TEST(SideChunksTest, ARunOfRecordsTellsItsOwnLength) {
    Bytes file = filled(8, 0x21);
    const uint64_t meta = file.size();
    for (uint8_t payload : {13, 20}) {
        append(file, {'D', 'E', 'V', 'C', 0x00, 0x01, 0x00, payload});
        // The payload is padded to a multiple of 4 while the header keeps the unpadded count: 13
        // takes 16 bytes and 20 stays 20. With the headers of 8 bytes the records take 24 and 28,
        // so the chunk runs from 8 to 60.
        append(file, filled((payload + 3u) / 4 * 4, 0x44));
    }
    const uint64_t sound = file.size();
    append(file, filled(64, 0x21));
    const uint64_t end = file.size();
    TempFile damaged(file);
    ScanBuffer buffer(damaged.path, ScanBuffer::kScanWindow);

    SideChunks side;
    side.tracks.push_back({{'D', 'E', 'V', 'C', 0x00, 0x01}, {100, 120}, 2, 0, true});
    EXPECT_EQ(side.chunkAt(buffer, meta, end), sound - meta);
    EXPECT_EQ(side.chunkAmongPcm(buffer, meta, end), sound - meta);
    // One byte into the chunk the first bytes no longer match, so no run starts there.
    EXPECT_EQ(side.chunkAt(buffer, meta + 1, end), 0u);
    EXPECT_EQ(side.toldChunkEndingAt(buffer, 0, sound), meta) << "the chunk that ends a gap";
    // The end itself is the answer for no chunk found, so a caller has to compare the result with
    // the end it passed.
    EXPECT_EQ(side.toldChunkEndingAt(buffer, 0, end), end) << "sound ends this one";
    side.tracks[0].recordRuns = false;
    EXPECT_EQ(side.chunkAt(buffer, meta, end), end - meta) << "without its records it runs to the gap's end";
}

// A subtitle track: an empty record, then a line, between two pieces of sound.
SideChunks subtitleTrack() {
    SideChunks side;
    SideTrackChunks track{{}, {2, 8, 9}, 24, 0};
    track.textRecords = true;
    track.text.longest = 9;
    side.tracks.push_back(track);
    return side;
}

TEST(SideChunksTest, TextRecordsAreToldByTheirTextUpToTheSound) {
    Bytes file = filled(16, 0x21);  // AAC
    const uint64_t subtitle = file.size();
    append(file, {0x00, 0x00, 0x00, 0x06, 'l', 'i', 'n', 'e', ' ', '1'});
    const uint64_t sound = file.size();
    append(file, filled(16, 0x21));
    const uint64_t end = file.size();
    TempFile damaged(file);
    ScanBuffer buffer(damaged.path, ScanBuffer::kScanWindow);
    const SideChunks side = subtitleTrack();
    // Takes the place of a real test for sound and accepts just the offset where the second piece
    // of sound starts, here 26.
    const SideChunks::SoundTest soundAt = [&](uint64_t at) { return at == sound; };

    EXPECT_EQ(side.chunkAt(buffer, subtitle, end, soundAt), sound - subtitle);
    // The same records count only if something confirms where they stop: a sound test that accepts
    // the offset behind them, or the end of the gap.
    EXPECT_EQ(side.chunkAt(buffer, subtitle, end), 0u) << "nothing behind it that it leads to";
    EXPECT_EQ(side.chunkAt(buffer, subtitle, sound), sound - subtitle) << "the gap's end";
    // From offset 17 the bytes read as an empty record and then a length of 0x066c, or 1644, far
    // more than the gap holds.
    EXPECT_EQ(side.chunkAt(buffer, subtitle + 1, end, soundAt), 0u);
}

TEST(SideChunksTest, AmongPcmTextRecordsNeedATextAndNoSilenceBeforeThem) {
    Bytes file = filled(8, 0x00);  // silent sample frames of 4 bytes
    const uint64_t subtitle = file.size();
    append(file, {0x00, 0x00, 0x00, 0x06, 'l', 'i', 'n', 'e', ' ', '1'});
    const uint64_t sound = file.size();
    append(file, {0x10, 0x20, 0x10, 0x20});
    const uint64_t shortText = file.size();
    append(file, {0x00, 0x01, 'a'});
    const uint64_t end = file.size();
    TempFile damaged(file);
    ScanBuffer buffer(damaged.path, ScanBuffer::kScanWindow);
    const SideChunks side = subtitleTrack();
    // Zero bytes read both as silent samples and as empty records, so a run from offset 4 is
    // refused although a line follows, while the one empty record directly before the line at 8 is
    // accepted. That run stops at 18, where 0x1020 would be a text of 4128 bytes. The one-letter
    // text at 22 counts because it ends exactly with the gap at 25.
    const ChunkCase cases[] = {
        {"silence read as empty records before the line", subtitle - 4, end, 0},
        {"an empty record and a line", subtitle, end, static_cast<uint32_t>(sound - subtitle)},
        {"the line alone", subtitle + 2, end, static_cast<uint32_t>(sound - subtitle - 2)},
        {"silence at the gap's end", 0, 4, 0},
        {"a text too short to tell a record", shortText - 4, end - 1, 0},
        {"the same, ending the gap", shortText, end, static_cast<uint32_t>(end - shortText)},
    };
    for (const auto& c : cases) EXPECT_EQ(side.chunkAmongPcm(buffer, c.at, c.end), c.size) << c.what;
}

TEST(SideChunksTest, NoTracksNoChunks) {
    TempFile damaged(filled(64, 0));
    ScanBuffer buffer(damaged.path, ScanBuffer::kScanWindow);
    SideChunks side;
    EXPECT_TRUE(side.empty());
    EXPECT_EQ(side.chunkAt(buffer, 0, 64), 0u);
}

}  // namespace
