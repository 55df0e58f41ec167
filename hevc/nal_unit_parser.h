#pragma once
// The H.265 parser: turns one NAL unit into an object of the syntax model
// and keeps the parameter sets seen so far, by id.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hevc/access_unit_delimiter.h"
#include "hevc/bitstream_reader.h"
#include "hevc/floor_log2.h"
#include "hevc/format_message.h"
#include "hevc/hrd.h"
#include "hevc/nal_unit.h"
#include "hevc/num_pic_total_curr.h"
#include "hevc/pps.h"
#include "hevc/pred_weight_table.h"
#include "hevc/profile_tier_level.h"
#include "hevc/ref_pic_lists_modification.h"
#include "hevc/scaling_list.h"
#include "hevc/slice.h"
#include "hevc/sps.h"
#include "hevc/st_ref_pic_set.h"
#include "hevc/supplemental_enhancement_info.h"
#include "hevc/supplemental_payloads.h"
#include "hevc/vps.h"
#include "hevc/vui.h"

namespace HEVC {

class NalUnitParser {
public:
    // nal points at the 2-byte NAL unit header; size counts the whole unit.
    // Never returns an empty pointer; lets the bit reader's errors through.
    std::shared_ptr<NALUnit> parse(const uint8_t* nal, uint32_t size, uint32_t nal_unit_type,
                                   bool shallow);

    // Parameter sets.
    void parse_video_parameter_set_rbsp(std::shared_ptr<VPS> unit, BitstreamReader& reader,
                                        bool shallow);
    void parse_seq_parameter_set_rbsp(std::shared_ptr<SPS> unit, BitstreamReader& reader,
                                      bool shallow);
    void parse_pic_parameter_set_rbsp(std::shared_ptr<PPS> unit, BitstreamReader& reader,
                                      bool shallow);
    ProfileTierLevel parse_profile_tier_level(uint8_t maxNumSubLayersMinus1,
                                              BitstreamReader& reader);
    ScalingListData parse_scaling_list_data(BitstreamReader& reader);
    VuiParameters parse_vui_parameters(uint8_t sps_max_sub_layers_minus1, BitstreamReader& reader);
    HrdParameters parse_hrd_parameters(bool commonInfPresentFlag, uint8_t maxNumSubLayersMinus1,
                                       BitstreamReader& reader);
    SubLayerHrdParameters parse_sub_layer_hrd_parameters(uint8_t sub_pic_hrd_params_present_flag,
                                                         uint32_t cpb_cnt_minus1,
                                                         BitstreamReader& reader);

    // Reference picture sets and prediction syntax.
    ShortTermRefPicSet parse_st_ref_pic_set(uint32_t stRpsIdx, uint32_t num_short_term_ref_pic_sets,
                                            const std::vector<ShortTermRefPicSet>& sets,
                                            std::shared_ptr<SPS> sps, BitstreamReader& reader,
                                            std::shared_ptr<NALUnit> unit);
    PredWeightTable parse_pred_weight_table(BitstreamReader& reader, std::shared_ptr<Slice> slice);
    RefPicListModification parse_ref_pic_lists_modification(BitstreamReader& reader,
                                                            std::shared_ptr<Slice> slice);

    // Slice segment header (slice_header.cpp).
    void parse_slice_segment_header(std::shared_ptr<Slice> unit, BitstreamReader& reader,
                                    bool shallow);

