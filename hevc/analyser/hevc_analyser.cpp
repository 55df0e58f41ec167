#include "hevc/analyser/hevc_analyser.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string_view>

#include "engine/analysers/byte_vectors.h"
#include "engine/analysers/escaped_payload.h"
#include "engine/analysers/stream_claim.h"
#include "engine/log/logger.h"
#include "engine/model/clip_builder.h"
#include "engine/model/media_data.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"
#include "hevc/reference/load_hvcc.h"
#include "hevc/reference/picture_order_count.h"

namespace {

constexpr uint64_t kMdatSearchFrom = 8;
constexpr uint32_t kProbeBytes = 7;  // the byte at the position, the length field, the header
constexpr uint32_t kMinSliceLength = 5;
constexpr uint32_t kMinSeiLength = 4;
constexpr uint8_t kMaxLengthSecondByte = 31;  // lengths of 2 MiB and more are refused
constexpr int64_t kNearEndFloor = 65536;
constexpr uint64_t kBoxSizeField = 4;
constexpr uint32_t kMdatNameBytes = 4;
constexpr size_t kGroupReads = kVectorBytes + 6;  // the bytes mayStartUnitIn16 reads
constexpr uint32_t kFirstIrapType = 16;  // BLA_W_LP
constexpr uint32_t kLastIrapType = 23;   // the last reserved random access type
constexpr uint32_t kLastTrailingType = 5;  // TRAIL, TSA and STSA: 0 to 5
constexpr uint32_t kIntraSlice = 2;        // slice_type I
constexpr StreamClaim kStreamClaim{"hvc1", "mp4a", 640, 480};

bool isRandomAccessType(uint32_t type) { return type >= kFirstIrapType && type <= kLastIrapType; }

bool isCollectedType(uint32_t type) {
    return isVclType(type) || type == kPrefixSeiType || type == kSuffixSeiType;
}

// The probe's tests after the phase: the length field, the header, the collected types and
// the minimum length. `record` receives what they read.
bool takesUnitAt(HevcNalRecord& record, const uint8_t* data, uint32_t available) {
    if (available < kProbeBytes) return false;
    // The length field's test first: it refuses almost every position for two compares.
    if (data[1] != 0 || data[2] > kMaxLengthSecondByte) return false;
    record.unit.reset();
    record.sliceFields = SliceFields{};
    if (!record.parseHeader(data, available, false) || !isCollectedType(record.nal_unit_type)) return false;
    record.takeLength();
    const uint32_t minLength = record.isVcl() ? kMinSliceLength : kMinSeiLength;
    return record.length >= minLength;
}

// False when none of the sixteen positions from p passes the tests of takesUnitAt on the
// length field's top bytes and on the header: a zero length byte, a second one below 32,
// forbidden bit and top layer bit clear, the rest of the layer zero and a TemporalId + 1
// not zero. Exact on those bytes, so only the type and the minimum length are left to
// takesUnitAt. Reads p[1] to p[21].
bool mayStartUnitIn16(const uint8_t* p) {
    const Bytes16 lengthTop = loadBytes16(p + 1);
    const Bytes16 lengthSecond = loadBytes16(p + 2);
    const Bytes16 header0 = loadBytes16(p + 5);
    const Bytes16 header1 = loadBytes16(p + 6);
    const Bytes16 zero = {};
    return anyByteSet((lengthTop == zero) & (lengthSecond <= kMaxLengthSecondByte) & ((header0 & 0x81) == zero) &
                      ((header1 & 0xF8) == zero) & (header1 != zero));
}

// The common value of a field over the slices looked at: -2 before the first, -1 once two differ.
void mergeCommon(int64_t& common, int64_t value) {
    if (common == -2) {
        common = value;
    } else if (common != value) {
        common = -1;
    }
}

}  // namespace

HEVCAnalyser::HEVCAnalyser(ClipBuilder* clip, ScanInfo* scan) : AACAnalyser(clip, scan) {
    HEVCAnalyser::reset();
}

std::string HEVCAnalyser::name() const {
    return "HEVCAnalyser";
}

bool HEVCAnalyser::enabled() {
    return clip->video.videoClass == "hvc1";
}

void HEVCAnalyser::forgetUnits() {
    // The indices point into the records, and go with them.
    nals.clear();
    prevTid0Index = -1;
    lastIrapIndex = -1;
}

