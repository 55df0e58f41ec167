#include "engine/model/sample_read_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/model/temp_file.h"

namespace {

constexpr uint32_t kFileBytes = 3u * 1024u * 1024u + 777u;
constexpr uint32_t kSlot = SampleReadAhead::kSlotBytes;

SampleRef sample(uint64_t offset, int32_t size) {
    SampleRef s;
    s.offset = offset;
    s.size = size;
    return s;
}

// `count` samples of `size` bytes one after the other from `offset`.
void addRun(std::vector<SampleRef>& list, uint64_t offset, int32_t size, int count) {
    for (int i = 0; i < count; ++i) list.push_back(sample(offset + static_cast<uint64_t>(i) * size, size));
}

struct ListCase {
    std::string name;
    std::vector<SampleRef> samples;
    uint32_t fileBytes = kFileBytes;
};

std::vector<ListCase> listCases() {
    std::vector<ListCase> cases;
    std::vector<SampleRef> runs;
    addRun(runs, 100, 70000, 40);  // one after the other, across slot borders
    addRun(runs, 50, 900, 5);      // backwards: a new run
    cases.push_back({"runs_across_slots", runs});
    cases.push_back({"apart_and_backwards",
                     {sample(2000000, 5000), sample(10, 20), sample(10, 20), sample(3000000, 1), sample(0, 1)}});
    cases.push_back({"empty_and_longer_than_a_slot",
                     {sample(5, 0), sample(5, 10), sample(20, -3), sample(40, static_cast<int32_t>(kSlot) + 1),
                      sample(40, static_cast<int32_t>(kSlot)), sample(1, 7)}});
    cases.push_back({"past_the_end_of_the_file",
                     {sample(kFileBytes - 100, 60), sample(kFileBytes - 40, 100), sample(kFileBytes + 60, 10),
                      sample(kFileBytes, 5), sample(UINT64_MAX - 3, 8), sample(1ull << 62, 8), sample(0, 3)}});
    std::vector<SampleRef> tiny;
    addRun(tiny, 0, 3, 20000);  // more samples than one slot keeps
    cases.push_back({"many_tiny_samples", tiny});
    // A file shorter than a slot gets slots of its size: its runs fill them to the byte.
    std::vector<SampleRef> small;
    addRun(small, 0, 1000, 5);
    for (const SampleRef& s : {sample(1, 4999), sample(0, 5000), sample(4000, 2000), sample(0, 6000), sample(7, 3)}) {
        small.push_back(s);
    }
    cases.push_back({"file_shorter_than_a_slot", small, 5000});
    return cases;
}

class SampleReadAheadTest : public ::testing::TestWithParam<ListCase> {};

// Every sample gets the bytes and counts that reading it alone gives, whether the pool's
// threads read ahead or the writer's own thread reads each slot when it gets there.
TEST_P(SampleReadAheadTest, GivesWhatReadingEachSampleAloneGives) {
    TempFile file(patternBytes(GetParam().fileBytes));
    const std::vector<SampleRef>& samples = GetParam().samples;
    ScanBuffer expected(file.path, ScanBuffer::kWriteWindow);
    ScanBuffer reader(file.path, ScanBuffer::kWriteWindow);
    WorkPool inlinePool(0);
    SampleReadAhead ahead(reader, samples);
    SampleReadAhead inlineAhead(reader, samples, 0, inlinePool);
    for (size_t i = 0; i < samples.size(); ++i) {
        const uint32_t length = samples[i].size > 0 ? static_cast<uint32_t>(samples[i].size) : 0u;
        const ByteView want = expected.view(static_cast<int64_t>(samples[i].offset), length);
        const std::vector<uint8_t> wanted(want.data, want.data + want.length);
        const ByteView got = ahead.bytesOf(i);
        ASSERT_EQ(got.size, want.size) << "sample " << i;
        ASSERT_EQ(got.length, want.length) << "sample " << i;
        ASSERT_TRUE(std::equal(wanted.begin(), wanted.end(), got.data)) << "sample " << i;
        const ByteView inlineGot = inlineAhead.bytesOf(i);
        ASSERT_EQ(inlineGot.size, want.size) << "sample " << i;
        ASSERT_TRUE(std::equal(wanted.begin(), wanted.end(), inlineGot.data)) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, SampleReadAheadTest, ::testing::ValuesIn(listCases()),
                         [](const ::testing::TestParamInfo<ListCase>& info) { return info.param.name; });

// A writer that stops early (a write error, the scan portion) leaves without waiting for
// the rest to be read; one that skips samples still gets the right ones.
TEST(SampleReadAhead, StopsWhenTheWriterStopsAndFollowsSkips) {
    TempFile file(patternBytes(kFileBytes));
    std::vector<SampleRef> samples;
    addRun(samples, 0, 50000, 60);
    ScanBuffer reader(file.path, ScanBuffer::kWriteWindow);
    {
        SampleReadAhead ahead(reader, samples);
        EXPECT_EQ(ahead.bytesOf(0).data[7], patternByte(7));
    }
    SampleReadAhead ahead(reader, samples);
    for (size_t i : {0, 1, 30, 59}) {
        const ByteView got = ahead.bytesOf(i);
        ASSERT_EQ(got.size, 50000u);
        EXPECT_EQ(got.data[0], patternByte(i * 50000));
        EXPECT_EQ(got.data[49999], patternByte(i * 50000 + 49999));
    }
}

}  // namespace
