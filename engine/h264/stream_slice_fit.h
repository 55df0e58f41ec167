#pragma once
// Whether a slice header belongs to the stream that the reference's parameter sets describe:
// sound, metadata and damaged bytes can look like the length field and header byte of a
// slice, but their slice header rarely names a picture parameter set of the stream, a
// macroblock inside the picture and a slice type that exists.

#include <cstdint>
#include <vector>

#include "container/config_records.h"
#include "engine/h264/avc_slice_info.h"

class AvcNalDecoder;

struct AvcStreamShape {
    uint32_t macroblocks = 0;        // of a frame; 0 when the SPS gave no size
    std::vector<uint32_t> ppsIds;    // of the avcC's PPS units; empty: none to compare
};

// Whether a NAL unit's payload (after its header) holds none of the byte patterns 00 00 00,
// 00 00 01 and 00 00 02, which an encoder escapes in every unit (ITU-T H.264 7.4.1, H.265
// 7.4.2); with `escapeBytesToo`, nor 00 00 03 before a byte above 3, which neither standard
// lets a unit hold either.
bool escapesStartCodes(const uint8_t* payload, uint32_t length, bool escapeBytesToo = false);

// Data partitions (NAL unit types 2 to 4) belong only to streams of the Extended profile; an
// unknown profile (0) may hold them.
bool mayHoldDataPartitions(uint8_t profileIdc);

// The shape of the stream of an avcC whose SPS `sps` has decoded.
AvcStreamShape avcStreamShape(const AvcNalDecoder& sps, const AvcConfig& avcC);

// The fields of a slice header that parseSliceInfo read, against the stream's shape
// (ITU-T H.264 7.4.3): slice_type 0 to 9, a known pic_parameter_set_id, first_mb_in_slice
// inside the frame, and an IDR slice of a reference picture of type I or SI with frame_num 0.
bool fitsStream(const AvcSliceInfo& info, const AvcStreamShape& shape);

// Whether `later` is a further slice of the picture of `earlier`: after it in the frame, with
// the same frame_num, parameter set, unit type and field.
bool samePicture(const AvcSliceInfo& earlier, const AvcSliceInfo& later);
