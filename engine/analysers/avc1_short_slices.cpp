// AVC1Analyser: slices shorter than the least slice length of isPlausibleNal. That bound keeps
// a few bytes of sound from opening the stream; but a picture cut into many slices, or a still
// scene's picture, is coded in a few bytes, and left out it would end its run and go to the
// sound. Inside a run the slice header tells whether such a unit belongs to it (a later slice
// of the run's last picture, or the first slice of the next picture); a run may open with one
// once the stream is found, when it opens the next picture and the stream goes on.

#include <algorithm>

#include "engine/analysers/avc1_analyser.h"
#include "engine/analysers/edge_audio.h"
#include "engine/analysers/escaped_payload.h"
#include "engine/h264/nal_unit.h"
#include "engine/h264/slice_header_syntax.h"
#include "engine/h264/stream_slice_fit.h"
#include "engine/model/clip_builder.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"
#include "engine/model/track_info.h"

namespace {

using avc::kLengthFieldBytes;

// The header byte and at least one byte of slice header.
constexpr uint32_t kLeastSliceLength = 2;

}  // namespace

bool AVC1Analyser::shortSliceContinuesRun(ScanBuffer& buffer, const NalRun& run, uint64_t position,
                                          const ByteView& chunk, uint32_t length) {
    const uint8_t header = chunk.data[kLengthFieldBytes];
    // A run that opens with one is judged whole (shortOpeningHolds).
    if (run.offsets.empty()) return mayOpenShortPicture(header, length);
    if (!isShortSlice(header, length) || unreferencedIdr(header)) return false;
    if (position + kLengthFieldBytes + length > static_cast<uint64_t>(buffer.size())) return false;
    AvcSliceInfo info;
    if (!parseSliceHead(sliceHeadIn(chunk, length), info) || !fitsStream(info, streamShape())) return false;
    if (!sliceJoinsRun(buffer, run, info, length)) return false;
    return payloadEscaped(buffer, position + kLengthFieldBytes + 1, length - 1);
}

bool AVC1Analyser::sliceJoinsRun(ScanBuffer& buffer, const NalRun& run, const AvcSliceInfo& info, uint32_t length) {
    size_t index = run.offsets.size();
    while (index > 0 && !avc::isWholeSlice(avc::nalUnitType(run.headers[index - 1]))) --index;
    // Only parameter sets, delimiters or SEI before it: it opens the run's first picture.
    if (index == 0) return shortRunSliceContinues(info, length);
    AvcSliceInfo last;
    if (!runSliceInfo(buffer, run, index - 1, last)) return false;
    if (samePicture(last, info)) return true;
    if (info.first_mb_in_slice != 0) return false;
    if (info.nal_unit_type == kIdrType) return info.frame_num == 0;
    // A frame after a reference frame steps past its frame_num; only its second field shares it.
    if (last.nal_ref_idc != 0 && info.field_pic_flag == 0 && info.frame_num == last.frame_num) return false;
    return frameNumWithinSteps(info.frame_num, last.frame_num);
}

bool AVC1Analyser::isShortSlice(uint8_t header, uint32_t length) {
    return (header & 0x80u) == 0 && avc::isWholeSlice(avc::nalUnitType(header)) && length >= kLeastSliceLength &&
           length < kMinSliceLength;
}

bool AVC1Analyser::mayOpenShortPicture(uint8_t header, uint32_t length) const {
    return acceptedSlices > 0 && isShortSlice(header, length);
}

bool AVC1Analyser::opensWithShortSlice(const NalRun& run) {
    return !run.offsets.empty() && avc::isWholeSlice(avc::nalUnitType(run.headers.front())) &&
           run.lengths.front() < kMinSliceLength;
}

bool AVC1Analyser::shortOpeningHolds(ScanBuffer& buffer, const NalRun& run) {
    if (unreferencedIdr(run.headers.front())) return false;
    AvcSliceInfo first;
    if (!runSliceInfo(buffer, run, 0, first) || !shortRunSliceContinues(first, run.lengths.front())) return false;
    const ByteView unit =
        buffer.view(static_cast<int64_t>(run.offsets.front() + kLengthFieldBytes), run.lengths.front());
    if (!unit.data ||
        sliceHeaderBreaksSyntax(decoder, unit.data, std::min(unit.size, run.lengths.front()), run.lengths.front()))
        return false;
    if (!unitsEscaped(buffer, run)) return false;
    for (size_t i = 1; i < run.offsets.size(); ++i) {
        AvcSliceInfo later;
        if (avc::isWholeSlice(avc::nalUnitType(run.headers[i])) && runSliceInfo(buffer, run, i, later)) return true;
    }
    return streamGoesOnBehind(buffer, run) || streamGoesOnBehindPcm(buffer, run);
}

std::optional<AVC1Analyser::PcmBehind> AVC1Analyser::pcmSecondBehind(ScanBuffer& buffer, const NalRun& run) const {
    if (!isPcmAudio(clip->audio.codec)) return std::nullopt;
    PcmBehind pcm;
    pcm.frame = static_cast<uint64_t>(std::max<int64_t>(pcmFrameBytes(clip->audio), 1));
    pcm.from = run.offsets.front() + run.total;
    pcm.to = pcm.from + pcm.frame * static_cast<uint64_t>(std::max(clip->audio.sampleRate, 1));
    // Sound bytes that only claimed a slice's length end anywhere, also in the last second.
    const uint64_t mediaEnd = mediaDataEnd(*scan, buffer);
    pcm.last =
        mediaEnd <= pcm.to && mediaEnd >= pcm.from && (!scan->mediaWhole || (mediaEnd - pcm.from) % pcm.frame == 0);
    return pcm;
}

bool AVC1Analyser::streamGoesOnBehindPcm(ScanBuffer& buffer, const NalRun& run) {
    // The sound between two pictures is whole sample frames, however many chunks of it a
    // muxer puts there: a unit of the stream within a second of sound behind the run.
    const std::optional<PcmBehind> pcm = pcmSecondBehind(buffer, run);
    if (!pcm) return false;
    // The last picture: the sound behind it runs to the end of the media data.
    if (pcm->last) return true;
    for (uint64_t at = pcm->from + pcm->frame; at < pcm->to; at += pcm->frame) {
        const ByteView head = buffer.view(static_cast<int64_t>(at), 1);
        // A length field below 2^24 opens with a zero byte.
        if (head.data && head.size == 1 && head.data[0] == 0 && unitOfStreamAt(buffer, at)) return true;
    }
    return false;
}

bool AVC1Analyser::nextUnitBehindPcm(ScanBuffer& buffer, const NalRun& run) {
    const std::optional<PcmBehind> pcm = pcmSecondBehind(buffer, run);
    if (!pcm) return false;
    if (pcm->last) return true;
    // The first unit of the stream behind the run, at any byte: sound bytes that only claimed
    // a slice's length leave it anywhere.
    for (uint64_t at = pcm->from + 1; at < pcm->to; ++at) {
        const ByteView head = buffer.view(static_cast<int64_t>(at), 1);
        if (!head.data || head.size != 1) return false;
        if (head.data[0] == 0 && unitOfStreamAt(buffer, at)) return (at - pcm->from) % pcm->frame == 0;
    }
    return false;
}
