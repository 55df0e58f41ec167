#include "hevc/num_pic_total_curr.h"

#include <algorithm>
#include <vector>

#include "hevc/slice.h"
#include "hevc/sps.h"

namespace HEVC {

namespace {

// The picture lists of H.265 7.4.8 that a set describes: the POC deltas (to
// tell negative from positive when another set predicts from this one) and
// whether each picture is used by the current picture.
struct DerivedPictures {
    std::vector<int64_t> deltaS0, deltaS1;
    std::vector<uint8_t> usedS0, usedS1;
};

// Far beyond any real POC distance; keeps sums of garbage deltas finite
// without changing their sign.
constexpr int64_t kDeltaLimit = int64_t{1} << 40;

int64_t clampDelta(int64_t value)
{
    return std::clamp(value, -kDeltaLimit, kDeltaLimit);
}

uint8_t flagAt(const std::vector<uint8_t>& flags, size_t i)
{
    return i < flags.size() && flags[i] ? 1 : 0;
}

// A set coded explicitly; a set that failed its count check counts over the
// entries it holds.
DerivedPictures deriveExplicit(const ShortTermRefPicSet& set)
{
    DerivedPictures out;
    const size_t n0 = std::min<size_t>({set.num_negative_pics, set.delta_poc_s0_minus1.size(),
                                        set.used_by_curr_pic_s0_flag.size()});
    const size_t n1 = std::min<size_t>({set.num_positive_pics, set.delta_poc_s1_minus1.size(),
                                        set.used_by_curr_pic_s1_flag.size()});
    int64_t poc = 0;
    for (size_t i = 0; i < n0; ++i) {
        poc = clampDelta(poc - (int64_t{set.delta_poc_s0_minus1[i]} + 1));
        out.deltaS0.push_back(poc);
        out.usedS0.push_back(flagAt(set.used_by_curr_pic_s0_flag, i));
    }
    poc = 0;
    for (size_t i = 0; i < n1; ++i) {
        poc = clampDelta(poc + (int64_t{set.delta_poc_s1_minus1[i]} + 1));
        out.deltaS1.push_back(poc);
        out.usedS1.push_back(flagAt(set.used_by_curr_pic_s1_flag, i));
    }
    return out;
}

// A set predicted from ref (H.265 equations 7-61 and 7-62); flags past the
// set's lists count as 0.
DerivedPictures derivePredicted(const ShortTermRefPicSet& set, const DerivedPictures& ref)
{
    DerivedPictures out;
    const int64_t deltaRps =
        (set.delta_rps_sign ? -1 : 1) * (int64_t{set.abs_delta_rps_minus1} + 1);
    const size_t numNegative = ref.deltaS0.size();
    const size_t numPositive = ref.deltaS1.size();
    const size_t numDelta = numNegative + numPositive;
    auto useDelta = [&](size_t j) { return flagAt(set.use_delta_flag, j) != 0; };
    auto used = [&](size_t j) { return flagAt(set.used_by_curr_pic_flag, j); };
    auto addS0 = [&](int64_t dPoc, size_t j) {
        out.deltaS0.push_back(clampDelta(dPoc));
        out.usedS0.push_back(used(j));
    };
    auto addS1 = [&](int64_t dPoc, size_t j) {
        out.deltaS1.push_back(clampDelta(dPoc));
        out.usedS1.push_back(used(j));
    };

    for (size_t j = numPositive; j-- > 0;) {
        const int64_t dPoc = ref.deltaS1[j] + deltaRps;
        if (dPoc < 0 && useDelta(numNegative + j))
            addS0(dPoc, numNegative + j);
    }
    if (deltaRps < 0 && useDelta(numDelta))
        addS0(deltaRps, numDelta);
    for (size_t j = 0; j < numNegative; ++j) {
        const int64_t dPoc = ref.deltaS0[j] + deltaRps;
        if (dPoc < 0 && useDelta(j))
            addS0(dPoc, j);
    }

    for (size_t j = numNegative; j-- > 0;) {
        const int64_t dPoc = ref.deltaS0[j] + deltaRps;
        if (dPoc > 0 && useDelta(j))
            addS1(dPoc, j);
    }
    if (deltaRps > 0 && useDelta(numDelta))
        addS1(deltaRps, numDelta);
    for (size_t j = 0; j < numPositive; ++j) {
        const int64_t dPoc = ref.deltaS1[j] + deltaRps;
        if (dPoc > 0 && useDelta(numNegative + j))
            addS1(dPoc, numNegative + j);
    }
    return out;
}

// The pictures of SPS set idx (idx below the list's size). SPS sets predict
// from the set just before them, so the chain starts at the nearest explicit
// set; set 0 is always explicit.
DerivedPictures deriveSpsSet(const std::vector<ShortTermRefPicSet>& sets, size_t idx)
{
    size_t start = idx;
    while (start > 0 && sets[start].inter_ref_pic_set_prediction_flag)
        --start;
    DerivedPictures pictures = deriveExplicit(sets[start]);
    for (size_t i = start + 1; i <= idx; ++i)
        pictures = derivePredicted(sets[i], pictures);
    return pictures;
}

// The slice's own set, coded as st_ref_pic_set(num_short_term_ref_pic_sets).
DerivedPictures deriveSliceSet(const ShortTermRefPicSet& set, const SPS& sps)
{
    if (!set.inter_ref_pic_set_prediction_flag)
        return deriveExplicit(set);
    const uint32_t refRpsIdx = sps.num_short_term_ref_pic_sets - (set.delta_idx_minus1 + 1);
    if (refRpsIdx >= sps.short_term_ref_pic_set.size())
        return {};
    return derivePredicted(set, deriveSpsSet(sps.short_term_ref_pic_set, refRpsIdx));
}

uint32_t countUsed(const std::vector<uint8_t>& flags)
{
    return static_cast<uint32_t>(std::count_if(flags.begin(), flags.end(),
                                               [](uint8_t f) { return f != 0; }));
}

// Long-term pictures used by the current picture; indices past a list count
// as unused.
uint32_t countLongTermUsed(const Slice& slice, const SPS& sps)
{
    uint32_t count = 0;
    const size_t fromSps = std::min<size_t>(slice.num_long_term_sps, slice.lt_idx_sps.size());
    for (size_t i = 0; i < fromSps; ++i)
        count += flagAt(sps.used_by_curr_pic_lt_sps_flag, slice.lt_idx_sps[i]);
    const uint64_t total = uint64_t{slice.num_long_term_sps} + slice.num_long_term_pics;
    const size_t end = static_cast<size_t>(std::min<uint64_t>(total, slice.used_by_curr_pic_lt_flag.size()));
    for (size_t i = slice.num_long_term_sps; i < end; ++i)
        count += flagAt(slice.used_by_curr_pic_lt_flag, i);
    return count;
}

} // namespace

uint32_t NumPicTotalCurr(std::shared_ptr<Slice> slice, std::shared_ptr<SPS> sps)
{
    if (!slice || !sps)
        return 0;
    DerivedPictures pictures;
    if (slice->short_term_ref_pic_set_sps_flag) {
        if (slice->short_term_ref_pic_set_idx >= sps->short_term_ref_pic_set.size())
            return 0;
        pictures = deriveSpsSet(sps->short_term_ref_pic_set, slice->short_term_ref_pic_set_idx);
    } else {
        pictures = deriveSliceSet(slice->short_term_ref_pic_set, *sps);
    }
    return countUsed(pictures.usedS0) + countUsed(pictures.usedS1)
        + countLongTermUsed(*slice, *sps);
}

} // namespace HEVC
