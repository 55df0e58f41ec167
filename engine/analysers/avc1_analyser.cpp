#include "engine/analysers/avc1_analyser.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <limits>

#include "engine/analysers/avc_next_gap.h"
#include "engine/analysers/byte_vectors.h"
#include "engine/analysers/edge_audio.h"
#include "engine/analysers/escaped_payload.h"
#include "engine/analysers/filler_units.h"
#include "engine/analysers/stream_claim.h"
#include "engine/h264/nal_unit.h"
#include "engine/h264/slice_header_syntax.h"
#include "engine/h264/stream_slice_fit.h"
#include "engine/log/logger.h"
#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"

namespace {

using avc::kLengthFieldBytes;
constexpr uint32_t kMaxOtherLength = 800;
constexpr StreamClaim kStreamClaim{"avc1", "mp4a", 640, 480};

// Numbers the pictures emitted since the last one with order count 0, across every run.
int32_t pocCounter = 0;

}  // namespace

AVC1Analyser::AVC1Analyser(ClipBuilder* clip, ScanInfo* scan) : AACAnalyser(clip, scan) {
    decoder.reset();
    if (clip->reference) audioChunkSize = clip->reference->audioChunksSizeAll;
}

std::string AVC1Analyser::name() const {
    return "AVC1Analyser";
}

bool AVC1Analyser::classMatches() const {
    const std::string& videoClass = clip->video.videoClass;
    return videoClass == "avc1" || videoClass.empty();
}

bool AVC1Analyser::enabled() {
    return classMatches();
}

bool AVC1Analyser::isPlausibleNal(uint8_t header, uint32_t length) {
    if (header & 0x80u) return false;
    const uint8_t type = avc::nalUnitType(header);
    if (avc::isWholeSlice(type)) return length >= kMinSliceLength && length < kMaxNalLength;
    if ((type >= 2 && type <= 4) || (type >= 6 && type <= 13) || type == 19) return length < kMaxOtherLength;
    return false;
}

bool AVC1Analyser::probe(uint64_t offset, const uint8_t* data, uint32_t available) {
    (void)offset;
    // The header byte follows the length field: five bytes are needed to judge.
    if (available <= kLengthFieldBytes || !classMatches()) return false;
    const uint8_t header = data[kLengthFieldBytes];
    const uint32_t length = avc::readLengthField(data);
    return isPlausibleNal(header, length) || mayOpenShortPicture(header, length);
}

namespace {

// False when none of the sixteen positions from p can start a unit the probe takes: each
// needs a length field below 2^24 (its first byte 0) and a possible header byte behind it:
// forbidden bit clear and a type other than 0 (the types of isPlausibleNal are a subset of
// these). Reads p[0] to p[19].
bool mayStartUnitIn16(const uint8_t* p) {
    const Bytes16 lengths = loadBytes16(p);
    const Bytes16 headers = loadBytes16(p + avc::kLengthFieldBytes);
    const Bytes16 zero = {};
    return anyByteSet((lengths == zero) & ((headers & 0x80) == zero) & ((headers & 0x1F) != zero));
}

}  // namespace

size_t AVC1Analyser::quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) {
    if (!classMatches()) return limit;  // the probe refuses every position
    return firstTakenPosition(data, available, limit, kVectorBytes + avc::kLengthFieldBytes, mayStartUnitIn16,
                              [&](size_t i) { return probe(offset + i, data + i, available - static_cast<uint32_t>(i)); });
}

void AVC1Analyser::primeDecoder() {
    if (!decoder.hasState()) decoder.prime(firstParameterSets(*clip->video.avcC));
}

bool AVC1Analyser::analyse(uint64_t offset, ScanBuffer& buffer) {
    if (withinDroppedPicture(offset)) return false;
    NalRun run = walkRun(offset, buffer);
    if (run.droppedAt != 0) droppedPictureAt = run.droppedAt;
    const bool accepted = scan->unique ? run.acceptedSlices >= 1 : holdsStreamSlice(buffer, run);
    // A picture cut by the end of the file: its bytes, from the walk's start (or from the
    // cut unit behind an accepted run), are video and never audio.
    if (run.cutAt != 0) notePictureCut(accepted ? run.cutAt : offset);
    if (!accepted) return false;
    if (run.cutAt == 0) leaveUnitsOfNoPicture(run);
    takeRun(offset, buffer, run);
    return true;
}

