#include "hevc/analyser/trailing_filler.h"

#include "engine/analysers/filler_units.h"
#include "engine/model/scan_buffer.h"
#include "hevc/reference/hevc_nal_record.h"

namespace {

constexpr uint32_t kFillerDataType = 38;  // FD_NUT

}  // namespace

bool fillerCutByTheEnd(ScanBuffer& buffer, uint64_t from) {
    const uint64_t fileSize = static_cast<uint64_t>(buffer.size());
    const ByteView head = buffer.view(static_cast<int64_t>(from), kNalLengthBytes + kNalHeaderBytes);
    if (!head.data || head.size < kNalLengthBytes + kNalHeaderBytes) return false;
    const uint32_t length = (uint32_t{head.data[0]} << 24) | (uint32_t{head.data[1]} << 16) |
                            (uint32_t{head.data[2]} << 8) | uint32_t{head.data[3]};
    HevcNalRecord record;
    if (!record.readNalHeader(head.data + kNalLengthBytes) || record.nal_unit_type != kFillerDataType) return false;
    if (from + kNalLengthBytes + length <= fileSize) return false;
    const uint64_t payload = from + kNalLengthBytes + kNalHeaderBytes;
    return payload >= fileSize || cutFillerPayloadAt(buffer, payload, static_cast<uint32_t>(fileSize - payload));
}

uint64_t trailingFillerEnd(ScanBuffer& buffer, uint64_t from, uint64_t limit) {
    uint64_t end = from;
    HevcNalRecord record;
    while (end + kNalLengthBytes + kNalHeaderBytes <= limit) {
        const ByteView head = buffer.view(static_cast<int64_t>(end), kNalLengthBytes + kNalHeaderBytes);
        if (!head.data || head.size < kNalLengthBytes + kNalHeaderBytes) break;
        const uint32_t length = (uint32_t{head.data[0]} << 24) | (uint32_t{head.data[1]} << 16) |
                                (uint32_t{head.data[2]} << 8) | uint32_t{head.data[3]};
        if (!record.readNalHeader(head.data + kNalLengthBytes) || record.nal_unit_type != kFillerDataType) break;
        if (length <= kNalHeaderBytes || end + kNalLengthBytes + length > limit) break;
        if (!fillerPayloadAt(buffer, end + kNalLengthBytes + kNalHeaderBytes, length - kNalHeaderBytes)) break;
        end += kNalLengthBytes + uint64_t{length};
    }
    return end;
}
