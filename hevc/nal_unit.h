#pragma once
// Base of every parsed H.265 NAL unit.

#include <cstdint>

namespace HEVC {

class NALUnit {
public:
    explicit NALUnit(uint32_t type) : nal_unit_type(type) {}
    virtual ~NALUnit() = default;
    virtual uint32_t nalType() const { return nal_unit_type; }

    uint8_t failed = 0;
    uint32_t nal_unit_type;
};

} // namespace HEVC
