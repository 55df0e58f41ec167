/*
 * Stores general profile, tier and level values next to parallel per-sub-layer vectors, in which
 * index i is the same sub-layer throughout.
 */
#pragma once
// profile_tier_level (H.265 7.3.3), always with profilePresentFlag 1.

#include <array>
#include <cstdint>
#include <vector>

namespace HEVC {

struct ProfileTierLevel {
    uint8_t general_profile_space = 0;
    uint8_t general_tier_flag = 0;
    uint8_t general_profile_idc = 0;
    // Entry j tells whether the stream also conforms to the profile with idc j.
    std::array<uint8_t, 32> general_profile_compatibility_flag{};
    uint8_t general_progressive_source_flag = 0;
    uint8_t general_interlaced_source_flag = 0;
    uint8_t general_non_packed_constraint_flag = 0;
    uint8_t general_frame_only_constraint_flag = 0;
    // Thirty times the level number: 93 is level 3.1, 120 is level 4.
    uint8_t general_level_idc = 0;

    // One entry per sub-layer below the highest.
    std::vector<uint8_t> sub_layer_profile_present_flag;
    std::vector<uint8_t> sub_layer_level_present_flag;
    std::vector<uint8_t> sub_layer_profile_space;
    std::vector<uint8_t> sub_layer_tier_flag;
    std::vector<uint8_t> sub_layer_profile_idc;
    // The inner list has 32 flags if the sub-layer's profile was coded and is empty otherwise, so
    // check before indexing.
    std::vector<std::vector<uint8_t>> sub_layer_profile_compatibility_flag;
    std::vector<uint8_t> sub_layer_progressive_source_flag;
    std::vector<uint8_t> sub_layer_interlaced_source_flag;
    std::vector<uint8_t> sub_layer_non_packed_constraint_flag;
    std::vector<uint8_t> sub_layer_frame_only_constraint_flag;
    std::vector<uint8_t> sub_layer_level_idc;

    void reset() { *this = ProfileTierLevel(); }
};

} // namespace HEVC