void AVC1Analyser::leaveUnitsOfNoPicture(NalRun& run) {
    // Units that open an access unit behind the run's last slice have no picture of their
    // own: a muxer writes whole samples, so they are not video but what lies behind it (the
    // sound of a chunk that opens with bytes that read as an SEI).
    size_t keep = run.offsets.size();
    while (keep > 0 && !avc::isCodedSlice(avc::nalUnitType(run.headers[keep - 1]))) --keep;
    size_t end = keep;
    while (end < run.offsets.size() && !avc::opensAccessUnit(avc::nalUnitType(run.headers[end]))) ++end;
    if (keep == 0 || end == run.offsets.size()) return;
    run.keepFirst(end);
}

void AVC1Analyser::NalRun::keepFirst(size_t count) {
    for (size_t i = count; i < offsets.size(); ++i) total -= kLengthFieldBytes + uint64_t{lengths[i]};
    offsets.resize(count);
    lengths.resize(count);
    headers.resize(count);
}

const AvcStreamShape& AVC1Analyser::streamShape() {
    primeDecoder();
    if (!shapeKnown) {
        shape = avcStreamShape(decoder, *clip->video.avcC);
        shapeKnown = true;
    }
    return shape;
}

bool AVC1Analyser::holdsStreamSlice(ScanBuffer& buffer, NalRun& run) {
    if (opensWithShortSlice(run)) return shortOpeningHolds(buffer, run);
    // One or two units are as easily imitated by sound or damaged bytes as they are
    // written by a camera that puts each picture alone in its chunk: their first slice
    // must also continue the stream as the slice check of "unique" sees it.
    const bool shortRun = run.offsets.size() < kMinNalCountWithoutUnique;
    bool firstSlice = true;
    for (size_t i = 0; i < run.offsets.size(); ++i) {
        const uint8_t type = avc::nalUnitType(run.headers[i]);
        if (!avc::isWholeSlice(type)) continue;
        const uint32_t headBytes = std::min(kWalkReadBytes, run.lengths[i]);
        const ByteView head = buffer.view(static_cast<int64_t>(run.offsets[i] + kLengthFieldBytes), headBytes);
        AvcSliceInfo info;
        // The whole header must keep to its syntax: sound read as a slice's first fields seldom does.
        const bool fits = head.data && parseSliceHead(head, info) && fitsStream(info, streamShape()) &&
                          !sliceHeaderBreaksSyntax(decoder, head.data, head.size, run.lengths[i]);
        // Sound whose bytes read as a length that reaches the next picture chains into the
        // stream, behind bytes that read as a parameter set or SEI too: the run's first slice
        // must continue the stream.
        if (firstSlice && !shortRun && acceptedSlices > 0 && !(fits && sliceFollowsTheStream(info, run.lengths[i]))) {
            return false;
        }
        firstSlice = false;
        if (!shortRun && fits) return true;
        if (shortRun) {
            if (!fits || !shortRunSliceMayContinue(info, run.lengths[i])) return false;
            return keepEscapedUnits(buffer, run, i + 1) && shortRunHolds(buffer, run, info, run.lengths[i]);
        }
    }
    return false;
}

bool AVC1Analyser::keepEscapedUnits(ScanBuffer& buffer, NalRun& run, size_t least) {
    const size_t escaped = escapedUnits(buffer, run);
    if (escaped == run.offsets.size()) return true;
    if (escaped < least) return false;
    // Sound right behind a picture may read as a further unit: the run ends before it.
    run.keepFirst(escaped);
    // A unit the end of the file cut lay behind the units left out: no part of this run.
    run.cutAt = 0;
    run.droppedAt = 0;
    return true;
}

bool AVC1Analyser::unitsEscaped(ScanBuffer& buffer, const NalRun& run) {
    return escapedUnits(buffer, run) == run.offsets.size();
}

size_t AVC1Analyser::escapedUnits(ScanBuffer& buffer, const NalRun& run) {
    size_t escaped = 0;
    while (escaped < run.offsets.size() &&
           payloadEscaped(buffer, run.offsets[escaped] + kLengthFieldBytes + 1, run.lengths[escaped] - 1)) {
        ++escaped;
    }
    if (escaped < run.offsets.size()) TW_LOG(LOG_DEBUG, "unit not escaped - ofs=" << run.offsets[escaped]);
    return escaped;
}

// A unit the walk may take: plausible by its header and length and of the length its syntax
// fixes; filler data (with which a constant bit rate pads pictures, at any length) only where
// its bytes are filler.
bool AVC1Analyser::unitFits(ScanBuffer& buffer, uint64_t position, uint8_t header, uint32_t length) {
    const uint8_t type = avc::nalUnitType(header);
    if (type != avc::kFillerDataType) {
        if (!isPlausibleNal(header, length) || !avc::lengthFitsType(type, length)) return false;
        // A unit's bytes end with its trailing bits, never with a zero byte (ITU-T H.264
        // 7.4.1): sound before a picture reads as a short header unit that ends in silence.
        return avc::isWholeSlice(type) || !endsWithZeroByte(buffer, position, length);
    }
    if ((header & 0x80u) || length < 2 || length > kMaxNalLength) return false;
    return fillerPayloadAt(buffer, position + kLengthFieldBytes + 1, length - 1);
}

