#include "hevc/reference/load_hvcc.h"

#include <algorithm>
#include <exception>

#include "engine/log/logger.h"
#include "hevc/reference/hevc_nal_record.h"

namespace {

void parseParameterSet(HEVC::NalUnitParser& parser, const uint8_t* bytes, uint32_t length, uint32_t type) {
    // A truncated or odd block must not end the run: the bit reader's errors end this unit only.
    try {
        parser.parse(bytes, length, type, false);
    } catch (const std::exception& error) {
        parser.m_errorText += error.what();
    } catch (...) {
        parser.m_errorText += "Non-exception thrown";
    }
}

}  // namespace

void loadHvcc(HEVC::NalUnitParser& parser, const HevcConfig& hvcC) {
    // The container reader keeps the counts within the slots; a block built elsewhere may not.
    const uint32_t arrays = std::min<uint32_t>(hvcC.numArrays, HEVC_MAX_ARRAYS);
    for (uint32_t i = 0; i < arrays; ++i) {
        const uint32_t type = hvcC.nalType[i] & 0x3Fu;
        const uint32_t units = std::min<uint32_t>(hvcC.numNalus[i], HEVC_MAX_NALUS);
        for (uint32_t j = 0; j < units; ++j) {
            const uint32_t length = std::min<uint32_t>(hvcC.nalLen[i][j], HEVC_NAL_SLOT);
            parseParameterSet(parser, hvcC.nal[i * HEVC_MAX_NALUS + j], length, type);
            TW_LOG(LOG_DATA, "Ref NAL " << " nal_type=" << nalTypeName(type));
        }
    }
}
