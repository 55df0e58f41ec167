// The SEI payloads that follow the hypothetical reference decoder of the
// SPS (H.265 Annex D.2): buffering period and picture timing. Their syntax
// depends on the HRD parameters in the SPS's VUI; without an SPS to read
// them from, nothing after what names the SPS is read.

#include "hevc/nal_unit_parser.h"

namespace HEVC {

namespace {

// The SPS with the smallest id, which the picture timing follows.
std::shared_ptr<SPS> firstSps(const NalUnitParser& parser)
{
    // An empty map gives null instead of dereferencing begin(); the caller then reads nothing.
    return parser.m_spsMap.empty() ? nullptr : parser.m_spsMap.begin()->second;
}

// Bundles references to four lists of one payload, so that readInitialRemovals can fill either the
// NAL or the VCL set. The four members have the same type, so a swapped order in the braces of a
// call would compile and silently mix the lists.
struct InitialRemovalLists {
    std::vector<uint32_t>& delay;
    std::vector<uint32_t>& offset;
    std::vector<uint32_t>& altDelay;
    std::vector<uint32_t>& altOffset;
};

// One initial CPB removal delay and offset per CPB of sub-layer 0, with the
// alternative pair when sub-picture or IRAP CPB parameters are present.
void readInitialRemovals(const HrdParameters& hrd, bool withAlternative, InitialRemovalLists lists,
                         BitstreamReader& reader)
{
    // The HRD lengths are stored minus one: a code of 23 means 24-bit values.
    const uint32_t width = uint32_t{hrd.initial_cpb_removal_delay_length_minus1} + 1;
    // An empty cpb_cnt_minus1 counts as code 0, which gives one CPB. The count is therefore at
    // least 1.
    const uint64_t cpbs = (hrd.cpb_cnt_minus1.empty() ? 0 : uint64_t{hrd.cpb_cnt_minus1[0]}) + 1;
    // Each CPB sends two values, or four with the alternative pair. Two CPBs with 24-bit values
    // and the alternative pair need 2 * 4 * 24 = 192 bits.
    reader.requireListFits(cpbs, (withAlternative ? 4 : 2) * width);
    lists.delay.assign(cpbs, 0);
    lists.offset.assign(cpbs, 0);
    if (withAlternative) {
        // Without the alternative pair these two lists are not touched, so they need not be as
        // long as the other two.
        lists.altDelay.assign(cpbs, 0);
        lists.altOffset.assign(cpbs, 0);
    }
    // The values are grouped by CPB, not by list: delay, offset and, if present, their
    // alternatives for one CPB, then the same for the next.
    for (uint64_t i = 0; i < cpbs; ++i) {
        lists.delay[i] = reader.readBits(width);
        lists.offset[i] = reader.readBits(width);
        if (withAlternative) {
            lists.altDelay[i] = reader.readBits(width);
            lists.altOffset[i] = reader.readBits(width);
        }
    }
}

// The decoding-unit part of a picture timing payload.
void readDecodingUnits(PicTiming& t, const HrdParameters& hrd, BitstreamReader& reader)
{
    // One width serves both the common increment and the per-unit increments.
    const uint32_t incrementWidth = uint32_t{hrd.du_cpb_removal_delay_increment_length_minus1} + 1;
    t.num_decoding_units_minus1 = reader.readUe();
    t.du_common_cpb_removal_delay_flag = reader.readBit();
    if (t.du_common_cpb_removal_delay_flag)
        t.du_common_cpb_removal_delay_increment_minus1 = reader.readBits(incrementWidth);
    const uint64_t units = uint64_t{t.num_decoding_units_minus1} + 1;
    // Only the NAL unit count is certain to be sent for each unit, and it takes at least one bit.
    // The increments are left out of the bound because they may be absent.
    reader.requireListFits(units, 1);
    t.num_nalus_in_du_minus1.assign(units, 0);
    for (uint64_t i = 0; i < units; ++i) {
        t.num_nalus_in_du_minus1[i] = reader.readUe();
        // The last unit has no increment of its own: a num_decoding_units_minus1 of 2 gives three
        // NAL unit counts but two increments. With the common flag set there are none.
        if (!t.du_common_cpb_removal_delay_flag && i < t.num_decoding_units_minus1)
            t.du_cpb_removal_delay_increment_minus1.push_back(reader.readBits(incrementWidth));
    }
}

} // namespace

void NalUnitParser::parse_buffering_period(std::shared_ptr<BufferingPeriod> payload,
                                           BitstreamReader reader)
{
    BufferingPeriod& bp = *payload;
    bp.bp_seq_parameter_set_id = reader.readUe();
    const std::shared_ptr<SPS> sps = findSps(bp.bp_seq_parameter_set_id);
    // The id has been stored by now, but with no such SPS the widths of all further fields are
    // unknown, so reading stops.
    if (!sps)
        return;
    // A reference into the SPS, which the local shared pointer keeps alive until the function
    // ends.
    const HrdParameters& hrd = sps->vui_parameters.hrd_parameters;
    const uint32_t removalDelayWidth = uint32_t{hrd.au_cpb_removal_delay_length_minus1} + 1;
    // The flag is in the stream only without sub-picture parameters; otherwise it keeps the
    // payload's own value, which the next test then uses.
    if (!hrd.sub_pic_hrd_params_present_flag)
        bp.irap_cpb_params_present_flag = reader.readBit();
    if (bp.irap_cpb_params_present_flag) {
        bp.cpb_delay_offset = reader.readBits(removalDelayWidth);
        bp.dpb_delay_offset = reader.readBits(uint32_t{hrd.dpb_output_delay_length_minus1} + 1);
    }
    bp.concatenation_flag = reader.readBit();
    bp.au_cpb_removal_delay_delta_minus1 = reader.readBits(removalDelayWidth);
    // Computed once, after the IRAP flag has been settled, because the same choice applies to the
    // NAL and the VCL lists.
    const bool withAlternative = hrd.sub_pic_hrd_params_present_flag || bp.irap_cpb_params_present_flag;
    // The two sets are independent: either, both or neither may be sent, with the NAL set first.
    if (hrd.nal_hrd_parameters_present_flag)
        readInitialRemovals(hrd, withAlternative,
                            {bp.nal_initial_cpb_removal_delay, bp.nal_initial_cpb_removal_offset,
                             bp.nal_initial_alt_cpb_removal_delay,
                             bp.nal_initial_alt_cpb_removal_offset},
                            reader);
    if (hrd.vcl_hrd_parameters_present_flag)
        readInitialRemovals(hrd, withAlternative,
                            {bp.vcl_initial_cpb_removal_delay, bp.vcl_initial_cpb_removal_offset,
                             bp.vcl_initial_alt_cpb_removal_delay,
                             bp.vcl_initial_alt_cpb_removal_offset},
                            reader);
}

void NalUnitParser::parse_pic_timing(std::shared_ptr<PicTiming> payload, BitstreamReader reader)
{
    // Picture timing names no SPS in its own syntax, so the lookup differs from that of the
    // buffering period, which goes by the id it reads.
    const std::shared_ptr<SPS> sps = firstSps(*this);
    if (!sps)
        return;
    PicTiming& t = *payload;
    const VuiParameters& vui = sps->vui_parameters;
    const HrdParameters& hrd = vui.hrd_parameters;
    if (vui.frame_field_info_present_flag) {
        t.pic_struct = static_cast<uint8_t>(reader.readBits(4));
        t.source_scan_type = static_cast<uint8_t>(reader.readBits(2));
        t.duplicate_flag = reader.readBit();
    }
    // CpbDpbDelaysPresentFlag
    if (!hrd.nal_hrd_parameters_present_flag && !hrd.vcl_hrd_parameters_present_flag)
        return;
    // The delays exist only if the NAL or the VCL parameters are present, and their widths come
    // from the lengths shared by both.
    t.au_cpb_removal_delay_minus1 = reader.readBits(uint32_t{hrd.au_cpb_removal_delay_length_minus1} + 1);
    t.pic_dpb_output_delay = reader.readBits(uint32_t{hrd.dpb_output_delay_length_minus1} + 1);
    if (!hrd.sub_pic_hrd_params_present_flag)
        return;
    t.pic_dpb_output_du_delay = reader.readBits(uint32_t{hrd.dpb_output_delay_du_length_minus1} + 1);
    // The decoding-unit part needs two flags: sub-picture parameters present, tested above, and
    // those parameters being carried in picture timing.
    if (hrd.sub_pic_cpb_params_in_pic_timing_sei_flag)
        readDecodingUnits(t, hrd, reader);
}

} // namespace HEVC
