// sei_rbsp / sei_message (H.265 7.3.5): the message loop of one SEI NAL unit
// and the table from payload type to payload class and reader.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "hevc/nal_unit_parser.h"

namespace HEVC {

namespace {

using PayloadReader = std::shared_ptr<SeiPayload> (*)(NalUnitParser&, const BitstreamReader&,
                                                      uint64_t payloadSize);

struct PayloadEntry {
    uint64_t payloadType;
    PayloadReader read;
};

// Makes the payload object and hands its reader a copy of the bit reader,
// so that the message loop goes on from the payload's end as coded.
template <typename Payload, void (NalUnitParser::*Reader)(std::shared_ptr<Payload>, BitstreamReader)>
std::shared_ptr<SeiPayload> readPayload(NalUnitParser& parser, const BitstreamReader& reader, uint64_t)
{
    auto payload = std::make_shared<Payload>();
    (parser.*Reader)(payload, reader);
    return payload;
}

std::shared_ptr<SeiPayload> readBufferingPeriod(NalUnitParser& parser, const BitstreamReader& reader,
                                                uint64_t)
{
    auto payload = std::make_shared<BufferingPeriod>();
    payload->reset();
    parser.parse_buffering_period(payload, reader);
    return payload;
}

std::shared_ptr<SeiPayload> readPicTiming(NalUnitParser& parser, const BitstreamReader& reader, uint64_t)
{
    auto payload = std::make_shared<PicTiming>();
    payload->reset();
    parser.parse_pic_timing(payload, reader);
    return payload;
}

std::shared_ptr<SeiPayload> makeFiller(NalUnitParser&, const BitstreamReader&, uint64_t)
{
    return std::make_shared<FillerPayload>();
}

std::shared_ptr<SeiPayload> readUserDataUnregistered(NalUnitParser& parser,
                                                     const BitstreamReader& reader,
                                                     uint64_t payloadSize)
{
    auto payload = std::make_shared<UserDataUnregistered>();
    parser.parse_user_data_unregistered(payload, reader, payloadSize);
    return payload;
}

using P = NalUnitParser;

const std::array<PayloadEntry, 24> kPayloads = {{
    {0, readBufferingPeriod},
    {1, readPicTiming},
    {3, makeFiller},
    {5, readUserDataUnregistered},
    {6, readPayload<RecoveryPoint, &P::parse_recovery_point>},
    {9, readPayload<SceneInfo, &P::parse_scene_info>},
    {15, readPayload<FullFrameSnapshot, &P::parse_picture_snapshot>},
    {16, readPayload<ProgressiveRefinementSegmentStart, &P::parse_progressive_refinement_segment_start>},
    {17, readPayload<ProgressiveRefinementSegmentEnd, &P::parse_progressive_refinement_segment_end>},
    {23, readPayload<ToneMapping, &P::parse_tone_mapping_info>},
    {45, readPayload<FramePacking, &P::parse_frame_packing_arrangement>},
    {47, readPayload<DisplayOrientation, &P::parse_display_orientation>},
    {128, readPayload<SOPDescription, &P::parse_structure_of_pictures_info>},
    {129, readPayload<ActiveParameterSets, &P::parse_active_parameter_sets>},
    {131, readPayload<TemporalLevel0Index, &P::parse_temporal_sub_layer_zero_index>},
    {132, readPayload<DecodedPictureHash, &P::parse_decoded_picture_hash>},
    {134, readPayload<RegionRefreshInfo, &P::parse_region_refresh_info>},
    {136, readPayload<TimeCode, &P::parse_time_code>},
    {137, readPayload<MasteringDisplayInfo, &P::parse_mastering_display_colour_volume>},
    {138, readPayload<SegmRectFramePacking, &P::parse_segmented_rect_frame_packing_arrangement>},
    {140, readPayload<ChromaResamplingFilterHint, &P::parse_chroma_resampling_filter_hint>},
    {141, readPayload<KneeFunctionInfo, &P::parse_knee_function_info>},
    {142, readPayload<ColourRemappingInfo, &P::parse_colour_remapping_info>},
    {144, readPayload<ContentLightLevelInfo, &P::parse_content_light_level_info>},
}};

PayloadReader findPayloadReader(uint64_t payloadType)
{
    for (const auto& entry : kPayloads)
        if (entry.payloadType == payloadType)
            return entry.read;
    return nullptr;
}

// A run of 0xFF bytes and the byte that ends it: the value is
// 255 x the count + the last byte, kept 64-bit however long the run.
uint64_t readFfCoded(BitstreamReader& reader, uint32_t& ffCount, uint8_t& lastByte)
{
    uint32_t byte = reader.readBits(8);
    while (byte == 0xFF) {
        ++ffCount;
        byte = reader.readBits(8);
    }
    lastByte = static_cast<uint8_t>(byte);
    return 255 * uint64_t{ffCount} + lastByte;
}

// No further message when at most the trailing bits are left, or the next
// byte is the stop bit and its alignment zeros.
bool moreMessages(BitstreamReader& reader)
{
    return reader.bitsLeftInNal() > 8 && reader.peekBits(8) != 0x80;
}

// Whether the reader, at a message's end, stands on the stop byte with only zero bytes
// behind it.
bool atTrailingBits(const BitstreamReader& reader)
{
    if (reader.bitIndex != 7 || reader.bytePos >= reader.size || reader.data[reader.bytePos] != 0x80)
        return false;
    for (uint32_t at = reader.bytePos + 1; at < reader.size; ++at)
        if (reader.data[at] != 0)
            return false;
    return true;
}

} // namespace

void NalUnitParser::parse_sei_rbsp(std::shared_ptr<SEI> unit, BitstreamReader& reader,
                                   bool /*shallow*/)
{
    unit->clear();
    do {
        SeiMessage message;
        message.reset();
        const uint64_t payloadType =
            readFfCoded(reader, message.payloadTypeFfCount, message.last_payload_type_byte);
        const uint64_t payloadSize =
            readFfCoded(reader, message.payloadSizeFfCount, message.last_payload_size_byte);
        const uint64_t payloadBits = payloadSize * 8;
        if (payloadBits > reader.bitsLeftInNal()) {
            // Only ends the loop: the unit keeps its messages and is not failed.
            m_errorText += "SEI: sei message payload size more then nal unit size (payloadSize="
                           + std::to_string(payloadSize) + "); ";
            return;
        }
        if (const PayloadReader read = findPayloadReader(payloadType))
            message.payload = read(*this, reader, payloadSize);
        reader.skipBits(payloadBits);
        unit->messages.push_back(message);
    } while (moreMessages(reader));
    unit->endsAtTrailingBits = atTrailingBits(reader);
}

} // namespace HEVC
