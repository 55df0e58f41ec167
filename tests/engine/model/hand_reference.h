#pragma once
// A reference profile whose parsed file is made by hand: tracks with the handler types,
// decoder configurations and tables a test needs, without a file on disk.

#include <memory>
#include <string>

#include "container/mp4.h"
#include "engine/model/reference_profile.h"

namespace handref {

inline std::unique_ptr<ReferenceProfile> emptyReference() {
    // A path that names nothing: the profile starts without a file.
    return std::make_unique<ReferenceProfile>("/nonexistent/tarnwick/reference.mp4", false);
}

// Adds a track of that handler ("vide", "soun", or anything else) to the profile's file,
// making the file first.
inline Mp4Track* addReferenceTrack(ReferenceProfile& profile, const char* handler) {
    if (profile.file == nullptr) profile.file = new Mp4File("reference.mp4", nullptr, 'r', 0);
    Mp4File* file = profile.file;
    Mp4Track* track = addTrack(file);
    if (track == nullptr) return nullptr;
    track->handlerType = makeFourcc(handler);
    if (track->handlerType == makeFourcc("vide") && file->videoTrack == nullptr) file->videoTrack = track;
    if (track->handlerType == makeFourcc("soun")) file->audioTracks[file->audioTrackCount++] = track;
    return track;
}

}  // namespace handref
