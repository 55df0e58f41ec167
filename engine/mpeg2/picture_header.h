#pragma once
// picture_header() and picture_coding_extension() (ISO/IEC 13818-2 6.2.3, 6.2.3.1): what the
// slice syntax needs of them. Fields carry the standard's names.

#include <cstdint>

namespace mpeg2 {

constexpr uint8_t kIntraPicture = 1;
constexpr uint8_t kPredictivePicture = 2;
constexpr uint8_t kBidirectionalPicture = 3;
constexpr uint8_t kFramePicture = 3;  // picture_structure; 1 and 2 are fields
constexpr uint16_t kVariableBitRate = 0xFFFF;  // vbv_delay

struct PictureInfo {
    uint16_t temporal_reference = 0;
    uint8_t picture_coding_type = 0;
    uint16_t vbv_delay = 0;  // kVariableBitRate in a stream without a constant bit rate
    bool codingExtension = false;  // a picture_coding_extension followed the header
    uint8_t f_code[2][2] = {};
    uint8_t intra_dc_precision = 0;
    uint8_t picture_structure = 0;
    uint8_t frame_pred_frame_dct = 0;
    uint8_t concealment_motion_vectors = 0;
    uint8_t intra_vlc_format = 0;
    bool scalable = false;  // a spatial or temporal scalable extension was met

    bool isFrame() const { return picture_structure == kFramePicture; }
    // The f_code of every motion vector kind the picture uses lies within 1 to 9.
    bool motionCodesValid() const;
};

// picture_header() whose start code begins at data[at]; the extension fields are cleared.
// False when the header is not whole.
bool readPictureHeader(const uint8_t* data, uint64_t size, uint64_t at, PictureInfo& pic);

// picture_coding_extension() whose extension start code begins at data[at].
bool readPictureCodingExtension(const uint8_t* data, uint64_t size, uint64_t at, PictureInfo& pic);

}  // namespace mpeg2
