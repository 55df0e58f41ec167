#include "engine/analysers/aac_run_sweep.h"

#include <memory>
#include <vector>

#include "engine/analysers/aac_frame_walker.h"
#include "engine/analysers/quiet_search.h"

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

std::optional<SweptWalks> sweepPiece(const SweepInputs& inputs, uint8_t* bytes, uint64_t from, uint64_t to) {
    AacDecoderSetup setup = inputs.setup;
    setup.dsi = inputs.dsi.data();
    // Decoders of the sweep's own: kept through failed walks, they agree with the scan's.
    AacRunWalker walker;
    SweptWalks found;
    std::vector<uint64_t> ends;
    const uint32_t places = static_cast<uint32_t>(to - from);
    NextOfBytes firstBytes(bytes, places);
    for (uint32_t byte = 0; byte < inputs.firstBytes.size(); ++byte) {
        if (inputs.firstBytes[byte]) firstBytes.add(static_cast<uint8_t>(byte));
    }
    uint64_t runEnd = 0;  // the end of the last walk made whole where a run goes on
    for (uint32_t at = static_cast<uint32_t>(firstBytes.from(0)); at < places;
         at = static_cast<uint32_t>(firstBytes.from(at + 1))) {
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
