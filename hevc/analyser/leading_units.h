#pragma once
// The NAL units a picture's sample may carry in front of its first slice (parameter sets,
// access unit delimiters, SEI) that the scan does not collect: they lie in the gap before
// the picture, and belong to its sample rather than to the audio there.

#include <cstdint>

class ScanBuffer;

// How far back from a picture such units are looked for.
constexpr uint32_t kLeadingUnitsWindow = 64u * 1024u;

// The first byte of the longest chain of length-prefixed non-slice units within
// [from, to) that ends exactly at `to` (at most kLeadingUnitsWindow bytes back); `to`
// when there is none.
uint64_t leadingUnitsStart(ScanBuffer& buffer, uint64_t from, uint64_t to);
