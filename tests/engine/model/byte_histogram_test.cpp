#include "engine/model/byte_histogram.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "container/file_io.h"
#include "engine/model/work_pool.h"
#include "tests/engine/model/temp_file.h"

namespace {

// Counted one byte at a time: what any way of counting must give.
std::vector<uint64_t> plainCounts(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    std::vector<uint64_t> counts(256, 0);
    for (size_t i = from; i < to && i < bytes.size(); ++i) ++counts[bytes[i]];
    return counts;
}

// However many threads the pool has (none: the inline pool), the counts are those of reading the stretch in
// order up to the file's end; a stretch past the end counts what the file holds.
TEST(ByteHistogram, ThreadsCountWhatOneReadingInOrderGives) {
    std::vector<uint8_t> bytes(100003);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = patternByte(i * i);
    TempFile temp(bytes);
    FILE* file = openFile(temp.path, "rb");
    ASSERT_NE(file, nullptr);
    struct Case {
        int64_t offset;
        uint64_t length;
        uint32_t piece;
    };
    const Case cases[] = {
        {0, 100003, 4096},  // pieces and a short last one
        {0, 100003, 1},     // more pieces than shares
        {17, 50000, 999},   // a stretch in the middle
        {90000, 50000, 4096},  // past the end: a short read, counted again in order
        {0, 3, 4096},       // one piece
        {100003, 10, 16},   // nothing left
    };
    for (const Case& c : cases) {
        const size_t from = static_cast<size_t>(c.offset);
        const std::vector<uint64_t> expected = plainCounts(bytes, from, from + c.length);
        uint64_t held = 0;
        for (uint64_t n : expected) held += n;
        for (unsigned threads : {0u, 1u, 2u, 7u}) {
            WorkPool pool(threads);
            const ByteHistogram counted = countFileBytes(PositionedReader(file), c.offset, c.length, c.piece, pool);
            EXPECT_EQ(counted.total, held) << c.offset << "+" << c.length << " threads " << threads;
            EXPECT_EQ(std::vector<uint64_t>(counted.counts, counted.counts + 256), expected)
                << c.offset << "+" << c.length << " threads " << threads;
        }
    }
    std::fclose(file);
}

}  // namespace
