#include "engine/analysers/aac_frame_walker.h"

#include <neaacdec.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/log/logger.h"
#include "engine/model/scan_buffer.h"

namespace {

// One FAAD2 decoder for one walk: opened and set to float output without down-mixing when
// made, closed on every way out. Only the frame lengths are kept, and the output format
// does not shape them: float output spares the rounding of every sample to 16 bits.
class AacFrameDecoder {
public:
    AacFrameDecoder() : handle(NeAACDecOpen()) {
        if (!handle) return;
        NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(handle);
        if (config) {
            config->outputFormat = FAAD_FMT_FLOAT;
            config->downMatrix = 0;
            NeAACDecSetConfiguration(handle, config);
        }
    }
    ~AacFrameDecoder() {
        if (handle) NeAACDecClose(handle);
    }
    AacFrameDecoder(const AacFrameDecoder&) = delete;
    AacFrameDecoder& operator=(const AacFrameDecoder&) = delete;

    bool init(const AacDecoderSetup& setup) {
        if (!handle) return false;
        // FAAD2 takes a writable pointer but only reads the configuration.
        unsigned char dsi[256] = {};
        std::copy(setup.dsi, setup.dsi + (setup.dsi ? setup.dsiLength : 0), dsi);
        unsigned long sampleRate = setup.sampleRate;
        unsigned char channels = static_cast<unsigned char>(setup.channels);
        const char result = NeAACDecInit2(handle, dsi, setup.dsiLength, &sampleRate, &channels);
        return static_cast<signed char>(result) >= 0;
    }

    // Length of the frame at `data`; 0 when none decodes there: nothing consumed, a decoder
    // error, or a claim of more bytes than are left (both mark the decoder as failed).
    uint32_t frameLength(uint8_t* data, uint32_t left) {
        NeAACDecFrameInfo info{};
        NeAACDecDecode(handle, &info, data, left);
        if (info.error != 0 || info.bytesconsumed > left) {
            failed_ = true;
            return 0;
        }
        return static_cast<uint32_t>(info.bytesconsumed);
    }

    bool failed() const { return failed_; }

private:
    NeAACDecHandle handle;
    bool failed_ = false;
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
class KeptDecoder {
public:
    // The kept decoder, or a fresh one when none is kept for this setup (fresh says which);
    // nullptr when a fresh one cannot be initialised.
    AacFrameDecoder* decoderFor(const AacDecoderSetup& setup, bool& fresh) {
        fresh = !(decoder_ && !decoder_->failed() && sameSetup(setup));
        return fresh ? freshDecoder(setup) : decoder_.get();
    }

    AacFrameDecoder* freshDecoder(const AacDecoderSetup& setup) {
        decoder_.reset();
        auto fresh = std::make_unique<AacFrameDecoder>();
        if (!fresh->init(setup)) return nullptr;
        decoder_ = std::move(fresh);
        remember(setup);
        return decoder_.get();
    }

    // The walk's `count` bytes, in memory that is the walker's own to hand to FAAD2 (zeros
    // past what the view holds); nullptr when that memory is not to be had.
    uint8_t* copyOf(const ByteView& view, uint32_t count) {
        if (bytesSize_ < count || !bytes_) {
            LargeBlock bigger = allocateBlock(count);
            if (!bigger) return nullptr;
            bytes_ = std::move(bigger);
            bytesSize_ = count;
        }
        const uint32_t held = std::min(view.length, count);
        if (held) std::memcpy(bytes_.get(), view.data, held);
        std::memset(bytes_.get() + held, 0, count - held);
        return bytes_.get();
    }

private:
    bool sameSetup(const AacDecoderSetup& setup) const {
        const uint8_t length = setup.dsi ? setup.dsiLength : 0;
        return length == dsiLength_ && std::equal(dsi_, dsi_ + length, setup.dsi ? setup.dsi : dsi_) &&
               setup.sampleRate == sampleRate_ && setup.channels == channels_;
    }

    void remember(const AacDecoderSetup& setup) {
        dsiLength_ = setup.dsi ? setup.dsiLength : 0;
        std::copy(setup.dsi, setup.dsi + dsiLength_, dsi_);
        sampleRate_ = setup.sampleRate;
        channels_ = setup.channels;
    }

    std::unique_ptr<AacFrameDecoder> decoder_;
    uint8_t dsi_[256] = {};
    uint8_t dsiLength_ = 0;
    uint32_t sampleRate_ = 0;
    uint32_t channels_ = 0;
    LargeBlock bytes_;
    uint32_t bytesSize_ = 0;
};

KeptDecoder& keptDecoder() {
    static KeptDecoder kept;
    return kept;
}

int32_t walkFrames(AacFrameDecoder& decoder, uint8_t* data, uint32_t count, uint64_t start,
                   std::vector<uint64_t>& ends) {
    ends.clear();
    ends.push_back(start);
    uint32_t walked = 0;
    uint64_t position = start;
    while (walked < count) {
        const uint32_t consumed = decoder.frameLength(data + walked, count - walked);
        if (consumed == 0) break;
        walked += consumed;
        position += consumed;
        ends.push_back(position);
        if (ends.size() >= kAacWalkMaxEntries) break;
    }
    return static_cast<int32_t>(walked);
}

}  // namespace

int32_t walkAacFrames(ScanBuffer& buffer, uint64_t start, int32_t budget, const AacDecoderSetup& setup,
                      std::vector<uint64_t>& ends) {
    KeptDecoder& kept = keptDecoder();
    bool fresh = false;
    AacFrameDecoder* decoder = kept.decoderFor(setup, fresh);
    if (!decoder) {
        TW_LOG(LOG_ERROR, "NeAACDecInit2 error");
        return -1;
    }
    const uint32_t count = budget > 0 ? std::min(static_cast<uint32_t>(budget), kAacWalkMaxBytes) : 0u;
    const ByteView view = buffer.view(static_cast<int64_t>(start), count);
    uint8_t* bytes = view.data ? kept.copyOf(view, count) : nullptr;
    if (!bytes) {
        ends.clear();
        ends.push_back(start);
        return 0;
    }
    const int32_t walked = walkFrames(*decoder, bytes, count, start, ends);
    if (walked > 0 || fresh || count == 0) return walked;
    decoder = kept.freshDecoder(setup);
    if (!decoder) {
        TW_LOG(LOG_ERROR, "NeAACDecInit2 error");
        return -1;
    }
    return walkFrames(*decoder, bytes, count, start, ends);
}
