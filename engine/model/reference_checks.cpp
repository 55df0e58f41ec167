// Checks of the found samples against the reference's own index ("verify", "check").
// Not written yet: the calls are in place and these do nothing.
#include "engine/model/clip_builder.h"

void ClipBuilder::verify_samples() {}

void ClipBuilder::check_sample(const Mp4Track* /*written*/, const Mp4Track* /*referenceTrack*/,
                               uint64_t /*offset*/) {}
