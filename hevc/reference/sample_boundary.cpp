// Where one picture's sample ends in the list of records: slices of one picture merge, a
// suffix SEI stays with the picture before it, other non-slice units join the next one.

#include <iomanip>

#include "engine/log/logger.h"
#include "hevc/reference/hevc_nal_record.h"

namespace {

constexpr size_t kNoSlice = static_cast<size_t>(-1);

// The slice a suffix SEI at `index` follows within its picture (other suffix SEI may lie
// between them); kNoSlice when none does.
size_t sliceBeforeSuffix(const std::vector<HevcNalRecord>& list, size_t index) {
    for (size_t j = index; j > 0 && list[j].isSuffixSei() && !list[j].runStart;) {
        --j;
        if (list[j].isVcl()) return j;
    }
    return kNoSlice;
}

// `next` is a further slice segment of the picture whose last segment is `last`.
bool continuesPicture(const HevcNalRecord& last, const HevcNalRecord& next) {
    if (next.runStart || !next.isVcl() || next.nal_unit_type != last.nal_unit_type) return false;
    if (!last.sliceFields.present || !next.sliceFields.present) return false;
    if (next.sliceFields.first_slice_segment_in_pic_flag == 1) return false;
    return next.sliceFields.slice_segment_address > last.sliceFields.slice_segment_address;
}

}  // namespace

bool HevcNalRecord::closesSample(std::vector<HevcNalRecord>& list, size_t index) {
    const HevcNalRecord& record = list[index];
    size_t lastSlice = index;
    if (!record.isVcl()) {
        if (!record.isSuffixSei()) return false;
        lastSlice = sliceBeforeSuffix(list, index);
        if (lastSlice == kNoSlice) return false;
    }
    if (index + 1 == list.size()) return true;
    HevcNalRecord& next = list[index + 1];
    // A suffix SEI (a picture hash, for one) ends the picture it follows.
    if (next.isSuffixSei() && !next.runStart) return false;
    const HevcNalRecord& slice = list[lastSlice];
    if (!continuesPicture(slice, next)) return true;
    TW_LOG(LOG_DEBUG, "Video_Sample Merging this Slice ofs=$" << std::hex << slice.offset << " len=$" << slice.length
                                                             << std::dec << " ssaddr=$"
                                                             << next.sliceFields.slice_segment_address
                                                             << " poc=" << slice.poc << " idx+1=" << index + 1);
    next.poc = slice.poc;
    return false;
}
