/*
 * Turns codes written as text into an array indexed by the next maxLength bits, so that decoding
 * takes one lookup instead of a bit-by-bit walk. The constructor must know the longest code before
 * it can size or fill that array.
 */
#include "engine/mpeg2/vlc_table.h"

#include <algorithm>
#include <utility>

namespace mpeg2 {

namespace {

struct ParsedCode {
    uint32_t bits = 0;
    uint32_t length = 0;
};

ParsedCode parse(const char* text) {
    ParsedCode code;
    for (const char* c = text; *c; ++c) {
        if (*c != '0' && *c != '1') continue;
        code.bits = (code.bits << 1) | static_cast<uint32_t>(*c - '0');
        ++code.length;
    }
    return code;
}

}  // namespace

VlcTable::VlcTable(std::vector<VlcCode> codes) : entries(std::move(codes)) {
    for (const VlcCode& code : entries) maxLength = std::max(maxLength, parse(code.bits).length);
    slots.resize(size_t{1} << maxLength);
    for (const VlcCode& code : entries) {
        const ParsedCode parsed = parse(code.bits);
        const uint32_t spread = maxLength - parsed.length;
        // A code shorter than maxLength owns each index that begins with its bits: with maxLength
        // 4, the code 01 has spread 2 and fills slots 4 to 7.
        const size_t first = size_t{parsed.bits} << spread;
        for (size_t i = first; i < first + (size_t{1} << spread); ++i) {
            // Set for duplicates too; the later code wins the slot.
            if (slots[i].length != 0) overlapping = true;
            slots[i] = Slot{code.value, static_cast<uint8_t>(parsed.length)};
        }
    }
}

bool VlcTable::decode(BitCursor& cursor, int32_t& value) const {
    const Slot& slot = slots[cursor.peek(maxLength)];
    if (slot.length == 0) return false;
    cursor.skip(slot.length);
    value = slot.value;
    return true;
}

double VlcTable::kraftSum() const {
    double sum = 0;
    for (const VlcCode& code : entries) sum += 1.0 / static_cast<double>(uint64_t{1} << parse(code.bits).length);
    return sum;
}

}  // namespace mpeg2
