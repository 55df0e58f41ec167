#pragma once
// The writer's durations (not part of the public interface): track units to movie units,
// and the timescales under which they fit the 32 bits the file stores them in.

#include <cstdint>

#include "container/mp4_file.h"

// A video track's timescale that gives way when its durations do not fit 32 bits.
constexpr uint32_t DEFAULT_VIDEO_TRACK_TIMESCALE = 600;

// movieTimescale / trackTimescale x total, rounded once to the nearest whole unit; 0 for a
// track timescale of 0. Not saturated.
uint64_t movieUnits(uint64_t total, uint32_t movieTimescale, uint32_t trackTimescale);

// The same, saturated to 32 bits.
uint32_t toMovieUnits(uint64_t total, uint32_t movieTimescale, uint32_t trackTimescale);

// Before the movie atom: a video track whose media duration overflows 32 bits under its
// timescale is moved to DEFAULT_VIDEO_TRACK_TIMESCALE (sample delta and composition offsets
// scaled with it); a movie timescale under which a track or the movie duration overflows
// becomes DEFAULT_MOVIE_TIMESCALE. Every track and movie duration is then worked out anew.
void fitTimescales(Mp4File* file);
