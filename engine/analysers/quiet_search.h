#pragma once
// Searches for the quiet spans of analysers whose probe first wants a fixed byte or the
// start code prefix 00 00 01: the positions before the first one that has it, and `need`
// bytes from there on, are refused without a probe.

#include <cstddef>
#include <cstdint>

// The first i < limit with data[i] == byte and i + need <= available; limit when none.
size_t nextByteAt(const uint8_t* data, uint32_t available, size_t limit, uint8_t byte, uint32_t need);

// The first i < limit where 00 00 01 begins and i + need <= available (need >= 3); limit
// when none.
size_t nextStartCodePrefix(const uint8_t* data, uint32_t available, size_t limit, uint32_t need);
