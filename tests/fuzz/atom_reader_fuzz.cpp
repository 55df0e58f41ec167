// A file image as the engine meets a reference or a damaged file: opened and parsed by the
// atom reader, its tables looked up, dumped, and learnt as a reference profile (chunk walk,
// sample lists, fingerprint).

#include <cstdint>

#include "container/mp4.h"
#include "engine/log/logger.h"
#include "engine/model/reference_profile.h"
#include "tests/engine/log/scoped_logger.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Sample lookups of every track, as the profile and the checks make them; a bounded number.
void lookUpSamples(const Mp4File* file) {
    for (int32_t t = 0; t < file->trackCount && t < MAX_TRACKS; ++t) {
        const Mp4Track* track = &file->tracks[t];
        for (uint32_t n = 1; n <= 64; ++n) {
            GetSampleOffset(track, n);
            GetSampleSize(track, n);
            GetCompositionOffset(track, n);
            GetSamplesPerChunk(track, n);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MemoryFile image(data, size);
    if (image.path.empty()) return 0;
    // A file record is large, and making one costs more than parsing a small file: each
    // input is opened once, every other one dumped field by field as the flag "dump" does,
    // the rest learnt as a reference profile.
    if ((size & 1) != 0) {
        if (Mp4File* file = Open(image.path, DUMP_FIELDS | DUMP_ENTRIES, true)) {
            lookUpSamples(file);
            DumpSummary(file);
            Close(file);
        }
        return 0;
    }
    // The reference side learns the NAL sequences only at DEBUG and above.
    ScopedLogger logger(LOG_DEBUG);
    {
        ReferenceProfile profile(image.path, false);
        if (profile.file != nullptr) {
            lookUpSamples(profile.file);
            GetFrameRate(profile.file->videoTrack);
        }
        profile.learnChunkLayout();
        profile.collectSamples();
        profile.printFingerprint(LOG_MESAGE);
        profile.dumpFile();
    }
    return 0;
}
