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
// (records, windows), and is whole: its bytes can all be written.
TEST(LargeMemory, ReleasedBlocksServeTheNextRequestsOfTheirSizes) {
    struct Request {
        std::size_t bytes;
        bool record;
    };
    const std::vector<Request> requests = {{300 * kKiB, true}, {800 * kKiB, true}, {1100 * kKiB, false},
                                           {4000 * kKiB, false}};
    auto make = [](const Request& r) { return r.record ? allocateRecord(r.bytes) : allocateLarge(r.bytes); };
    auto release = [](const Request& r, void* block) {
        r.record ? releaseRecord(block, r.bytes) : releaseLarge(block, r.bytes);
    };
    std::vector<void*> first;
    for (const Request& r : requests) {
        void* block = make(r);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5A, r.bytes);
        first.push_back(block);
    }
    for (std::size_t i = 0; i < requests.size(); ++i) release(requests[i], first[i]);
    for (std::size_t i = requests.size(); i-- > 0;) {
        void* again = make(requests[i]);
        EXPECT_EQ(again, first[i]) << requests[i].bytes;
        std::memset(again, 0, requests[i].bytes);
        release(requests[i], again);
    }
}

// Records made through the allocator are whole records, made and destroyed as any other.
TEST(LargeMemory, AllocatorMakesSharedRecords) {
    struct Record {
        uint8_t bytes[400 * kKiB] = {};
    };
    auto record = std::allocate_shared<Record>(RecordAllocator<Record>{});
    record->bytes[sizeof record->bytes - 1] = 7;
    auto copy = std::allocate_shared<Record>(RecordAllocator<Record>{}, *record);
    EXPECT_EQ(copy->bytes[sizeof copy->bytes - 1], 7);
    EXPECT_NE(copy.get(), record.get());
}
