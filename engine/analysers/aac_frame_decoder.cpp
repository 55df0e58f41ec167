/*
 * Wraps FAAD2 so that frame walkers can ask how long the frame at a position is, and keeps one
 * decoder between walks. A cheap syntax check runs before each real decode, and the outcome is
 * stored as a failure flag and an error code. Those two decide whether the decoder is reused, and
 * whether a fresh one might accept what it refused. A decoder must be initialised successfully
 * before it is asked for a frame length.
 */
#include "engine/analysers/aac_frame_decoder.h"

#include <algorithm>
#include <iterator>

#include "engine/analysers/aac_frame_syntax.h"

AacFrameDecoder::AacFrameDecoder() : handle(NeAACDecOpen()) {
    if (!handle) return;
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(handle);
    if (config) {
        config->outputFormat = FAAD_FMT_FLOAT;
        config->downMatrix = 0;
        NeAACDecSetConfiguration(handle, config);
    }
}

AacFrameDecoder::~AacFrameDecoder() {
    if (handle) NeAACDecClose(handle);
}

bool AacFrameDecoder::init(const AacDecoderSetup& setup) {
    if (!handle) return false;
    // FAAD2 takes a writable pointer but only reads the configuration.
    unsigned char dsi[256] = {};
    // A null configuration copies nothing. The length is a uint8_t, so at most 255 bytes go into
    // the 256.
    std::copy(setup.dsi, setup.dsi + (setup.dsi ? setup.dsiLength : 0), dsi);
    unsigned long sampleRate = setup.sampleRate;
    unsigned char channels = static_cast<unsigned char>(setup.channels);
    const char result = NeAACDecInit2(handle, dsi, setup.dsiLength, &sampleRate, &channels);
    predictor_ = aacPredictorData(setup.dsi, setup.dsi ? setup.dsiLength : 0);
    // Plain char is unsigned on some platforms, where a negative error code would read as a large
    // positive value; the cast restores its sign.
    return static_cast<signed char>(result) >= 0;
}

uint32_t AacFrameDecoder::frameLength(uint8_t* data, uint32_t left) {
    // Refused as FAAD2 would refuse it, without its decode: no error of the decoder's history.
    if (aacFrameBreaksSyntax(data, left, predictor_)) {
        lastError_ = 0;
        failed_ = true;
        return 0;
    }
    NeAACDecFrameInfo info{};
    NeAACDecDecode(handle, &info, data, left);
    lastError_ = info.error;
    if (info.error != 0 || info.bytesconsumed > left) {
        failed_ = true;
        return 0;
    }
    return static_cast<uint32_t>(info.bytesconsumed);
}

bool AacFrameDecoder::refusedForHistory() const {
    // FAAD2's "SBR called without being initialised", "Unexpected channel configuration
    // change", "First SBR frame is not the first frame", "Not all elements were provided with
    // SBR data".
    constexpr uint8_t kHistoryErrors[] = {20, 21, 23, 25};
    return std::find(std::begin(kHistoryErrors), std::end(kHistoryErrors), lastError_) != std::end(kHistoryErrors);
}

AacFrameDecoder* KeptAacDecoder::decoderFor(const AacDecoderSetup& setup, bool& fresh) {
    fresh = !(decoder_ && !decoder_->failed() && sameSetup(setup));
    return fresh ? freshDecoder(setup) : decoder_.get();
}

AacFrameDecoder* KeptAacDecoder::decoderThroughFailures(const AacDecoderSetup& setup, bool& fresh) {
    fresh = !(decoder_ && sameSetup(setup));
    if (fresh) return freshDecoder(setup);
    decoder_->clearFailure();
    return decoder_.get();
}

AacFrameDecoder* KeptAacDecoder::freshDecoder(const AacDecoderSetup& setup) {
    // The old decoder is closed before the new one opens, so pointers and references to it end
    // here. If initialisation fails nothing is kept, and the next request starts fresh again.
    decoder_.reset();
    auto fresh = std::make_unique<AacFrameDecoder>();
    if (!fresh->init(setup)) return nullptr;
    decoder_ = std::move(fresh);
    remember(setup);
    return decoder_.get();
}

bool KeptAacDecoder::sameSetup(const AacDecoderSetup& setup) const {
    AacDecoderSetup kept;
    kept.dsi = dsi_;
    kept.dsiLength = dsiLength_;
    kept.sampleRate = sampleRate_;
    kept.channels = channels_;
    return sameAacSetup(kept, setup);
}

void KeptAacDecoder::remember(const AacDecoderSetup& setup) {
    // The bytes are copied because the caller's configuration may not outlive this call.
    dsiLength_ = setup.dsi ? setup.dsiLength : 0;
    std::copy(setup.dsi, setup.dsi + dsiLength_, dsi_);
    sampleRate_ = setup.sampleRate;
    channels_ = setup.channels;
}

bool sameAacSetup(const AacDecoderSetup& a, const AacDecoderSetup& b) {
    const uint8_t length = a.dsi ? a.dsiLength : 0;
    const uint8_t otherLength = b.dsi ? b.dsiLength : 0;
    // Lengths are compared first, so the byte comparison never reads past the shorter
    // configuration; a null one equals an empty one.
    return length == otherLength && std::equal(a.dsi, a.dsi + length, b.dsi) && a.sampleRate == b.sampleRate &&
           a.channels == b.channels;
}
