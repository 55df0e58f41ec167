#pragma once
// Frame duration in track units from a frame rate held as a floating-point number.

#include <cstdint>

// timescale / fps as a whole number. A quotient within 1e-6 (relative) of an integer is
// snapped to it, because rates such as 24000/1001 held as double give 1000.9999...;
// otherwise it is truncated. A zero, negative or non-finite rate, or a quotient that does
// not fit 32 bits, gives 0.
uint32_t frameDurationFromRate(uint32_t timescale, double fps);

// A floating-point value truncated toward zero into 32 / 64 bits; 0 when it is not finite or
// out of range.
uint32_t truncToU32(double value);
uint64_t truncToU64(double value);
