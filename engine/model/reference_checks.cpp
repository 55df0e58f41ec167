// Checks of the found samples against the reference's own index ("verify", "check"). Offsets
// are compared as they stand, so the answers mean something when the damaged file holds the
// reference's media data at the same places: an intact recording shows how much the scan finds.
#include "engine/model/reference_checks.h"

#include <iomanip>

#include "container/mp4.h"
#include "engine/log/logger.h"
#include "engine/model/reference_profile.h"

namespace {

const char* kindWord(int32_t kind) { return kind == SAMPLE_KIND_VIDEO ? "video" : "audio"; }

// Percent of the reference's samples of one kind that were found.
double matchPercent(int64_t matches, size_t listed) {
    return static_cast<double>(matches) / static_cast<double>(listed) * 100.0;
}

// The mean of the match percentages of the kinds the reference lists (0 when it lists none),
// so that a recording without sound can still reach 100.
double repairRate(int64_t videoMatches, size_t videoListed, int64_t audioMatches, size_t audioListed) {
    if (videoListed == 0 && audioListed == 0) return 0.0;
    if (videoListed == 0) return matchPercent(audioMatches, audioListed);
    if (audioListed == 0) return matchPercent(videoMatches, videoListed);
    return matchPercent(audioMatches, audioListed) / 2.0 + matchPercent(videoMatches, videoListed) / 2.0;
}

// Reference samples the found one has passed are missing; the last one never is, and a found
// sample without a counterpart leaves the position where it is.
void verifyOne(const SampleRef& found, const std::vector<SampleRef>& list, size_t& position, int64_t& matches) {
    if (list.empty()) return;
    const char* word = kindWord(found.kind);
    while (position + 1 < list.size() && found.offset > list[position].offset) {
        TW_LOG(LOG_MESAGE, "**missing " << word << " sample** (" << list[position].offset << "/"
                                        << list[position].size << "sz)");
        ++position;
    }
    const SampleRef& expected = list[position];
    const int offsetMatch = found.offset == expected.offset ? 1 : 0;
    const int sizeMatch = found.size == expected.size ? 1 : 0;
    TW_LOG(LOG_DATA, "verified " << word << " sample " << std::setw(10) << found.offset << "/" << std::setw(10)
                                 << found.size << " compofs " << std::setw(8) << found.extra << " -- "
                                 << std::setw(10) << expected.offset << "/" << std::setw(10) << expected.size
                                 << " => " << " ofs " << offsetMatch << " sz " << sizeMatch);
    matches += offsetMatch;
    if (offsetMatch == 1 && position + 1 < list.size()) ++position;
}

}  // namespace

void verifyFoundSamples(const std::vector<SampleRef>& samples, const ReferenceProfile* reference) {
    TW_LOG(LOG_MESAGE, "verifying samples by reference...");
    static const std::vector<SampleRef> kNone;
    const std::vector<SampleRef>& videoList = reference != nullptr ? reference->videoSamples : kNone;
    const std::vector<SampleRef>& audioList = reference != nullptr ? reference->audioSamples : kNone;
    size_t videoPosition = 0, audioPosition = 0;
    int64_t videoMatches = 0, audioMatches = 0;
    for (const SampleRef& found : samples) {
        if (found.kind == SAMPLE_KIND_VIDEO) {
            verifyOne(found, videoList, videoPosition, videoMatches);
        } else {
            verifyOne(found, audioList, audioPosition, audioMatches);
        }
    }
    TW_LOG(LOG_MESAGE, "video sample matches: " << videoMatches << " of " << videoList.size());
    TW_LOG(LOG_MESAGE, "audio sample matches: " << audioMatches << " of " << audioList.size());
    const double rate = repairRate(videoMatches, videoList.size(), audioMatches, audioList.size());
    TW_LOG(LOG_MESAGE, "repair rate: " << std::setw(8) << rate);
    TW_LOG(LOG_MESAGE, "verify complete");
}

// Every difference pauses the run until a key arrives, whether or not the line is printed.
void checkWrittenSample(const Mp4Track* written, const Mp4Track* referenceTrack, uint64_t offset, const KeySource& keys) {
    if (referenceTrack == nullptr) {
        TW_LOG(LOG_ERROR, "*** CHECK: FAILED - no reffile!");
        return;
    }
    // A track the writer could not make holds no sample to compare.
    if (written == nullptr) return;
    const uint32_t n = written->sampleCount;
    const uint32_t writtenSize = GetSampleSize(written, n);
    const uint32_t referenceSize = GetSampleSize(referenceTrack, n);
    if (writtenSize != referenceSize) {
        TW_LOG(LOG_ERROR, "*** CHECK: INVALID SIZE sample=" << n << ", sz=" << writtenSize << "(" << referenceSize << ")");
        keys.waitForKey();
        return;
    }
    const uint64_t referenceOffset = GetSampleOffset(referenceTrack, n);
    if (offset != referenceOffset) {
        TW_LOG(LOG_ERROR, "*** CHECK: INVALID OFS sample= " << n << ", ofs=" << offset << "(" << referenceOffset << ")");
        keys.waitForKey();
    }
    const int32_t writtenComposition = GetCompositionOffset(written, n);
    const int32_t referenceComposition = GetCompositionOffset(referenceTrack, n);
    if (writtenComposition != referenceComposition) {
        TW_LOG(LOG_ERROR, "*** CHECK: INVALID COMPOFS sample=" << n << ", compofs=" << writtenComposition << "("
                                                             << referenceComposition << ")");
        keys.waitForKey();
    }
}
