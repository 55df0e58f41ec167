#pragma once
// Sixteen bytes as one vector (the compiler's vector extension): compares on it become the
// processor's own vector instructions, so that a quiet span tests sixteen positions at once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

typedef uint8_t Bytes16 __attribute__((vector_size(16)));
using Mask16 = decltype(std::declval<Bytes16>() == std::declval<Bytes16>());  // each byte all ones where a compare holds

constexpr size_t kVectorBytes = sizeof(Bytes16);

inline Bytes16 loadBytes16(const uint8_t* p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline bool anyByteSet(Mask16 mask) {
    uint64_t halves[2];
    std::memcpy(halves, &mask, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// The first position before `end` that `takes` (given the position) accepts. Groups of
// sixteen positions that `mayStart` (given the group's first byte) rules out are passed over
// whole while the `groupReads` bytes it reads are available; the others, and the last
// positions, are tried one by one.
template <typename MayStart, typename Takes>
size_t firstTakenPosition(const uint8_t* data, uint32_t available, size_t end, size_t groupReads, MayStart mayStart,
                          Takes takes) {
    size_t i = 0;
    while (i < end) {
        while (i + kVectorBytes <= end && i + groupReads <= available && !mayStart(data + i)) i += kVectorBytes;
        const size_t groupEnd = std::min(end, i + kVectorBytes);
        for (; i < groupEnd; ++i) {
            if (takes(i)) return i;
        }
    }
    return end;
}
