#include "engine/analysers/aac_frame_walker.h"

#include <neaacdec.h>

#include <algorithm>

#include "engine/log/logger.h"
#include "engine/model/scan_buffer.h"

namespace {

// One FAAD2 decoder for one walk: opened and set to 16-bit output without down-mixing when
// made, closed on every way out.
class AacFrameDecoder {
public:
    AacFrameDecoder() : handle(NeAACDecOpen()) {
        if (!handle) return;
        NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(handle);
        if (config) {
            config->outputFormat = FAAD_FMT_16BIT;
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
    // error, or a claim of more bytes than are left.
    uint32_t frameLength(uint8_t* data, uint32_t left) {
        NeAACDecFrameInfo info{};
        NeAACDecDecode(handle, &info, data, left);
        if (info.error != 0 || info.bytesconsumed > left) return 0;
        return static_cast<uint32_t>(info.bytesconsumed);
    }

private:
    NeAACDecHandle handle;
};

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

bool initOrLog(AacFrameDecoder& decoder, const AacDecoderSetup& setup) {
    if (decoder.init(setup)) return true;
    TW_LOG(LOG_ERROR, "NeAACDecInit2 error");
    return false;
}

}  // namespace

int32_t walkAacFrames(ScanBuffer& buffer, uint64_t start, int32_t budget, const AacDecoderSetup& setup,
                      std::vector<uint64_t>& ends) {
    AacFrameDecoder decoder;
    if (!initOrLog(decoder, setup)) return -1;
    const uint32_t count = budget > 0 ? std::min(static_cast<uint32_t>(budget), kAacWalkMaxBytes) : 0u;
    DataChunk chunk = buffer.readChunk(static_cast<int64_t>(start), count);
    if (!chunk.data) {
        ends.clear();
        ends.push_back(start);
        return 0;
    }
    return walkFrames(decoder, chunk.data, count, start, ends);
}
