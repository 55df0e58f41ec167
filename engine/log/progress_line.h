#pragma once
// The DATA progress line that the front end reads to move its bar:
//   "progress ofs=" + offset right-aligned in 12 columns + " - " + percent + "%"
// Printed by the scan loop, the entropy survey and the clip writing.

#include <cstdint>
#include <string>

// The message text (without the level tag); the percent in the default stream format.
std::string formatProgressLine(int64_t offset, double percent);

// Logs the progress line at DATA when the logger takes that level.
void logProgress(int64_t offset, double percent);