bool AVC1Analyser::endsWithZeroByte(ScanBuffer& buffer, uint64_t position, uint32_t length) {
    if (length == 0) return false;  // an empty unit is refused where its length is read
    const ByteView last = buffer.view(static_cast<int64_t>(position + kLengthFieldBytes + length - 1), 1);
    return last.data && last.size == 1 && last.data[0] == 0;
}

uint8_t AVC1Analyser::streamProfile() {
    primeDecoder();
    return decoder.profile_idc;
}

bool AVC1Analyser::parseSliceHead(const ByteView& head, AvcSliceInfo& info) {
    primeDecoder();
    return decoder.parseSliceInfo(head.data, head.size, info);
}

bool AVC1Analyser::sliceFollowsTheStream(const AvcSliceInfo& info, uint32_t length) const {
    return frameNumFollows(info) && typeShownByStream(info) &&
           sliceTypeFits(std::min(info.slice_type, kSliceTypes - 1), length);
}

bool AVC1Analyser::typeShownByStream(const AvcSliceInfo& info) const {
    // A type the stream has not shown counts against a slice only after eight pictures: a
    // picture of many slices makes eight slices before the first B picture comes.
    return acceptedPictures < kTypesShownWithin || sliceCount[std::min(info.slice_type, kSliceTypes - 1)] > 0;
}

bool AVC1Analyser::shortRunSliceContinues(const AvcSliceInfo& info, uint32_t length) const {
    return shortRunSliceMayContinue(info, length) && typeShownByStream(info);
}

bool AVC1Analyser::shortRunSliceMayContinue(const AvcSliceInfo& info, uint32_t length) const {
    if (info.first_mb_in_slice != 0) return false;
    // A stream is found from a picture that decodes on its own.
    if (acceptedSlices == 0 && info.slice_type % 5 != 2) return false;
    return frameNumFollows(info) && sliceTypeFits(std::min(info.slice_type, kSliceTypes - 1), length);
}

bool AVC1Analyser::shortRunHolds(ScanBuffer& buffer, const NalRun& run, const AvcSliceInfo& info, uint32_t length) {
    // A picture that no other refers to is smaller than those it is predicted from: a
    // non-reference slice larger than every picture so far that holds the opening of a
    // picture of the stream is sound whose claimed length swallowed that picture.
    const bool beyond = info.nal_ref_idc == 0 && beyondLargestPicture(length);
    const uint64_t payload = run.offsets.front() + kLengthFieldBytes + 1;
    if (beyond && pictureOpensWithin(buffer, payload, payload + length - 1)) return false;
    // A type the stream has not shown is doubtful, yet an encoder that chooses its B pictures
    // by the scene may send the first one late.
    if (!typeShownByStream(info)) {
        return mayBeFirstBPicture(info) && withinShortRunSize(length) &&
               (streamGoesOnBehind(buffer, run) || streamGoesOnBehindPcm(buffer, run));
    }
    // A slice that skips frame_num values says a picture between was missed; sound read as a
    // slice often says so, and taken it would make the real next picture look like a step back.
    if (skipsFrameNum(info)) return streamGoesOnBehind(buffer, run) || nextUnitBehindPcm(buffer, run);
    // Sound that reads as such a slice swallowed the pictures in its claimed length: the
    // stream goes on right behind a real one.
    if (beyond) return streamGoesOnBehind(buffer, run) || nextUnitBehindPcm(buffer, run);
    return withinShortRunSize(length) || streamGoesOnBehind(buffer, run);
}

bool AVC1Analyser::mayBeFirstBPicture(const AvcSliceInfo& info) const {
    // Only where the reference shows pictures out of display order, and after P pictures: an
    // intra stream's sound reads as slices of every type.
    constexpr uint32_t kPType = 0;
    constexpr uint32_t kBType = 1;
    const bool reordered = clip->reference && clip->reference->videoPicturesReordered;
    const bool pShown = sliceCount[kPType] > 0 || sliceCount[kPType + 5] > 0;
    return reordered && pShown && info.slice_type % 5 == kBType && !skipsFrameNum(info);
}

