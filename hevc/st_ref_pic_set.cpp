/*
 * Reads one short-term reference picture set, either for the SPS or for a slice that brings its
 * own. A set is coded in one of two ways: as flags laid over an earlier set, or as explicit lists
 * of negative and positive picture distances. The first way needs the size of the earlier set, the
 * second a limit from the SPS. Errors are recorded on the unit passed in, and the set is returned
 * as far as it was read, so callers learn of a failure from the unit alone.
 */
#include "hevc/nal_unit_parser.h"
#include "hevc/syntax_reading.h"

namespace HEVC {

namespace {

// NumDeltaPocs of the reference set: for a predicted set the positions whose
// used_by_curr_pic_flag or use_delta_flag is set, else its two counts.
uint64_t numDeltaPocs(const ShortTermRefPicSet& ref)
{
    // Widened before adding, since two large 32-bit counts could wrap to a small sum.
    if (!ref.inter_ref_pic_set_prediction_flag)
        return uint64_t{ref.num_negative_pics} + ref.num_positive_pics;
    uint64_t count = 0;
    for (size_t j = 0; j < ref.used_by_curr_pic_flag.size(); ++j) {
        // The size test guards against a use_delta_flag list shorter than the one the loop runs
        // over.
        const bool useDelta = j < ref.use_delta_flag.size() && ref.use_delta_flag[j];
        if (ref.used_by_curr_pic_flag[j] || useDelta)
            ++count;
    }
    return count;
}

// The limit of each picture count: sps_max_dec_pic_buffering_minus1 of the
// highest sub-layer.
uint32_t maxDecPicBufferingMinus1(const SPS* sps)
{
    // With a limit of 0, only an explicit set without pictures passes.
    if (sps == nullptr || sps->sps_max_dec_pic_buffering_minus1.empty())
        return 0;
    // Clamped to the list: sps_max_sub_layers_minus1 = 2 picks entry 2 of three, but entry 0 if
    // the list holds just one.
    const size_t top = std::min<size_t>(sps->sps_max_sub_layers_minus1,
                                        sps->sps_max_dec_pic_buffering_minus1.size() - 1);
    return sps->sps_max_dec_pic_buffering_minus1[top];
}

void readPictures(BitstreamReader& reader, uint32_t count, std::vector<uint32_t>& deltas,
                  std::vector<uint8_t>& used)
{
    deltas.assign(count, 0);
    used.assign(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        deltas[i] = reader.readUe();
        used[i] = readFlag(reader);
    }
}

} // namespace

ShortTermRefPicSet NalUnitParser::parse_st_ref_pic_set(uint32_t stRpsIdx,
                                                       uint32_t num_short_term_ref_pic_sets,
                                                       const std::vector<ShortTermRefPicSet>& sets,
                                                       std::shared_ptr<SPS> sps,
                                                       BitstreamReader& reader,
                                                       std::shared_ptr<NALUnit> unit)
{
    ShortTermRefPicSet set;
    // Set 0 has no earlier set to build on, so its prediction flag is not coded.
    if (stRpsIdx != 0)
        set.inter_ref_pic_set_prediction_flag = readFlag(reader);

    if (set.inter_ref_pic_set_prediction_flag) {
        // Equality means the set belongs to a slice, which may pick any SPS set. Within the SPS
        // the distance is not coded.
        if (stRpsIdx == num_short_term_ref_pic_sets)
            set.delta_idx_minus1 = reader.readUe();
        set.delta_rps_sign = readFlag(reader);
        set.abs_delta_rps_minus1 = reader.readUe();
        // Unsigned on purpose: an index reaching before set 0 wraps and fails.
        const uint32_t refRpsIdx = stRpsIdx - (set.delta_idx_minus1 + 1);
        if (refRpsIdx >= sets.size()) {
            recordError(formatMessage("Slice: m_spsMap[spsId]->short_term_ref_pic_set[%d] "
                                      "invalid index size=%d",
                                      static_cast<int32_t>(refRpsIdx),
                                      static_cast<int32_t>(sets.size())),
                        unit);
            return set;
        }
        // One flag position per picture of the earlier set, plus one for that set's own picture: 2
        // negative and 1 positive pictures give 4 positions.
        const uint64_t flags = numDeltaPocs(sets[refRpsIdx]) + 1;
        reader.requireListFits(flags, 1);
        set.used_by_curr_pic_flag.assign(flags, 0);
        // Starts at 1 because the flag is coded only for positions whose used flag is 0; the
        // others count as taken over.
        set.use_delta_flag.assign(flags, 1);
        for (uint64_t j = 0; j < flags; ++j) {
            set.used_by_curr_pic_flag[j] = readFlag(reader);
            if (!set.used_by_curr_pic_flag[j])
                set.use_delta_flag[j] = readFlag(reader);
        }
        return set;
    }

    set.num_negative_pics = reader.readUe();
    set.num_positive_pics = reader.readUe();
    const uint32_t limit = maxDecPicBufferingMinus1(sps.get());
    // Both counts are tested before any list is allocated, so after an error the distance lists
    // have not been filled.
    if (set.num_negative_pics > limit) {
        recordError("ShortTermRefPicSet: num_negative_pics > sps_max_dec_pic_buffering_minus1",
                    unit);
        return set;
    }
    if (set.num_positive_pics > limit) {
        recordError("ShortTermRefPicSet: num_positive_pics > sps_max_dec_pic_buffering_minus1",
                    unit);
        return set;
    }
    // Each picture takes a ue(v) and a flag.
    reader.requireListFits(uint64_t{set.num_negative_pics} + set.num_positive_pics, 2);
    // All negative pictures come before the positive ones in the stream, so the two calls cannot
    // be swapped.
    readPictures(reader, set.num_negative_pics, set.delta_poc_s0_minus1,
                 set.used_by_curr_pic_s0_flag);
    readPictures(reader, set.num_positive_pics, set.delta_poc_s1_minus1,
                 set.used_by_curr_pic_s1_flag);
    return set;
}

} // namespace HEVC
