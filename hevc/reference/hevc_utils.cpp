#include "hevc/reference/hevc_utils.h"

#include <algorithm>
#include <iomanip>
#include <vector>

#include "engine/log/logger.h"
#include "hevc/reference/hevc_nal_record.h"
#include "hevc/reference/load_hvcc.h"
#include "hevc/reference/picture_order_count.h"

namespace {

bool isParameterSetType(uint32_t type) {
    return type >= 32 && type <= 34;
}

}  // namespace

void HevcUtils::initialise(const HevcConfig& hvcC) {
    initialised = true;
    TW_LOG(LOG_DEBUG, "HevcUtils : initializing ");
    loadHvcc(parser, hvcC);
    if (!parser.m_errorText.empty()) {
        TW_LOG(LOG_DEBUG, "HevcUtils : hvcC cause=" << parser.m_errorText);
        parser.m_errorText.clear();
    }
    if (best_sps) return;
    for (const auto& entry : parser.m_spsMap) {
        if (!entry.second) continue;
        best_sps = entry.second;
        break;
    }
}

void HevcUtils::seq_analyze(const ReadOnlyFile& file, uint64_t offset, uint32_t size, const Mp4Track* track,
                            const HevcConfig& hvcC) {
    (void)track;
    TW_LOG(LOG_TRACE, "HEVC : seq_analyze start ");
    if (!initialised) initialise(hvcC);
    // Only the bytes the file holds: a size from a broken index that reaches past the end would
    // otherwise be walked as megabytes of zero-length units, once for every such sample.
    const std::vector<uint8_t> bytes = file.heldBytes(offset, std::min(size, kMaxSampleBytes));
    const uint64_t end = bytes.size();
    std::shared_ptr<HEVC::NALUnit> previous;
    bool firstPicture = true;
    HevcNalRecord record;
    // 64-bit positions: a garbage length field must not wrap the walk back into the buffer.
    for (uint64_t q = 0; q + kNalLengthBytes + kNalHeaderBytes <= end;) {
        const uint32_t length = readNalLength(bytes.data() + q);
        const uint64_t next = q + kNalLengthBytes + length;
        record.reset();
        record.offset = offset + q + kNalLengthBytes;
        record.length = length;
        if (next > end) break;
        if (record.readNalHeader(bytes.data() + q + kNalLengthBytes)) {
            // A parameter set inside a sample replaces the block's one: read it whole, or
            // the slices after it would be read against a half-read SPS.
            const bool shallow = !isParameterSetType(record.nal_unit_type);
            record.parseUnit(bytes.data() + q + kNalLengthBytes, parser, shallow);
            uint32_t width = 0;
            if (best_sps) {
                width = best_sps->log2_max_pic_order_cnt_lsb_minus4 + 4;
            } else {
                TW_LOG(LOG_TRACE, "HevcUtils - Error: best_sps is null ");
            }
            const int64_t poc = computePoc(record.unit, previous, width, firstPicture);
            firstPicture = false;
            if (record.isTid0Candidate()) previous = record.unit;
            TW_LOG(LOG_DEBUG, "NAL : " << record.typeName() << " ofs=$" << std::hex << record.offset << " len=$"
                                       << length << std::dec << " poc=" << poc);
            if (!parser.m_errorText.empty()) {
                TW_LOG(LOG_DEBUG, "NAL : parse failed cause=" << parser.m_errorText);
                parser.m_errorText.clear();
            }
        }
        q = next;
    }
}
