#pragma once
// Sixteen bytes as one vector (the compiler's vector extension): compares on it become the
// processor's own vector instructions, so that a quiet span tests sixteen positions at once.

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
