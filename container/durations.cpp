/*
 * Brings a file's durations into 32-bit fields, coarsening timescales where the 64-bit totals are
 * too large. Video tracks are fitted first, then the movie timescale is checked against the new
 * totals, and only then are the durations derived, because they depend on both. Each track's
 * mediaTotal must be set beforehand.
 */
#include "container/durations.h"

#include "container/mp4_writer.h"

namespace {

bool isVideo(const Mp4Track& track) { return track.handlerType == makeFourcc("vide"); }

// value x to / from, rounded to the nearest whole number (halves away from zero).
int64_t rescale(int64_t value, uint32_t to, uint32_t from) {
    const __int128 scaled = static_cast<__int128>(value) * to;
    // Division truncates toward zero, so half is added with the value's sign: -3 x 1 / 2 gives (-3
    // - 1) / 2 = -2.
    const __int128 half = from / 2;
    return static_cast<int64_t>(scaled >= 0 ? (scaled + half) / from : (scaled - half) / from);
}

void fitVideoTrack(Mp4Track& track) {
    const uint32_t from = track.timescale;
    const uint32_t to = DEFAULT_VIDEO_TRACK_TIMESCALE;
    if (!isVideo(track) || track.mediaTotal <= UINT32_MAX || from <= to) return;
    const int64_t delta = rescale(track.sampleDelta, to, from);
    // A delta rounded down to 0 would give every sample the same time and the track no length.
    track.sampleDelta = delta > 0 ? static_cast<uint32_t>(delta) : 1;
    // Composition offsets count in the track timescale too, so they must change along with it.
    for (uint32_t i = 0; i < track.ctts.count; ++i) {
        CttsEntry& entry = track.ctts.entries[i];
        entry.offset = static_cast<int32_t>(rescale(entry.offset, to, from));
    }
    track.timescale = to;
    // Recomputed from the rounded delta so that it agrees with the samples: halving the timescale
    // turns delta 1501 into 751, and 1000 samples then total 751000, not 750500.
    track.mediaTotal = static_cast<uint64_t>(track.sampleCount) * track.sampleDelta;
}

// Every track must fit alone, and the video tracks must also fit as a sum, since the movie
// duration adds them up.
bool movieFits(const Mp4File* file, uint32_t movieTimescale) {
    uint64_t movie = 0;
    for (int32_t i = 0; i < file->trackCount && i < MAX_TRACKS; ++i) {
        const Mp4Track& track = file->tracks[i];
        const uint64_t units = movieUnits(track.mediaTotal, movieTimescale, track.timescale);
        if (units > UINT32_MAX) return false;
        if (isVideo(track)) movie += units;
    }
    return movie <= UINT32_MAX;
}

}  // namespace

uint64_t movieUnits(uint64_t total, uint32_t movieTimescale, uint32_t trackTimescale) {
    if (trackTimescale == 0) return 0;
    // The product can need 96 bits. For example, 1001 units at 30000 in a movie timescale of 600
    // give (600600 + 15000) / 30000 = 20.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(total) * movieTimescale;
    const unsigned __int128 rounded = (scaled + trackTimescale / 2) / trackTimescale;
    return rounded > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(rounded);
}

uint32_t toMovieUnits(uint64_t total, uint32_t movieTimescale, uint32_t trackTimescale) {
    const uint64_t units = movieUnits(total, movieTimescale, trackTimescale);
    return units > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(units);
}

void fitTimescales(Mp4File* file) {
    for (int32_t i = 0; i < file->trackCount && i < MAX_TRACKS; ++i) fitVideoTrack(file->tracks[i]);
    // The default is not checked again, so the durations below are still clamped.
    if (!movieFits(file, file->movieTimescale)) file->movieTimescale = DEFAULT_MOVIE_TIMESCALE;
    uint64_t movie = 0;
    for (int32_t i = 0; i < file->trackCount && i < MAX_TRACKS; ++i) {
        Mp4Track& track = file->tracks[i];
        track.mediaDuration = track.mediaTotal > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(track.mediaTotal);
        track.trackDuration = toMovieUnits(track.mediaTotal, file->movieTimescale, track.timescale);
        if (isVideo(track)) movie += track.trackDuration;
    }
    file->movieDuration = movie > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(movie);
}
