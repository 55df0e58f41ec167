#include "container/large_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargeFrom = std::size_t{1} << 20;

std::size_t roundedSize(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// The one block kept for reuse; freed at exit.
class SpareBlock {
public:
    ~SpareBlock() { std::free(block_); }

    void* take(std::size_t rounded) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (block_ == nullptr || size_ != rounded) return nullptr;
        size_ = 0;
        return std::exchange(block_, nullptr);
    }

    void keep(void* block, std::size_t rounded) {
        void* older = nullptr;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            older = std::exchange(block_, block);
            size_ = rounded;
        }
        std::free(older);
    }

private:
    std::mutex mutex_;
    void* block_ = nullptr;
    std::size_t size_ = 0;
};

SpareBlock spare;

}  // namespace

void* allocateLarge(std::size_t bytes) noexcept {
    if (bytes < kLargeFrom) return std::malloc(bytes ? bytes : 1);
    if (bytes > SIZE_MAX - kHugePage) return nullptr;
    const std::size_t rounded = roundedSize(bytes);
    if (void* reused = spare.take(rounded)) return reused;
    void* block = std::aligned_alloc(kHugePage, rounded);
    // Only a hint: without huge pages the block works the same, page by page.
    if (block) ::madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

void releaseLarge(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    if (bytes < kLargeFrom) {
        std::free(block);
        return;
    }
    spare.keep(block, roundedSize(bytes));
}
