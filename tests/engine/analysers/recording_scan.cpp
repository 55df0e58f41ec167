/*
 * Sets up a clip scan over a profile recording and reduces its result to something comparable.
 * Opening writes a damaged copy, learns the reference's chunk layout, fills the clip's track
 * settings and reads the expected packets from a CSV; after a scan, the clip's samples are boiled
 * down to the same two measures.
 */
#include "recording_scan.h"

#include <cstdio>

#include "media_fixture.h"

ProfileRecording openProfileRecording(const std::string& fileName) {
    const std::string folder = std::string(TARNWICK_SOURCE_DIR) + "/tests/data/profile/";
    ProfileRecording r;
    const MediaFixture original = loadMediaFile(folder + fileName);
    r.damaged = writeDamagedCopy(original, "damaged_" + fileName);
    r.reference = std::make_unique<ReferenceProfile>(original.path, false);
    r.reference->learnChunkLayout();
    r.clip = std::make_unique<ClipBuilder>();
    r.clip->reset();
    // A borrowed pointer: the returned struct owns the profile, and declares it before the clip,
    // so the clip is destroyed first.
    r.clip->reference = r.reference.get();
    // As the driver does without track options: the numbers come from the reference.
    r.clip->audio.applyOptionValues(AudioTrackOptions{});
    r.clip->video.applyOptionValues(VideoTrackOptions{});
    r.clip->video.mergeMissing(r.reference->video);
    r.clip->audio.mergeMissing(r.reference->audio);

    // make_fixtures.sh: stream index, size, file offset.
    const std::string csv = folder + fileName.substr(0, fileName.find('.')) + ".packets.csv";
    if (FILE* in = std::fopen(csv.c_str(), "r")) {
        int stream = 0, size = 0;
        unsigned long long offset = 0;
        while (std::fscanf(in, "%d,%d,%llu", &stream, &size, &offset) == 3) {
            if (stream == 0) {
                r.video.emplace_back(offset, size);
            } else {
                r.audioBytes += static_cast<uint64_t>(size);
            }
        }
        std::fclose(in);
    }
    return r;
}

FoundSamples foundSamples(const ClipBuilder& clip) {
    FoundSamples found;
    uint64_t audioEnd = 0;
    bool overlap = false;
    for (const SampleRef& s : clip.samples) {
        if (s.kind == 1) {
            found.video.emplace_back(s.offset, s.size);
            continue;
        }
        // Samples are compared in list order: one ending at 150 followed by one at 140 is an
        // overlap, while a next one at 200 only leaves a gap.
        overlap = overlap || s.offset < audioEnd;
        audioEnd = s.offset + static_cast<uint64_t>(s.size);
        found.audioBytes += static_cast<uint64_t>(s.size);
    }
    if (overlap) found.audioBytes = 0;
    return found;
}
