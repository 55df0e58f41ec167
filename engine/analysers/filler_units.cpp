/*
 * Reads a payload in pieces of 64 KiB and accepts it only while the bytes are 0xFF; a whole unit
 * must also end in 0x80. Both entry points share one loop and differ only in whether that last
 * byte is required.
 */
#include "engine/analysers/filler_units.h"

#include <algorithm>

#include "engine/model/scan_buffer.h"

namespace {

bool isFillerPiece(const uint8_t* p, uint32_t count, bool closesTheUnit) {
    // The loop in fillerBytesAt asks for no empty piece; with a count of 0, count - 1 would wrap.
    const uint32_t fill = closesTheUnit ? count - 1 : count;
    for (uint32_t i = 0; i < fill; ++i) {
        if (p[i] != 0xFF) return false;
    }
    return !closesTheUnit || p[count - 1] == 0x80;
}

// In pieces, so that a long unit is refused at its first byte of something else.
bool fillerBytesAt(ScanBuffer& buffer, uint64_t payload, uint32_t length, bool closed) {
    constexpr uint32_t kPiece = 64u * 1024u;
    for (uint32_t done = 0; done < length; done += kPiece) {
        const uint32_t count = std::min(kPiece, length - done);
        const ByteView piece = buffer.view(static_cast<int64_t>(payload + done), count);
        if (!piece.data || piece.size < count || !isFillerPiece(piece.data, count, closed && done + count == length)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool fillerPayloadAt(ScanBuffer& buffer, uint64_t payload, uint32_t length) {
    // Without this test the loop would not run and would answer true.
    if (length == 0) return false;  // no stop bit
    return fillerBytesAt(buffer, payload, length, true);
}

bool cutFillerPayloadAt(ScanBuffer& buffer, uint64_t payload, uint32_t count) {
    return fillerBytesAt(buffer, payload, count, false);
}
