#include "container/track_slots.h"

#include <cstdlib>
#include <new>

namespace {

const Mp4Track& emptyTrack() {
    static const Mp4Track empty;
    return empty;
}

bool inRange(std::ptrdiff_t index) { return index >= 0 && index < MAX_TRACKS; }

}  // namespace

TrackSlots::~TrackSlots() {
    while (made_ > 0) slot(--made_)->~Mp4Track();
}

Mp4Track& TrackSlots::operator[](std::ptrdiff_t index) {
    // An index outside the slots is a caller's fault that must not reach foreign memory.
    if (!inRange(index)) std::abort();
    while (made_ <= index) {
        new (storage_[made_]) Mp4Track();
        ++made_;
    }
    return *std::launder(slot(index));
}

const Mp4Track& TrackSlots::operator[](std::ptrdiff_t index) const {
    if (!inRange(index)) std::abort();
    return index < made_ ? *std::launder(slot(index)) : emptyTrack();
}

int32_t TrackSlots::indexOf(const Mp4Track* track) const {
    for (int32_t i = 0; i < made_; ++i) {
        if (std::launder(slot(i)) == track) return i;
    }
    return -1;
}