bool AVC1Analyser::skipsFrameNum(const AvcSliceInfo& info) const {
    if (acceptedSlices == 0 || info.nal_unit_type == kIdrType || !lastReferenceFrameNum) return false;
    // Every picture takes the frame_num one past the last reference picture's (its second
    // field shares it), unless pictures were left out (ITU-T H.264 7.4.3).
    const uint32_t exponent = std::min<uint32_t>(decoder.log2_max_frame_num_minus4 + 4, 31);
    const uint32_t mask = (uint32_t{1} << exponent) - 1;
    return ((info.frame_num - *lastReferenceFrameNum) & mask) > 1;
}

bool AVC1Analyser::withinShortRunSize(uint32_t length) const {
    // A slice far larger than the pictures of the reference and of the stream found so far
    // is bytes that only look like one, unless the stream goes on behind it.
    const int32_t reference = clip->reference ? clip->reference->videoSampleSizeMax : 0;
    const uint64_t largest = std::max<uint64_t>(static_cast<uint64_t>(std::max(reference, 0)), largestPicture);
    if (largest == 0) return length <= kMaxUniqueSliceLength;
    return uint64_t{length} <= uint64_t{kShortRunSizeFactor} * largest;
}

bool AVC1Analyser::pictureOpensWithin(ScanBuffer& buffer, uint64_t from, uint64_t to) {
    for (uint64_t at = from; at < to; ++at) {
        const ByteView head = buffer.view(static_cast<int64_t>(at), 1);
        if (!head.data || head.size != 1) return false;
        // A length field below 2^24 opens with a zero byte.
        if (head.data[0] != 0 || !unitOfStreamAt(buffer, at)) continue;
        const ByteView chunk = buffer.view(static_cast<int64_t>(at), kWalkReadBytes);
        const uint32_t length = avc::readLengthField(chunk.data);
        if (!avc::isWholeSlice(avc::nalUnitType(chunk.data[kLengthFieldBytes]))) continue;
        const ByteView slice = sliceHeadIn(chunk, length);
        AvcSliceInfo info;
        if (parseSliceHead(slice, info) && info.first_mb_in_slice == 0 &&
            !sliceHeaderBreaksSyntax(decoder, slice.data, std::min(slice.size, length), length)) {
            return true;
        }
    }
    return false;
}

bool AVC1Analyser::beyondLargestPicture(uint32_t length) const {
    const int32_t reference = clip->reference ? clip->reference->videoSampleSizeMax : 0;
    const uint64_t largest = std::max<uint64_t>(static_cast<uint64_t>(std::max(reference, 0)), largestPicture);
    return largest != 0 && length > largest;
}

bool AVC1Analyser::streamGoesOnBehind(ScanBuffer& buffer, const NalRun& run) {
    // A real picture may be far larger than the reference's (a busier scene, a higher rate):
    // then the next unit of the stream, or the sound of its chunk and then that unit, begins
    // right behind it. Bytes that only claim a slice's length end anywhere.
    const uint64_t end = run.offsets.front() + run.total;
    if (end == static_cast<uint64_t>(buffer.size())) return true;
    if (unitOfStreamAt(buffer, end)) return true;
    if (scan->pcm || clip->audio.codec != "mp4a") return false;
    std::vector<uint64_t> frames;
    AACAnalyser::walkRun(buffer, end, kProbeBudget, frames);
    if (frames.size() < 2) return false;
    // Near the end of the media data the frame after the last may be cut off.
    if (frames.back() + kMaxFrameBytes >= mediaDataEnd(*scan, buffer)) return true;
    return frames.size() - 1 >= kSureRunFrames || unitOfStreamAt(buffer, frames.back());
}

bool AVC1Analyser::unitOfStreamAt(ScanBuffer& buffer, uint64_t position) {
    const ByteView chunk = buffer.view(static_cast<int64_t>(position), kWalkReadBytes);
    if (!chunk.data || chunk.size < kLengthFieldBytes + 5) return false;
    const uint32_t length = avc::readLengthField(chunk.data);
    const uint8_t header = chunk.data[kLengthFieldBytes];
    if (length == 0 || length > kMaxNalLength) return false;
    if (position + kLengthFieldBytes + length > static_cast<uint64_t>(buffer.size())) return false;
    if (!unitFits(buffer, position, header, length) && !mayOpenShortPicture(header, length)) return false;
    const uint8_t type = avc::nalUnitType(header);
    if (!avc::isWholeSlice(type)) {
        return (type >= kFirstStreamInfoType && type <= kLastStreamInfoType) || type == avc::kFillerDataType;
    }
    AvcSliceInfo info;
    return parseSliceHead(sliceHeadIn(chunk, length), info) && fitsStream(info, streamShape());
}

