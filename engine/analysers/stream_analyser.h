#pragma once
// The interface of every stream analyser of the scan loop.

#include <cstddef>
#include <cstdint>
#include <string>

class ClipBuilder;
class ScanInfo;
class ScanBuffer;

class StreamAnalyser {
public:
    StreamAnalyser(ClipBuilder* clip, ScanInfo* scan) : clip(clip), scan(scan) {}
    virtual ~StreamAnalyser() = default;
    StreamAnalyser(const StreamAnalyser&) = delete;
    StreamAnalyser& operator=(const StreamAnalyser&) = delete;

    // A unit of this analyser's kind may start at `offset`; `data` points into the scan
    // window and holds `available` bytes.
    virtual bool probe(uint64_t offset, const uint8_t* data, uint32_t available) = 0;
    // Called only where probe said yes. True when a run was claimed and ScanInfo::cur
    // was set to the offset where the scan resumes.
    virtual bool analyse(uint64_t offset, ScanBuffer& buffer) = 0;
    // How many positions from `offset` on (at most `limit`) probe would refuse, with
    // `available` bytes at `data` for the first of them (one fewer for each next one), while
    // nothing else runs; probe then changes nothing either. A position where analyse would
    // find nothing and change nothing counts as refused. Where every active analyser
    // says so, the scan loop skips those positions: stretches of random bytes or zeros then
    // cost what finding the next candidate costs. The default, 0, has every position probed.
    virtual size_t quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) {
        (void)offset, (void)data, (void)available, (void)limit;
        return 0;
    }
    // The clip being scanned ends (a split, or the end of the scan, where finish follows):
    // what the analyser still holds for it, and the audio after its last video frame, is
    // added now, before the clip is written.
    virtual void clipEnds(ScanBuffer& buffer) { (void)buffer; }
    virtual void finish(ScanBuffer& buffer) { (void)buffer; }
    virtual void prepare() {}
    virtual bool enabled() { return true; }
    virtual std::string name() const = 0;

protected:
    ClipBuilder* clip;  // not owned
    ScanInfo* scan;     // not owned
};
