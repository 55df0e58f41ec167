#include "engine/analysers/escaped_payload.h"

#include <algorithm>

#include "engine/h264/stream_slice_fit.h"
#include "engine/model/scan_buffer.h"

bool payloadEscaped(ScanBuffer& buffer, uint64_t from, uint64_t length, bool escapeBytesToo) {
    // In pieces that overlap by three bytes, so that a damaged unit is refused at its first
    // pattern without reading the rest, and a pattern of four bytes may straddle two pieces.
    constexpr uint64_t kPiece = 64u * 1024u;
    constexpr uint64_t kOverlap = 3;
    const uint64_t end = from + length;
    for (uint64_t at = from; at < end;) {
        const auto count = static_cast<uint32_t>(std::min(kPiece, end - at));
        const ByteView piece = buffer.view(static_cast<int64_t>(at), count);
        if (!piece.data || piece.size < count || !escapesStartCodes(piece.data, count, escapeBytesToo)) return false;
        if (at + count >= end) break;
        at += count - kOverlap;
    }
    return true;
}
