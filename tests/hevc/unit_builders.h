// Hand-built H.265 parameter sets for the parser tests: a plain SPS, PPS and
// VPS whose every part a test can replace, written with the test bit writer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "bit_writer.h"
#include "hevc/nal_unit_parser.h"
#include "tests/hevc/rbsp_bits.h"

namespace tarnwick_test {

using Writer = std::function<void(BitWriter&)>;

// profile_tier_level with profilePresentFlag 1 and no sub-layer profiles or levels.
inline void writePtl(BitWriter& w, unsigned maxSubLayersMinus1, unsigned levelIdc = 93)
{
    // Profile space 0, main tier, profile 1 (Main). With the flags and zero bits below, the
    // general profile part fills 88 bits before the 8-bit level.
    w.u(2, 0).flag(false).u(5, 1);
    for (unsigned j = 0; j < 32; ++j)
        w.flag(j == 1 || j == 2);
    w.flag(true).flag(false).flag(false).flag(true);
    w.u(32, 0).u(12, 0);
    w.u(8, levelIdc);
    // Two absent flags for each sub-layer, so no sub-layer profile or level data follows.
    for (unsigned i = 0; i < maxSubLayersMinus1; ++i)
        w.flag(false).flag(false);
    // Alignment pairs up to eight entries, written only when there are sub-layers: with
    // maxSubLayersMinus1 = 2, two flag pairs and six zero pairs make 16 bits.
    if (maxSubLayersMinus1 > 0)
        for (unsigned i = maxSubLayersMinus1; i < 8; ++i)
            w.u(2, 0);
}

// The defaults describe a 64x64 4:2:0 8-bit picture with 8x8 minimum coding blocks and 64x64 CTBs,
// that is, a single CTB. Values are written as given without checks, so a test can also build
// inconsistent sets.
struct SpsFields {
    uint32_t id = 0;
    unsigned maxSubLayersMinus1 = 0;
    uint32_t chromaFormatIdc = 1;
    uint32_t width = 64, height = 64;
    uint32_t bitDepthLumaMinus8 = 0;
    uint32_t log2MaxPocLsbMinus4 = 4;
    bool orderingInfoPresent = true;
    uint32_t maxDecPicBufferingMinus1 = 4;
    uint32_t log2MinCbMinus3 = 0, log2DiffMaxMinCb = 3;
    bool scalingListEnabled = false;
    Writer scalingList; // writes sps_scaling_list_data_present_flag and what follows
    bool sao = true;
    uint32_t numShortTermSets = 0;
    Writer shortTermSets; // writes every st_ref_pic_set
    bool longTermPresent = false;
    std::vector<std::pair<uint32_t, bool>> longTermPics; // lsb, used
    bool temporalMvp = true;
    Writer vui; // null: vui_parameters_present_flag 0
};

// Writes the elements in the order of the SPS syntax. Each condition here must mirror the one the
// parser applies, since one bit too many or too few shifts everything after it.
inline std::vector<uint8_t> buildSps(const SpsFields& s)
{
    BitWriter w;
    w.u(4, 0).u(3, s.maxSubLayersMinus1).flag(true);
    writePtl(w, s.maxSubLayersMinus1);
    w.ue(s.id).ue(s.chromaFormatIdc);
    // separate_colour_plane_flag exists only for 4:4:4.
    if (s.chromaFormatIdc == 3)
        w.flag(false);
    w.ue(s.width).ue(s.height).flag(false);
    // The luma depth is written twice because the chroma depth follows it as its own element.
    w.ue(s.bitDepthLumaMinus8).ue(s.bitDepthLumaMinus8).ue(s.log2MaxPocLsbMinus4);
    w.flag(s.orderingInfoPresent);
    // One triple per sub-layer when the info is present, otherwise a single triple for the
    // highest: maxSubLayersMinus1 = 2 gives three triples or one.
    for (unsigned i = s.orderingInfoPresent ? 0 : s.maxSubLayersMinus1; i <= s.maxSubLayersMinus1;
         ++i)
        w.ue(s.maxDecPicBufferingMinus1).ue(2).ue(5);
    w.ue(s.log2MinCbMinus3).ue(s.log2DiffMaxMinCb).ue(0).ue(3).ue(1).ue(1);
    w.flag(s.scalingListEnabled);
    if (s.scalingListEnabled) {
        if (s.scalingList)
            s.scalingList(w);
        else
            w.flag(false);
    }
    w.flag(false).flag(s.sao).flag(false); // amp, sao, pcm
    // The count and the sets are written independently, so shortTermSets must write exactly
    // numShortTermSets sets to keep the rest aligned.
    w.ue(s.numShortTermSets);
    if (s.shortTermSets)
        s.shortTermSets(w);
    w.flag(s.longTermPresent);
    if (s.longTermPresent) {
        w.ue(s.longTermPics.size());
        // The lsb has the same width as the slice POC lsb, 8 bits with the default
        // log2MaxPocLsbMinus4 of 4, so each value must fit in that.
        for (const auto& [lsb, used] : s.longTermPics)
            w.u(s.log2MaxPocLsbMinus4 + 4, lsb).flag(used);
    }
    w.flag(s.temporalMvp).flag(true).flag(static_cast<bool>(s.vui));
    if (s.vui)
        s.vui(w);
    w.flag(false); // sps_extension_present_flag
    w.trailingBits();
    return w.nal(33);
}

struct PpsFields {
    uint32_t id = 0, spsId = 0;
    uint32_t numRefIdxL0DefaultMinus1 = 0, numRefIdxL1DefaultMinus1 = 0;
    int32_t initQpMinus26 = 0;
    bool weightedPred = false, weightedBipred = false;
    bool tiles = false;
    uint32_t tileColumnsMinus1 = 0, tileRowsMinus1 = 0;
    bool uniformSpacing = true;
    std::vector<uint32_t> columnWidths, rowHeights;
    bool wavefronts = false;
    bool deblockingControl = false, deblockingOverride = false, deblockingDisabled = false;
    int32_t betaOffsetDiv2 = 0, tcOffsetDiv2 = 0;
    Writer scalingList; // null: pps_scaling_list_data_present_flag 0
    bool listsModification = false;
};

// Like buildSps, follows the syntax order and fixes the elements that have no field in PpsFields.
inline std::vector<uint8_t> buildPps(const PpsFields& p)
{
    BitWriter w;
    w.ue(p.id).ue(p.spsId).flag(false).flag(false).u(3, 0).flag(false).flag(false);
    w.ue(p.numRefIdxL0DefaultMinus1).ue(p.numRefIdxL1DefaultMinus1).se(p.initQpMinus26);
    w.flag(false).flag(false).flag(true).ue(1); // cu_qp_delta with depth 1
    w.se(0).se(0).flag(false).flag(p.weightedPred).flag(p.weightedBipred).flag(false);
    w.flag(p.tiles).flag(p.wavefronts);
    if (p.tiles) {
        w.ue(p.tileColumnsMinus1).ue(p.tileRowsMinus1).flag(p.uniformSpacing);
        // The last column and row are implied, so the lists need tileColumnsMinus1 and
        // tileRowsMinus1 entries. Their sizes are not checked, and each entry is a size minus one.
        if (!p.uniformSpacing) {
            for (uint32_t v : p.columnWidths)
                w.ue(v);
            for (uint32_t v : p.rowHeights)
                w.ue(v);
        }
        w.flag(false);
    }
    w.flag(true).flag(p.deblockingControl);
    if (p.deblockingControl) {
        w.flag(p.deblockingOverride).flag(p.deblockingDisabled);
        // The offsets are coded only while deblocking stays enabled.
        if (!p.deblockingDisabled)
            w.se(p.betaOffsetDiv2).se(p.tcOffsetDiv2);
    }
    w.flag(static_cast<bool>(p.scalingList));
    if (p.scalingList)
        p.scalingList(w);
    w.flag(p.listsModification).ue(0).flag(false).flag(false);
    w.trailingBits();
    return w.nal(34);
}

inline std::shared_ptr<HEVC::NALUnit> parseUnit(HEVC::NalUnitParser& parser,
                                                const std::vector<uint8_t>& nal, bool shallow = false)
{
    // The unit type is the six bits after the forbidden zero bit: a first byte of 0x42 gives 33,
    // an SPS. The unit must not be empty, as its first byte is read unconditionally.
    return parser.parse(nal.data(), static_cast<uint32_t>(nal.size()), (nal[0] >> 1) & 0x3F,
                        shallow);
}

template <typename T>
std::shared_ptr<T> parseAs(HEVC::NalUnitParser& parser, const std::vector<uint8_t>& nal,
                           bool shallow = false)
{
    // Null when the parser returned nothing or a unit of another type, so callers should check
    // before dereferencing.
    return std::dynamic_pointer_cast<T>(parseUnit(parser, nal, shallow));
}

// A reader over the bytes a writer produced (no NAL unit header).
struct OwnedReader {
    explicit OwnedReader(const BitWriter& w)
        : bytes(w.ebsp()), reader(bytes.data(), static_cast<uint32_t>(bytes.size()))
    {
    }
    // The reader is built on this object's own buffer; a memberwise copy would pair a new buffer
    // with a reader set up for the old one.
    OwnedReader(const OwnedReader&) = delete;
    OwnedReader& operator=(const OwnedReader&) = delete;
    // Must stay declared before reader: members are initialised in declaration order, and the
    // reader takes its pointer and size from bytes.
    std::vector<uint8_t> bytes;
    HEVC::BitstreamReader reader;
    // Payload bits read, emulation-prevention bytes not counted.
    uint64_t bitsRead() const
    {
        // Counts by replaying a second reader from the first byte, so the position of reader
        // itself does not change.
        return rbspBitsConsumed(bytes.data(), static_cast<uint32_t>(bytes.size()), reader);
    }
};

} // namespace tarnwick_test
