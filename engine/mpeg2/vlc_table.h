#pragma once
// A table of variable-length codes, decoded by looking the next bits up in one array.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/mpeg2/bit_cursor.h"

namespace mpeg2 {

struct VlcCode {
    const char* bits;  // '0' and '1', blanks ignored, as the standard prints them
    int32_t value;
};

class VlcTable {
public:
    explicit VlcTable(std::vector<VlcCode> codes);
    VlcTable(std::initializer_list<VlcCode> codes) : VlcTable(std::vector<VlcCode>(codes)) {}

    // The value of the code at the cursor, which moves past it; false, the cursor unmoved,
    // when no code of the table begins there.
    bool decode(BitCursor& cursor, int32_t& value) const;

    // For checks of the table itself: no code is the beginning of another, and the sum of
    // 2^-length over the codes (1 for a table that leaves no bit pattern unused).
    bool prefixFree() const { return !overlapping; }
    double kraftSum() const;
    const std::vector<VlcCode>& codes() const { return entries; }

private:
    struct Slot {
        int32_t value = 0;
        uint8_t length = 0;  // 0: no code begins with these bits
    };

    std::vector<VlcCode> entries;
    std::vector<Slot> slots;  // indexed by the next maxLength bits
    uint32_t maxLength = 0;
    bool overlapping = false;
};

}  // namespace mpeg2
