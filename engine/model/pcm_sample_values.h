#pragma once
// The values of linear PCM samples as the file holds them.

#include <cstdint>
#include <string>

class ReferenceProfile;

// One sample as a signed integer; 16 and 24 bits only, any other size reads as 0.
int32_t pcmSampleValue(const uint8_t* p, int32_t bits, bool littleEndian);

// The codec names the byte order of 16-bit audio; for the others the "enda" atom of the
// reference's first audio track tells, and without such a track little-endian is assumed.
bool littleEndianPcm(const std::string& codec, const ReferenceProfile* reference);
