#pragma once
// MSB-first reader over one H.265 NAL unit that drops emulation-prevention
// bytes on the fly, so callers see the raw byte sequence payload.

#include <cstdint>
#include <stdexcept>

namespace HEVC {

class BitstreamReader {
public:
    BitstreamReader(const uint8_t* data, uint32_t size);

    bool readBit();
    // n up to 32; more throws std::invalid_argument "BitstreamReader num=<n>".
    uint32_t readBits(uint64_t n);
    uint32_t readUe();
    int32_t readSe();
    uint32_t peekBits(uint64_t n);
    // Never throws; the position may end beyond the range.
    void skipBits(uint64_t n);
    // Bits up to the next start code, or to the end of the range.
    uint32_t bitsLeftInNal() const;

    // Guards a list sized from a count in the stream: throws the
    // data-exhausted error when count entries of at least minBitsPerEntry
    // bits each (at least 1) cannot fit in what is left of the range, so a
    // garbage count can never size a list beyond the unit that carries it.
    void requireListFits(uint64_t count, uint32_t minBitsPerEntry) const;

    const uint8_t* data;
    uint32_t size;
    uint32_t bytePos;
    uint32_t bitIndex;

private:
    void nextByte();
    uint64_t bitsToEnd() const;
    // The first start code at or after `from`; size when there is none.
    uint64_t startCodeFrom(uint64_t from) const;

    // The last search for a start code: from where, and what it found. A later search from
    // a position between the two finds the same one, so every SEI message of a unit does
    // not scan the rest of the unit again.
    mutable const uint8_t* searchedData = nullptr;
    mutable uint32_t searchedSize = 0;
    mutable uint64_t searchedFrom = 0;
    mutable uint64_t foundAt = 0;
};

// The data-exhausted error: "BitstreamReader: not enought data".
[[noreturn]] void throwNotEnoughData();

} // namespace HEVC
