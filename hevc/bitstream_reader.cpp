/*
 * Reads values bit by bit: readBit takes bit bitIndex (7 is the highest) of the byte at bytePos,
 * and the other reads are built on it. Forward moves to another byte go through nextByte, so
 * reading and skipping drop the same emulation-prevention bytes. Running out of data throws at the
 * next read, not at the move. The counts of bits left work on raw bytes, emulation-prevention
 * bytes included.
 */
#include "hevc/bitstream_reader.h"

#include <string>

namespace HEVC {

void throwNotEnoughData()
{
    throw std::runtime_error("BitstreamReader: not enought data");
}

BitstreamReader::BitstreamReader(const uint8_t* d, uint32_t n)
    : data(d), size(n), bytePos(0), bitIndex(7)
{
}

// Moves to the next raw byte; a 03 after two zero bytes is an
// emulation-prevention byte and is stepped over.
void BitstreamReader::nextByte()
{
    if (bytePos >= size)
        return; // already beyond the range: the next read throws anyway
    ++bytePos;
    // In 00 00 03 01 the step off the second zero lands on 01, so the 03 reaches no caller.
    if (bytePos >= 2 && bytePos < size && data[bytePos - 2] == 0 && data[bytePos - 1] == 0
        && data[bytePos] == 3)
        ++bytePos;
}

bool BitstreamReader::readBit()
{
    if (bytePos >= size)
        throwNotEnoughData();
    const bool bit = (data[bytePos] >> bitIndex) & 1u;
    if (bitIndex > 0) {
        --bitIndex;
        return bit;
    }
    bitIndex = 7;
    nextByte();
    return bit;
}

uint32_t BitstreamReader::readBits(uint64_t n)
{
    if (n > 32)
        throw std::invalid_argument("BitstreamReader num=" + std::to_string(n));
    uint32_t value = 0;
    for (uint64_t i = 0; i < n; ++i)
        value = (value << 1) | (readBit() ? 1u : 0u);
    return value;
}

uint32_t BitstreamReader::readUe()
{
    uint32_t leadingZeros = 0;
    // The count stops at 32 but the loop runs on to the next 1 bit, or throws at the end of the
    // data.
    while (!readBit())
        if (leadingZeros < 32)
            ++leadingZeros;
    if (leadingZeros >= 32)
        return 0;
    // Bits 00101 have two leading zeros and suffix 01: 4 - 1 + 1 = 4. With 31 zeros the largest
    // result is 2^32 - 2, which still fits.
    const uint64_t suffix = readBits(leadingZeros);
    return static_cast<uint32_t>((uint64_t{1} << leadingZeros) - 1 + suffix);
}

int32_t BitstreamReader::readSe()
{
    // Odd codes are positive and even ones zero or negative: 3 gives 2, 4 gives -2.
    const uint64_t k = readUe();
    if (k & 1)
        return static_cast<int32_t>((k + 1) / 2);
    return static_cast<int32_t>(-static_cast<int64_t>(k / 2));
}

uint32_t BitstreamReader::peekBits(uint64_t n)
{
    const uint32_t savedByte = bytePos;
    const uint32_t savedBit = bitIndex;
    uint32_t value = 0;
    // A failed peek must put the position back too, before the error goes on to the caller.
    try {
        value = readBits(n);
    } catch (...) {
        bytePos = savedByte;
        bitIndex = savedBit;
        throw;
    }
    bytePos = savedByte;
    bitIndex = savedBit;
    return value;
}

void BitstreamReader::skipBits(uint64_t n)
{
    // Whole bytes first; once beyond the range further steps change nothing
    // a reader could observe, and stopping there keeps bytePos from wrapping.
    for (uint64_t whole = n / 8; whole > 0 && bytePos < size; --whole)
        nextByte();
    const uint32_t rest = static_cast<uint32_t>(n % 8);
    if (rest <= bitIndex) {
        bitIndex -= rest;
    } else {
        nextByte();
        // From bitIndex 2, skipping 5 uses up bits 2 to 0 here and bits 7 and 6 of the next byte:
        // 2 + 8 - 5 = 5.
        bitIndex = bitIndex + 8 - rest;
    }
}

uint64_t BitstreamReader::bitsToEnd() const
{
    if (bytePos >= size)
        return 0;
    return uint64_t{size - bytePos} * 8 - 7 + bitIndex;
}

uint64_t BitstreamReader::startCodeFrom(uint64_t from) const
{
    // data and size are public and may change, so a stored result counts only for the same pair.
    if (searchedData == data && searchedSize == size && from >= searchedFrom && from <= foundAt)
        return foundAt;
    uint64_t found = size;
    if (size >= 4) {
        for (uint64_t p = from; p + 4 <= size; ++p) {
            if (data[p] != 0 || data[p + 1] != 0)
                continue;
            if (data[p + 2] == 1 || (data[p + 2] == 0 && data[p + 3] == 1)) {
                found = p;
                break;
            }
        }
    }
    searchedData = data;
    searchedSize = size;
    searchedFrom = from;
    foundAt = found;
    return found;
}

uint32_t BitstreamReader::bitsLeftInNal() const
{
    if (bytePos >= size)
        return 0;
    // A partly read byte cannot begin a start code, so the search starts at the one after it.
    const uint64_t start = bitIndex == 7 ? bytePos : uint64_t{bytePos} + 1;
    const uint64_t p = startCodeFrom(start);
    const uint64_t bits = p < size ? (p - bytePos) * 8 - 7 + bitIndex : bitsToEnd();
    return bits > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bits);
}

void BitstreamReader::requireListFits(uint64_t count, uint32_t minBitsPerEntry) const
{
    const uint64_t perEntry = minBitsPerEntry == 0 ? 1 : minBitsPerEntry;
    // Dividing avoids the overflow that count * perEntry could have: 20 bits left at 3 per entry
    // allow 6 entries.
    if (count > bitsToEnd() / perEntry)
        throwNotEnoughData();
}

} // namespace HEVC
