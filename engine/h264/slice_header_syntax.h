#pragma once
// The rest of an H.264 slice header, after the fields that tell pictures apart (ITU-T H.264
// 7.3.3, 7.4.3): reference list changes, weights, reference marking, the quantiser, the
// deblocking filter and, with CABAC, the one bits that align the slice data. Bytes that only
// look like a slice's first fields break one of their ranges far more often than not.

#include <cstdint>

class AvcNalDecoder;

// Whether the unit of `unitLength` bytes (from its header byte, `available` bytes of it at
// hand) breaks the syntax of a slice header under the decoder's SPS and PPS; a header that
// runs past the unit's stop bit, its last one bit, breaks it too. False whenever it cannot be
// told: a header longer than the bytes at hand, slice groups, a PPS other than the decoder's,
// or colour planes coded apart.
bool sliceHeaderBreaksSyntax(const AvcNalDecoder& decoder, const uint8_t* nal, uint32_t available, uint32_t unitLength);
