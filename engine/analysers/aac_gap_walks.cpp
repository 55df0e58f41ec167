/*
 * Shares an array of gaps among the calling thread and up to seven helpers, each with a decoder
 * and a read buffer of its own. An atomic counter hands out the entries, so each one is written by
 * a single thread and needs no lock. An entry whose decoder, memory or read fails keeps
 * `walkedAhead` as it was, false by default, and the call returns once the helpers are joined.
 */
#include "engine/analysers/aac_gap_walks.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>

#include "container/file_io.h"
#include "engine/analysers/aac_frame_walker.h"
#include "engine/model/scan_buffer.h"

namespace {

// Fewer gaps than this are walked by the caller's thread alone: threads cost more.
constexpr size_t kGapsPerThread = 4;

// One thread's decoder and memory, kept from gap to gap.
class GapWalker {
public:
    GapWalker(const ScanBuffer& buffer, const AacDecoderSetup& setup) : buffer(buffer), setup(setup) {}

    void walk(AacGapWalk& gap) {
        bool fresh = false;
        AacFrameDecoder* decoder = kept.decoderFor(setup, fresh);
        const uint32_t count = aacWalkBytes(gap.budget);
        uint8_t* bytes = decoder ? read(gap.start, count) : nullptr;
        if (!bytes) return;
        gap.walked = walkKeptOrFresh(kept, *decoder, fresh, bytes, count, gap.start, setup, gap.ends);
        gap.walkedAhead = gap.walked >= 0;
    }

private:
    // The file's bytes, zeros past its end, as a view of the scan buffer gives them.
    uint8_t* read(uint64_t start, uint32_t count) {
        // A null pointer means failure to walk(), so even a count of 0 gets a block, of one byte.
        if (count > size || !memory) {
            LargeBlock bigger = allocateBlock(std::max<size_t>(count, 1));
            if (!bigger) return nullptr;
            memory = std::move(bigger);
            size = count;
        }
        const bool read = readFileZeroFilled(::fileno(buffer.file), buffer.size(), static_cast<int64_t>(start),
                                             memory.get(), count);
        return read ? memory.get() : nullptr;
    }

    const ScanBuffer& buffer;
    const AacDecoderSetup& setup;
    KeptAacDecoder kept;
    LargeBlock memory;
    uint32_t size = 0;
};

void walkShare(const ScanBuffer& buffer, const AacDecoderSetup& setup, AacGapWalk* walks, size_t count,
               std::atomic<size_t>& next) {
    GapWalker walker(buffer, setup);
    // Each increment yields an index once; a thread stops at its first index past the end.
    for (size_t i = next++; i < count; i = next++) walker.walk(walks[i]);
}

}  // namespace

void walkAacGaps(const ScanBuffer& buffer, const AacDecoderSetup& setup, AacGapWalk* walks, size_t count) {
    if (!buffer.isOpen() || count == 0) return;
    std::atomic<size_t> next{0};
    // With 12 gaps this is 3, the caller and two helpers; with 7 it is 1, so no helper starts.
    const size_t wanted = std::min<size_t>(kAacGapWalkThreads, count / kGapsPerThread);
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back([&] { walkShare(buffer, setup, walks, count, next); });
        } catch (const std::system_error&) {
            break;  // fewer threads walk the same gaps
        }
    }
    walkShare(buffer, setup, walks, count, next);
    // The helpers hold references to `next` and the arguments, so none may outlive this call.
    for (std::thread& helper : helpers) helper.join();
}
