#pragma once
// FAAD2 as the frame walkers use it: one decoder that tells the length of the frame at a
// position, and the decoder kept from one walk to the next.

#include <neaacdec.h>

#include <cstdint>
#include <memory>

#include "engine/analysers/aac_frame_syntax.h"

// What the decoder is initialised from: the track's AudioSpecificConfig and its start values.
struct AacDecoderSetup {
    const uint8_t* dsi = nullptr;
    uint8_t dsiLength = 0;
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
};

// One FAAD2 decoder: opened and set to float output without down-mixing when made, closed
// on every way out. Only the frame lengths are kept, and the output format does not shape
// them: float output spares the rounding of every sample to 16 bits.
class AacFrameDecoder {
public:
    AacFrameDecoder();
    ~AacFrameDecoder();
    AacFrameDecoder(const AacFrameDecoder&) = delete;
    AacFrameDecoder& operator=(const AacFrameDecoder&) = delete;

    bool init(const AacDecoderSetup& setup);
    // Length of the frame at `data`; 0 when none decodes there: nothing consumed, a decoder
    // error, or a claim of more bytes than are left (both mark the decoder as failed).
    uint32_t frameLength(uint8_t* data, uint32_t left);
    bool failed() const { return failed_; }
    // The refusal of the last frame came from what the decoder holds from frames before (the
    // layout of channel elements, spectral band replication): a fresh decoder may take it.
    bool refusedForHistory() const;
    // Kept through a failed decode: only its history can make it refuse what a fresh one takes.
    void clearFailure() { failed_ = false; }

private:

    NeAACDecHandle handle;
    AacPredictorData predictor_ = AacPredictorData::LeftToDecoder;
    bool failed_ = false;
    uint8_t lastError_ = 0;
};

// The decoder kept from one walk to the next: opening and initialising FAAD2 for every
// audio gap costs more than decoding the gap's few frames. Most of what a decoder keeps
// between frames shapes the sound, not the syntax; what does shape it is the layout of
// channel elements it saw first, which later frames must repeat. So a kept decoder that
// takes a walk's first frame agrees with a fresh one on every frame of the walk (the frame
// had the layout the fresh decoder then holds to), and only a walk whose first frame the
// kept decoder refuses is walked again with a fresh decoder, which may take bytes of
// another layout. A decoder is kept while the walks use the same setup and no decode on it
// failed.
class KeptAacDecoder {
public:
    // The kept decoder, or a fresh one when none is kept for this setup (fresh says which);
    // nullptr when a fresh one cannot be initialised.
    AacFrameDecoder* decoderFor(const AacDecoderSetup& setup, bool& fresh);
    AacFrameDecoder* freshDecoder(const AacDecoderSetup& setup);
    // The kept decoder whatever its failures, for walks at positions that mostly hold no
    // frame: a fresh one only when none is kept for this setup.
    AacFrameDecoder* decoderThroughFailures(const AacDecoderSetup& setup, bool& fresh);

private:
    bool sameSetup(const AacDecoderSetup& setup) const;
    void remember(const AacDecoderSetup& setup);

    std::unique_ptr<AacFrameDecoder> decoder_;
    uint8_t dsi_[256] = {};
    uint8_t dsiLength_ = 0;
    uint32_t sampleRate_ = 0;
    uint32_t channels_ = 0;
};

// Whether two setups give decoders that agree: the same configuration bytes and start values.
bool sameAacSetup(const AacDecoderSetup& a, const AacDecoderSetup& b);
