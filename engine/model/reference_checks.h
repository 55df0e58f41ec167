#pragma once
// The found samples against the reference's own index: the "verify" lines and repair rate,
// the "check" of each sample written, and "sim", the reference's samples as the found list.

#include <cstdint>
#include <vector>

#include "engine/model/key_source.h"
#include "engine/model/sample_ref.h"

class ReferenceProfile;
class SampleList;
struct Mp4Track;

// The verify lines of every found sample against the reference's lists (none without a
// reference), then the matches of each kind and the repair rate.
void verifyFoundSamples(const std::vector<SampleRef>& samples, const ReferenceProfile* reference);

// The sample just written as the last of `written` against the same sample of
// `referenceTrack`: size, offset and composition offset; each difference waits for a key.
void checkWrittenSample(const Mp4Track* written, const Mp4Track* referenceTrack, uint64_t offset, const KeySource& keys);

// The reference's own samples appended to `samples` as found ones, with their byte totals;
// `noCtts` drops the video composition offsets.
void importReferenceSamples(const ReferenceProfile* reference, bool noCtts, SampleList& samples);
