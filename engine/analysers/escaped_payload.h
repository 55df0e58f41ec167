#pragma once
// The escape test of a unit's bytes in the damaged file, shared by the H.264 and H.265
// analysers: bytes of sound or of other units that pass for a unit hold patterns an encoder
// never leaves in one.

#include <cstdint>

class ScanBuffer;

// escapesStartCodes over the `length` bytes from `from`, read in pieces (false when they are
// not all in the file).
bool payloadEscaped(ScanBuffer& buffer, uint64_t from, uint64_t length, bool escapeBytesToo = false);
