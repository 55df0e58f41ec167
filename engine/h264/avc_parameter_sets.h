#pragma once
// The parameter sets of a track's avcC block that a decoder needs before it meets the
// track's samples: the first SPS and the first PPS.

#include <cstdint>

struct AvcConfig;

// Either may be empty; the caller keeps the bytes alive while they are used.
struct AvcParameterSets {
    const uint8_t* sps = nullptr;
    uint32_t spsSize = 0;
    const uint8_t* pps = nullptr;
    uint32_t ppsSize = 0;
};

AvcParameterSets firstParameterSets(const AvcConfig& avcC);
