/*
 * Reads the optional reordering of a slice's reference picture lists, whose entries are
 * fixed-width indices. Their width depends on how many pictures the current one may reference, so
 * the slice's reference picture sets, type and active counts must be parsed beforehand.
 */
#include "hevc/nal_unit_parser.h"
#include "hevc/syntax_reading.h"

namespace HEVC {

namespace {

void readEntries(BitstreamReader& reader, uint32_t numRefIdxActiveMinus1, uint32_t bits,
                 std::vector<uint32_t>& entries)
{
    const uint64_t count = uint64_t{numRefIdxActiveMinus1} + 1;
    // Uses the real entry width, so an oversized count is caught before the allocation.
    reader.requireListFits(count, bits);
    entries.assign(count, 0);
    for (auto& entry : entries)
        entry = reader.readBits(bits);
}

} // namespace

RefPicListModification NalUnitParser::parse_ref_pic_lists_modification(
    BitstreamReader& reader, std::shared_ptr<Slice> slice)
{
    RefPicListModification modification;
    const std::shared_ptr<SPS> sps = findSpsOfPps(slice->slice_pic_parameter_set_id);
    // No SPS means no entry width, so nothing is read and both flags stay at their defaults.
    if (!sps)
        return modification;

    // Just enough bits to index the candidates: 5 pictures need 3 bits.
    const uint32_t bits = ceilLog2Bits(NumPicTotalCurr(slice, sps));
    modification.ref_pic_list_modification_flag_l0 = readFlag(reader);
    if (modification.ref_pic_list_modification_flag_l0)
        readEntries(reader, slice->num_ref_idx_l0_active_minus1, bits, modification.list_entry_l0);
    if (slice->slice_type == 0) {
        modification.ref_pic_list_modification_flag_l1 = readFlag(reader);
        if (modification.ref_pic_list_modification_flag_l1)
            readEntries(reader, slice->num_ref_idx_l1_active_minus1, bits,
                        modification.list_entry_l1);
    }
    return modification;
}

} // namespace HEVC
