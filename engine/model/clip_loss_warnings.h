#pragma once
// What a clip lacks that its user would otherwise learn only by playing it.

#include <string>
#include <vector>

#include "engine/model/sample_ref.h"

class ReferenceProfile;

// A WARNING line when the clip holds no picture, and one when it holds no sound although
// the reference (none: no reference) has sound.
void warnOfMissingTracks(const std::vector<SampleRef>& samples, const ReferenceProfile* reference,
                         const std::string& clipPath);
