#include "engine/analysers/aac_run_sweep.h"

#include <cstring>
#include <memory>
#include <vector>

#include "engine/analysers/aac_frame_walker.h"

namespace {

// Frames a swept walk decodes at most. Bytes of a picture seldom decode as more than one
// or two frames in a row; a run of real frames goes on for dozens, and every frame of it
// would be walked again from each of its frames: such a walk is left to the scan, which
// makes it only where a run begins.
constexpr size_t kSweptFrames = 4;

// What one sweep walks with; the setup's bytes are its own.
struct SweepInputs {
    std::vector<uint8_t> dsi;
    AacDecoderSetup setup;
    uint32_t count = 0;
    std::bitset<256> firstBytes;
};

// Finds the places whose byte is one of a set: by memchr for the one or two bytes a run
// opens with, byte by byte for more.
class FirstBytes {
public:
    explicit FirstBytes(const std::bitset<256>& set) : set(set) {
        for (uint32_t byte = 0; byte < set.size(); ++byte) {
            if (set[byte]) values.push_back(static_cast<uint8_t>(byte));
        }
    }

    // The first of [at, end) whose byte is in the set; `end` when there is none.
    uint32_t first(const uint8_t* bytes, uint32_t at, uint32_t end) const {
        if (values.size() > kByMemchr) {
            while (at < end && !set[bytes[at]]) ++at;
            return at;
        }
        uint32_t first = end;
        for (uint8_t value : values) {
            if (at >= first) break;
            const void* hit = std::memchr(bytes + at, value, first - at);
            if (hit) first = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - bytes);
        }
        return first;
    }

private:
    static constexpr size_t kByMemchr = 2;
    std::bitset<256> set;
    std::vector<uint8_t> values;
};

std::optional<SweptWalks> sweepPiece(const SweepInputs& inputs, uint8_t* bytes, uint64_t from, uint64_t to) {
    AacDecoderSetup setup = inputs.setup;
    setup.dsi = inputs.dsi.data();
    // Decoders of the sweep's own: kept through failed walks, they agree with the scan's.
    AacRunWalker walker;
    SweptWalks found;
    std::vector<uint64_t> ends;
    const FirstBytes firstBytes(inputs.firstBytes);
    const uint32_t places = static_cast<uint32_t>(to - from);
    for (uint32_t at = firstBytes.first(bytes, 0, places); at < places;
         at = firstBytes.first(bytes, at + 1, places)) {
        const int32_t walked = walker.walk(setup, bytes + at, inputs.count, from + at, ends, kSweptFrames + 1);
        if (walked < 0) return std::nullopt;
        if (walked == 0) continue;
        const bool whole = ends.size() <= kSweptFrames || static_cast<uint32_t>(walked) >= inputs.count;
        found.emplace_back(from + at, whole ? std::optional<WalkResult>(WalkResult{walked, ends}) : std::nullopt);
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
