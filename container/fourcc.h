#pragma once
// Four-character codes: atom types, brands, handlers and codecs packed into 32 bits with the
// first character in the lowest byte, so the value's bytes in memory read in order.

#include <cstdint>

using Fourcc = uint32_t;

// The first four bytes of text; a text shorter than four characters is padded with zero bytes.
Fourcc makeFourcc(const char* text);

// True only when text is exactly four characters long and packs to code.
bool isFourcc(Fourcc code, const char* text);

// The code as text, in a shared buffer that the next call overwrites; a zero byte ends it early.
const char* fourccToText(Fourcc code);
