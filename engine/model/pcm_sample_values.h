#pragma once
// The values of linear PCM samples as the file holds them.

#include <cstdint>
#include <string>

#include "container/mp4_file.h"

// One sample as a signed integer; 16 and 24 bits only, any other size reads as 0.
int32_t pcmSampleValue(const uint8_t* p, int32_t bits, bool littleEndian);

// The codec names the byte order of 16-bit audio; for the others the reference track's
// "enda" atom tells, and without a reference track little-endian is assumed.
bool littleEndianPcm(const std::string& codec, const Mp4Track* referenceTrack);
