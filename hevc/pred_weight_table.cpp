/*
 * Reads the explicit weighted prediction parameters of a slice, for list 0 and, in B slices, for
 * list 1. The slice must already hold its PPS id, slice type and active reference counts, because
 * these choose the SPS and the number of entries. The SPS in turn decides whether chroma syntax is
 * present. One helper serves both lists by writing through references into the table being built.
 */
#include "hevc/nal_unit_parser.h"
#include "hevc/syntax_reading.h"

namespace HEVC {

namespace {

// Refers to the vectors of one reference list; passing it by value copies the references only, so
// writes land in the caller's table.
struct WeightLists {
    std::vector<uint8_t>& lumaFlag;
    std::vector<uint8_t>& chromaFlag;
    std::vector<int32_t>& deltaLumaWeight;
    std::vector<int32_t>& lumaOffset;
    std::vector<std::array<int32_t, 2>>& deltaChromaWeight;
    std::vector<std::array<int32_t, 2>>& deltaChromaOffset;
};

void readWeights(BitstreamReader& reader, uint32_t numRefIdxActiveMinus1, bool chroma,
                 WeightLists lists)
{
    // Widened before adding, since 4294967295 + 1 would wrap to 0 in 32 bits and pass the size
    // check.
    const uint64_t count = uint64_t{numRefIdxActiveMinus1} + 1;
    // At least the luma flag of every entry.
    reader.requireListFits(count, 1);
    // Every vector gets the full count, so one index works across them and an entry whose flag is
    // 0 keeps zero deltas.
    lists.lumaFlag.assign(count, 0);
    lists.chromaFlag.assign(count, 0);
    lists.deltaLumaWeight.assign(count, 0);
    lists.lumaOffset.assign(count, 0);
    lists.deltaChromaWeight.assign(count, {0, 0});
    lists.deltaChromaOffset.assign(count, {0, 0});
    for (auto& flag : lists.lumaFlag)
        flag = readFlag(reader);
    // All luma flags come first, then all chroma flags, and only then the weights. Without chroma
    // the flags stay 0, which also keeps the loop below from reading chroma values.
    if (chroma)
        for (auto& flag : lists.chromaFlag)
            flag = readFlag(reader);
    for (uint64_t i = 0; i < count; ++i) {
        if (lists.lumaFlag[i]) {
            lists.deltaLumaWeight[i] = reader.readSe();
            lists.lumaOffset[i] = reader.readSe();
        }
        if (lists.chromaFlag[i]) {
            for (unsigned j = 0; j < 2; ++j) {
                lists.deltaChromaWeight[i][j] = reader.readSe();
                lists.deltaChromaOffset[i][j] = reader.readSe();
            }
        }
    }
}

} // namespace

PredWeightTable NalUnitParser::parse_pred_weight_table(BitstreamReader& reader,
                                                       std::shared_ptr<Slice> slice)
{
    PredWeightTable table;
    const std::shared_ptr<SPS> sps = findSpsOfPps(slice->slice_pic_parameter_set_id);
    // Without the SPS the chroma syntax can't be determined, so a default table is returned and
    // the reader does not move.
    if (!sps)
        return table;
    // Chroma weights follow chroma_format_idc alone, separate planes included.
    const bool chroma = sps->chroma_format_idc != 0;

    table.luma_log2_weight_denom = reader.readUe();
    // Coded relative to the luma denominator: luma 5 with delta -1 gives 4 for chroma.
    if (chroma)
        table.delta_chroma_log2_weight_denom = reader.readSe();
    readWeights(reader, slice->num_ref_idx_l0_active_minus1, chroma,
                {table.luma_weight_l0_flag, table.chroma_weight_l0_flag,
                 table.delta_luma_weight_l0, table.luma_offset_l0, table.delta_chroma_weight_l0,
                 table.delta_chroma_offset_l0});
    // Slice type 0 is a B slice, the only type with a second reference list.
    if (slice->slice_type == 0)
        readWeights(reader, slice->num_ref_idx_l1_active_minus1, chroma,
                    {table.luma_weight_l1_flag, table.chroma_weight_l1_flag,
                     table.delta_luma_weight_l1, table.luma_offset_l1,
                     table.delta_chroma_weight_l1, table.delta_chroma_offset_l1});
    return table;
}

} // namespace HEVC
