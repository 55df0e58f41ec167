/*
 * Picks the first SPS and PPS of an avcC record as pointers, not copies, with lengths capped at
 * the record's slot sizes.
 */
#include "engine/h264/avc_parameter_sets.h"

#include <algorithm>

#include "container/config_records.h"

AvcParameterSets firstParameterSets(const AvcConfig& avcC) {
    AvcParameterSets sets;
    // The count sits in the low five bits; 0xE1 means one SPS.
    if ((avcC.numSps & 0x1F) > 0) {
        sets.sps = avcC.sps[0];
        sets.spsSize = std::min<uint32_t>(avcC.spsLen[0], AVC_SPS_SLOT);
    }
    if (avcC.numPps > 0) {
        sets.pps = avcC.pps[0];
        sets.ppsSize = std::min<uint32_t>(avcC.ppsLen[0], AVC_PPS_SLOT);
    }
    return sets;
}
