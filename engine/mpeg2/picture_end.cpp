/*
 * Finds the end of a picture by hopping from start code to start code and reading macroblocks only
 * in the last row. Extensions met on the way fill in the PictureInfo, which has to be complete
 * before the first slice is accepted. A slice that finishes the last row gives the result; one
 * that stops earlier in that row sends the search on from its end.
 */
#include "engine/mpeg2/picture_end.h"

#include "engine/mpeg2/picture_header.h"
#include "engine/mpeg2/slice.h"
#include "engine/mpeg2/start_code.h"

namespace mpeg2 {

namespace {

constexpr uint32_t kMaxPlainLines = 2800;  // taller pictures extend the slice row
constexpr uint8_t kPictureCodingExtensionId = 8;
constexpr uint8_t kSpatialScalableExtensionId = 9;
constexpr uint8_t kTemporalScalableExtensionId = 10;

// At most 2800 lines means at most 175 rows, so a slice code alone names its row. The slice reader
// relies on the nonzero block count and width.
bool sequenceFollowed(const SequenceInfo& seq) {
    return seq.extension && !seq.scalable && seq.verticalSize() <= kMaxPlainLines && seq.blockCount() != 0 &&
           seq.mbWidth() != 0;
}

bool pictureFollowed(const PictureInfo& pic) {
    return pic.codingExtension && !pic.scalable && pic.picture_structure != 0 && pic.motionCodesValid();
}

// Reads the extension at data[at] into the picture; false when it cannot be followed.
bool readPictureExtension(const uint8_t* data, uint64_t size, uint64_t at, PictureInfo& pic) {
    if (at + kStartCodeBytes >= size) return false;
    const uint8_t id = data[at + kStartCodeBytes] >> 4;
    if (id == kPictureCodingExtensionId) return readPictureCodingExtension(data, size, at, pic);
    // Other extensions do not change how slices are read and are passed over.
    if (id == kSpatialScalableExtensionId || id == kTemporalScalableExtensionId) pic.scalable = true;
    return true;
}

}  // namespace

std::optional<uint64_t> findPictureEnd(const uint8_t* data, uint64_t size, uint64_t at, const SequenceInfo& seq) {
    PictureInfo pic;
    if (!sequenceFollowed(seq) || !readPictureHeader(data, size, at, pic)) return std::nullopt;
    uint64_t code = findStartCode(data, size, at + kStartCodeBytes);
    while (code < size) {
        const uint8_t value = data[code + 3];
        uint64_t next = code + kStartCodeBytes;
        if (value == kExtensionStartCode) {
            if (!readPictureExtension(data, size, code, pic)) return std::nullopt;
        } else if (isSliceCode(value)) {
            // Checked only at a slice, because the extensions that settle it come between the
            // picture header and the slices.
            if (!pictureFollowed(pic)) return std::nullopt;
            const uint32_t row = value - 1u;
            // For 1080 lines a frame picture has 68 rows, so the last row is 67 and its slices
            // carry code 68.
            const uint32_t lastRow = seq.mbHeight(pic.picture_structure) - 1;
            if (row > lastRow) return std::nullopt;
            if (row == lastRow) {
                // Slices of earlier rows end at the next start code; the last row's is read.
                const SliceEnd end = readSlice(data, size, code, seq, pic);
                if (end.kind == SliceEnd::Kind::Invalid) return std::nullopt;
                if (end.kind == SliceEnd::Kind::RowComplete) return end.endByte;
                next = end.endByte;
            }
        } else if (value != kUserDataStartCode) {
            return std::nullopt;  // the picture stops short of its last macroblock
        }
        code = findStartCode(data, size, next);
    }
    return std::nullopt;
}

}  // namespace mpeg2
