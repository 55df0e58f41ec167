/*
 * Turns one NAL unit into a typed object, chosen by the type the caller passes in rather than by
 * the header bytes. Parameter sets are also kept by id in the parser's maps, where the find
 * functions look them up. A set must therefore be parsed, by the same parser, before anything that
 * refers to it. Errors gather as text in m_errorText, and recordError marks the unit concerned.
 */
#include "hevc/nal_unit_parser.h"

namespace HEVC {

namespace {

bool isSliceType(uint32_t type)
{
    // Types 10 to 15, 22 and 23 are not slices here; parse returns a plain NALUnit for them.
    return type <= 9 || (type >= 16 && type <= 21);
}

// A unit shorter than its header yields a reader over no bytes.
BitstreamReader payloadReader(const uint8_t* nal, uint32_t size)
{
    // Without this check a size of 1 would wrap to 4294967295 in size - 2. The first read from the
    // empty reader throws.
    if (nal == nullptr || size < 2)
        return BitstreamReader(nal, 0);
    return BitstreamReader(nal + 2, size - 2);
}

} // namespace

std::shared_ptr<NALUnit> NalUnitParser::parse(const uint8_t* nal, uint32_t size,
                                              uint32_t nal_unit_type, bool shallow)
{
    BitstreamReader reader = payloadReader(nal, size);

    if (isSliceType(nal_unit_type)) {
        auto slice = std::make_shared<Slice>(nal_unit_type);
        parse_slice_segment_header(slice, reader, shallow);
        return slice;
    }
    switch (nal_unit_type) {
    case 32: {
        auto vps = std::make_shared<VPS>();
        parse_video_parameter_set_rbsp(vps, reader, shallow);
        // Stored only after parsing returns, so an exception leaves the earlier set in place. A
        // set with the same id replaces the older one, which lives on while others hold its
        // pointer.
        m_vpsMap[vps->vps_video_parameter_set_id] = vps;
        return vps;
    }
    case 33: {
        auto sps = std::make_shared<SPS>();
        parse_seq_parameter_set_rbsp(sps, reader, shallow);
        m_spsMap[sps->sps_seq_parameter_set_id] = sps;
        return sps;
    }
    case 34: {
        auto pps = std::make_shared<PPS>();
        parse_pic_parameter_set_rbsp(pps, reader, shallow);
        m_ppsMap[pps->pps_pic_parameter_set_id] = pps;
        return pps;
    }
    case 35: {
        auto aud = std::make_shared<AUD>();
        // Nothing is caught here: a delimiter without payload throws out of parse.
        aud->pic_type = static_cast<uint8_t>(reader.readBits(3));
        return aud;
    }
    case 39:
    case 40: {
        auto sei = std::make_shared<SEI>(nal_unit_type);
        parse_sei_rbsp(sei, reader, shallow);
        return sei;
    }
    default:
        return std::make_shared<NALUnit>(nal_unit_type);
    }
}

std::shared_ptr<PPS> NalUnitParser::findPps(uint32_t pps_pic_parameter_set_id) const
{
    const auto found = m_ppsMap.find(pps_pic_parameter_set_id);
    return found != m_ppsMap.end() ? found->second : nullptr;
}

std::shared_ptr<SPS> NalUnitParser::findSps(uint32_t sps_seq_parameter_set_id) const
{
    const auto found = m_spsMap.find(sps_seq_parameter_set_id);
    return found != m_spsMap.end() ? found->second : nullptr;
}

std::shared_ptr<SPS> NalUnitParser::findSpsOfPps(uint32_t pps_pic_parameter_set_id) const
{
    const std::shared_ptr<PPS> pps = findPps(pps_pic_parameter_set_id);
    // The SPS is looked up by id at each call, so one sent again under the same id is the one
    // returned. Null when either set is unknown.
    return pps ? findSps(pps->pps_seq_parameter_set_id) : nullptr;
}

void NalUnitParser::recordError(const std::string& message, std::shared_ptr<NALUnit> unit)
{
    m_errorText += message;
    m_errorText += "; ";
    // The unit may be null; the message is then recorded alone.
    if (unit)
        unit->failed = 1;
}

void NalUnitParser::reportOutOfRange(std::shared_ptr<NALUnit> unit, const char* name,
                                     int32_t value, int32_t max, int32_t min)
{
    // Takes max before min but prints min first: value 60, max 51, min 0 reads "=60, but must be
    // in range (0-51)". The value itself is left as it is.
    recordError(formatMessage("Slice: %s=%d, but must be in range (%d-%d)", name, value, min, max),
                unit);
}

} // namespace HEVC
