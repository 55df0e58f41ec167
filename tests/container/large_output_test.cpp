// An output of more than 4 GiB: the mdat's 64-bit size covers every sample and the chunk
// offsets beyond the 4 GiB mark come back whole through co64. The samples go to a stream
// that keeps only the file's first and last bytes, so the test writes no 4 GiB to a disk;
// the kept bytes are put into a sparse file for the reader.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "container/mp4.h"
#include "test_support.h"

using namespace testsupport;

namespace {

constexpr uint64_t kFourGiB = 1ull << 32;

// Keeps what is written below `head` and at or beyond `tail`; the rest only moves the offset.
class SparseDisk {
public:
    SparseDisk(uint64_t head, uint64_t tail) : head(head), tail(tail) {}

    // Puts this disk under a file made by Create: what Create wrote is kept, and the file's
    // own stream is closed.
    void takeOver(Mp4File* file) {
        std::fflush(file->stream);
        FILE* in = std::fopen(file->fileName, "rb");
        for (int c; in && (c = std::fgetc(in)) != EOF;) kept[position++] = static_cast<unsigned char>(c);
        if (in) std::fclose(in);
        end = position;
        std::fclose(file->stream);
        cookie_io_functions_t io{};
        io.write = &SparseDisk::write;
        io.seek = &SparseDisk::seek;
        file->stream = fopencookie(this, "w", io);
    }

    // The kept bytes in a sparse file of the written length.
    bool saveAs(const std::string& path) const {
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out) return false;
        bool ok = ftruncate(fileno(out), static_cast<off_t>(end)) == 0;
        for (const auto& [offset, byte] : kept) {
            ok = ok && fseeko(out, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fputc(byte, out) != EOF;
        }
        return std::fclose(out) == 0 && ok;
    }

    uint64_t end = 0;

private:
    static ssize_t write(void* cookie, const char* data, size_t size) {
        auto* self = static_cast<SparseDisk*>(cookie);
        const uint64_t start = self->position;
        const uint64_t stop = start + size;
        for (uint64_t at = start; at < stop && at < self->head; ++at) self->kept[at] = static_cast<unsigned char>(data[at - start]);
        for (uint64_t at = start > self->tail ? start : self->tail; at < stop; ++at) {
            self->kept[at] = static_cast<unsigned char>(data[at - start]);
        }
        self->position = stop;
        if (self->position > self->end) self->end = self->position;
        return static_cast<ssize_t>(size);
    }

    static int seek(void* cookie, off64_t* offset, int whence) {
        auto* self = static_cast<SparseDisk*>(cookie);
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(self->position)
                                                                          : static_cast<int64_t>(self->end);
        if (base + *offset < 0) return -1;
        self->position = static_cast<uint64_t>(base + *offset);
        *offset = static_cast<off64_t>(self->position);
        return 0;
    }

    uint64_t head;
    uint64_t tail;
    uint64_t position = 0;
    std::map<uint64_t, unsigned char> kept;
};

TEST(LargeOutput, AFileBeyondFourGiBKeepsItsSizesAndOffsetsWhole) {
    constexpr uint32_t kVideoBytes = 4u << 20;
    constexpr uint32_t kAudioBytes = 1000;
    constexpr int kPairs = 1040;  // 4.06 GiB of samples
    const uint64_t samples = static_cast<uint64_t>(kPairs) * (kVideoBytes + kAudioBytes);
    ASSERT_GT(samples, kFourGiB);

    const std::string path = tempPath("large.mp4");
    Mp4File* file = Create(path, FtypRecord{}, 1000, 0);
    ASSERT_NE(file, nullptr);
    SparseDisk disk(64, 16 + samples);
    disk.takeOver(file);
    Mp4Track* video = AddVideoTrack(file, "avc1", 12800, 25.0, 64, 48);
    Mp4Track* audio = AddSoundTrack(file, "mp4a", 1024, 48000, 16, 2, 0);
    const std::vector<uint8_t> bytes(kVideoBytes, 0x5A);
    for (int i = 0; i < kPairs; ++i) {
        AddSamples(file, video, bytes.data(), kVideoBytes, 0);
        AddSamples(file, audio, bytes.data(), kAudioBytes, 0);
    }
    ASSERT_EQ(Close(file), 0);
    ASSERT_TRUE(disk.saveAs(path));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    ASSERT_LT(static_cast<uint64_t>(st.st_blocks) * 512, 64ull << 20) << "the test file must stay sparse";

    const Bytes head = [&] {
        Bytes b(16);
        FILE* in = std::fopen(path.c_str(), "rb");
        EXPECT_EQ(std::fread(b.data(), 1, 16, in), 16u);
        std::fclose(in);
        return b;
    }();
    uint64_t mdatSize = 0;
    for (int i = 8; i < 16; ++i) mdatSize = mdatSize << 8 | head[i];
    EXPECT_EQ(std::string(head.begin() + 4, head.begin() + 8), "mdat");
    EXPECT_EQ(mdatSize, 16 + samples) << "the 64-bit mdat size holds every sample";

    const std::unique_ptr<Mp4File, int (*)(Mp4File*)> opened(Open(path, 0, true), &Close);
    const Mp4File* reread = opened.get();
    ASSERT_NE(reread, nullptr);
    ASSERT_NE(reread->videoTrack, nullptr);
    ASSERT_EQ(reread->audioTrackCount, 1);
    const Mp4Track* v = reread->videoTrack;
    const Mp4Track* a = reread->audioTracks[0];
    EXPECT_EQ(v->sampleCount, static_cast<uint32_t>(kPairs));
    EXPECT_EQ(a->sampleCount, static_cast<uint32_t>(kPairs));
    const uint64_t lastPair = 16 + static_cast<uint64_t>(kPairs - 1) * (kVideoBytes + kAudioBytes);
    EXPECT_EQ(GetSampleOffset(v, kPairs), lastPair);
    EXPECT_EQ(GetSampleOffset(a, kPairs), lastPair + kVideoBytes);
    EXPECT_GT(GetSampleOffset(a, kPairs), kFourGiB);
    EXPECT_EQ(GetSampleSize(v, kPairs), kVideoBytes);
    std::remove(path.c_str());
}

}  // namespace