void HEVCAnalyser::reset() {
    forgetUnits();
    probePhase = -1;
    mdatDataStart = 0;
    mdatTypeOffset = 0;
    largestSlice = 0;
    cutRecord = kNoRecord;
    cutPictureStart = 0;
    cachedSps.reset();
    current.reset();
}

void HEVCAnalyser::prepare() {
    reset();
    loadHvcc(parser, *clip->video.hvcC);
    if (!currentSps()) TW_LOG(LOG_DATA, "SPS NAL not found!");
}

std::shared_ptr<HEVC::SPS> HEVCAnalyser::currentSps() {
    if (cachedSps) return cachedSps;
    for (const auto& entry : parser.m_spsMap) {
        if (!entry.second) continue;
        cachedSps = entry.second;
        break;
    }
    return cachedSps;
}

int64_t HEVCAnalyser::slicePoc(const std::shared_ptr<HEVC::NALUnit>& unit) {
    std::shared_ptr<HEVC::NALUnit> previous;
    if (prevTid0Index >= 0 && prevTid0Index < static_cast<int64_t>(nals.size())) {
        previous = nals[static_cast<size_t>(prevTid0Index)].unit;
    }
    const auto sps = currentSps();
    const uint32_t width = sps ? sps->log2_max_pic_order_cnt_lsb_minus4 + 4 : 0;
    return computePoc(unit, previous, width, nals.empty());
}

void HEVCAnalyser::noteMediaData(uint64_t offset, const uint8_t* data, uint32_t available) {
    if (available < kMdatNameBytes || offset < kMdatSearchFrom || offset > kMdatSearchEnd) return;
    if (std::memcmp(data, "mdat", kMdatNameBytes) != 0) return;
    // The size field in front may lie before the scan window: the header is read from the
    // file once the buffer is at hand (mediaDataStart); until then the short header counts.
    mdatTypeOffset = offset;
    mdatDataStart = offset + 4;
    forgetUnits();
    TW_LOG(LOG_DATA, "Deleting all NALs because they were before the mdat atom ofs=$" << std::hex << offset);
}

uint64_t HEVCAnalyser::mediaDataStart(ScanBuffer& buffer) {
    if (mdatTypeOffset != 0) {
        const MediaData media = mdatHeaderAt(buffer, mdatTypeOffset);
        if (media.found) mdatDataStart = media.start;
        mdatTypeOffset = 0;
    }
    return mdatDataStart;
}

bool HEVCAnalyser::probe(uint64_t offset, const uint8_t* data, uint32_t available) {
    if (mdatDataStart == 0) noteMediaData(offset, data, available);
    if (probePhase < 0) {
        current.runStart = true;
        current.prefixLength = 5;
    } else {
        current.runStart = false;
        current.prefixLength = static_cast<uint64_t>(probePhase);
        probePhase = probePhase + 1 > 5 ? -1 : probePhase + 1;
    }
    if (!takesUnitAt(current, data, available)) return false;
    current.offset = offset + 5;
    return true;
}

size_t HEVCAnalyser::quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) {
    // After an accepted unit a refused probe still moves the phase on.
    if (probePhase >= 0) return 0;
    // A refused probe in the free search leaves the phase at -1; what it writes into
    // `current` is read by no one before the next accepted probe writes it again. So the
    // candidates are tested on a record of their own, and only the first "mdat" the probe
    // would note ends the span early.
    const size_t end = mediaDataNameAt(offset, data, available, limit);
    HevcNalRecord candidate;
    return firstTakenPosition(data, available, end, kGroupReads, mayStartUnitIn16, [&](size_t i) {
        const uint32_t left = i < available ? available - static_cast<uint32_t>(i) : 0;
        return takesUnitAt(candidate, data + i, left);
    });
}

size_t HEVCAnalyser::mediaDataNameAt(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) const {
    if (mdatDataStart != 0 || offset > kMdatSearchEnd || available < kMdatNameBytes) return limit;
    // The positions noteMediaData looks at: within the search range, with the name's bytes.
    const size_t from = offset < kMdatSearchFrom ? static_cast<size_t>(kMdatSearchFrom - offset) : 0;
    const size_t last = std::min({limit, static_cast<size_t>(kMdatSearchEnd - offset) + 1,
                                  static_cast<size_t>(available - kMdatNameBytes) + 1});
    if (from >= last) return limit;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + from, last - from + kMdatNameBytes - 1);
    const size_t at = bytes.find("mdat");
    return at == std::string_view::npos ? limit : from + at;
}

