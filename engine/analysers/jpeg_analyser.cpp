#include "engine/analysers/jpeg_analyser.h"

#include <iomanip>
#include <limits>

#include "engine/analysers/quiet_search.h"
#include "engine/analysers/stream_claim.h"
#include "engine/log/logger.h"
#include "engine/model/clip_builder.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"

namespace {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr int kMaxHeaderSteps = 64;
constexpr StreamClaim kStreamClaim{"jpeg", "twos", 1280, 720};

// SOF0 to SOF15; C4 (Huffman tables), C8 and CC (arithmetic coding) are no frame header.
bool isFrameHeader(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers without a length, which cannot come before an image's first scan.
bool cannotPrecedeAScan(uint8_t marker) { return marker <= 0x01 || (marker >= 0xD0 && marker <= kEndOfImage); }

}  // namespace

JPEGAnalyser::JPEGAnalyser(ClipBuilder* clip, ScanInfo* scan) : IntraFrameAnalyser(clip, scan, "jpeg", "jpega at ") {}

std::string JPEGAnalyser::name() const { return "JPEGAnalyser"; }

bool JPEGAnalyser::probe(uint64_t offset, const uint8_t* data, uint32_t available) {
    (void)offset;
    if (available < 2 || data[0] != kMarker || !classMatches()) return false;
    // A start of image is followed by the marker of its first segment.
    if (data[1] == kStartOfImage) return available >= 3 && data[2] == kMarker;
    return data[1] == kEndOfImage && scan->marks[2] != 0;
}

size_t JPEGAnalyser::quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) {
    (void)offset;
    if (!classMatches()) return limit;
    return nextByteAt(data, available, limit, kMarker, 2);
}

bool JPEGAnalyser::analyse(uint64_t offset, ScanBuffer& buffer) {
    const DataChunk marker = buffer.readChunk(static_cast<int64_t>(offset), 4);
    if (marker.size < 2) return false;
    if (marker.data[1] == kStartOfImage) {
        if (leadsToAScan(offset, buffer)) {
            openFrame(offset);
        } else {
            TW_LOG(LOG_DEBUG, "no scan follows the start of image at " << offset);
        }
    } else {
        closeFrame(offset, buffer);
    }
    return false;
}

// Quiet audio holds FF D8 FF now and then. The marker segments of a real image lead from its
// start to its first scan, past a frame header: those of a false one lead nowhere.
bool JPEGAnalyser::leadsToAScan(uint64_t offset, ScanBuffer& buffer) const {
    uint64_t position = offset + 2;
    bool frameHeader = false;
    for (int step = 0; step < kMaxHeaderSteps; ++step) {
        const DataChunk head = buffer.peekChunk(static_cast<int64_t>(position), 4);
        if (head.size < 4 || head.data[0] != kMarker) return false;
        const uint8_t marker = head.data[1];
        if (marker == kMarker) {  // a fill byte before the marker
            ++position;
            continue;
        }
        if (marker == kStartOfScan) return frameHeader;
        if (cannotPrecedeAScan(marker)) return false;
        frameHeader = frameHeader || isFrameHeader(marker);
        const uint32_t length = static_cast<uint32_t>(head.data[2]) << 8 | head.data[3];
        if (length < 2) return false;
        position += 2 + length;
    }
    return false;
}

// A frame already open is dropped: its start was a false one, or the start of an image
// embedded in it.
void JPEGAnalyser::openFrame(uint64_t offset) {
    claimStream(*clip, kStreamClaim);
    scan->marks[2] = offset;
}

void JPEGAnalyser::closeFrame(uint64_t offset, ScanBuffer& buffer) {
    const uint64_t start = scan->marks[2];
    if (start == 0) return;
    const uint64_t lastByte = offset + 1;
    const uint64_t size = lastByte - start + 1;
    if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        TW_LOG(LOG_WARNING, "frame too large to be one sample (" << size << ")");
        scan->marks[2] = 0;
        return;
    }
    // The audio before the frame is taken only now that the frame is whole: a start whose
    // frame never closes (another start came first, or the file ends) cuts no audio.
    addAudioBefore(start, buffer);
    scan->marks[3] = lastByte;
    TW_LOG(LOG_DATA, "jpeg  at " << std::setw(11) << start << "  size=" << std::setw(10) << size);
    clip->add_video_samples(buffer, start, static_cast<int32_t>(size), 0);
    scan->marks[2] = 0;
    scan->marks[0] = offset + 2;
}

// A frame still open is not written; the audio before it is.
void JPEGAnalyser::clipEnds(ScanBuffer& buffer) {
    if (scan->marks[2] != 0) {
        addAudioBefore(scan->marks[2], buffer);
        return;
    }
    IntraFrameAnalyser::clipEnds(buffer);
}