bool AVC1Analyser::frameNumFollows(const AvcSliceInfo& info) const {
    if (acceptedSlices == 0 || info.nal_unit_type == kIdrType) return true;  // an IDR slice's frame_num is 0
    // Only the second field of a reference frame shares its frame_num; every later frame
    // steps past it (sound read as an intra-only stream's next slice often gives it 0).
    if (info.field_pic_flag == 0 && info.frame_num == lastReferenceFrameNum) return false;
    return frameNumWithinSteps(info.frame_num, lastFrameNum);
}

void AVC1Analyser::noteStreamSlice(bool opensPicture) {
    if (opensPicture) ++acceptedPictures;
    // Without "unique" the slice check's counters follow every slice of the runs taken,
    // so that a short run is judged against the stream as it was found.
    ++acceptedSlices;
    ++sliceCount[std::min(decoder.slice_type, kSliceTypes - 1)];
    lastFrameNum = decoder.frame_num;
    if (decoder.nal_ref_idc != 0) lastReferenceFrameNum = decoder.frame_num;
}

bool AVC1Analyser::unreferencedIdr(uint8_t header) {
    // An IDR picture is always a reference picture (nal_ref_idc not 0).
    return avc::nalUnitType(header) == kIdrType && (header & kNalRefIdcBits) == 0;
}

ByteView AVC1Analyser::sliceHeadIn(const ByteView& chunk, uint32_t length) {
    ByteView head = chunk;
    head.data += kLengthFieldBytes;
    head.size -= kLengthFieldBytes;
    // A short slice's header goes no further than the unit: the next unit's bytes are no part of it.
    if (length < kMinSliceLength) head.size = std::min(head.size, length);
    return head;
}

bool AVC1Analyser::withinDroppedPicture(uint64_t offset) const {
    // The picture reaches the end of the file: every unit behind its opening is one of its own.
    return droppedPictureAt != 0 && droppedPictureAt >= scan->marks[0] && offset > droppedPictureAt;
}

void AVC1Analyser::notePictureCut(uint64_t start) {
    if (start >= scan->marks[0] && (pictureCutAt < scan->marks[0] || start < pictureCutAt)) pictureCutAt = start;
}

void AVC1Analyser::noteCutUnit(ScanBuffer& buffer, uint64_t position, uint32_t length, const ByteView& chunk,
                               uint8_t type, NalRun& run) {
    // The unit opens the next picture, or is a later slice of the run's last one (which is then
    // cut from where it opens).
    const bool opensPicture = continuesTheStream(chunk.data + kLengthFieldBytes, chunk.size - kLengthFieldBytes, type);
    const std::optional<size_t> opening =
        opensPicture ? std::nullopt : openingOfCutPicture(buffer, run, chunk, type);
    // Sound before the end of the file may read as such a slice: its claimed length must
    // also suit the stream's pictures, and the bytes that are there be escaped as an
    // encoder escapes them. Nothing of whole media data is cut.
    if (scan->mediaWhole && position < scan->mediaEnd) return;
    const ByteView slice = sliceHeadIn(chunk, length);
    if (avc::isWholeSlice(type) && sliceHeaderBreaksSyntax(decoder, slice.data, slice.size, length)) return;
    if (!(opensPicture || opening) || !withinShortRunSize(length) || !cutBytesEscaped(buffer, position)) return;
    run.cutAt = position;
    if (opening) dropCutPicture(run, *opening);
}

bool AVC1Analyser::cutBytesEscaped(ScanBuffer& buffer, uint64_t position) {
    const uint64_t payload = position + kLengthFieldBytes + 1;
    const uint64_t fileSize = static_cast<uint64_t>(buffer.size());
    return payload >= fileSize || payloadEscaped(buffer, payload, static_cast<uint32_t>(fileSize - payload));
}

bool AVC1Analyser::continuesTheStream(const uint8_t* nal, uint32_t available, uint8_t type) {
    if (!avc::isWholeSlice(type)) return false;
    if (unreferencedIdr(nal[0])) return false;
    primeDecoder();
    AvcSliceInfo info;
    if (!decoder.parseSliceInfo(nal, available, info)) return false;
    if (info.first_mb_in_slice != 0 || info.pic_parameter_set_id != 0) return false;
    if (type == kIdrType) return info.frame_num == 0;
    return frameNumWithinSteps(info.frame_num, decoder.frame_num);
}

bool AVC1Analyser::frameNumWithinSteps(uint32_t frameNum, uint32_t last) const {
    const uint32_t exponent = std::min<uint32_t>(decoder.log2_max_frame_num_minus4 + 4, 31);
    const uint32_t mask = (uint32_t{1} << exponent) - 1;
    // The next picture's frame_num is the last one's or a few ahead (wrapping).
    return ((frameNum - last) & mask) < 4;
}

