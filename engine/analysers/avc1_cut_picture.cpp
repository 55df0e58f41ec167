// AVC1Analyser: a later slice of the picture in progress cut by the end of the file. The
// picture is cut, not the slice: it is left out from the unit that opens it, so that neither
// its first slices become a picture of their own nor its cut slice becomes sound.

#include <algorithm>

#include "engine/analysers/avc1_analyser.h"
#include "engine/analysers/filler_units.h"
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
    return openingOfPicture(buffer, run, run.offsets.size(), cut);
}

std::optional<size_t> AVC1Analyser::openingOfPicture(ScanBuffer& buffer, const NalRun& run, size_t index,
                                                     AvcSliceInfo later) {
    // Back over the picture's earlier slices to the one that opens it, then over the
    // parameter sets, delimiters and SEI in front of that slice (not over the filler that
    // ends the picture before).
    bool opened = later.first_mb_in_slice == 0;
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
    while (index > 0) {
        const uint8_t unitType = avc::nalUnitType(run.headers[index - 1]);
        if (avc::isCodedSlice(unitType) || unitType == avc::kFillerDataType) break;
        --index;
    }
    return index;
}

bool AVC1Analyser::dropPictureOfCutFiller(ScanBuffer& buffer, uint64_t position, uint8_t header, NalRun& run) {
    // The filler of the run's last picture, which the end of the file cuts: the bytes that are
    // there are filler's.
    const uint64_t fileSize = static_cast<uint64_t>(buffer.size());
    const uint64_t payload = position + kLengthFieldBytes + 1;
    if ((header & 0x80u) || avc::nalUnitType(header) != avc::kFillerDataType) return false;
    if (payload < fileSize && !cutFillerPayloadAt(buffer, payload, static_cast<uint32_t>(fileSize - payload))) {
        return false;
    }
    size_t last = run.offsets.size();
    while (last > 0 && avc::nalUnitType(run.headers[last - 1]) == avc::kFillerDataType) --last;
    if (last == 0 || !avc::isWholeSlice(avc::nalUnitType(run.headers[last - 1]))) return false;
    AvcSliceInfo info;
    if (!runSliceInfo(buffer, run, last - 1, info)) return false;
    const std::optional<size_t> opening = openingOfPicture(buffer, run, last - 1, info);
    if (!opening) return false;
    dropCutPicture(run, *opening);
    return true;
}

void AVC1Analyser::dropCutPicture(NalRun& run, size_t opening) {
    run.cutAt = run.offsets[opening];
    run.droppedAt = run.cutAt;
    run.keepFirst(opening);
    // Under "unique" a run is taken for the slices it holds: none may be counted that it lost.
    const bool holdsSlice = std::any_of(run.headers.begin(), run.headers.end(),
                                        [](uint8_t header) { return avc::isWholeSlice(avc::nalUnitType(header)); });
    if (!holdsSlice) run.acceptedSlices = 0;
}
