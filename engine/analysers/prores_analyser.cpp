/*
 * Finds frames by their identifier, settles the length of each and hands it to the clip. quietSpan
 * looks only for the identifier's first byte, probe checks all four, and analyse then reads the
 * header, adds the sound before the frame, updates the scan marks and moves cur behind it. The
 * marks and clipCutShort carry state from one frame to the next, and clipEnds uses both to decide
 * whether sound remains after the last frame.
 */
#include "engine/analysers/prores_analyser.h"

#include <iomanip>
#include <limits>

#include "engine/analysers/edge_audio.h"
#include "engine/analysers/quiet_search.h"
#include "engine/log/logger.h"
#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"

namespace {

constexpr uint8_t kFrameId[4] = {'i', 'c', 'p', 'f'};
constexpr uint32_t kFrameIdAt = 4;
constexpr uint32_t kHeaderLengthAt = 9;
constexpr uint32_t kWidthAt = 16;
constexpr uint32_t kHeightAt = 18;
constexpr uint32_t kFlagsAt = 20;
constexpr uint32_t kFrameHeaderBytes = 21;  // up to and with the flags
constexpr uint32_t kPictureHeaderBytes = 7;  // size byte, data size, slice count
constexpr uint32_t kPrefixBytes = 8;         // size field and identifier before the frame header

uint32_t be16(const uint8_t* p) {
    return (uint32_t{p[0]} << 8) | p[1];
}

// Each byte is widened before its shift: a first byte of 0x80 or more, shifted by 24 as a plain
// int, would overflow.
uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

ProResAnalyser::ProResAnalyser(ClipBuilder* clip, ScanInfo* scan) : StreamAnalyser(clip, scan) {
    if (clip->reference) frameSize = clip->reference->videoSampleSizeMax;
}

std::string ProResAnalyser::name() const {
    return "ProResAnalyser";
}

// An empty class matches too, so frames can be found before a class is known. The clip is read on
// every call, so a class set during the scan takes effect at the next position.
bool ProResAnalyser::classMatches() const {
    const std::string& c = clip->video.videoClass;
    return c.empty() || c == "apch" || c == "apcn" || c == "apcs" || c == "apco" || c == "ap4h";
}

bool ProResAnalyser::enabled() {
    return classMatches();
}

bool ProResAnalyser::probe(uint64_t offset, const uint8_t* data, uint32_t available) {
    (void)offset;
    if (available < kFrameIdAt + 4 || !classMatches()) return false;
    for (uint32_t i = 0; i < 4; ++i) {
        if (data[kFrameIdAt + i] != kFrameId[i]) return false;
    }
    return true;
}

// Signed 64 bits keep a size field of 2^31 or more positive, so that analyse can refuse it by
// range.
int64_t ProResAnalyser::sizeOfFrame(const FrameHeader& header) const {
    const ReferenceProfile* reference = clip->reference;
    // A reference without video frames (all sizes 0) says nothing about the size.
    if (reference && reference->videoSampleSizeMax > 0 &&
        reference->videoSampleSizeMax == reference->videoSampleSizeMin) {
        TW_LOG(LOG_DEBUG, "using framesz=" << std::setw(11) << reference->videoSampleSizeMax);
        return reference->videoSampleSizeMax;
    }
    return header.frameSizeField;
}

void ProResAnalyser::logPictureHeaders(uint64_t offset, ScanBuffer& buffer, const FrameHeader& header) const {
    const uint64_t frameEnd = header.frameSizeField;
    if (frameEnd >= kMaxWalkedFrameSize || header.headerLength + kPrefixBytes >= frameEnd) return;
    // 64-bit positions, and only pictures whose header lies inside the frame.
    uint64_t position = header.headerLength + kPrefixBytes;
    // Each picture's data size leads to the next picture header, counted from the current header's
    // first byte. With a header length of 148 the first picture is at 156; a data size of 4000
    // puts the next at 4156.
    while (position + kPictureHeaderBytes <= frameEnd) {
        const DataChunk chunk = buffer.readChunk(static_cast<int64_t>(offset + position), kHeaderReadBytes);
        if (chunk.size < kPictureHeaderBytes) return;
        const uint32_t pictureHeaderSize = chunk.data[0];
        const uint32_t pictureDataSize = be32(chunk.data + 1);
        const uint32_t sliceCount = be16(chunk.data + 5);
        TW_LOG(LOG_DEBUG, "  pichdrsz=" << pictureHeaderSize << " picdatasz=" << pictureDataSize
                                        << " slicecount=" << sliceCount);
        // A size of 0 would read the same picture header for ever.
        if (pictureDataSize == 0) return;
        position += pictureDataSize;
    }
}

size_t ProResAnalyser::quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) {
    (void)offset;
    // With fewer than four bytes the unsigned subtraction below would wrap round. A class that
    // does not match makes the whole stretch quiet, as probe refuses it everywhere.
    if (!classMatches() || available < kFrameIdAt) return limit;
    // The frame's id lies kFrameIdAt bytes on.
    return nextByteAt(data + kFrameIdAt, available - kFrameIdAt, limit, kFrameId[0], 4);
}

