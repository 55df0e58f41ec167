#pragma once
// The first bits of a raw AAC frame, read before FAAD2 is asked: at the many positions the
// walks try that hold no frame, most first channel elements already hold a value that the
// AAC syntax forbids and every decoder refuses, which costs far less to see here than a
// decode that clears its buffers first.

#include <cstdint>

// True when the frame at `data` (`left` bytes) opens with a single channel, a low
// frequency or a channel pair element whose header breaks the syntax: the reserved bit of
// its channel stream set, more long-window scale factor bands than any sampling rate has,
// or the reserved value of a common window's M/S mask. False whenever the decoder must
// judge it (other elements, fewer bytes than the header takes).
bool aacFrameBreaksSyntax(const uint8_t* data, uint32_t left);