bool HEVCAnalyser::analyse(uint64_t offset, ScanBuffer& buffer) {
    if (current.runStart) current.prefixLength = 4;
    const int decided = checkPlacement(offset, buffer);
    if (decided >= 0) return decided == 1;
    if (!current.getUnit(buffer, parser)) {
        logRefusal(LOG_DEBUG, " cause=" + parser.m_errorText);
        parser.m_errorText.clear();
        return false;
    }
    if (!current.isVcl() && !seiEndsAtUnitEnd()) {
        logRefusal(LOG_DEBUG, " cause=SEI messages do not end at the unit's end");
        parser.m_errorText.clear();
        current.reset();
        return false;
    }
    if (current.isVcl()) {
        current.poc = slicePoc(current.unit);
        if (!isPlausibleSlice(&buffer)) {
            logRefusal(LOG_DEBUG, " cause=" + parser.m_errorText);
            parser.m_errorText.clear();
            current.reset();
            return false;
        }
        // Sound found by the free search may read as a slice that fits the stream in every
        // field; when it claims the next picture, that picture's length field lies in it.
        if (current.runStart && !nals.empty() && !currentEscaped(buffer)) {
            logRefusal(LOG_DEBUG, " cause=Slice bytes are not escaped as an encoder escapes them");
            parser.m_errorText.clear();
            current.reset();
            return false;
        }
    }
    appendNal(current);
    scan->cur = static_cast<int64_t>(current.offset + current.length - 1);
    probePhase = 4;
    current.reset();
    return true;
}

int HEVCAnalyser::checkPlacement(uint64_t offset, ScanBuffer& buffer) {
    const int64_t fileSize = buffer.size();
    // A stop offset of 0 sets no limit: the file's end is the limit then.
    const int64_t stop = scan->stop > 0 ? scan->stop : fileSize;
    const int64_t position = static_cast<int64_t>(offset);
    const int64_t length = current.length;
    if (stop - length - position < 0) {
        noteCutPicture(buffer, stop);
        logRefusal(LOG_TRACE, " cause=NAL size overflows outside file size");
        parser.m_errorText.clear();
        return 0;
    }
    const int64_t near = std::max(stop / 100, kNearEndFloor);
    const bool lateInFile = position >= stop / 10 || mdatDataStart != 0;
    if (stop - length - position <= near && lateInFile && !nals.empty() && findsTerminalBoxes(offset, stop, buffer)) {
        return 1;
    }
    if (offset < kMdatSearchEnd && mdatDataStart == 0) {
        uint64_t first = 0;
        if (findsBoxes(buffer, offset, current.length, first)) {
            logRefusal(LOG_TRACE, " cause=Inside initial MOOV atom");
            parser.m_errorText.clear();
            return 0;
        }
    }
    return -1;
}

void HEVCAnalyser::noteCutPicture(ScanBuffer& buffer, int64_t stop) {
    // A slice right after the last unit that goes on past the end: when it continues the
    // last record's picture (its first bit, first_slice_segment_in_pic_flag, is 0), that
    // picture is cut; when it opens a picture and its header fits the stream, the picture it
    // opens is, from the prefix SEI in front of it.
    if (current.runStart || !current.isVcl() || nals.empty()) return;
    const uint64_t flagByte = current.offset + 2;
    if (static_cast<int64_t>(flagByte) >= stop) return;
    const ByteView byte = buffer.view(static_cast<int64_t>(flagByte), 1);
    if (!byte.data || byte.size != 1) return;
    if ((byte.data[0] & 0x80) == 0) {
        // Its header as far as the file holds it continues that picture, as a later segment's
        // does: sound chained behind a picture claims any length too.
        if (nals.back().isVcl() && cutSliceFitsTheStream(buffer, stop)) cutRecord = nals.size() - 1;
        return;
    }
    if (!cutSliceFitsTheStream(buffer, stop)) return;
    size_t opening = nals.size();
    while (opening > 0 && nals[opening - 1].nal_unit_type == kPrefixSeiType) --opening;
    cutPictureStart = (opening < nals.size() ? nals[opening].offset : current.offset) - kNalLengthBytes;
}