bool ProResAnalyser::analyse(uint64_t offset, ScanBuffer& buffer) {
    const DataChunk chunk = buffer.readChunk(static_cast<int64_t>(offset), kHeaderReadBytes);
    if (chunk.size < kFrameHeaderBytes) return false;
    FrameHeader header;
    header.frameSizeField = be32(chunk.data);
    header.headerLength = chunk.data[kHeaderLengthAt];
    header.width = be16(chunk.data + kWidthAt);
    header.height = be16(chunk.data + kHeightAt);
    header.flags = chunk.data[kFlagsAt];
    TW_LOG(LOG_DEBUG, "prores framesz=" << header.frameSizeField << " dim=" << header.width << "x" << header.height
                                        << " flags=" << header.flags);
    if (logEnabled(LOG_DEBUG)) logPictureHeaders(offset, buffer, header);

    const int64_t size = sizeOfFrame(header);
    const int64_t fileSize = buffer.size();
    // A frame of no bytes, or one the file does not hold whole, is not taken: the scan
    // must neither stand still nor jump over bytes it did not take.
    if (size <= 0 || size > std::numeric_limits<int32_t>::max() || size >= fileSize ||
        static_cast<int64_t>(offset) > fileSize - size) {
        TW_LOG(LOG_DEBUG, "prores frame of " << size << " bytes at " << offset << " not taken");
        // In a file of 1000 bytes, a frame of 300 at 900 would end at 1200 and counts as cut
        // short.
        if (size > 0 && static_cast<int64_t>(offset) + size > fileSize) frameCutShort(offset, buffer);
        return false;
    }
    const uint64_t end = offset + static_cast<uint64_t>(size);

    // The sound goes in before the marks move on to this frame.
    addGapAudio(*clip, *scan, buffer, audioGapStart(*scan, offset), offset, "prores a at ");
    // For a frame of 500 bytes at 1000, marks 2 and 3 become 1000 and 1499, its first and last
    // byte; mark 0 and cur become 1500.
    scan->marks[2] = offset;
    scan->marks[3] = end - 1;
    scan->marks[0] = end;
    clipCutShort = false;
    TW_LOG(LOG_DATA, "prores   at " << std::setw(11) << offset << "  size=" << std::setw(10) << size);
    // The cast keeps the value, since larger sizes were refused above.
    clip->add_video_samples(buffer, offset, static_cast<int32_t>(size), 0);
    scan->cur = static_cast<int64_t>(end);
    return true;
}

// analyse returns false after this, so the scan goes on through the cut frame's bytes. The flag
// keeps another identifier found there from adding them as sound.
void ProResAnalyser::frameCutShort(uint64_t offset, ScanBuffer& buffer) {
    if (clipCutShort) return;  // what follows lies inside that frame
    clipCutShort = true;
    addGapAudio(*clip, *scan, buffer, audioGapStart(*scan, offset), offset, "prores a at ");
    scan->marks[0] = offset;
}

void ProResAnalyser::clipEnds(ScanBuffer& buffer) {
    // After a cut frame the gap before it has already been added, and the bytes from mark 0 on
    // belong to the frame.
    if (!clipCutShort) addTrailingAudio(*clip, *scan, buffer, scan->marks[0], "prores a at ");
    clipCutShort = false;
}