    // SEI (sei*.cpp). Each payload reader works on its own copy of the reader.
    void parse_sei_rbsp(std::shared_ptr<SEI> unit, BitstreamReader& reader, bool shallow);
    void parse_buffering_period(std::shared_ptr<BufferingPeriod> payload, BitstreamReader reader);
    void parse_pic_timing(std::shared_ptr<PicTiming> payload, BitstreamReader reader);
    void parse_user_data_unregistered(std::shared_ptr<UserDataUnregistered> payload,
                                      BitstreamReader reader, uint64_t payloadSize);
    void parse_recovery_point(std::shared_ptr<RecoveryPoint> payload, BitstreamReader reader);
    void parse_scene_info(std::shared_ptr<SceneInfo> payload, BitstreamReader reader);
    void parse_picture_snapshot(std::shared_ptr<FullFrameSnapshot> payload, BitstreamReader reader);
    void parse_progressive_refinement_segment_start(
        std::shared_ptr<ProgressiveRefinementSegmentStart> payload, BitstreamReader reader);
    void parse_progressive_refinement_segment_end(
        std::shared_ptr<ProgressiveRefinementSegmentEnd> payload, BitstreamReader reader);
    void parse_tone_mapping_info(std::shared_ptr<ToneMapping> payload, BitstreamReader reader);
    void parse_frame_packing_arrangement(std::shared_ptr<FramePacking> payload,
                                         BitstreamReader reader);
    void parse_display_orientation(std::shared_ptr<DisplayOrientation> payload,
                                   BitstreamReader reader);
    void parse_structure_of_pictures_info(std::shared_ptr<SOPDescription> payload,
                                          BitstreamReader reader);
    void parse_active_parameter_sets(std::shared_ptr<ActiveParameterSets> payload,
                                     BitstreamReader reader);
    void parse_temporal_sub_layer_zero_index(std::shared_ptr<TemporalLevel0Index> payload,
                                             BitstreamReader reader);
    void parse_decoded_picture_hash(std::shared_ptr<DecodedPictureHash> payload,
                                    BitstreamReader reader);
    void parse_region_refresh_info(std::shared_ptr<RegionRefreshInfo> payload,
                                   BitstreamReader reader);
    void parse_time_code(std::shared_ptr<TimeCode> payload, BitstreamReader reader);
    void parse_mastering_display_colour_volume(std::shared_ptr<MasteringDisplayInfo> payload,
                                               BitstreamReader reader);
    void parse_segmented_rect_frame_packing_arrangement(
        std::shared_ptr<SegmRectFramePacking> payload, BitstreamReader reader);
    void parse_chroma_resampling_filter_hint(std::shared_ptr<ChromaResamplingFilterHint> payload,
                                             BitstreamReader reader);
    void parse_knee_function_info(std::shared_ptr<KneeFunctionInfo> payload,
                                  BitstreamReader reader);
    void parse_colour_remapping_info(std::shared_ptr<ColourRemappingInfo> payload,
                                     BitstreamReader reader);
    void parse_content_light_level_info(std::shared_ptr<ContentLightLevelInfo> payload,
                                        BitstreamReader reader);

    // Failure recording: message + "; " appended, the unit marked failed.
    void recordError(const std::string& message, std::shared_ptr<NALUnit> unit);
    // "Slice: <name>=<value>, but must be in range (<min>-<max>)".
    void reportOutOfRange(std::shared_ptr<NALUnit> unit, const char* name, int32_t value,
                          int32_t max, int32_t min);

    // Map lookups that add no entry: empty when nothing (or an empty
    // pointer) is stored under the id. findSpsOfPps follows the PPS to its SPS.
    std::shared_ptr<PPS> findPps(uint32_t pps_pic_parameter_set_id) const;
    std::shared_ptr<SPS> findSps(uint32_t sps_seq_parameter_set_id) const;
    std::shared_ptr<SPS> findSpsOfPps(uint32_t pps_pic_parameter_set_id) const;

    std::string m_errorText;
    std::map<uint32_t, std::shared_ptr<VPS>> m_vpsMap;
    std::map<uint32_t, std::shared_ptr<SPS>> m_spsMap;
    std::map<uint32_t, std::shared_ptr<PPS>> m_ppsMap;

    // The PPS id of the slice parsed last that found its PPS and SPS: the
    // decoded picture hash takes its colour component count from that SPS.
    bool m_haveLastSlicePps = false;
    uint32_t m_lastSlicePpsId = 0;
};

} // namespace HEVC
