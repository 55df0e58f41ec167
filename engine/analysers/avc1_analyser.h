#pragma once
// H.264 video stored as MP4 "avc1" samples: runs of NAL units, each behind a 4-byte
// big-endian length. Walks the chain of units at a plausible start, checks it, fills the
// audio gap before it, groups the units into pictures with composition offsets from the
// picture order count, and moves the scan past the run.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/analysers/aac_analyser.h"
#include "engine/h264/avc_nal_decoder.h"
#include "engine/h264/stream_slice_fit.h"
#include "engine/model/scan_buffer.h"

class AVC1Analyser : public AACAnalyser {
public:
    static constexpr uint32_t kSliceTypes = 11;
    static constexpr uint32_t kWalkReadBytes = 128;
    static constexpr uint32_t kMaxNalLength = 1500000;
    static constexpr uint64_t kMaxRunBytes = 32u * 1024u * 1024u;
    static constexpr uint32_t kMaxUniqueSliceLength = 524288;
    // Without the option "unique", fewer units than this make a short run, whose first
    // slice must pass the slice check too.
    static constexpr uint32_t kMinNalCountWithoutUnique = 3;
    // A slice type the stream has not shown within this many slices (or, where no "unique"
    // asks for the slice check, pictures) is refused.
    static constexpr uint32_t kTypesShownWithin = 8;
    // How many times the reference's largest picture a short run's slice may be.
    static constexpr uint32_t kShortRunSizeFactor = 4;
    // SEI (6) to the access unit delimiter (9): the units that come between pictures.
    static constexpr uint8_t kFirstStreamInfoType = 6;
    static constexpr uint8_t kLastStreamInfoType = 9;
    static constexpr uint8_t kIdrType = 5;
    // The least length of a slice that may open a run.
    static constexpr uint32_t kMinSliceLength = 32;
    static constexpr uint8_t kNalRefIdcBits = 0x60;

    AVC1Analyser(ClipBuilder* clip, ScanInfo* scan);

    // Whether a NAL header byte and the length in front of it can start a unit of a
    // camera's stream.
    static bool isPlausibleNal(uint8_t header, uint32_t length);

    bool probe(uint64_t offset, const uint8_t* data, uint32_t available) override;
    // The positions before the next one whose length field and header byte the probe takes
    // (an analyser derived from this one probes by its own rules and overrides this too).
    size_t quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) override;
    bool analyse(uint64_t offset, ScanBuffer& buffer) override;
    // The audio after the clip's last run.
    void clipEnds(ScanBuffer& buffer) override;
    bool enabled() override;
    std::string name() const override;

    // Counters of the slice check (option "unique"); they live as long as the analyser.
    uint32_t sliceCount[kSliceTypes] = {};
    uint32_t averageLength[kSliceTypes] = {};
    uint32_t acceptedSlices = 0;
    uint32_t acceptedPictures = 0;  // of the runs taken without "unique"
    uint32_t lastFrameNum = 0;
    // frame_num of the last reference picture taken, which a later frame never repeats.
    std::optional<uint32_t> lastReferenceFrameNum;
    AvcNalDecoder decoder;
    int32_t audioChunkSize = 0;  // the reference's bytes of one group of audio chunks
    // Where the picture that the end of the file cuts begins, behind the clip's last run; 0: none.
    uint64_t pictureCutAt = 0;
    // Where a picture opens whose later slice the end of the file cuts, once a walk has met
    // it; 0: none. Its slices behind the opening are no picture of their own.
    uint64_t droppedPictureAt = 0;

