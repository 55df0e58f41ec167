/*
 * Searches the clip's sample list afresh for each kind, stopping at the first match, and logs a
 * warning for a kind that is absent; the clip itself stays as it is.
 */
#include "engine/model/clip_loss_warnings.h"

#include <algorithm>

#include "engine/log/logger.h"
#include "engine/model/reference_profile.h"

namespace {

bool holdsKind(const std::vector<SampleRef>& samples, int32_t kind) {
    return std::any_of(samples.begin(), samples.end(), [kind](const SampleRef& s) { return s.kind == kind; });
}

}  // namespace

void warnOfMissingTracks(const std::vector<SampleRef>& samples, const ReferenceProfile* reference,
                         const std::string& clipPath) {
    if (!holdsKind(samples, SAMPLE_KIND_VIDEO)) {
        TW_LOG(LOG_WARNING, "no picture found: the clip " << clipPath << " holds no video");
    }
    // Without a reference nothing says that sound was expected, so a silent clip then passes
    // without a warning.
    const bool referenceHasSound = reference != nullptr && reference->audioTrack(0) != nullptr;
    if (referenceHasSound && !holdsKind(samples, SAMPLE_KIND_AUDIO)) {
        TW_LOG(LOG_WARNING, "no sound found although the reference has sound: the clip " << clipPath
                                                                                          << " holds no audio");
    }
}
