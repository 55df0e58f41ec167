#pragma once
// Filler data units, with which an encoder at a constant bit rate pads a picture to its size:
// their payload is nothing but 0xFF bytes closed by the stop bit's byte 0x80, in H.264 and
// H.265 alike, at any length.

#include <cstdint>

class ScanBuffer;

// Whether the `length` payload bytes from `payload` are filler (false when they are not all
// in the file).
bool fillerPayloadAt(ScanBuffer& buffer, uint64_t payload, uint32_t length);
// Whether the `count` bytes from `payload` are the opening of a filler payload that the end
// of the file cuts: 0xFF bytes only (true for none).
bool cutFillerPayloadAt(ScanBuffer& buffer, uint64_t payload, uint32_t count);