uint64_t HEVCAnalyser::largestKnownSlice() const {
    const int32_t referenceLargest = clip->reference ? clip->reference->videoSampleSizeMax : 0;
    return std::max<uint64_t>(largestSlice, referenceLargest > 0 ? uint64_t(referenceLargest) : 0);
}

bool HEVCAnalyser::cutSliceFitsTheStream(ScanBuffer& buffer, int64_t stop) {
    const uint64_t largest = largestKnownSlice();
    if (largest > 0 && current.length > kSliceSizeFactor * largest) return false;
    // The slice as far as the file holds it: its header is read as any slice's.
    const HevcNalRecord whole = current;
    current.length = static_cast<uint64_t>(stop) - current.offset;
    bool fits = current.getUnit(buffer, parser) != nullptr;
    if (fits) {
        current.poc = slicePoc(current.unit);
        fits = isPlausibleSlice(nullptr);
    }
    parser.m_errorText.clear();
    current = whole;
    return fits;
}

bool HEVCAnalyser::findsTerminalBoxes(uint64_t offset, int64_t stop, ScanBuffer& buffer) {
    const uint64_t before = nals.back().length;
    const uint64_t from = offset >= before ? offset - before : 0;
    uint64_t first = 0;
    if (!findsBoxes(buffer, from, offset + current.length - from, first)) return false;
    scan->cur = stop;
    std::ostringstream tail;
    tail << " atom_ofs=$" << std::hex << first << " cause=MP4 boxes follow the media data: the scan ends here";
    logRefusal(LOG_DATA, tail.str());
    parser.m_errorText.clear();
    return true;
}

bool HEVCAnalyser::findsBoxes(ScanBuffer& buffer, uint64_t from, uint64_t count, uint64_t& first) {
    // The size field in front of a name at `from` lies before it: read it too.
    const uint64_t lead = std::min<uint64_t>(from, kBoxSizeField);
    const uint64_t start = from - lead;
    const ByteView bytes = buffer.view(static_cast<int64_t>(start), static_cast<uint32_t>(count + lead));
    const uint64_t fileSize = static_cast<uint64_t>(buffer.size());
    if (!bytes.data || start >= fileSize) return false;
    if (!HevcNalRecord::findBoxTypes(bytes.data, bytes.size, fileSize - start, first)) return false;
    first -= lead;
    return true;
}

HEVCAnalyser::RecentSlices HEVCAnalyser::recentSlices() const {
    RecentSlices recent;
    // The order counts start again at an IDR or BLA picture: those before it belong to the
    // pictures of another sequence, however far they lie.
    bool beforeRestart = false;
    for (size_t i = nals.size(); i-- > 0 && recent.seen < kPlausibilityDepth;) {
        const HevcNalRecord& record = nals[i];
        if (!record.sliceFields.present) continue;
        ++recent.seen;
        mergeCommon(recent.address, record.sliceFields.slice_segment_address);
        mergeCommon(recent.firstInPicture, record.sliceFields.first_slice_segment_in_pic_flag);
        mergeCommon(recent.temporalIdPlus1, static_cast<int64_t>(record.nuh_temporal_id_plus1));
        recent.largest = std::max(recent.largest, record.length);
        const int64_t distance = record.poc - current.poc;
        if (!beforeRestart && current.poc != 0 && (distance > kFarPoc || distance < -kFarPoc)) recent.far = true;
        const int64_t apart = distance < 0 ? -distance : distance;
        if (!beforeRestart && (recent.nearest < 0 || apart < recent.nearest)) recent.nearest = apart;
        if (!beforeRestart && apart == 0 && record.sliceFields.first_slice_segment_in_pic_flag) recent.repeated = true;
        if (resetsPocMsb(record.nal_unit_type, false)) beforeRestart = true;
    }
    return recent;
}

bool HEVCAnalyser::unitFollowsCurrent(ScanBuffer& buffer) const {
    // The scan probes the next unit at the byte before its length field.
    const uint64_t end = current.offset + current.length;
    if (end == 0) return false;
    const ByteView next = buffer.view(static_cast<int64_t>(end - 1), kProbeBytes);
    HevcNalRecord candidate;
    if (!next.data || !takesUnitAt(candidate, next.data, next.size)) return false;
    const uint64_t behind = end + kNalLengthBytes + candidate.length;
    return behind <= static_cast<uint64_t>(buffer.size());
}