AVC1Analyser::NalRun AVC1Analyser::walkRun(uint64_t offset, ScanBuffer& buffer) {
    NalRun run;
    uint64_t position = offset;
    while (walkStep(position, buffer, run)) {
        position += kLengthFieldBytes + run.lengths.back();
    }
    return run;
}

bool AVC1Analyser::walkStep(uint64_t position, ScanBuffer& buffer, NalRun& run) {
    const ByteView chunk = buffer.view(static_cast<int64_t>(position), kWalkReadBytes);
    if (chunk.size < kLengthFieldBytes + 5) {
        TW_LOG(LOG_WARNING, "warning: not enough data - ofs=" << position);
        return false;
    }
    const uint32_t length = avc::readLengthField(chunk.data);
    const uint8_t header = chunk.data[kLengthFieldBytes];
    const uint8_t type = avc::nalUnitType(header);
    TW_LOG(LOG_TRACE, "NAL ofs = " << position << ", type = " << static_cast<int>(type) << ", len = " << length
                                   << ")");
    const bool cut = position + kLengthFieldBytes + length > static_cast<uint64_t>(buffer.size());
    if (cut && dropPictureOfCutFiller(buffer, position, header, run)) {
        TW_LOG(LOG_DEBUG, "filler reaches past the end of the file - ofs=" << position);
        return false;
    }
    // The tests of the unit read the buffer again, which may move what an earlier view held:
    // the unit's head is viewed anew for each later use.
    const auto head = [&] { return buffer.view(static_cast<int64_t>(position), kWalkReadBytes); };
    if (!unitFits(buffer, position, header, length) && !shortSliceContinuesRun(buffer, run, position, head(), length)) {
        TW_LOG(LOG_DEBUG, "INVALID1");
        return false;
    }
    if (length == 0 || length > kMaxNalLength) {
        TW_LOG(LOG_DEBUG, "INVALID2");
        return false;
    }
    if (type >= 2 && type <= 4 && !mayHoldDataPartitions(streamProfile())) {
        // Atom headers and other bytes read as data partitions, which cameras never write.
        TW_LOG(LOG_DEBUG, "INVALID1");
        return false;
    }
    // A unit cut by the end of the file is no whole unit: it would make a sample of bytes
    // that are not there.
    if (cut) {
        TW_LOG(LOG_DEBUG, "unit reaches past the end of the file - ofs=" << position);
        noteCutUnit(buffer, position, length, head(), type, run);
        return false;
    }
    // Sound behind a run's last picture may claim a unit far longer than any picture; one that
    // swallows the pictures behind it holds their length fields, which an encoder escapes.
    if (!run.offsets.empty() && !withinShortRunSize(length) &&
        !payloadEscaped(buffer, position + kLengthFieldBytes + 1, length - 1)) {
        TW_LOG(LOG_DEBUG, "long unit not escaped - ofs=" << position);
        return false;
    }
    if (scan->unique && avc::isWholeSlice(type)) {
        const ByteView unit = head();
        if (!sliceCheck(unit.data + kLengthFieldBytes, unit.size - kLengthFieldBytes, length, run)) return false;
    }
    run.offsets.push_back(position);
    run.lengths.push_back(length);
    run.headers.push_back(header);
    run.total += kLengthFieldBytes + static_cast<uint64_t>(length);
    if (run.total > kMaxRunBytes) {
        TW_LOG(LOG_DEBUG, "BUFSIZE reached");
        return false;
    }
    return true;
}

bool AVC1Analyser::frameNumPasses(uint32_t fn) const {
    const uint32_t last = lastFrameNum;
    if (fn == last || (last < fn && fn - last < 4)) return true;
    if (fn > 1) return false;
    const uint32_t exponent = decoder.log2_max_frame_num_minus4 + 4;
    const uint64_t maxFrameNum = exponent < 64 ? (uint64_t{1} << exponent) : 0;
    return !scan->strictfnc || acceptedSlices == 0 || uint64_t{last} + 1 == maxFrameNum;
}

bool AVC1Analyser::sliceTypePasses(uint32_t st, uint32_t length) const {
    if (!sliceTypeAllowed(st, length)) return false;
    if (length > kMaxUniqueSliceLength) {
        TW_LOG(LOG_DEBUG, "PRECHECK > slice_type " << st << " SIZE FAIL");
        return false;
    }
    return true;
}

bool AVC1Analyser::sliceTypeAllowed(uint32_t st, uint32_t length) const {
    if (acceptedSlices >= kTypesShownWithin && sliceCount[st] == 0) return false;
    return sliceTypeFits(st, length);
}

