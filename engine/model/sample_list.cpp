/*
 * Keeps samples in order of arrival and sums their bytes by kind; both ways of adding share one
 * count, and a sample that is neither sound nor picture is listed but not summed.
 */
#include "engine/model/sample_list.h"

#include <algorithm>

#include "engine/model/scan_buffer.h"

bool SampleList::add(const ScanBuffer& reader, const SampleRef& sample) {
    // A negative size widens to a huge unsigned value and fails with every oversized one.
    const uint64_t wide = static_cast<uint64_t>(static_cast<int64_t>(sample.size));
    const int64_t fileSize = reader.size();
    // In a 1000-byte file a size of 999 passes, while 1000 and -1 are refused.
    if (fileSize <= 0 || wide >= static_cast<uint64_t>(fileSize)) return false;
    scanned = std::max(scanned, fileSize);
    entries.push_back(sample);
    count(sample);
    return true;
}

void SampleList::append(const SampleRef& sample) {
    entries.push_back(sample);
    count(sample);
}

void SampleList::restartTotals() {
    audioBytes = 0;
    videoBytes = 0;
}

void SampleList::count(const SampleRef& sample) {
    if (sample.kind == SAMPLE_KIND_VIDEO) {
        videoBytes += sample.size;
    } else if (sample.kind == SAMPLE_KIND_AUDIO) {
        audioBytes += sample.size;
    }
}
