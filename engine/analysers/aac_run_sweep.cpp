#include "engine/analysers/aac_run_sweep.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/analysers/aac_frame_walker.h"

namespace {

// Frames a swept walk decodes at most inside a run already walked. Bytes of a picture seldom
// decode as more than one or two frames in a row; a run of real frames goes on for dozens,
// and every frame of it would be walked again from each of its frames. A run is walked whole
// where it begins and where the walk before ends, the places the scan takes it up; a longer
// walk from inside it is left to the scan.
constexpr size_t kSweptFrames = 4;

// What one sweep walks with; the setup's bytes are its own.
struct SweepInputs {
    std::vector<uint8_t> dsi;
    AacDecoderSetup setup;
    uint32_t count = 0;
    std::bitset<256> firstBytes;
};

// Finds, in order, the places of a piece whose byte is one of a set: by memchr for the one
// or two bytes a run opens with, byte by byte for more. Each byte's next place is kept until
// passed, so that a rare byte's search does not start again at every place of a common one.
class FirstBytes {
public:
    FirstBytes(const std::bitset<256>& set, const uint8_t* bytes, uint32_t end) : set(set), bytes(bytes), end(end) {
        for (uint32_t byte = 0; byte < set.size(); ++byte) {
            if (set[byte]) values.push_back({static_cast<uint8_t>(byte), 0, false});
        }
    }

    // The first place from `at` on whose byte is in the set; `end` when there is none. `at`
    // never goes back.
    uint32_t from(uint32_t at) {
        if (values.size() > kByMemchr) {
            while (at < end && !set[bytes[at]]) ++at;
            return at;
        }
        uint32_t first = end;
        for (Value& value : values) {
            if (!value.known || value.next < at) {
                const void* hit = at < end ? std::memchr(bytes + at, value.byte, end - at) : nullptr;
                value.next = hit ? static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - bytes) : end;
                value.known = true;
            }
            first = std::min(first, value.next);
        }
        return first;
    }

private:
    static constexpr size_t kByMemchr = 2;
    struct Value {
        uint8_t byte;
        uint32_t next;
        bool known;
    };
    std::bitset<256> set;
    const uint8_t* bytes;
    uint32_t end;
    std::vector<Value> values;
};

std::optional<SweptWalks> sweepPiece(const SweepInputs& inputs, uint8_t* bytes, uint64_t from, uint64_t to) {
    AacDecoderSetup setup = inputs.setup;
    setup.dsi = inputs.dsi.data();
    // Decoders of the sweep's own: kept through failed walks, they agree with the scan's.
    AacRunWalker walker;
    SweptWalks found;
    std::vector<uint64_t> ends;
    const uint32_t places = static_cast<uint32_t>(to - from);
    FirstBytes firstBytes(inputs.firstBytes, bytes, places);
    uint64_t runEnd = 0;  // the end of the last walk made whole where a run goes on
    for (uint32_t at = firstBytes.from(0); at < places; at = firstBytes.from(at + 1)) {
        const uint64_t place = from + at;
        const bool insideRun = place < runEnd;
        const size_t most = insideRun ? kSweptFrames + 1 : kAacWalkMaxEntries;
        const int32_t walked = walker.walk(setup, bytes + at, inputs.count, place, ends, most);
        if (walked < 0) return std::nullopt;
        if (walked == 0) continue;
        // A walk the cap would have cut: where the scan takes up the run, this one ends.
        if (!insideRun && ends.size() > kSweptFrames) runEnd = place + static_cast<uint64_t>(walked);
        const bool whole = !insideRun || ends.size() <= kSweptFrames || static_cast<uint32_t>(walked) >= inputs.count;
        found.emplace_back(place, whole ? std::optional<WalkResult>(WalkResult{walked, ends}) : std::nullopt);
    }
    return found;
}

}  // namespace

AacRunSweep aacRunSweep(const AacDecoderSetup& setup, uint32_t count, const std::bitset<256>& firstBytes) {
    auto inputs = std::make_shared<SweepInputs>();
    if (setup.dsi) inputs->dsi.assign(setup.dsi, setup.dsi + setup.dsiLength);
    inputs->setup = setup;
    inputs->count = count;
    inputs->firstBytes = firstBytes;
    AacRunSweep made;
    made.policy.count = count;
    made.policy.setup = aacSetupBytes(setup);
    made.policy.firstBytes = firstBytes;
    made.sweep = [inputs](uint8_t* bytes, uint64_t from, uint64_t to) { return sweepPiece(*inputs, bytes, from, to); };
    return made;
}
