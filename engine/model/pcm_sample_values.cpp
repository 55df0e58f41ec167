/*
 * Turns the bytes of one PCM sample into a signed number and settles, from the codec or else the
 * reference, which byte order they are read in.
 */
#include "engine/model/pcm_sample_values.h"

#include "engine/model/reference_profile.h"

int32_t pcmSampleValue(const uint8_t* p, int32_t bits, bool littleEndian) {
    if (bits == 16) {
        const uint16_t v =
            littleEndian ? static_cast<uint16_t>(p[0] | p[1] << 8) : static_cast<uint16_t>(p[0] << 8 | p[1]);
        return static_cast<int16_t>(v);
    }
    if (bits == 24) {
        const uint32_t v = littleEndian ? (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16)
                                        : (uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | uint32_t{p[2]});
        // The shift up puts the sample's sign bit at the top, and the shift down spreads it:
        // 0xFFFFFE becomes 0xFFFFFE00, then -2.
        return static_cast<int32_t>(v << 8) >> 8;
    }
    return 0;
}

bool littleEndianPcm(const std::string& codec, const ReferenceProfile* reference) {
    if (codec == "sowt") return true;
    if (codec == "twos") return false;
    const Mp4Track* track = reference != nullptr ? reference->audioTrack(0) : nullptr;
    return track == nullptr || track->endianFlag != 0;
}
