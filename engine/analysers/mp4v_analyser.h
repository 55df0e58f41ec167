#pragma once
// MPEG-4 Visual video ("mp4v"): every video object plane (VOP) starts with 00 00 01 B6. A VOP
// is written when the next one begins: it runs from its own start to the byte before the next
// VOP's headers, or to the byte before an AAC run that AACAnalyser found in between
// (ScanInfo::marks[3]); start codes up to that run's last byte (marks[1]) are passed over.
// Never claims a run. Switches on AAC probing for AAC recordings.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/analysers/stream_analyser.h"

class MP4VAnalyser : public StreamAnalyser {
public:
    static constexpr uint32_t kVopHeaderBytes = 32;
    // Header units (group of VOP, object layer, user data) that begin a VOP's sample lie
    // just before it; a header further away belongs to something else.
    static constexpr uint64_t kMaxHeaderRun = 1024;

    MP4VAnalyser(ClipBuilder* clip, ScanInfo* scan);

    // VOP start codes, and the header start codes that may precede a VOP.
    bool probe(uint64_t offset, const uint8_t* data, uint32_t available) override;
    // The positions before the next one probe may take (see quiet_search.h).
    size_t quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) override;
    bool analyse(uint64_t offset, ScanBuffer& buffer) override;
    // Writes the VOP still open, which ends before the next start code, before the
    // recording's last audio chunk or with the media.
    void clipEnds(ScanBuffer& buffer) override;
    bool enabled() override;
    std::string name() const override;

    // Each byte as two lower-case hex digits and a blank, for the log.
    static std::string hexBytes(const uint8_t* bytes, uint32_t count);

private:
    // A written VOP whose composition offset waits for the B-VOPs that follow it.
    struct HeldVop {
        uint64_t start = 0;
        int32_t size = 0;
        bool bidirectional = false;
    };

    bool classMatches() const;
    // A start code inside the frames of the AAC run found after the open VOP begins nothing.
    bool insideAudioRun(uint64_t offset) const;
    // Reads and logs the VOP header (kVopHeaderBytes from its start code); its vop_coding_type.
    uint32_t readVopHeader(const uint8_t* header) const;
    void applyDefaults();
    // Where the sample of the VOP at `offset` begins: its own start code, or the header
    // units just before it.
    uint64_t sampleStart(uint64_t offset) const;
    // The audio before the clip's first VOP, from the start of the media data.
    void addLeadingAudio(ScanBuffer& buffer, uint64_t sampleBegin);
    // The last byte of the open VOP when the next VOP begins at `nextVop`.
    uint64_t openVopLastByte(uint64_t nextVop) const;
    // Writes the VOP still open when the clip ends, and the audio after it.
    void writeLastVop(ScanBuffer& buffer);
    // The start of an AAC run whose frames end exactly at `end`, after the VOP at `vopStart`;
    // 0 when there is none. `frames` receives the run's frame ends. With `encodersFirst` the
    // run may also open with the encoder's first frame.
    uint64_t findTrailingAac(ScanBuffer& buffer, uint64_t vopStart, uint64_t end, std::vector<uint64_t>& frames,
                             bool encodersFirst) const;
    // The last byte of the clip's first VOP when the next VOP begins at `nextVop`: the
    // recording's first audio frame may follow it, which the AAC analyser does not take
    // when it opens with the encoder's fill element; those frames are added here.
    uint64_t firstVopLastByte(ScanBuffer& buffer, uint64_t nextVop);
    // Writes the open VOP when its last byte is `lastByte`.
    void writeOpenVop(ScanBuffer& buffer, uint64_t lastByte);
    // B-VOPs are shown before the VOP decoded ahead of them, so a VOP's sample is added
    // once the next I- or P-VOP tells how many B-VOPs it precedes.
    void hold(ScanBuffer& buffer, const HeldVop& vop);
    void releaseHeld(ScanBuffer& buffer);

    uint64_t headerStart = 0;  // first header start code after the open VOP; 0 = none
    bool openIsBidirectional = false;
    bool openIsClipsFirst = false;  // the open VOP is the clip's first
    uint64_t openVopCode = 0;       // the open VOP's own start code, after the headers its sample opens with
    uint64_t quietFrom = 0;   // the last quiet stretch found: no start code begins in [quietFrom, quietUntil)
    uint64_t quietUntil = 0;
    std::vector<HeldVop> held;  // an I- or P-VOP and the B-VOPs after it, in file order
};
