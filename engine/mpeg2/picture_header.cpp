/*
 * Unpacks the picture header and its coding extension into one PictureInfo, with a BitCursor
 * started just behind the start code. The header has to be read first, since it resets the
 * structure and the extension then adds to it. Both check the length before writing, so a short
 * range leaves the picture as it was.
 */
#include "engine/mpeg2/picture_header.h"

#include "engine/mpeg2/bit_cursor.h"
#include "engine/mpeg2/start_code.h"

namespace mpeg2 {

namespace {
constexpr uint64_t kPictureHeaderBytes = 8;
constexpr uint64_t kCodingExtensionBytes = 9;

bool motionCodeValid(uint8_t f_code) { return f_code >= 1 && f_code <= 9; }
}  // namespace

// Only the directions in use are tested: a predictive picture passes with 15 in f_code[1], and an
// intra picture without concealment vectors passes with any values.
bool PictureInfo::motionCodesValid() const {
    const bool forward = picture_coding_type == kPredictivePicture || picture_coding_type == kBidirectionalPicture ||
                         (picture_coding_type == kIntraPicture && concealment_motion_vectors);
    const bool backward = picture_coding_type == kBidirectionalPicture;
    if (forward && !(motionCodeValid(f_code[0][0]) && motionCodeValid(f_code[0][1]))) return false;
    return !backward || (motionCodeValid(f_code[1][0]) && motionCodeValid(f_code[1][1]));
}

bool readPictureHeader(const uint8_t* data, uint64_t size, uint64_t at, PictureInfo& pic) {
    if (at + kPictureHeaderBytes > size) return false;
    BitCursor bits(data, size, at + kStartCodeBytes);
    // Clears codingExtension and scalable too, so nothing of a preceding picture carries over.
    pic = PictureInfo();
    pic.temporal_reference = static_cast<uint16_t>(bits.read(10));
    pic.picture_coding_type = static_cast<uint8_t>(bits.read(3));
    pic.vbv_delay = static_cast<uint16_t>(bits.read(16));
    return true;
}

bool readPictureCodingExtension(const uint8_t* data, uint64_t size, uint64_t at, PictureInfo& pic) {
    if (at + kCodingExtensionBytes > size) return false;
    BitCursor bits(data, size, at + kStartCodeBytes);
    bits.skip(4);  // extension_start_code_identifier
    // The stream holds forward horizontal, forward vertical, backward horizontal, backward
    // vertical, which is the [s][t] order the motion vector reader indexes by.
    for (auto& direction : pic.f_code)
        for (auto& code : direction) code = static_cast<uint8_t>(bits.read(4));
    pic.intra_dc_precision = static_cast<uint8_t>(bits.read(2));
    pic.picture_structure = static_cast<uint8_t>(bits.read(2));
    bits.skip(1);  // top_field_first
    pic.frame_pred_frame_dct = static_cast<uint8_t>(bits.read(1));
    pic.concealment_motion_vectors = static_cast<uint8_t>(bits.read(1));
    bits.skip(1);  // q_scale_type
    pic.intra_vlc_format = static_cast<uint8_t>(bits.read(1));
    // pictureFollowed() refuses slices until this is set.
    pic.codingExtension = true;
    return true;
}

}  // namespace mpeg2
