#pragma once
// How often each byte value occurs in a stretch of a file, and the entropy of those counts.

#include <cstddef>
#include <cstdint>

class PositionedReader;
class WorkPool;

struct ByteHistogram {
    uint64_t counts[256] = {};
    uint64_t total = 0;  // bytes counted: those before the first short read
};

// Adds the byte values of n bytes at data to counts.
void countBytes(const uint8_t* data, size_t n, uint64_t (&counts)[256]);

// Shannon entropy of the counts divided by 8 (0: one byte value, 1: all values equally
// often); 0 for no bytes.
float shannonEntropy(const uint64_t (&counts)[256], uint64_t n);

// Pieces counted at once, each in memory of its own.
constexpr unsigned kByteHistogramShares = 8;

// The counts of `length` bytes of `file` from `offset`, read in pieces of `piece` bytes, up to
// kByteHistogramShares of them at once on `pool`. The bytes counted are those a reading from
// offset up to the first short read gives, however many threads the pool has.
ByteHistogram countFileBytes(const PositionedReader& file, int64_t offset, uint64_t length, uint32_t piece,
                             WorkPool& pool);
