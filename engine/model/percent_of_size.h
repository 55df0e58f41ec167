#pragma once
// percent x size / 100, truncated toward zero, in the two ways the engine takes a share of a
// size. They give the same for every size below 2^53 whose product stays within 64 bits.

#include <cstdint>

// The product saturates at 64 bits, then is divided: where a share of a file lies (the
// scan's start and stop).
int64_t percentOfSize(int32_t percent, int64_t size);

// The product taken in floating point, the quotient held within 64 bits: the writer's byte
// limits, which a far larger percentage lifts to the greatest 64-bit value.
int64_t percentOfSizeClamped(int32_t percent, int64_t size);
