// decoded_picture_hash SEI payload (H.265 Annex D.2): one MD5, CRC or
// checksum per colour component of the picture.

#include "hevc/nal_unit_parser.h"

namespace HEVC {

void NalUnitParser::parse_decoded_picture_hash(std::shared_ptr<DecodedPictureHash> payload,
                                               BitstreamReader reader)
{
    // The SPS of the PPS of the slice parsed last tells, by its chroma
    // format, how many colour components are hashed.
    if (!m_haveLastSlicePps)
        return;
    const std::shared_ptr<SPS> sps = findSpsOfPps(m_lastSlicePpsId);
    if (!sps)
        return;
    payload->hash_type = static_cast<uint8_t>(reader.readBits(8));
    const size_t components = sps->chroma_format_idc == 0 ? 1 : 3;
    for (size_t c = 0; c < components; ++c) {
        switch (payload->hash_type) {
        case 0: {
            std::array<uint8_t, 16> md5{};
            for (auto& byte : md5)
                byte = static_cast<uint8_t>(reader.readBits(8));
            payload->picture_md5.push_back(md5);
            break;
        }
        case 1:
            payload->picture_crc.push_back(static_cast<uint16_t>(reader.readBits(16)));
            break;
        case 2:
            payload->picture_checksum.push_back(reader.readBits(32));
            break;
        default:
            break;
        }
    }
}

} // namespace HEVC
