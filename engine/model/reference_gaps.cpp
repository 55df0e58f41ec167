// What a reference whose movie atom was read only in part lacks: the repair can go on with
// less than the camera wrote, but the user is told what it could not learn.
#include <string>
#include <vector>

#include "container/atom_reader.h"
#include "container/fourcc.h"
#include "container/mp4_file.h"
#include "engine/model/reference_profile.h"

namespace {

uint64_t bigEndian(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

// The end the movie atom's header gives, 0 when it cannot be read.
uint64_t movieAtomEnd(const Mp4File& file) {
    constexpr uint64_t kShort = 8;
    constexpr uint64_t kLong = 16;
    if (file.firstMoovPos < kShort) return 0;
    const uint64_t start = file.firstMoovPos - kShort;
    const std::vector<uint8_t> header = ReadHeldBytes(file, start, kShort);
    if (header.size() == kShort && bigEndian(header.data(), 4) > 1) return start + bigEndian(header.data(), 4);
    if (file.firstMoovPos < kLong) return 0;
    // "moov" with a 64-bit size: the type sits 12 bytes before the children.
    const std::vector<uint8_t> longHeader = ReadHeldBytes(file, file.firstMoovPos - kLong, kLong);
    if (longHeader.size() != kLong || bigEndian(longHeader.data(), 4) != 1) return 0;
    return file.firstMoovPos - kLong + bigEndian(longHeader.data() + 8, 8);
}

std::string kindOf(const Mp4Track& track) {
    if (track.handlerType == makeFourcc("vide")) return "video";
    if (track.handlerType == makeFourcc("soun")) return "sound";
    return "";
}

bool holdsSamples(const Mp4Track& track) {
    return track.sampleCount > 0 && track.co64.count > 0 && track.stsc.count > 0 &&
           (track.fixedSampleSize != 0 || track.stsz.count >= track.sampleCount);
}

}  // namespace

std::vector<std::string> ReferenceProfile::missingParts() const {
    std::vector<std::string> missing;
    if (file == nullptr || file->firstMoovPos == 0) return missing;
    const uint64_t end = movieAtomEnd(*file);
    const bool cut = end > file->fileSize;
    if (cut) {
        missing.push_back("its movie atom is cut off after " + std::to_string(file->fileSize - (file->firstMoovPos - 8)) +
                          " of " + std::to_string(end - (file->firstMoovPos - 8)) + " bytes");
    }
    for (int32_t i = 0; i < file->trackCount && i < MAX_TRACKS; ++i) {
        const Mp4Track& track = file->tracks[i];
        const std::string kind = kindOf(track);
        const std::string name = "track " + std::to_string(track.id);
        if (kind.empty() && track.handlerType == 0) {
            missing.push_back(name + " of an unknown kind (its description is missing)");
        } else if (!kind.empty() && !holdsSamples(track)) {
            missing.push_back("the " + kind + " " + name + " without its samples (its sample tables are missing)");
        }
    }
    if (cut && audioTrack(0) == nullptr) missing.push_back("a sound track (none was learnt, so none is repaired)");
    return missing;
}
