#include "container/large_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kKiB = 1024;

}  // namespace

// A released block serves the next request of its size, also among several sizes in turn
// (a record, a window, another record), and is whole: its bytes can all be written.
TEST(LargeMemory, ReleasedBlocksServeTheNextRequestsOfTheirSizes) {
    const std::vector<std::size_t> sizes = {300 * kKiB, 800 * kKiB, 1100 * kKiB, 5000 * kKiB};
    std::vector<void*> first;
    for (std::size_t bytes : sizes) {
        void* block = allocateLarge(bytes);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5A, bytes);
        first.push_back(block);
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) releaseLarge(first[i], sizes[i]);
    for (std::size_t i = sizes.size(); i-- > 0;) {
        void* again = allocateLarge(sizes[i]);
        EXPECT_EQ(again, first[i]) << sizes[i];
        std::memset(again, 0, sizes[i]);
        releaseLarge(again, sizes[i]);
    }
}

// Records made through the allocator are whole records, made and destroyed as any other.
TEST(LargeMemory, AllocatorMakesSharedRecords) {
    struct Record {
        uint8_t bytes[400 * kKiB] = {};
    };
    auto record = std::allocate_shared<Record>(LargeAllocator<Record>{});
    record->bytes[sizeof record->bytes - 1] = 7;
    auto copy = std::allocate_shared<Record>(LargeAllocator<Record>{}, *record);
    EXPECT_EQ(copy->bytes[sizeof copy->bytes - 1], 7);
    EXPECT_NE(copy.get(), record.get());
}