bool AVC1Analyser::sliceTypeFits(uint32_t st, uint32_t length) const {
    if (st == 0 && sliceCount[0] == 0 && (sliceCount[7] > 0 || sliceCount[5] > 0)) return false;
    if (sliceCount[st] > 3 && (length / 3 > averageLength[st] || length * 10 < averageLength[st])) {
        TW_LOG(LOG_DEBUG, "PRECHECK > slice_type " << st << " average length fail - " << length << " vs. "
                                                   << averageLength[st] << "avg");
    }
    if (st == 4 && sliceCount[7] > 1) {
        TW_LOG(LOG_DEBUG, "PRECHECK > slice_type incompatibility fail " << st << " vs. 7");
        return false;
    }
    if ((st == 0 || st == 6) && acceptedSlices == 0) {
        TW_LOG(LOG_DEBUG, "PRECHECK > slice_type " << st << " FAIL");
        return false;
    }
    return true;
}

bool AVC1Analyser::sliceCheck(const uint8_t* nal, uint32_t available, uint32_t length, NalRun& run) {
    primeDecoder();
    AvcSliceInfo info;
    // A slice header that does not parse stays in the run unchecked.
    if (!decoder.parseSliceInfo(nal, available, info)) return true;
    const uint32_t st = info.slice_type;
    const uint32_t fn = info.frame_num;
    const bool frameNumOk = frameNumPasses(fn);
    const bool typeOk = sliceTypePasses(st, length);
    if (info.first_mb_in_slice != 0 || info.pic_parameter_set_id != 0 || !frameNumOk || !typeOk) {
        TW_LOG(LOG_DEBUG, "PRECHECK FAILURE - st = " << st << ", fmb = " << info.first_mb_in_slice
                                                     << ", ppsi =" << info.pic_parameter_set_id << ", frame " << fn
                                                     << " vs " << lastFrameNum);
        return false;
    }
    acceptSlice(st, fn, length, run);
    return true;
}

void AVC1Analyser::acceptSlice(uint32_t st, uint32_t fn, uint32_t length, NalRun& run) {
    ++acceptedSlices;
    ++run.acceptedSlices;
    lastFrameNum = fn;
    const uint32_t count = ++sliceCount[st];
    averageLength[st] = count == 1 ? length : ((count - 1) * averageLength[st] + length) / count;
    TW_LOG(LOG_DEBUG, "PRECHECK (" << decoder.pic_order_cnt_type << ") > slice_type: " << st);
    TW_LOG(LOG_DEBUG, "PRECHECK > lenght: " << length);
    TW_LOG(LOG_DEBUG, "PRECHECK > frame_num: " << fn << "/" << (decoder.log2_max_frame_num_minus4 + 4) << "bit");
}

void AVC1Analyser::takeRun(uint64_t offset, ScanBuffer& buffer, const NalRun& run) {
    TW_LOG(LOG_MESAGE, "AVC1 run of NAL units: " << run.offsets.size());
    scan->marks[2] = offset;
    const uint64_t end = run.offsets.back() + run.lengths.back();
    claimStream(*clip, kStreamClaim);
    // The gap behind this run is walked beside the scan while the one in front of it is taken.
    guessGapAudio(*clip, *scan, buffer, end + kLengthFieldBytes, findNextAvcRun);
    fillAudioGap(offset, buffer);
    emitPictures(buffer, run);
    TW_LOG(LOG_DEBUG, "jumping to @" << (end + kLengthFieldBytes));
    scan->marks[0] = end + kLengthFieldBytes;
    scan->cur = static_cast<int64_t>(end + kLengthFieldBytes);
}

void AVC1Analyser::fillAudioGap(uint64_t offset, ScanBuffer& buffer) {
    // The clip's first run takes the audio from the start of the media data.
    addGapAudio(*clip, *scan, buffer, audioGapStart(*scan, offset), offset, "AVC1a at ");
}

void AVC1Analyser::clipEnds(ScanBuffer& buffer) {
    const uint64_t from = scan->marks[0];
    if (from != 0 && pictureCutAt >= from) {
        // The recording stops inside a picture: the audio ends where that picture begins.
        addGapAudio(*clip, *scan, buffer, from, pictureCutAt, "AVC1a at ");
    } else {
        addTrailingAudio(*clip, *scan, buffer, from, "AVC1a at ");
    }
    pictureCutAt = 0;
}

