/*
 * Represents the access unit delimiter, NAL unit type 35, with its pic_type.
 */
#pragma once
// access_unit_delimiter_rbsp (H.265 7.3.2.5).

#include "hevc/nal_unit.h"

namespace HEVC {

class AUD : public NALUnit {
public:
    AUD() : NALUnit(35) {}
    ~AUD() override = default;

    uint8_t pic_type = 0;
};

} // namespace HEVC
