#include "container/large_memory.h"

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "container/shared_guard.h"

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargeFrom = std::size_t{1} << 20;
constexpr std::size_t kKeptFrom = std::size_t{256} << 10;
constexpr std::size_t kPage = std::size_t{4} << 10;
constexpr std::size_t kKeptBytes = std::size_t{8} << 20;

// Blocks of a MiB or more come in whole huge pages, smaller ones in whole pages.
std::size_t roundedSize(std::size_t bytes) {
    const std::size_t unit = bytes >= kLargeFrom ? kHugePage : kPage;
    return (bytes + unit - 1) / unit * unit;
}

// The blocks kept for reuse, the one released last first; freed at exit.
class SpareBlocks {
public:
    ~SpareBlocks() {
        for (Kept& kept : kept_) std::free(kept.block);
    }

    void* take(std::size_t rounded) {
        const SharedSection section;
        for (Kept& kept : kept_) {
            if (kept.block == nullptr || kept.size != rounded) continue;
            keptBytes_ -= rounded;
            kept.size = 0;
            return std::exchange(kept.block, nullptr);
        }
        return nullptr;
    }

    void keep(void* block, std::size_t rounded) {
        if (rounded > kKeptBytes) {
            std::free(block);
            return;
        }
        std::array<void*, kSlots> dropped{};
        {
            const SharedSection section;
            compact();
            // The oldest go first, until the new one fits in a slot and in the bound.
            std::size_t count = 0;
            while (count < kSlots && kept_[count].block != nullptr) ++count;
            while (count > 0 && (count == kSlots || keptBytes_ + rounded > kKeptBytes)) {
                --count;
                keptBytes_ -= kept_[count].size;
                dropped[count] = std::exchange(kept_[count].block, nullptr);
                kept_[count].size = 0;
            }
            for (std::size_t s = count; s > 0; --s) kept_[s] = kept_[s - 1];
            kept_[0] = Kept{block, rounded};
            keptBytes_ += rounded;
        }
        for (void* old : dropped) std::free(old);
    }

private:
    static constexpr std::size_t kSlots = 6;
    struct Kept {
        void* block = nullptr;
        std::size_t size = 0;
    };

    // The kept blocks first, in their order, the empty slots after them.
    void compact() {
        std::size_t to = 0;
        for (std::size_t from = 0; from < kSlots; ++from) {
            if (kept_[from].block != nullptr) kept_[to++] = kept_[from];
        }
        for (; to < kSlots; ++to) kept_[to] = Kept{};
    }

    std::array<Kept, kSlots> kept_{};
    std::size_t keptBytes_ = 0;
};

SpareBlocks spare;

// Blocks from `keptFrom` bytes on are kept for reuse when released; smaller ones are malloc's.
void* allocateKept(std::size_t bytes, std::size_t keptFrom) noexcept {
    if (bytes < keptFrom) return std::malloc(bytes ? bytes : 1);
    if (bytes > SIZE_MAX - kHugePage) return nullptr;
    const std::size_t rounded = roundedSize(bytes);
    if (void* reused = spare.take(rounded)) return reused;
    if (bytes < kLargeFrom) return std::malloc(rounded);
    void* block = std::aligned_alloc(kHugePage, rounded);
    // Only a hint: without huge pages the block works the same, page by page.
    if (block) ::madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

void releaseKept(void* block, std::size_t bytes, std::size_t keptFrom) noexcept {
    if (block == nullptr) return;
    if (bytes < keptFrom) {
        std::free(block);
        return;
    }
    spare.keep(block, roundedSize(bytes));
}

}  // namespace

void* allocateLarge(std::size_t bytes) noexcept { return allocateKept(bytes, kLargeFrom); }

void releaseLarge(void* block, std::size_t bytes) noexcept { releaseKept(block, bytes, kLargeFrom); }

void* allocateRecord(std::size_t bytes) noexcept { return allocateKept(bytes, kKeptFrom); }

void releaseRecord(void* block, std::size_t bytes) noexcept { releaseKept(block, bytes, kKeptFrom); }