bool HEVCAnalyser::isWithinBounds(const RecentSlices& recent, ScanBuffer* buffer) {
    const bool referenceKnown = clip->reference && clip->reference->videoSampleSizeMax > 0;
    const uint64_t largest = largestKnownSlice();
    // Bytes of the sound or of other pictures that pass for a slice claim any length up to
    // 2 MiB, and an order count of any value; their claimed end lands anywhere. A real
    // picture may be far larger than those before it (a scene change, a busy encoder's
    // first picture after a key picture), and the next unit begins right behind it.
    if (referenceKnown && current.length > kSliceSizeFactor * largest &&
        !(buffer && unitFollowsCurrent(*buffer))) {
        parser.m_errorText = "Slice is longer than the pictures before it: len=" + std::to_string(current.length) +
                             " largest=" + std::to_string(largest);
        return false;
    }
    // Only a picture's first segment surely carries its order count: a dependent one has none.
    const bool randomAccess = isRandomAccessType(current.nal_unit_type);
    const bool firstInPicture = current.sliceFields.first_slice_segment_in_pic_flag != 0;
    // A random access picture of layer 0 is coded in I slices alone (H.265 7.4.7.1). Sound read
    // as one would start the order counts again, and every real picture after it would lie
    // far from them.
    if (randomAccess && firstInPicture && current.sliceFields.slice_type != kIntraSlice) {
        parser.m_errorText = "Random access slice is not an I slice: slice_type=" +
                             std::to_string(current.sliceFields.slice_type);
        return false;
    }
    if (!randomAccess && firstInPicture && recent.nearest > kNearPoc) {
        parser.m_errorText = "Slice order count is far from the pictures before it: poc=" +
                             std::to_string(current.poc) + " nearest distance=" + std::to_string(recent.nearest);
        return false;
    }
    // Each picture of a sequence has an order count of its own (H.265 8.3.1): sound read as a
    // slice can take one a picture shortly before it holds.
    if (!randomAccess && firstInPicture && recent.repeated) {
        parser.m_errorText = "Slice order count repeats a picture's before it: poc=" + std::to_string(current.poc);
        return false;
    }
    // A trailing picture shows after the random access picture before it.
    const bool trailing = current.nal_unit_type <= kLastTrailingType;
    if (trailing && firstInPicture && lastIrapIndex >= 0 && lastIrapIndex < static_cast<int64_t>(nals.size())) {
        const int64_t irapPoc = nals[static_cast<size_t>(lastIrapIndex)].poc;
        if (current.poc <= irapPoc) {
            parser.m_errorText = "Trailing picture's order count is not after its random access picture's: poc=" +
                                 std::to_string(current.poc) + " random access poc=" + std::to_string(irapPoc);
            return false;
        }
    }
    return true;
}

bool HEVCAnalyser::currentEscaped(ScanBuffer& buffer) const {
    const uint64_t payload = current.length > kNalHeaderBytes ? current.length - kNalHeaderBytes : 0;
    return payloadEscaped(buffer, current.offset + kNalHeaderBytes, payload, /*escapeBytesToo=*/true);
}

bool HEVCAnalyser::continuesOpenPicture() const {
    const uint32_t address = current.sliceFields.slice_segment_address;
    if (current.runStart || address >= current.sliceFields.PicSizeInCtbsY) return false;
    // With tiles the segments follow the tile scan, not the raster order of their addresses.
    const auto slice = current.slice();
    const auto pps = slice ? parser.findPps(slice->slice_pic_parameter_set_id) : nullptr;
    const bool rasterOrder = !pps || !pps->tiles_enabled_flag;
    for (size_t i = nals.size(); i-- > 0;) {
        const HevcNalRecord& record = nals[i];
        if (record.nal_unit_type == kPrefixSeiType) continue;
        if (!record.sliceFields.present || record.nal_unit_type != current.nal_unit_type) return false;
        const uint32_t before = record.sliceFields.slice_segment_address;
        return rasterOrder ? before < address : before != address;
    }
    return false;
}

