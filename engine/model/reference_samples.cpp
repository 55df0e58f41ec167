// "sim": the reference's own index becomes the found list, so that the writing rebuilds the
// file from it instead of from a scan.
#include "engine/log/logger.h"
#include "engine/model/reference_checks.h"
#include "engine/model/reference_profile.h"
#include "engine/model/sample_list.h"

namespace {

// A size beyond 31 bits in the reference's tables turns negative here: such an entry cannot
// be read back, so it is left out rather than handed to the writing.
bool importable(const SampleRef& entry, const char* kind) {
    if (entry.size >= 0) return true;
    TW_LOG(LOG_ERROR, "import_reference_samples: invalid " << kind << " size (" << entry.size << ") at " << entry.offset);
    return false;
}

}  // namespace

void importReferenceSamples(const ReferenceProfile* reference, bool noCtts, SampleList& samples) {
    TW_LOG(LOG_MESAGE, "          reffile samples...");
    if (reference == nullptr) {
        TW_LOG(LOG_MESAGE, "importing video samples: " << 0);
        TW_LOG(LOG_MESAGE, "importing audio samples: " << 0);
        return;
    }
    TW_LOG(LOG_MESAGE, "importing video samples: " << reference->videoSamples.size());
    for (const SampleRef& entry : reference->videoSamples) {
        TW_LOG(LOG_DEBUG, "add_video_samples");
        if (!importable(entry, "video")) continue;
        samples.append(SampleRef{entry.offset, entry.size, SAMPLE_KIND_VIDEO, noCtts ? 0 : entry.extra});
    }
    TW_LOG(LOG_MESAGE, "importing audio samples: " << reference->audioSamples.size());
    for (const SampleRef& entry : reference->audioSamples) {
        if (!importable(entry, "audio")) continue;
        samples.append(SampleRef{entry.offset, entry.size, SAMPLE_KIND_AUDIO, entry.extra});
    }
}