namespace {

// The slice that last joined the open picture, to tell its successor's picture apart.
struct LastSlice {
    bool idr = false;
    uint8_t field = 0;
    uint8_t bottom = 0;
};

// An IDR picture right after a non-IDR one (or the reverse) is another picture even when
// frame_num and the order-count fields agree, as they do when frame_num has just wrapped
// to 0 before an IDR of order-count type 2. Only the second field of the same frame, the
// other parity, stays with it.
bool idrChangeStartsPicture(const LastSlice& last, const AvcNalDecoder& decoder) {
    const bool idr = decoder.nal_unit_type == 5;
    if (idr == last.idr) return false;
    const bool otherField = decoder.field_pic_flag && last.field && decoder.bottom_field_flag != last.bottom;
    return !otherField;
}

LastSlice lastSliceOf(const AvcNalDecoder& decoder) {
    return LastSlice{decoder.nal_unit_type == 5, decoder.field_pic_flag, decoder.bottom_field_flag};
}

}  // namespace

void AVC1Analyser::emitPictures(ScanBuffer& buffer, const NalRun& run) {
    const uint64_t first = run.offsets.front();
    // The whole run at once (at most 32 MiB and the unit that passed the limit), from the
    // scan window when it holds the run.
    const ByteView bytes = buffer.view(static_cast<int64_t>(first), static_cast<uint32_t>(run.total));
    if (!bytes.data) return;
    auto unit = [&](size_t i) { return bytes.data + (run.offsets[i] - first) + kLengthFieldBytes; };

    primeDecoder();
    decoder.decode(unit(0), run.lengths[0]);
    uint64_t start = first;
    uint32_t size = 0;
    bool holdsSlice = false;
    LastSlice lastSlice;
    AvcSliceInfo sliceInfo;
    int32_t poc = 0;
    const size_t count = run.offsets.size();
    for (size_t i = 0; i < count; ++i) {
        size += kLengthFieldBytes + run.lengths[i];
        if (avc::isCodedSlice(avc::nalUnitType(run.headers[i]))) {
            // A frame coded as two fields is ordered by the earlier of them.
            poc = holdsSlice ? std::min(poc, decoder.PicOrderCnt) : decoder.PicOrderCnt;
            if (!scan->unique) noteStreamSlice(!holdsSlice);
            holdsSlice = true;
            lastSlice = lastSliceOf(decoder);
        }
        if (logEnabled(LOG_DEBUG)) logPictureUnit(run.offsets[i], unit(i), run.lengths[i], size, sliceInfo);
        if (i + 1 < count) {
            const int32_t result = decoder.decode(unit(i + 1), run.lengths[i + 1]);
            const bool nextIsSlice = avc::isCodedSlice(avc::nalUnitType(run.headers[i + 1]));
            const bool newPicture = result == 1 || (nextIsSlice && idrChangeStartsPicture(lastSlice, decoder));
            // Parameter sets, delimiters and SEI report a new picture too; they open the
            // next sample only once the current one holds a coded slice.
            if (!newPicture || !holdsSlice) continue;
        } else if (!holdsSlice) {
            break;  // trailing header units without a picture of their own
        }
        emitPicture(buffer, start, size, poc);
        start += size;
        size = 0;
        holdsSlice = false;
    }
}

void AVC1Analyser::logPictureUnit(uint64_t offset, const uint8_t* nal, uint32_t length, uint32_t pictureSize,
                                  AvcSliceInfo& sliceInfo) const {
    // A unit that is no slice leaves the frame_num of the last slice read in this pass.
    decoder.parseSliceInfo(nal, length, sliceInfo);
    TW_LOG(LOG_DEBUG, "NAL ofs=" << std::setw(10) << offset << " nal=" << static_cast<int>(decoder.nal_unit_type)
                                 << " len=" << length << " poc=" << decoder.PicOrderCnt
                                 << " frame=" << decoder.frame_num << " sdframe=" << sliceInfo.frame_num
                                 << " samplesz = " << pictureSize);
}

void AVC1Analyser::emitPicture(ScanBuffer& buffer, uint64_t start, uint32_t size, int32_t poc) {
    largestPicture = std::max(largestPicture, size);
    pocCounter = poc == 0 ? 0 : pocCounter + 1;
    TW_LOG(LOG_DEBUG, "    poccounter=" << pocCounter << ", poc=" << poc);
    // Order counts are assumed to step by 2 per frame.
    const int64_t frames = static_cast<int64_t>(poc / 2) - pocCounter;
    const int32_t compositionOffset =
        static_cast<int32_t>(static_cast<uint32_t>(frames) * static_cast<uint32_t>(clip->video.sampleDelta));
    TW_LOG(LOG_DATA, "AVC1  at " << std::setw(11) << start << "  size=" << std::setw(10) << size
                                 << "  compofs= " << compositionOffset);
    clip->add_video_samples(buffer, start, static_cast<int32_t>(size), compositionOffset);
}
