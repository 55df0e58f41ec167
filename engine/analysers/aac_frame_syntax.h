#pragma once
// The first bits of a raw AAC frame, read before FAAD2 is asked: at the many positions the
// walks try that hold no frame, most first channel elements already hold a value that the
// AAC syntax forbids and every decoder refuses, which costs far less to see here than a
// decode that clears its buffers first.

#include <cstdint>

// What a long window's predictor data holds, by the stream's object type (ISO/IEC 14496-3
// ics_info): AAC Main's prediction, whose length the check leaves to the decoder, or the long
// term prediction data that every other object type below the error resilient ones carries
// there, whose length the syntax gives.
enum class AacPredictorData { LeftToDecoder, LongTermPrediction };
// From the track's AudioSpecificConfig: long term prediction data for AAC LC and AAC LTP,
// the decoder's to judge for every other object type and for a configuration too short.
AacPredictorData aacPredictorData(const uint8_t* dsi, uint32_t length);

// True when the frame at `data` (`left` bytes) opens with a single channel, a low
// frequency or a channel pair element whose header breaks the syntax: the reserved bit of
// its channel stream set, more long-window scale factor bands than any sampling rate has,
// or the reserved value of a common window's M/S mask. False whenever the decoder must
// judge it (other elements, fewer bytes than the header takes, predictor data left to it).
bool aacFrameBreaksSyntax(const uint8_t* data, uint32_t left,
                          AacPredictorData predictor = AacPredictorData::LeftToDecoder);
