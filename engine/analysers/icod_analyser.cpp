/*
 * Recognises a frame by the bytes 01 16 and a fitting width, and takes its length from the header
 * instead of searching for its end. quietSpan lets the scan pass over bytes that cannot open a
 * frame, probe tests a header, and analyse records the frame and moves the scan behind it.
 * marks[0] carries the end of one frame to the next, where the audio between them starts.
 */
#include "engine/analysers/icod_analyser.h"

#include <iomanip>

#include "engine/analysers/quiet_search.h"
#include "engine/analysers/stream_claim.h"
#include "engine/log/logger.h"
#include "engine/model/clip_builder.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"

namespace {

uint32_t bigEndian16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }

uint32_t bigEndian32(const uint8_t* p) { return bigEndian16(p) << 16 | bigEndian16(p + 2); }

}  // namespace

ICODAnalyser::ICODAnalyser(ClipBuilder* clip, ScanInfo* scan) : IntraFrameAnalyser(clip, scan, "icod", "audio at ") {}

std::string ICODAnalyser::name() const { return "ICODAnalyser"; }

// Without a known picture width, the widths the codec is made for.
bool ICODAnalyser::widthMatches(uint32_t width) const {
    if (clip->video.width != 0) return width == static_cast<uint32_t>(clip->video.width);
    return width == 1920 || width == 1440 || width == 1280 || width == 960;
}

bool ICODAnalyser::probe(uint64_t offset, const uint8_t* data, uint32_t available) {
    (void)offset;
    if (available < kHeaderBytes || data[0] != 0x01 || data[1] != 0x16 || !classMatches()) return false;
    return widthMatches(bigEndian16(data + 6));
}

size_t ICODAnalyser::quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) {
    (void)offset;
    if (!classMatches()) return limit;
    return nextByteAt(data, available, limit, 0x01, kHeaderBytes);
}

bool ICODAnalyser::analyse(uint64_t offset, ScanBuffer& buffer) {
    const DataChunk header = buffer.readChunk(static_cast<int64_t>(offset), kHeaderBytes);
    if (header.size < kHeaderBytes) return false;
    const uint32_t size = bigEndian32(header.data + 2);
    const uint32_t width = bigEndian16(header.data + 6);
    const uint32_t height = bigEndian16(header.data + 8);
    TW_LOG(LOG_DATA, "AIC   at " << std::setw(11) << offset << "  size=" << std::setw(10) << size << "  dim=" << width
                                 << " x " << height);
    // probe does not look at the size, so a chance match is refused here, before the clip or the
    // marks are changed.
    if (size == 0 || size >= kMaxFrameSize) {
        TW_LOG(LOG_ERROR, "framesize too high (" << size << ")");
        return false;
    }
    // A frame cut by the end of the file is no frame: its sample would hold bytes that are
    // not there, and the scan would jump past the end.
    if (size > static_cast<uint64_t>(buffer.size()) - offset) {
        TW_LOG(LOG_WARNING, "frame reaches past the end of the file (" << size << ")");
        return false;
    }
    claimStream(*clip, {"icod", "sowt", static_cast<int32_t>(width), static_cast<int32_t>(height)});
    // This must run before marks[0] is overwritten below, since the gap starts at the previous
    // frame's end.
    if (addAudioBefore(offset, buffer)) scan->marks[1] = offset - 1;
    clip->add_video_samples(buffer, offset, static_cast<int32_t>(size), 0);
    // The size counts from the header's first byte: a frame at 1000 with size 5000 ends at 5999,
    // and both values become 6000.
    scan->marks[0] = offset + size;
    scan->cur = static_cast<int64_t>(offset + size);
    return true;
}

