#pragma once
// Searches for the quiet spans of analysers whose probe first wants a fixed byte or the
// start code prefix 00 00 01: the positions before the first one that has it, and `need`
// bytes from there on, are refused without a probe.

#include <bitset>
#include <cstddef>
#include <cstdint>

// The first i < limit with data[i] == byte and i + need <= available; limit when none.
size_t nextByteAt(const uint8_t* data, uint32_t available, size_t limit, uint8_t byte, uint32_t need);

// The first i < limit where 00 00 01 begins and i + need <= available (need >= 3); limit
// when none.
size_t nextStartCodePrefix(const uint8_t* data, uint32_t available, size_t limit, uint32_t need);

// Finds, in order, the places of `bytes` before `end` whose byte is one of those added: by
// memchr for one or two bytes, byte by byte for more. Each byte's next place is kept until
// passed, so that a rare byte's search does not start again at every place of a common one.
class NextOfBytes {
public:
    NextOfBytes(const uint8_t* bytes, size_t end) : bytes(bytes), end(end) {}
    void add(uint8_t byte);
    // The first place from `at` on whose byte is one added; `end` when there is none. `at`
    // never goes back.
    size_t from(size_t at);

private:
    static constexpr size_t kByMemchr = 2;
    struct Value {
        uint8_t byte = 0;
        size_t next = 0;
        bool known = false;
    };
    const uint8_t* bytes;
    size_t end;
    std::bitset<256> set;
    Value values[kByMemchr];
    size_t added = 0;
};
