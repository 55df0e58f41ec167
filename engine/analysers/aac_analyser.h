#pragma once
// Raw AAC audio runs (frames as MP4 stores them, no ADTS headers), only with the option
// "aac". Also the base of the video analysers that cut the audio between their runs into
// AAC frames with walkAacFrames.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/analysers/aac_frame_decoder.h"
#include "engine/analysers/stream_analyser.h"

struct AacRunSweep;

class AACAnalyser : public StreamAnalyser {
public:
    static constexpr int32_t kProbeBudget = 5000;
    // An AAC frame holds at most 6144 bits per channel, for up to 8 channels.
    static constexpr int32_t kMaxFrameBytes = 6144;
    static constexpr size_t kSureRunFrames = 3;

    AACAnalyser(ClipBuilder* clip, ScanInfo* scan);
    ~AACAnalyser() override;

    bool probe(uint64_t offset, const uint8_t* data, uint32_t available) override;
    // Without the option "aac" every position; else those before the next byte beyond
    // lastEnd that equals the reference's first audio byte. In MPEG-4 Visual recordings,
    // during the scan loop, also those where the walk made ahead found nothing. An analyser
    // derived from this one probes by its own rules and so overrides this as well.
    size_t quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) override;
    // Whether an AAC run's first frame may begin with `byte`: the reference's first byte of
    // an audio chunk, or in MPEG-4 Visual recordings, for a single channel, that byte with
    // another top bit of the channel's gain.
    static bool firstByteFits(const ClipBuilder& clip, uint8_t byte);
    // Records the AAC frames found at `offset`; never claims the run.
    bool analyse(uint64_t offset, ScanBuffer& buffer) override;
    bool enabled() override;
    std::string name() const override;

    // The frame walker initialised from the clip's audio track: `ends` receives `start` and
    // the end of every frame found within min(budget, 8 MiB) bytes; the bytes walked, or -1
    // when the decoder cannot be initialised (then `ends` is untouched).
    int32_t walkAacFrames(ScanBuffer& buffer, uint64_t start, int32_t budget, std::vector<uint64_t>& ends);

protected:
    // The walk of this analyser's own runs (walkAacRunFrames), at positions that mostly hold no frame.
    int32_t walkRun(ScanBuffer& buffer, uint64_t start, int32_t budget, std::vector<uint64_t>& ends);
    // MPEG-4 Visual recordings: no video analyser fills their audio gaps, so every AAC run
    // between their frames must be found here.
    bool inVisualRecording() const;
    // The piece at `offset` starts right after the last one taken.
    bool continuesRun(uint64_t offset) const;
    // MPEG-4 Visual is never claimed, so this analyser also probes inside its frames, where
    // a frame may decode by chance. A real run ends where the video resumes, with a start
    // code or the end of the media data, or goes on past the walk with a further frame (or
    // into the cut end of the file); a first piece of the latter kind holds at least
    // kSureRunFrames frames (video bytes hardly ever give two in a row), unless what is left
    // behind it is a frame the end of the media data cuts off.
    bool visualRunFound(ScanBuffer& buffer, const std::vector<uint64_t>& ends, bool continuing);
    // Whether the bytes after `end` are a frame cut off by the end of the media data.
    bool endsWithCutFrame(ScanBuffer& buffer, uint64_t end);
    // The largest sample of the reference's first audio track; 0 without one.
    uint64_t largestReferenceFrame();
    // Where a run at `runStart` that ends the open MPEG-4 Visual frame really begins: at a
    // frame before it that opens with a fill element as the reference's first frame does
    // (an encoder may repeat it: ffmpeg names itself every 256 frames), which the probe does
    // not take; `runStart` when there is none. `ends` receives that frame's walk.
    uint64_t fillFrameBefore(ScanBuffer& buffer, uint64_t runStart, std::vector<uint64_t>& ends);
    bool videoResumesAt(ScanBuffer& buffer, uint64_t end);
    // Whether text records of a side track begin at `at`, behind which the video resumes or
    // a run of frames goes on.
    bool textLeadsOn(ScanBuffer& buffer, uint64_t at);
    // Where text records that end right at a run at `runStart` begin, behind the open MPEG-4
    // Visual frame: that frame ends before them. `runStart` when there are none.
    uint64_t textBefore(ScanBuffer& buffer, uint64_t runStart);
    bool runGoesOn(ScanBuffer& buffer, uint64_t end);

    // One audio sample (extra -1) for each frame between neighbouring entries of `ends`,
    // each reported by a DATA line that begins with `tag`.
    void addFrameSamples(ScanBuffer& buffer, const std::vector<uint64_t>& ends, const char* tag);

    uint64_t lastEnd = 0;  // last byte of the last run taken; the probe stays beyond it

private:
    // The walk of a run's first piece at `offset`: the sweep's, when it made it.
    int32_t probeWalk(ScanBuffer& buffer, uint64_t offset, std::vector<uint64_t>& ends);
    // The sweep of the probe walks for the clip's setup, made again when that changes.
    const AacRunSweep& runSweep();
    // The first place of [place, end) the sweep does not know to walk to nothing.
    uint64_t nextSweptCandidate(uint64_t place, uint64_t end);

    std::optional<uint64_t> largestFrame;  // largestReferenceFrame once known
    std::unique_ptr<AacRunSweep> sweepMade;
    AacDecoderSetup sweepSetup;
    std::vector<uint8_t> sweepDsi;
    uint8_t sweepStartByte = 0;
};
