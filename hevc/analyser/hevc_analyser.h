#pragma once
// H.265 video stored as MP4 "hvc1" samples: NAL units each behind a 4-byte big-endian
// length field. The scan accepts a unit where a plausible length field and a valid header
// follow, parses it against the parameter sets of the clip's hvcC block, checks where it
// lies and whether a slice fits the slices before it, and keeps a record of it; accepted
// units chain, so the next length field is tried first. When the clip ends the records
// become one video sample per picture, with composition offsets from the picture order
// counts, and the audio between runs of pictures is cut into AAC frames.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/analysers/aac_analyser.h"
#include "hevc/nal_unit_parser.h"
#include "hevc/reference/hevc_nal_record.h"

class HEVCAnalyser : public AACAnalyser {
public:
    static constexpr uint64_t kMdatSearchEnd = 1048576;  // the media data starts within the first MiB
    static constexpr uint32_t kPlausibilityDepth = 10;   // earlier slices a slice is compared with
    static constexpr int64_t kFarPoc = 300;
    // A picture's slices lie within this many times the larger of the reference's largest
    // sample and the clip's largest slice so far, unless the next unit begins behind them.
    static constexpr uint32_t kSliceSizeFactor = 2;
    // Outside a random access picture, a picture's order count lies within this distance of
    // one of the pictures before it.
    static constexpr int64_t kNearPoc = 64;

    HEVCAnalyser(ClipBuilder* clip, ScanInfo* scan);

    bool probe(uint64_t offset, const uint8_t* data, uint32_t available) override;
    // In the free search: the positions the probe refuses, up to the first "mdat" it would
    // note while it looks for the media data's start.
    size_t quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) override;
    bool analyse(uint64_t offset, ScanBuffer& buffer) override;
    // The clip's pictures become samples, with the audio between them and after the last.
    void clipEnds(ScanBuffer& buffer) override;
    void finish(ScanBuffer& buffer) override;
    void prepare() override;
    bool enabled() override;
    std::string name() const override;
    // Empties the records and the order-count state; the parser keeps its parameter sets.
    virtual void reset();
    // Empties the records and the indices into them.
    void forgetUnits();

    // The smallest-id SPS of the parser, taken on first use: it gives the order-count width.
    std::shared_ptr<HEVC::SPS> currentSps();
    // The picture order count of a parsed slice of `current`.
    int64_t slicePoc(const std::shared_ptr<HEVC::NALUnit>& unit);
    // False for a slice of `current` unlike the slices before it; the text says how. With
    // the scan's buffer, a slice longer than the size bound is still taken when another unit
    // begins right behind it, as behind a real picture that is only larger than the others.
    bool isPlausibleSlice(ScanBuffer* buffer = nullptr);

    HEVC::NalUnitParser parser;
    std::vector<HevcNalRecord> nals;  // accepted units of the clip, in file order
    int32_t probePhase = -1;          // 4 after an accepted unit, then 5, then -1 (free search)
    int64_t prevTid0Index = -1;       // record of the previous picture for order counts
    int64_t lastIrapIndex = -1;       // record of the last random access picture's first slice
    uint64_t mdatDataStart = 0;       // first byte after the first mdat header in the first MiB
    std::shared_ptr<HEVC::SPS> cachedSps;
    HevcNalRecord current;            // the unit being probed and analysed

