#include "hevc/analyser/leading_units.h"

#include <algorithm>

#include "engine/model/scan_buffer.h"
#include "hevc/reference/hevc_nal_record.h"

namespace {

// VPS, SPS, PPS, AUD, end of sequence and of bitstream, filler data, SEI.
bool isLeadingType(uint32_t type) {
    return type >= 32 && type <= 40;
}

// Whether units chained from `start` end exactly at `end`. The record is the caller's, made
// once for the whole search: most positions fail on their first byte, and making a record
// for each cost more than the test.
bool chainEndsAt(const uint8_t* bytes, uint64_t start, uint64_t end, HevcNalRecord& record) {
    for (uint64_t at = start; at + kNalLengthBytes + kNalHeaderBytes <= end;) {
        const uint32_t length = readNalLength(bytes + at);
        // The type from the header's first byte first: most positions fail it at once.
        const uint8_t* header = bytes + at + kNalLengthBytes;
        if (length < kNalHeaderBytes || !isLeadingType((header[0] >> 1) & 0x3Fu)) return false;
        if (!record.readNalHeader(header)) return false;
        if (!isLeadingType(record.nal_unit_type)) return false;
        at += kNalLengthBytes + uint64_t{length};
        if (at == end) return true;
    }
    return false;
}

}  // namespace

uint64_t leadingUnitsStart(ScanBuffer& buffer, uint64_t from, uint64_t to) {
    if (to <= from) return to;
    const uint64_t window = std::min<uint64_t>(to - from, kLeadingUnitsWindow);
    const uint64_t start = to - window;
    const ByteView bytes = buffer.view(static_cast<int64_t>(start), static_cast<uint32_t>(window));
    if (!bytes.data || bytes.size < window) return to;
    HevcNalRecord record;
    for (uint64_t at = 0; at + kNalLengthBytes + kNalHeaderBytes <= window; ++at) {
        if (chainEndsAt(bytes.data, at, window, record)) return start + at;
    }
    return to;
}
