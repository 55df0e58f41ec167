/*
 * Tests which slice headers sliceHeaderBreaksSyntax reports as broken. cabacDecoder primes a
 * decoder with a hand-written SPS and PPS, and the slices are written bit by bit to fit those two.
 * A change to a field width or flag in the parameter sets therefore needs the same change in
 * pSlice and in the IDR slice. Where the check lacks the PPS or enough bytes to decide, the
 * expected answer is false.
 */
#include "engine/h264/slice_header_syntax.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/h264/avc_nal_decoder.h"
#include "tests/engine/h264/bit_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes unit(uint8_t header, BitWriter& w) {
    Bytes nal{header};
    const Bytes body = w.bytes();
    nal.insert(nal.end(), body.begin(), body.end());
    return nal;
}

// Main profile, frame_num of 4 bits, order counts of 6; CABAC, weighted P prediction and
// deblocking control in the PPS.
AvcNalDecoder cabacDecoder() {
    BitWriter sps;
    // The ue(0) after the SPS id gives frame_num 0 + 4 = 4 bits, and the ue(2) two fields later
    // gives order counts 2 + 4 = 6 bits; pSlice writes u(4, 3) and u(6, 6) to match.
    sps.u(8, 77).u(8, 0).u(8, 30).ue(0).ue(0).ue(0).ue(2).ue(2).u(1, 0).ue(19).ue(10).u(1, 1).u(1, 1).u(1, 0).u(1, 0);
    sps.trailing();
    BitWriter pps;
    // The first of the three se(0) leaves the initial quantiser at 26, from which the slices'
    // qpDelta counts.
    pps.ue(0).ue(0).u(1, 1).u(1, 0).ue(0).ue(0).ue(0).u(1, 1).u(2, 0).se(0).se(0).se(0).u(1, 1).u(1, 0).u(1, 0);
    pps.trailing();
    const Bytes spsUnit = unit(0x67, sps);
    const Bytes ppsUnit = unit(0x68, pps);
    AvcNalDecoder decoder;
    decoder.prime(
        {spsUnit.data(), static_cast<uint32_t>(spsUnit.size()), ppsUnit.data(), static_cast<uint32_t>(ppsUnit.size())});
    return decoder;
}

// The defaults make a valid header, with a quantiser of 26 + 2 = 28, so that a test case names
// just the fields it changes.
struct PSlice {
    uint32_t ppsId = 0;
    uint32_t weightDenom = 5;
    uint32_t cabacInit = 0;
    int32_t qpDelta = 2;
    uint32_t deblocking = 0;
    int32_t alpha = -1;
    uint32_t alignBit = 1;
};

// A reference P slice with its whole header and the first bytes of its data.
Bytes pSlice(const PSlice& s) {
    BitWriter w;
    w.ue(0).ue(5).ue(s.ppsId).u(4, 3).u(6, 6);
    w.u(1, 0).u(1, 0);                                        // no override of the reference count, no list change
    w.ue(s.weightDenom).ue(5).u(1, 1).se(40).se(-3).u(1, 0);  // one reference's weights
    w.u(1, 0);                                                // sliding window marking
    w.ue(s.cabacInit).se(s.qpDelta).ue(s.deblocking);
    // The two filter offsets are in the header unless the filter is switched off with 1.
    if (s.deblocking != 1) w.se(s.alpha).se(0);
    w.alignWith(s.alignBit);
    // 0x41 is a slice of type 1 with a nonzero nal_ref_idc, which is why the header has to carry
    // the marking bit.
    Bytes nal = unit(0x41, w);
    nal.insert(nal.end(), {0x9a, 0x3c, 0x51, 0xe7, 0x80});
    return nal;
}

TEST(SliceHeaderSyntaxTest, TheRestOfTheHeaderKeepsToItsRanges) {
    const AvcNalDecoder decoder = cabacDecoder();
    ASSERT_TRUE(decoder.ppsKnown);
    const auto breaks = [&](const Bytes& nal) {
        const auto length = static_cast<uint32_t>(nal.size());
        return sliceHeaderBreaksSyntax(decoder, nal.data(), length, length);
    };
    // Values lie just past their limits: qpDelta 26 gives 52 and -27 gives -1, against a range of
    // 0 to 51. The last case has a bad cabacInit too, but names a PPS the decoder does not hold.
    const struct {
        const char* what;
        PSlice slice;
        bool broken;
    } cases[] = {
        {"a slice as an encoder writes it", {}, false},
        {"a weight denominator above 7", {.weightDenom = 8}, true},
        {"cabac_init_idc 3", {.cabacInit = 3}, true},
        {"a quantiser above 51", {.qpDelta = 26}, true},
        {"a quantiser below 0", {.qpDelta = -27}, true},
        {"disable_deblocking_filter_idc 3", {.deblocking = 3}, true},
        {"a deblocking offset beyond 6", {.alpha = 7}, true},
        {"a zero among the bits that align the data", {.alignBit = 0}, true},
        {"another PPS: not judged", {.ppsId = 1, .cabacInit = 3}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(breaks(pSlice(c.slice)), c.broken) << c.what;

    const Bytes broken = pSlice({.cabacInit = 3});
    const auto length = static_cast<uint32_t>(broken.size());
    // The third argument is the number of bytes at hand, the fourth the size of the whole unit.
    // Running out of the first leaves the question open, running out of the second is an error.
    EXPECT_FALSE(sliceHeaderBreaksSyntax(decoder, broken.data(), 6, length))
        << "a header longer than the bytes at hand";
    EXPECT_TRUE(sliceHeaderBreaksSyntax(decoder, broken.data(), 6, 6)) << "a header longer than its unit";
    EXPECT_FALSE(sliceHeaderBreaksSyntax(AvcNalDecoder(), broken.data(), length, length)) << "no PPS";
    // A unit whose one bits end before its header does: no stop bit behind the header.
    Bytes noStop = pSlice({});
    // Keeps the unit's header byte and two more, so the last one bit lies well before the end of
    // the slice header.
    std::fill(noStop.begin() + 3, noStop.end(), 0);
    EXPECT_TRUE(sliceHeaderBreaksSyntax(decoder, noStop.data(), length, length)) << "the header past the stop bit";
}

TEST(SliceHeaderSyntaxTest, AnIdrSliceMarksAndHasNoCabacInit) {
    const AvcNalDecoder decoder = cabacDecoder();
    BitWriter w;
    w.ue(0).ue(7).ue(0).u(4, 0).ue(0).u(6, 0);
    w.u(1, 0).u(1, 0);  // no_output_of_prior_pics_flag, long_term_reference_flag
    w.se(-4).ue(1);     // slice_qp_delta, deblocking off
    w.alignWith(1);
    Bytes nal = unit(0x65, w);
    nal.insert(nal.end(), {0x88, 0x84, 0x21, 0xa0});
    const auto length = static_cast<uint32_t>(nal.size());
    EXPECT_FALSE(sliceHeaderBreaksSyntax(decoder, nal.data(), length, length));
}

}  // namespace
