// AVC1Analyser: a later slice of the picture in progress cut by the end of the file. The
// picture is cut, not the slice: it is left out from the unit that opens it, so that neither
// its first slices become a picture of their own nor its cut slice becomes sound.

#include <algorithm>

#include "engine/analysers/avc1_analyser.h"
#include "engine/h264/nal_unit.h"
#include "engine/h264/stream_slice_fit.h"
#include "engine/model/scan_buffer.h"

namespace {

using avc::kLengthFieldBytes;

}  // namespace

bool AVC1Analyser::runSliceInfo(ScanBuffer& buffer, const NalRun& run, size_t index, AvcSliceInfo& info) {
    const uint32_t headBytes = std::min(kWalkReadBytes, run.lengths[index]);
    const ByteView head = buffer.view(static_cast<int64_t>(run.offsets[index] + kLengthFieldBytes), headBytes);
    return head.data && parseSliceHead(head, info) && fitsStream(info, streamShape());
}

std::optional<size_t> AVC1Analyser::openingOfCutPicture(ScanBuffer& buffer, const NalRun& run,
                                                        const ByteView& chunk, uint8_t type) {
    if (!avc::isWholeSlice(type)) return std::nullopt;
    ByteView head = chunk;
    head.data += kLengthFieldBytes;
    head.size -= kLengthFieldBytes;
    AvcSliceInfo cut;
    if (!parseSliceHead(head, cut) || !fitsStream(cut, streamShape()) || cut.first_mb_in_slice == 0) {
        return std::nullopt;
    }
    // Back over the picture's earlier slices to the one that opens it, then over the
    // parameter sets, delimiters and SEI in front of that slice.
    size_t index = run.offsets.size();
    AvcSliceInfo later = cut;
    bool opened = false;
    while (index > 0 && !opened) {
        const uint8_t unitType = avc::nalUnitType(run.headers[index - 1]);
        if (!avc::isWholeSlice(unitType)) return std::nullopt;
        AvcSliceInfo earlier;
        if (!runSliceInfo(buffer, run, index - 1, earlier) || !samePicture(earlier, later)) return std::nullopt;
        opened = earlier.first_mb_in_slice == 0;
        later = earlier;
        --index;
    }
    if (!opened) return std::nullopt;
    while (index > 0 && !avc::isCodedSlice(avc::nalUnitType(run.headers[index - 1]))) --index;
    return index;
}

void AVC1Analyser::dropCutPicture(NalRun& run, size_t opening) {
    run.cutAt = run.offsets[opening];
    run.droppedAt = run.cutAt;
    for (size_t i = opening; i < run.offsets.size(); ++i) run.total -= kLengthFieldBytes + uint64_t{run.lengths[i]};
    run.offsets.resize(opening);
    run.lengths.resize(opening);
    run.headers.resize(opening);
    // Under "unique" a run is taken for the slices it holds: none may be counted that it lost.
    const bool holdsSlice = std::any_of(run.headers.begin(), run.headers.end(),
                                        [](uint8_t header) { return avc::isWholeSlice(avc::nalUnitType(header)); });
    if (!holdsSlice) run.acceptedSlices = 0;
}
