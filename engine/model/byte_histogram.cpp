#include "engine/model/byte_histogram.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "container/file_io.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/work_pool.h"

// Bits per byte divided by 8. p in single precision, each term in double, stored back
// into the single-precision sum.
float shannonEntropy(const uint64_t (&counts)[256], uint64_t n) {
    float h = 0.0f;
    for (uint64_t c : counts) {
        if (c == 0) continue;
        const float p = static_cast<float>(c) / static_cast<float>(n);
        h = static_cast<float>(h - p * (std::log(static_cast<double>(p)) / std::log(2.0)));
    }
    return h * 0.125f;
}

// Four lanes of counters take the bytes of each word in turn, so that a run of one value
// (zeros) does not wait on one counter.
void countBytes(const uint8_t* data, size_t n, uint64_t (&counts)[256]) {
    constexpr size_t kWord = 8;
    constexpr size_t kFlushBytes = size_t{1} << 30;  // a lane counter stays below 2^32
    uint32_t lanes[4][256] = {};
    auto flush = [&] {
        for (auto& lane : lanes) {
            for (size_t v = 0; v < 256; ++v) counts[v] += lane[v];
            std::fill(std::begin(lane), std::end(lane), 0u);
        }
    };
    size_t i = 0;
    while (i + kWord <= n) {
        const size_t end = i + std::min(kFlushBytes, (n - i) / kWord * kWord);
        for (; i < end; i += kWord) {
            uint64_t w;
            std::memcpy(&w, data + i, sizeof w);
            ++lanes[0][w & 0xFF];
            ++lanes[1][(w >> 8) & 0xFF];
            ++lanes[2][(w >> 16) & 0xFF];
            ++lanes[3][(w >> 24) & 0xFF];
            ++lanes[0][(w >> 32) & 0xFF];
            ++lanes[1][(w >> 40) & 0xFF];
            ++lanes[2][(w >> 48) & 0xFF];
            ++lanes[3][w >> 56];
        }
        flush();
    }
    for (; i < n; ++i) ++counts[data[i]];
}

namespace {

// One task's share: every `stride`-th piece from `first`, each read and counted in turn.
// A short read ends the share; `shortPiece` then names that piece.
struct Share {
    uint64_t counts[256] = {};
    uint64_t shortPiece = UINT64_MAX;
};

void countShare(const PositionedReader& file, int64_t offset, uint64_t length, uint32_t piece, uint64_t first,
                uint64_t stride, uint8_t* buffer, Share& share) {
    const uint64_t pieces = (length + piece - 1) / piece;
    for (uint64_t k = first; k < pieces; k += stride) {
        const uint64_t at = k * piece;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(piece, length - at));
        const size_t got = file.readAt(offset + static_cast<int64_t>(at), buffer, want);
        countBytes(buffer, got, share.counts);
        if (got < want) {
            share.shortPiece = k;
            return;
        }
    }
}

// The whole stretch in order, up to the first short read.
ByteHistogram countInOrder(const PositionedReader& file, int64_t offset, uint64_t length, uint32_t piece) {
    ByteHistogram result;
    // A stretch shorter than a piece needs no more than its own length.
    LargeBlock buffer = allocateBlock(static_cast<size_t>(std::clamp<uint64_t>(length, 1, piece)));
    while (buffer && result.total < length) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(piece, length - result.total));
        const size_t got = file.readAt(offset + static_cast<int64_t>(result.total), buffer.get(), want);
        countBytes(buffer.get(), got, result.counts);
        result.total += got;
        if (got < want) break;
    }
    return result;
}

// Counts the shares on the pool; false when there was no memory for them or a read was short.
bool countShares(const PositionedReader& file, int64_t offset, uint64_t length, uint32_t piece,
                 std::vector<Share>& shares, WorkPool& pool) {
    // One block for every share, taken here: memory taken by the pool's threads themselves
    // would stay with their own heaps long after the survey.
    LargeBlock buffers = allocateBlock(static_cast<size_t>(piece) * shares.size());
    if (!buffers) return false;
    std::vector<WorkPool::Ticket> tickets;
    for (size_t t = 0; t < shares.size(); ++t) {
        uint8_t* buffer = buffers.get() + t * piece;
        Share& share = shares[t];
        tickets.push_back(pool.post([&file, offset, length, piece, t, stride = shares.size(), buffer, &share] {
            countShare(file, offset, length, piece, t, stride, buffer, share);
        }));
    }
    for (WorkPool::Ticket& ticket : tickets) ticket.await();
    for (const Share& share : shares) {
        if (share.shortPiece != UINT64_MAX) return false;
    }
    return true;
}

}  // namespace

ByteHistogram countFileBytes(const PositionedReader& file, int64_t offset, uint64_t length, uint32_t piece,
                             WorkPool& pool) {
    if (!file.isOpen() || piece == 0) return ByteHistogram{};
    const uint64_t pieces = (length + piece - 1) / piece;
    if (pieces < 2) return countInOrder(file, offset, length, piece);
    std::vector<Share> shares(std::min<uint64_t>(kByteHistogramShares, pieces));
    // A short read or a failure is rare (an I/O error, a file that shrank): the stretch is
    // then counted again in order, so that exactly the bytes before the short read count.
    if (!countShares(file, offset, length, piece, shares, pool)) return countInOrder(file, offset, length, piece);
    ByteHistogram result;
    for (const Share& share : shares) {
        for (size_t v = 0; v < 256; ++v) result.counts[v] += share.counts[v];
    }
    result.total = length;
    return result;
}