private:
    // One picture's sample as the sample pass plans it.
    struct PictureSample {
        uint64_t start = 0;
        uint64_t end = 0;  // byte after its last unit
        int64_t poc = 0;
        size_t firstRecord = 0;
        size_t recordCount = 0;
        bool audioBefore = false;  // an audio gap ends where the sample starts
        uint64_t gapStart = 0;
    };

    // What the slices before the current one have in common (see isPlausibleSlice).
    struct RecentSlices {
        uint32_t seen = 0;  // slices looked at, at most kPlausibilityDepth
        int64_t address = -2;  // -2 before the first slice, -1 once two differ
        int64_t firstInPicture = -2;
        int64_t temporalIdPlus1 = -2;
        uint32_t largest = 0;  // the largest length
        bool far = false;      // an order count more than kFarPoc away from the current one, from the
                               // last IDR or BLA picture on
        int64_t nearest = -1;  // the smallest distance to the current order count over the same
                               // slices; -1 none
        bool repeated = false;  // a picture's first segment over the same slices holds the current
                                // order count
    };

    // Scan (hevc_analyser.cpp).
    void noteMediaData(uint64_t offset, const uint8_t* data, uint32_t available);
    // The first position before `limit` where noteMediaData would find "mdat"; limit when none.
    size_t mediaDataNameAt(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) const;
    uint64_t mediaDataStart(ScanBuffer& buffer);
    // 1 true, 0 false, -1 nothing decided.
    int checkPlacement(uint64_t offset, ScanBuffer& buffer);
    bool findsTerminalBoxes(uint64_t offset, int64_t stop, ScanBuffer& buffer);
    // For `current`, which runs past `stop`: sets cutRecord when it continues the picture
    // of the last record.
    void noteCutPicture(ScanBuffer& buffer, int64_t stop);
    // Whether `current`, as far as the file holds it, is a slice the stream may go on with.
    bool cutSliceFitsTheStream(ScanBuffer& buffer, int64_t stop);
    // The largest of the clip's accepted slices and of the reference's samples.
    uint64_t largestKnownSlice() const;
    // Whether a later segment of the last record's picture, cut by the file's end, begins at
    // `from` in the scan's last small window, which no probe is offered.
    bool segmentCutInTheLastBytes(ScanBuffer& buffer, uint64_t from) const;
    // findBoxTypes over `count` bytes at `from`, `first` relative to `from`.
    bool findsBoxes(ScanBuffer& buffer, uint64_t from, uint64_t count, uint64_t& first);
    RecentSlices recentSlices() const;
    void appendNal(const HevcNalRecord& record);
    // False, with the text, for a slice beyond the clip's bounds: far longer than any picture
    // of the reference or of the clip, or, outside a random access picture, with an order
    // count far from those of the pictures before it.
    bool isWithinBounds(const RecentSlices& recent, ScanBuffer* buffer);
    // For `current`, a slice segment that does not open a picture: whether it continues the
    // picture whose slices lie right before it. It is found behind them (not by the free
    // search), of their type, with no unit but a prefix SEI between (a suffix SEI closes a
    // picture), its address inside the picture and after theirs.
    bool continuesOpenPicture() const;
    // Whether another unit's length field and header begin right behind `current`, the next
    // unit fitting in the file.
    bool unitFollowsCurrent(ScanBuffer& buffer) const;
    // Whether the SEI `current` holds ends its last message where its trailing bits begin:
    // bytes of the sound that pass for an SEI header claim any length, their messages end
    // anywhere inside it.
    bool seiEndsAtUnitEnd() const;
    // Whether the bytes of `current` after its header hold none of the patterns an encoder
    // escapes (H.265 7.4.2): 00 00 00, 00 00 01, 00 00 02, and 00 00 03 before a byte above 3.
    bool currentEscaped(ScanBuffer& buffer) const;
    void logRefusal(int32_t level, const std::string& tail) const;
    void setOutputParameters();

    // Samples (hevc_samples.cpp).
    void emitVideoSamples(ScanBuffer& buffer);
    std::vector<PictureSample> planSamples(ScanBuffer& buffer);
    void placeAudioGaps(ScanBuffer& buffer, std::vector<PictureSample>& pictures);
    std::vector<int64_t> compositionOffsets(const std::vector<PictureSample>& pictures) const;
    void addAudioBetween(ScanBuffer& buffer, uint64_t from, uint64_t to);
    // The first walk of every AAC gap addAudioBetween will walk, in the order of the gaps.
    void planGapWalks(const std::vector<PictureSample>& pictures);
    // The planned walks from the gap at `from` on, a few at a time, are made beside the scan.
    void walkGapsAhead(ScanBuffer& buffer, uint64_t from);
    // False when the walker found no whole frame in the gap.
    bool addAacFrames(ScanBuffer& buffer, uint64_t from, uint64_t to, uint64_t& walkedTo);
    void addRemainder(ScanBuffer& buffer, uint64_t from, uint64_t to);

    uint64_t mdatTypeOffset = 0;  // where "mdat" was seen; its header is read when the buffer is at hand
    uint32_t largestSlice = 0;    // of the clip's accepted slices
    // The last record of a picture that the end of the scan range cut; kNoRecord none.
    static constexpr size_t kNoRecord = static_cast<size_t>(-1);
    size_t cutRecord = kNoRecord;
    // Where a picture opens whose first slice the end of the scan range cut; 0 none.
    uint64_t cutPictureStart = 0;
    struct GapWalk {
        uint64_t start = 0;
        int32_t budget = 0;
    };
    std::vector<GapWalk> gapWalks;  // in the order of the gaps
    size_t nextGapWalk = 0;
    size_t gapWalksAhead = 0;  // those before it are made beside the scan
};