bool HEVCAnalyser::isPlausibleSlice(ScanBuffer* buffer) {
    if (nals.empty()) return true;
    if (current.sliceFields.first_slice_segment_in_pic_flag == 0 && !continuesOpenPicture()) {
        parser.m_errorText = "Slice segment continues no picture before it: ssaddr=" +
                             std::to_string(current.sliceFields.slice_segment_address);
        return false;
    }
    const RecentSlices recent = recentSlices();
    const SliceFields& c = current.sliceFields;
    const int64_t tid = static_cast<int64_t>(current.nuh_temporal_id_plus1);
    std::ostringstream text;
    text << "[ssaddr=" << c.slice_segment_address << " vs " << recent.address
         << " fsginpic=" << int(c.first_slice_segment_in_pic_flag) << " vs " << recent.firstInPicture;
    int32_t score = 0;
    if (recent.seen == kPlausibilityDepth) {
        if (recent.firstInPicture != -1) {
            score = recent.address != c.slice_segment_address ? 1 : 0;
            if (recent.firstInPicture != c.first_slice_segment_in_pic_flag) ++score;
        }
        const bool large = current.length > recent.largest / 100 || clip->audio.codec == "ac-3";
        if (recent.temporalIdPlus1 != -1 && recent.temporalIdPlus1 != tid && large) {
            parser.m_errorText = "Slice has unreasonable TemporalId=" + text.str() + " TmpId+1=" + std::to_string(tid) +
                                 " vs " + std::to_string(recent.temporalIdPlus1) + " poc=" +
                                 std::to_string(current.poc) + "] unlike the slices before it";
            return false;
        }
    }
    if (recent.far) ++score;
    if (current.nal_unit_type == 0) ++score;
    if (score < 2) return isWithinBounds(recent, buffer);
    parser.m_errorText = "Slice has unreasonable values=" + text.str() + " poc=" + std::to_string(current.poc) +
                         "] unlike the slices before it";
    return false;
}

bool HEVCAnalyser::seiEndsAtUnitEnd() const {
    const auto sei = std::dynamic_pointer_cast<HEVC::SEI>(current.unit);
    return sei && sei->endsAtTrailingBits;
}

void HEVCAnalyser::appendNal(const HevcNalRecord& record) {
    const int64_t index = static_cast<int64_t>(nals.size());
    if (record.isVcl()) largestSlice = std::max(largestSlice, record.length);
    const bool opensIrap = isRandomAccessType(record.nal_unit_type);
    if (opensIrap && record.sliceFields.first_slice_segment_in_pic_flag != 0) lastIrapIndex = index;
    const bool candidate = record.isTid0Candidate();
    if (candidate) {
        // Only the previous picture's slice is read again (its order count): the parsed
        // units of the others go now, so memory grows with the records alone.
        if (prevTid0Index >= 0 && prevTid0Index < index) nals[static_cast<size_t>(prevTid0Index)].releaseUnit();
        prevTid0Index = index;
    }
    nals.push_back(record);
    if (!candidate) nals.back().releaseUnit();
    if (!logEnabled(LOG_DEBUG)) return;
    std::ostringstream line;
    line << "NAL_ok__ofs=$" << std::hex << record.offset << " len=" << record.length << std::dec
         << " nal_type=" << record.typeName() << " poc=" << record.poc;
    const SliceFields& fields = record.sliceFields;
    if (fields.present) {
        line << " [ssaddr=" << fields.slice_segment_address << " fsginpic="
             << int(fields.first_slice_segment_in_pic_flag) << " " << sliceTypeLetter(fields.slice_type) << "] pos=";
    } else {
        line << " pos=";
    }
    line << (record.runStart ? "start" : "mid") << " index=" << index;
    TW_LOG(LOG_DEBUG, line.str());
}

void HEVCAnalyser::logRefusal(int32_t level, const std::string& tail) const {
    TW_LOG(level, "NAL_bad_ofs=$" << std::hex << current.offset << " len=" << current.length << std::dec
                                  << " nal_type=" << current.typeName() << tail);
}

void HEVCAnalyser::setOutputParameters() {
    clip->writerFormat = 1;
    claimStream(*clip, kStreamClaim);
}

void HEVCAnalyser::clipEnds(ScanBuffer& buffer) {
    if (!nals.empty()) scan->marks[2] = nals.front().offset;
    TW_LOG(LOG_DATA, "NAL count=" << nals.size());
    // A clip written at a split is an H.265 recording too, and the audio gaps are cut by
    // the audio codec these parameters settle.
    setOutputParameters();
    emitVideoSamples(buffer);
    // The next clip starts with pictures of its own.
    forgetUnits();
    cutRecord = kNoRecord;
    cutPictureStart = 0;
}

void HEVCAnalyser::finish(ScanBuffer& buffer) {
    (void)buffer;
    setOutputParameters();
}
