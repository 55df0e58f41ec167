/*
 * Checks length-prefixed filler data units in the buffer: fillerHeadAt reads a unit's length and
 * type, and the two public functions then have its payload bytes tested, for whole units or for a
 * cut one.
 */
#include "hevc/analyser/trailing_filler.h"

#include "engine/analysers/filler_units.h"
#include "engine/model/scan_buffer.h"
#include "hevc/reference/hevc_nal_record.h"

namespace {

constexpr uint32_t kFillerDataType = 38;  // FD_NUT

// Whether the length field and header of a filler data unit lie at `at`; its length in `length`.
bool fillerHeadAt(ScanBuffer& buffer, uint64_t at, uint32_t& length) {
    const ByteView head = buffer.view(static_cast<int64_t>(at), kNalLengthBytes + kNalHeaderBytes);
    if (!head.data || head.size < kNalLengthBytes + kNalHeaderBytes) return false;
    length = readNalLength(head.data);
    HevcNalRecord record;
    return record.readNalHeader(head.data + kNalLengthBytes) && record.nal_unit_type == kFillerDataType;
}

}  // namespace

bool fillerCutByTheEnd(ScanBuffer& buffer, uint64_t from) {
    const uint64_t fileSize = static_cast<uint64_t>(buffer.size());
    uint32_t length = 0;
    // The length counts the header but not its own field, so a unit ends at from + kNalLengthBytes
    // + length; one that ends within the file is not cut.
    if (!fillerHeadAt(buffer, from, length) || from + kNalLengthBytes + length <= fileSize) return false;
    const uint64_t payload = from + kNalLengthBytes + kNalHeaderBytes;
    // With no payload byte left the header alone decides; testing that first also keeps fileSize -
    // payload from wrapping.
    return payload >= fileSize || cutFillerPayloadAt(buffer, payload, static_cast<uint32_t>(fileSize - payload));
}

uint64_t trailingFillerEnd(ScanBuffer& buffer, uint64_t from, uint64_t limit) {
    uint64_t end = from;
    while (end + kNalLengthBytes + kNalHeaderBytes <= limit) {
        uint32_t length = 0;
        if (!fillerHeadAt(buffer, end, length)) break;
        if (length <= kNalHeaderBytes || end + kNalLengthBytes + length > limit) break;
        if (!fillerPayloadAt(buffer, end + kNalLengthBytes + kNalHeaderBytes, length - kNalHeaderBytes)) break;
        // Moves only past a fully accepted unit, so a break returns the end of the last good one.
        end += kNalLengthBytes + uint64_t{length};
    }
    return end;
}
