#pragma once
// The scan loop: walks the damaged file from ScanInfo::cur to ScanInfo::stop and offers
// every position to every active analyser in list order.

#include <cstdint>
#include <vector>

#include "engine/analysers/progress_observer.h"

class Clock;
class ScanBuffer;
class ScanInfo;
class StreamAnalyser;

constexpr uint32_t kScanRefillNeed = 8192;  // the window is re-read when fewer remain at cur
constexpr int32_t kScanMargin = 5000;       // left to the next pass, so every probe sees 5001 bytes
constexpr int32_t kScanSmallWindow = 32;    // a window this small is skipped untested
constexpr int64_t kProgressIntervalSeconds = 1;

// Runs until the file's end, the stop offset, or a cancel asked through the observer.
// Does not call the analysers' finish.
void runScanLoop(ScanBuffer& buffer, ScanInfo& scan, const std::vector<StreamAnalyser*>& analysers,
                 const Clock& clock, ProgressObserver& observer);
