/*
 * Splits a run of MPEG-2 bytes at its start codes and gives the clip one video sample per coded
 * picture. addRun gathers the current picture's header fields and emits it when another picture
 * follows its slices, or at the end of the run. Positions are relative to the byte buffer until
 * emit adds base. The decoding index is a reference to the caller's counter, so the count carries
 * on between runs.
 */
#include "engine/analysers/mpeg2_pictures.h"

#include <iomanip>

#include "engine/log/logger.h"
#include "engine/model/clip_builder.h"
#include "engine/mpeg2/start_code.h"

namespace {

constexpr int32_t kTemporalReferenceModulo = 1024;  // temporal_reference has 10 bits

// temporal_reference - decoding index, taken in the range of a 10-bit difference.
int32_t frameShift(uint16_t temporalReference, int32_t decodeIndex) {
    // The result lies between -512 and 511, so a wrapped reference takes the short way round:
    // reference 1 at index 1023 gives -1022, which becomes 2. The remainder is needed because
    // decodeIndex itself is not wrapped at 1024.
    int32_t shift = (static_cast<int32_t>(temporalReference) - decodeIndex) % kTemporalReferenceModulo;
    if (shift >= kTemporalReferenceModulo / 2) shift -= kTemporalReferenceModulo;
    if (shift < -kTemporalReferenceModulo / 2) shift += kTemporalReferenceModulo;
    return shift;
}

}  // namespace

Mpeg2Pictures::Mpeg2Pictures(ClipBuilder& clip, ScanBuffer& buffer, const uint8_t* bytes, uint64_t base,
                             int32_t& decodeIndex)
    : clip(clip), buffer(buffer), bytes(bytes), base(base), decodeIndex(decodeIndex) {}

bool Mpeg2Pictures::pictureWithin(uint64_t from, uint64_t to) const {
    for (uint64_t at = mpeg2::findStartCode(bytes, to, from); at < to; at = mpeg2::findStartCode(bytes, to, at + 1)) {
        if (bytes[at + 3] == mpeg2::kPictureStartCode) return true;
    }
    return false;
}

void Mpeg2Pictures::readPictureHeader(uint64_t at, uint64_t to, Picture& picture) {
    // temporal_reference (10 bits) and picture_coding_type (3 bits) follow the start code.
    if (at + 6 > to) return;
    const uint8_t first = bytes[at + 4];
    const uint8_t second = bytes[at + 5];
    // Bytes 0x01 0x50 give reference 4 + 1 = 5 and coding type 2, a P picture.
    picture.temporalReference = static_cast<uint16_t>((first << 2) | (second >> 6));
    picture.codingType = static_cast<uint8_t>((second >> 3) & 7);
    static const char kLetters[] = {'I', 'P', 'B', 'D'};
    if (picture.codingType >= 1 && picture.codingType <= 4) letter = kLetters[picture.codingType - 1];
}

void Mpeg2Pictures::addRun(uint64_t from, uint64_t to) {
    Picture picture;
    picture.start = from;
    bool inSlices = false;  // the slices of the current picture have begun
    for (uint64_t at = mpeg2::findStartCode(bytes, to, from); at < to;
         at = mpeg2::findStartCode(bytes, to, at + mpeg2::kStartCodeBytes)) {
        const uint8_t code = bytes[at + 3];
        if (mpeg2::isSliceCode(code)) {
            inSlices = true;
            continue;
        }
        // Slices must come first, so that a picture's leading headers and its own picture header
        // stay in one sample instead of being cut at each start code.
        if (inSlices && pictureWithin(at, to)) {
            // The first unit after a picture's slices begins the next picture's sample.
            emit(picture, at);
            picture = Picture{};
            picture.start = at;
            inSlices = false;
        }
        // Must come after the emit above, which still needs the old index for the finished picture
        // and then adds one; reset earlier, the new group would start at 1.
        if (code == mpeg2::kGroupStartCode) decodeIndex = 0;
        if (code == mpeg2::kPictureStartCode) readPictureHeader(at, to, picture);
    }
    if (inSlices) emit(picture, to);
}

void Mpeg2Pictures::emit(const Picture& picture, uint64_t end) {
    const uint64_t length = end - picture.start;
    // Pictures decoded with references 2, 0, 1 from index 0 get shifts 2, -1, -1; with a
    // sampleDelta of 1001 the offsets are 2002, -1001, -1001.
    const int32_t compositionOffset = frameShift(picture.temporalReference, decodeIndex) * clip.video.sampleDelta;
    TW_LOG(LOG_DATA, "MPEG2 at " << std::setw(11) << (base + picture.start) << "  seq= " << std::setw(10)
                                 << picture.temporalReference << " ft " << std::setw(4)
                                 << static_cast<int>(picture.codingType) << " " << letter << " size=" << std::setw(10)
                                 << length << " compofs = " << compositionOffset);
    clip.add_video_samples(buffer, base + picture.start, static_cast<int32_t>(length), compositionOffset);
    ++decodeIndex;
}
