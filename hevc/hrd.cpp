/*
 * Reads HRD parameters from the bit stream: an optional common part, then one entry per sub-layer,
 * each with up to two lists of CPB values read by parse_sub_layer_hrd_parameters. Whether a field
 * is present depends on flags read before it, so the order of the reads is the syntax itself: one
 * read moved or left out shifts all that follow. Fields that are not present keep the defaults set
 * before reading. Data that runs out ends the parse with an exception, and no partial result is
 * returned.
 */
#include "hevc/nal_unit_parser.h"
#include "hevc/syntax_reading.h"

namespace HEVC {

HrdParameters NalUnitParser::parse_hrd_parameters(bool commonInfPresentFlag,
                                                  uint8_t maxNumSubLayersMinus1,
                                                  BitstreamReader& reader)
{
    HrdParameters hrd;
    hrd.reset();
    // Without the common part both present flags stay 0, so the loop below reads the sub-layer
    // flags but no CPB lists.
    if (commonInfPresentFlag) {
        hrd.nal_hrd_parameters_present_flag = readFlag(reader);
        hrd.vcl_hrd_parameters_present_flag = readFlag(reader);
        if (hrd.nal_hrd_parameters_present_flag || hrd.vcl_hrd_parameters_present_flag) {
            hrd.sub_pic_hrd_params_present_flag = readFlag(reader);
            if (hrd.sub_pic_hrd_params_present_flag) {
                hrd.tick_divisor_minus2 = readU8(reader, 8);
                hrd.du_cpb_removal_delay_increment_length_minus1 = readU8(reader, 5);
                hrd.sub_pic_cpb_params_in_pic_timing_sei_flag = readFlag(reader);
                hrd.dpb_output_delay_du_length_minus1 = readU8(reader, 5);
            }
            hrd.bit_rate_scale = readU8(reader, 4);
            hrd.cpb_size_scale = readU8(reader, 4);
            // Sits between cpb_size_scale and the delay lengths in the stream, so it cannot join
            // the sub-picture block above.
            if (hrd.sub_pic_hrd_params_present_flag)
                hrd.cpb_size_du_scale = readU8(reader, 4);
            hrd.initial_cpb_removal_delay_length_minus1 = readU8(reader, 5);
            hrd.au_cpb_removal_delay_length_minus1 = readU8(reader, 5);
            hrd.dpb_output_delay_length_minus1 = readU8(reader, 5);
        }
    }

    // The argument is one less than the number of sub-layers: 0 still gives one entry. size_t
    // keeps 255 + 1 from wrapping to 0.
    const size_t count = size_t{maxNumSubLayersMinus1} + 1;
    hrd.fixed_pic_rate_general_flag.assign(count, 0);
    hrd.fixed_pic_rate_within_cvs_flag.assign(count, 0);
    hrd.elemental_duration_in_tc_minus1.assign(count, 0);
    hrd.low_delay_hrd_flag.assign(count, 0);
    hrd.cpb_cnt_minus1.assign(count, 0);
    // The two lists stay empty when their flag is 0, so check the flag before indexing them.
    if (hrd.nal_hrd_parameters_present_flag)
        hrd.nal_sub_layer_hrd_parameters.assign(count, {});
    if (hrd.vcl_hrd_parameters_present_flag)
        hrd.vcl_sub_layer_hrd_parameters.assign(count, {});

    for (size_t i = 0; i < count; ++i) {
        hrd.fixed_pic_rate_general_flag[i] = readFlag(reader);
        // A rate fixed in general is also fixed within the coded video sequence, so the second
        // flag is then inferred as 1 and takes no bit from the stream.
        hrd.fixed_pic_rate_within_cvs_flag[i] =
            hrd.fixed_pic_rate_general_flag[i] ? uint8_t{1} : readFlag(reader);
        if (hrd.fixed_pic_rate_within_cvs_flag[i])
            hrd.elemental_duration_in_tc_minus1[i] = reader.readUe();
        else
            hrd.low_delay_hrd_flag[i] = readFlag(reader);
        // With low delay set the count is not in the stream and stays 0, which means one CPB.
        if (!hrd.low_delay_hrd_flag[i])
            hrd.cpb_cnt_minus1[i] = reader.readUe();
        // The NAL list comes before the VCL list within each sub-layer, and both use the same CPB
        // count.
        if (hrd.nal_hrd_parameters_present_flag)
            hrd.nal_sub_layer_hrd_parameters[i] = parse_sub_layer_hrd_parameters(
                hrd.sub_pic_hrd_params_present_flag, hrd.cpb_cnt_minus1[i], reader);
        if (hrd.vcl_hrd_parameters_present_flag)
            hrd.vcl_sub_layer_hrd_parameters[i] = parse_sub_layer_hrd_parameters(
                hrd.sub_pic_hrd_params_present_flag, hrd.cpb_cnt_minus1[i], reader);
    }
    return hrd;
}

SubLayerHrdParameters NalUnitParser::parse_sub_layer_hrd_parameters(
    uint8_t sub_pic_hrd_params_present_flag, uint32_t cpb_cnt_minus1, BitstreamReader& reader)
{
    SubLayerHrdParameters sub;
    sub.reset();
    // Widened before adding, so that 2^32 - 1 cannot wrap to a count of 0.
    const uint64_t count = uint64_t{cpb_cnt_minus1} + 1;
    // Each CPB takes at least two ue(v) and a flag.
    reader.requireListFits(count, 3);
    // Sized only after the check above: a count of 5 needs at least 15 bits left, or the call has
    // already thrown.
    sub.bit_rate_value_minus1.assign(count, 0);
    sub.cpb_size_value_minus1.assign(count, 0);
    sub.cpb_size_du_value_minus1.assign(count, 0);
    sub.bit_rate_du_value_minus1.assign(count, 0);
    sub.cbr_flag.assign(count, 0);
    for (uint64_t i = 0; i < count; ++i) {
        sub.bit_rate_value_minus1[i] = reader.readUe();
        sub.cpb_size_value_minus1[i] = reader.readUe();
        // The sub-picture pair lies between the CPB size and cbr_flag of the same CPB; when
        // absent, both values stay 0.
        if (sub_pic_hrd_params_present_flag) {
            sub.cpb_size_du_value_minus1[i] = reader.readUe();
            sub.bit_rate_du_value_minus1[i] = reader.readUe();
        }
        sub.cbr_flag[i] = readFlag(reader);
    }
    return sub;
}

} // namespace HEVC