private:
    struct NalRun {
        std::vector<uint64_t> offsets;  // of each unit's length field
        std::vector<uint32_t> lengths;
        std::vector<uint8_t> headers;
        uint64_t total = 0;  // bytes with the length fields
        uint32_t acceptedSlices = 0;
        uint64_t cutAt = 0;  // a slice of the stream that the end of the file cuts; 0: none
        uint64_t droppedAt = 0;  // where the picture dropped for its cut slice opens; 0: none
        // Ends the run behind its first `count` units.
        void keepFirst(size_t count);
    };

    bool classMatches() const;
    // Ends the run before units behind its last slice that open an access unit.
    void leaveUnitsOfNoPicture(NalRun& run);
    // Without "unique": whether the run holds a slice whose header fits the stream (and
    // continues it, for a run of one or two units, which ends before a later unit that is not
    // escaped).
    bool holdsStreamSlice(ScanBuffer& buffer, NalRun& run);
    bool parseSliceHead(const ByteView& head, AvcSliceInfo& info);
    bool shortRunSliceContinues(const AvcSliceInfo& info, uint32_t length) const;
    // The same tests but whether the stream has shown the slice's type (typeShownByStream),
    // which shortRunHolds weighs.
    bool shortRunSliceMayContinue(const AvcSliceInfo& info, uint32_t length) const;
    // Whether a short run whose first slice `info` (of `length` bytes) continues the stream is
    // taken: within the size bound or with the stream going on behind it; when the slice skips
    // frame_num values, only with the stream (or whole sample frames of PCM and then the
    // stream) behind it; when the stream has not shown its type, only as the first B picture
    // (mayBeFirstBPicture), within the bound and with the stream behind it.
    bool shortRunHolds(ScanBuffer& buffer, const NalRun& run, const AvcSliceInfo& info, uint32_t length);
    // Whether frame_num lies two or more past the last reference picture's.
    bool skipsFrameNum(const AvcSliceInfo& info) const;
    // In a PCM recording: whether the first unit of the stream behind the run lies whole sample
    // frames behind it, within a second of sound (or the media data ends within it).
    bool nextUnitBehindPcm(ScanBuffer& buffer, const NalRun& run);
    // Whether a short run's slice of `length` bytes lies within kShortRunSizeFactor times
    // the largest picture of the reference and of the stream found so far.
    bool withinShortRunSize(uint32_t length) const;
    // Whether a slice of `length` bytes is larger than every picture of the reference and of
    // the stream found so far.
    bool beyondLargestPicture(uint32_t length) const;
    // Whether a slice that opens a picture of the stream (unitOfStreamAt, its whole header
    // keeping to its syntax) begins in [from, to): bytes that claimed a slice's length
    // swallowed it.
    bool pictureOpensWithin(ScanBuffer& buffer, uint64_t from, uint64_t to);
    // Whether the stream goes on right behind the run: a unit of it (unitOfStreamAt), the
    // end of the file, or AAC frames of the clip's sound that reach such a unit or are
    // kSureRunFrames long.
    bool streamGoesOnBehind(ScanBuffer& buffer, const NalRun& run);
    // A plausible unit that fits in the file at `position`: a slice whose header fits the
    // stream, or SEI, a parameter set or an access unit delimiter.
    bool unitOfStreamAt(ScanBuffer& buffer, uint64_t position);
    bool frameNumFollows(const AvcSliceInfo& info) const;
    // Whether frame_num is `last` or up to three ahead of it, modulo MaxFrameNum.
    bool frameNumWithinSteps(uint32_t frameNum, uint32_t last) const;
    const AvcStreamShape& streamShape();
    void noteStreamSlice(bool opensPicture);
    // Whether the run's first `least` units escape start codes as an encoder does; the run is
    // cut before the first later unit that does not.
    bool keepEscapedUnits(ScanBuffer& buffer, NalRun& run, size_t least);
    // Whether every unit of a run escapes start codes as an encoder does.
    bool unitsEscaped(ScanBuffer& buffer, const NalRun& run);
    // How many of the run's units, from its first, do so.
    size_t escapedUnits(ScanBuffer& buffer, const NalRun& run);
    bool cutBytesEscaped(ScanBuffer& buffer, uint64_t position);
    bool unitFits(ScanBuffer& buffer, uint64_t position, uint8_t header, uint32_t length);
    // Whether the last byte of the unit whose length field is at `position` is 0.
    static bool endsWithZeroByte(ScanBuffer& buffer, uint64_t position, uint32_t length);
    uint8_t streamProfile();
    // Whether a slice header continues the stream: the first slice of a picture whose
    // frame_num follows the last picture's (0 for an IDR picture).
    bool continuesTheStream(const uint8_t* nal, uint32_t available, uint8_t type);
    // For the unit at `position` that the end of the file cuts, when it is a slice of the
    // stream (it opens the next picture or continues the run's last one, its length suits the
    // stream's pictures, the bytes there are escaped): where the cut picture begins, in
    // `run.cutAt`, and the run without that picture's units.
    void noteCutUnit(ScanBuffer& buffer, uint64_t position, uint32_t length, const ByteView& chunk, uint8_t type,
                     NalRun& run);
    void notePictureCut(uint64_t start);
    bool withinDroppedPicture(uint64_t offset) const;
    void primeDecoder();
    NalRun walkRun(uint64_t offset, ScanBuffer& buffer);
    // False when the unit ends the walk.
    bool walkStep(uint64_t position, ScanBuffer& buffer, NalRun& run);
    bool sliceCheck(const uint8_t* nal, uint32_t available, uint32_t length, NalRun& run);
    bool frameNumPasses(uint32_t frameNum) const;
    bool sliceTypePasses(uint32_t sliceType, uint32_t length) const;
    // The slice-type tests without the size limit of "unique".
    bool sliceTypeAllowed(uint32_t sliceType, uint32_t length) const;
    // Those tests but the first, which refuses a type not seen in the first eight slices.
    bool sliceTypeFits(uint32_t sliceType, uint32_t length) const;
    bool sliceFollowsTheStream(const AvcSliceInfo& info, uint32_t length) const;
    bool typeShownByStream(const AvcSliceInfo& info) const;
    // Whether `info` may be a stream's first B slice: the reference reorders its pictures, the
    // stream has shown P slices, and it skips no frame_num.
    bool mayBeFirstBPicture(const AvcSliceInfo& info) const;
    bool runSliceInfo(ScanBuffer& buffer, const NalRun& run, size_t index, AvcSliceInfo& info);
    // Whether a slice shorter than kMinSliceLength at `position` (its bytes in `chunk`)
    // belongs to the run: as its first unit when it may open a picture (the run is judged whole
    // by shortOpeningHolds); later, when its header fits the stream and joins the run
    // (sliceJoinsRun), it fits in the file and its bytes are escaped.
    bool shortSliceContinuesRun(ScanBuffer& buffer, const NalRun& run, uint64_t position, const ByteView& chunk,
                                uint32_t length);
    // A further slice of the run's last picture, or the first slice of the next picture.
    bool sliceJoinsRun(ScanBuffer& buffer, const NalRun& run, const AvcSliceInfo& info, uint32_t length);
    // A slice unit (forbidden bit clear) of fewer than kMinSliceLength bytes, with a slice header.
    static bool isShortSlice(uint8_t header, uint32_t length);
    // Whether a slice shorter than kMinSliceLength may open a run: once the stream is found.
    bool mayOpenShortPicture(uint8_t header, uint32_t length) const;
    static bool unreferencedIdr(uint8_t header);
    // The slice header in `chunk` (a unit of `length` bytes behind its length field).
    static ByteView sliceHeadIn(const ByteView& chunk, uint32_t length);
    static bool opensWithShortSlice(const NalRun& run);
    // A run that opens with a short slice is taken when that slice opens the next picture of
    // the stream, every unit is escaped, and the stream goes on: a further slice of the run
    // fits it, or it goes on right behind the run (streamGoesOnBehind) or behind a PCM chunk.
    bool shortOpeningHolds(ScanBuffer& buffer, const NalRun& run);
    // Whether a unit of the stream, or the end of the media data, follows the run within a
    // second of PCM sound.
    bool streamGoesOnBehindPcm(ScanBuffer& buffer, const NalRun& run);
    // The second of PCM sound behind a run, in file offsets, and its sample frame's bytes;
    // `last` when the media data ends within it, in whole sample frames where the media data
    // is whole (a cut one ends anywhere).
    struct PcmBehind {
        uint64_t from = 0;
        uint64_t to = 0;
        uint64_t frame = 1;
        bool last = false;
    };
    // None in a recording of other sound.
    std::optional<PcmBehind> pcmSecondBehind(ScanBuffer& buffer, const NalRun& run) const;
    // Where the run's last picture opens when the unit the end of the file cuts is a later
    // slice of it; none otherwise.
    std::optional<size_t> openingOfCutPicture(ScanBuffer& buffer, const NalRun& run, const ByteView& chunk,
                                              uint8_t type);
    static void dropCutPicture(NalRun& run, size_t opening);
    // Where the picture of the slice `later` opens, the slice following the run's unit
    // index - 1 (or being it, when it opens the picture): none when the slices before it are
    // not of its picture back to one that opens it.
    std::optional<size_t> openingOfPicture(ScanBuffer& buffer, const NalRun& run, size_t index, AvcSliceInfo later);
    // For filler at `position` that the end of the file cuts behind the run's last picture
    // (its bytes there are filler): that picture dropped from the run, as a cut slice drops it.
    bool dropPictureOfCutFiller(ScanBuffer& buffer, uint64_t position, uint8_t header, NalRun& run);
    void acceptSlice(uint32_t sliceType, uint32_t frameNum, uint32_t length, NalRun& run);
    void takeRun(uint64_t offset, ScanBuffer& buffer, const NalRun& run);
    void fillAudioGap(uint64_t offset, ScanBuffer& buffer);
    void emitPictures(ScanBuffer& buffer, const NalRun& run);
    // The DEBUG line of one unit of the picture pass.
    void logPictureUnit(uint64_t offset, const uint8_t* nal, uint32_t length, uint32_t pictureSize,
                        AvcSliceInfo& sliceInfo) const;
    void emitPicture(ScanBuffer& buffer, uint64_t start, uint32_t size, int32_t poc);

    AvcStreamShape shape;
    uint32_t largestPicture = 0;  // of the pictures found
    bool shapeKnown = false;
};
