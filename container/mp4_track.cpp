/*
 * Handles the sound and format fields tracks share, resolving a rate stored in two widths.
 */
#include "container/mp4_track.h"

uint32_t wholeSampleRate(const Mp4Track& track) {
    // For 96000 Hz, sampleRate holds 30464, which matches the low 16 bits, so 96000 is returned;
    // with sampleRateHz still 0 and sampleRate 44100 they differ, giving 44100.
    return (track.sampleRateHz & 0xFFFFu) == track.sampleRate ? track.sampleRateHz : track.sampleRate;
}

void copyTrackDescription(Mp4Track& to, const Mp4Track& from) {
    if (&to == &from) return;
    to.codec = from.codec;
    to.channels = from.channels;
    to.sampleRate = from.sampleRate;
    to.sampleSize = from.sampleSize;
    to.endianFlag = from.endianFlag;
    to.sampleRateHz = from.sampleRateHz;
    to.soundV2 = from.soundV2;
    to.hSpacing = from.hSpacing;
    to.vSpacing = from.vSpacing;
    for (int i = 0; i < 8; ++i) to.clap[i] = from.clap[i];
    to.avcC = from.avcC;
    to.esds = from.esds;
    for (uint32_t i = 0; i < ESDS_BYTES_MAX; ++i) to.esdsBytes[i] = from.esdsBytes[i];
    to.esdsLength = from.esdsLength;
    to.hvcC = from.hvcC;
    to.extraAtom = from.extraAtom;
}
