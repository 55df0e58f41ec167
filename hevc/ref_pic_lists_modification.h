/*
 * Holds the coded list entries for reference lists 0 and 1, with reset() restoring zero flags and
 * empty vectors.
 */
#pragma once
// ref_pic_lists_modification (H.265 7.3.6.2).

#include <cstdint>
#include <vector>

namespace HEVC {

struct RefPicListModification {
    uint8_t ref_pic_list_modification_flag_l0 = 0;
    std::vector<uint32_t> list_entry_l0;
    uint8_t ref_pic_list_modification_flag_l1 = 0;
    std::vector<uint32_t> list_entry_l1;

    void reset() { *this = RefPicListModification(); }
};

} // namespace HEVC
