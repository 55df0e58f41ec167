#pragma once
// sei_rbsp / sei_message (H.265 7.3.5): the messages of one SEI NAL unit.

#include <cstdint>
#include <memory>
#include <vector>

#include "hevc/nal_unit.h"

namespace HEVC {

// Base of the payload classes (supplemental_payloads.h).
class SeiPayload {
public:
    virtual ~SeiPayload() = default;
};

class SeiMessage {
public:
    // Clears the header counts and bytes; run before a message is read.
    virtual void reset()
    {
        payloadTypeFfCount = 0;
        payloadSizeFfCount = 0;
        last_payload_type_byte = 0;
        last_payload_size_byte = 0;
    }

    // payloadType = 255 x payloadTypeFfCount + last_payload_type_byte; the
    // payload size likewise.
    uint32_t payloadTypeFfCount = 0;
    uint32_t payloadSizeFfCount = 0;
    uint8_t last_payload_type_byte = 0;
    uint8_t last_payload_size_byte = 0;
    std::shared_ptr<SeiPayload> payload; // empty for a type without a class
};

class SEI : public NALUnit {
public:
    explicit SEI(uint32_t type) : NALUnit(type) {}
    ~SEI() override = default;

    void clear()
    {
        messages.clear();
        endsAtTrailingBits = false;
    }

    std::vector<SeiMessage> messages; // in stream order
    // Not a syntax element: the last message ends where the unit's trailing bits begin
    // (a stop byte, then zero bytes alone), as the messages of a real unit do.
    bool endsAtTrailingBits = false;
};

} // namespace HEVC
