#pragma once
// The MAX_TRACKS track slots of an Mp4File. A slot is about 50 KiB (its fixed esds and extra
// atom buffers) and a file uses two or three, so a slot is made, zeroed, only when it is
// first reached for writing: opening or creating a file costs the tracks it has, not all
// sixteen. A slot not yet made reads as an empty track.

#include <cstddef>
#include <cstdint>

#include "container/mp4_track.h"

constexpr int32_t MAX_TRACKS = 16;

class TrackSlots {
public:
    TrackSlots() = default;
    ~TrackSlots();
    TrackSlots(const TrackSlots&) = delete;
    TrackSlots& operator=(const TrackSlots&) = delete;

    // index below MAX_TRACKS; makes this slot and those before it when not yet made.
    Mp4Track& operator[](std::ptrdiff_t index);
    const Mp4Track& operator[](std::ptrdiff_t index) const;

    // The slot's index, -1 for a track that is not one of these slots.
    int32_t indexOf(const Mp4Track* track) const;

private:
    Mp4Track* slot(std::ptrdiff_t index) { return reinterpret_cast<Mp4Track*>(storage_[index]); }
    const Mp4Track* slot(std::ptrdiff_t index) const { return reinterpret_cast<const Mp4Track*>(storage_[index]); }

    alignas(Mp4Track) unsigned char storage_[MAX_TRACKS][sizeof(Mp4Track)];
    int32_t made_ = 0;  // slots 0 .. made_ - 1 exist
};
