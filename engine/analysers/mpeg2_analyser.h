#pragma once
// MPEG-2 video as XDCAM cameras store it: every group of pictures begins with a sequence
// header, and audio chunks lie between runs of pictures. Works from sequence header to
// sequence header of the clip's picture size: at each one the group before it is cut into
// one video sample per picture (composition offsets from the temporal references) and the
// audio between its pictures. Never claims a run.

#include <cstdint>
#include <string>

#include "engine/analysers/stream_analyser.h"

class DataChunk;

class MPEG2Analyser : public StreamAnalyser {
public:
    static constexpr uint32_t kHeaderBytes = 8;
    // A group is read in one piece; a longer stretch between two sequence headers is no group.
    static constexpr uint64_t kMaxGroupBytes = 32u * 1024u * 1024u;

    MPEG2Analyser(ClipBuilder* clip, ScanInfo* scan);

    bool probe(uint64_t offset, const uint8_t* data, uint32_t available) override;
    // The positions before the next one probe may take (see quiet_search.h).
    size_t quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) override;
    bool analyse(uint64_t offset, ScanBuffer& buffer) override;
    // Writes the group still open: its whole pictures and the audio after them.
    void clipEnds(ScanBuffer& buffer) override;
    bool enabled() override;
    std::string name() const override;

    uint64_t stepOffset = 0;     // last start code whose code byte followed the one before; only printed
    uint32_t lastStartCode = 0;  // code byte of the last start code analysed
    int32_t audioChunkSize = 0;  // the reference's bytes of one group of audio chunks

private:
    // Where a group ends: at the next matching sequence header, with the clip, or cut off
    // by the longest read.
    enum class GroupEnd { NextGroup, ClipEnd, Cut };

    bool classMatches() const;
    // The group [start, end): its pictures and the audio between and after them.
    void writeGroup(ScanBuffer& buffer, uint64_t start, uint64_t end, GroupEnd how);
    // As the pictures let the group be followed: every picture to its last macroblock.
    bool writeFollowedGroup(ScanBuffer& buffer, const DataChunk& group, uint64_t start, GroupEnd how);
    // Without that: one audio chunk of the reference's size at the group's end.
    void writeGroupByChunkSize(ScanBuffer& buffer, const DataChunk& group, uint64_t start);
    // The audio of the gap [from, to) after a picture whose coded data ends at `from`; where
    // the pictures before it end.
    uint64_t addAudioAfterPictures(ScanBuffer& buffer, const DataChunk& group, uint64_t start, uint64_t from,
                                   uint64_t to);
    // Where the PCM after a picture's coded data (at `from`, its zeros up to `zerosEnd`) begins,
    // its whole sample frames ending at `audioEnd`.
    int64_t pcmStartAfterPicture(const DataChunk& group, uint64_t from, uint64_t zerosEnd, uint64_t audioEnd) const;
    // The PCM of [from, to) in pieces between the side chunks.
    void addPcmPieces(ScanBuffer& buffer, uint64_t from, uint64_t to);
    // Where the clip's last picture ends (offsets in the group at `start`): at `zerosEnd`, the
    // end of the zeros after its coded data at `codedEnd`, or one zero before it when the
    // trailing AAC frames of a single channel open with that zero.
    uint64_t endBeforeTrailingAac(ScanBuffer& buffer, uint64_t start, uint64_t codedEnd, uint64_t zerosEnd);
    // Where the last picture ends before the PCM that ends the media data: zeros after its
    // coded data, up to a millisecond of them or more than maxStuffing, are silent samples when
    // they make that sound whole sample frames.
    uint64_t endBeforeTrailingPcm(ScanBuffer& buffer, uint64_t start, uint64_t codedEnd, uint64_t zerosEnd) const;
    // Whether the last of the zeros after a picture's coded data (`codedEnd` to `zerosEnd`)
    // may be the first byte of the sound: AAC whose reference opens with a single channel.
    bool lastZeroMayOpenAac(uint64_t codedEnd, uint64_t zerosEnd) const;
    // The most zeros of stuffing after a picture (mpeg2::findVideoRuns): bounded by the
    // reference's pictures when the sound is PCM, which may be silent zeros.
    uint64_t maxStuffing() const;
    // The audio before the clip's first group, from the start of the media data.
    void addLeadingAudio(ScanBuffer& buffer, uint64_t groupStart);
    bool takesAudio() const;

    uint64_t leadingAudioFrom = 0;  // start of the media data before the clip's first group; 0 = none
    int32_t decodeIndex = 0;        // pictures since the last group header, for composition offsets
};
