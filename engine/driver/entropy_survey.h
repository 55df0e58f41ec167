#pragma once
// The entropy survey: the damaged file in blocks of a fixed size, one MESAGE line with the
// block's entropy and one progress line per block. It changes nothing the repair uses.

#include <cstdint>
#include <string>

#include "engine/analysers/progress_observer.h"

// A block size of 0 or below skips the survey with a WARNING line. Returns true when the
// observer asked to stop.
bool runEntropySurvey(const std::string& path, int64_t blockBytes, ProgressObserver& observer);
