#include "engine/analysers/aac_frame_syntax.h"

#include <algorithm>

namespace {

// ISO/IEC 14496-3 raw data block element ids.
constexpr uint32_t kSingleChannel = 0;
constexpr uint32_t kChannelPair = 1;
constexpr uint32_t kLowFrequency = 3;
constexpr uint32_t kEightShortSequence = 2;
// The most scale factor bands of a long window at any sampling rate (32 kHz).
constexpr uint32_t kMostLongBands = 51;
constexpr uint32_t kReservedMsMask = 3;
constexpr uint32_t kMsMaskPerBand = 1;
constexpr uint32_t kReservedCodebook = 12;
// Long term prediction data: its lag and coefficient, then a flag for each of the first
// scale factor bands of a long window, at most this many.
constexpr uint32_t kLtpLagBits = 11;
constexpr uint32_t kLtpCoefBits = 3;
constexpr uint32_t kMostLtpLongBands = 40;
// AudioSpecificConfig object types.
constexpr uint32_t kObjectTypeBits = 5;
constexpr uint32_t kEscapedObjectType = 31;
constexpr uint32_t kAacLc = 2;
constexpr uint32_t kAacLtp = 4;
// The header fields and the first channel's sections lie well inside this many bytes for
// any frame; one whose sections reach further is left to the decoder.
constexpr uint32_t kHeaderBytes = 4;
constexpr uint32_t kReadBytes = 96;

enum class Verdict { Broken, Fine, DecoderJudges };

// The frame's first bytes, read most significant bit first. A read past them gives 0 and
// ends the reading (ok() false), as the codecs' bit reader does, at a fraction of its cost:
// every place a walk tries is read here.
class HeaderBits {
public:
    HeaderBits(const uint8_t* data, uint32_t bytes) : data(data), size(bytes * 8) {}

    // The next n bits, n at most 32.
    uint32_t read(uint32_t n) {
        if (n == 0) return 0;
        if (n > size - position) {
            position = size;
            good = false;
            return 0;
        }
        const uint32_t first = position / 8;
        const uint32_t last = (position + n - 1) / 8;
        uint64_t word = 0;
        for (uint32_t at = first; at <= last; ++at) word = (word << 8) | data[at];
        const uint32_t below = (last + 1) * 8 - (position + n);  // bits of the last byte after these
        position += n;
        return static_cast<uint32_t>((word >> below) & ((uint64_t{1} << n) - 1));
    }
    bool ok() const { return good; }

private:
    const uint8_t* data;
    uint32_t size;
    uint32_t position = 0;
    bool good = true;
};

struct IcsInfo {
    bool broken = false;
    bool shortWindows = false;
    bool predictorData = false;
    uint32_t maxSfb = 0;
    uint32_t windowGroups = 1;
};

IcsInfo readIcsInfo(HeaderBits& bits) {
    IcsInfo info;
    const bool reserved = bits.read(1) != 0;
    info.shortWindows = bits.read(2) == kEightShortSequence;
    bits.read(1);  // window shape
    if (info.shortWindows) {
        info.maxSfb = bits.read(4);  // 15 fits every rate's short windows
        const uint32_t grouping = bits.read(7);
        // A window joins the group before it where its bit is set.
        for (uint32_t bit = 0; bit < 7; ++bit) info.windowGroups += ((grouping >> bit) & 1u) ? 0u : 1u;
    } else {
        info.maxSfb = bits.read(6);
        info.predictorData = bits.read(1) != 0;
        info.broken = info.maxSfb > kMostLongBands;
    }
    info.broken = info.broken || reserved;
    return info;
}

// The section data of one channel: each window group's sections must cover exactly its
// max_sfb bands, and no section may use the reserved codebook.
Verdict readSections(HeaderBits& bits, const IcsInfo& info) {
    const uint32_t lengthBits = info.shortWindows ? 3 : 5;
    const uint32_t escape = (1u << lengthBits) - 1;
    for (uint32_t group = 0; group < info.windowGroups; ++group) {
        uint32_t band = 0;
        while (band < info.maxSfb) {
            if (bits.read(4) == kReservedCodebook) return bits.ok() ? Verdict::Broken : Verdict::DecoderJudges;
            uint32_t length = 0;
            uint32_t step = bits.read(lengthBits);
            while (step == escape && bits.ok()) {
                length += step;
                step = bits.read(lengthBits);
            }
            if (!bits.ok()) return Verdict::DecoderJudges;
            band += length + step;
        }
        if (band != info.maxSfb) return Verdict::Broken;
    }
    return Verdict::Fine;
}

// Passes over one channel's long term prediction data; its flag comes first.
void skipLongTermPrediction(HeaderBits& bits, const IcsInfo& info) {
    if (bits.read(1) == 0) return;
    bits.read(kLtpLagBits);
    bits.read(kLtpCoefBits);
    for (uint32_t band = 0; band < std::min(info.maxSfb, kMostLtpLongBands); ++band) bits.read(1);
}

// One channel's stream from its global gain on; `shared` is a common window's ics_info.
Verdict readChannel(HeaderBits& bits, const IcsInfo* shared, AacPredictorData predictor) {
    bits.read(8);  // global gain
    const IcsInfo info = shared ? *shared : readIcsInfo(bits);
    if (info.broken) return Verdict::Broken;
    // Prediction data lies between the window and the sections: AAC Main's is of a length
    // that only the decoder tells.
    if (info.predictorData && !shared) {
        if (predictor == AacPredictorData::LeftToDecoder) return Verdict::DecoderJudges;
        skipLongTermPrediction(bits, info);
    }
    return readSections(bits, info);
}

Verdict readChannelPair(HeaderBits& bits, AacPredictorData predictor) {
    if (bits.read(1) == 0) return readChannel(bits, nullptr, predictor);  // no common window
    const IcsInfo shared = readIcsInfo(bits);
    if (shared.broken) return Verdict::Broken;
    if (shared.predictorData) return Verdict::DecoderJudges;
    const uint32_t mask = bits.read(2);
    if (mask == kReservedMsMask) return Verdict::Broken;
    if (mask == kMsMaskPerBand) {
        for (uint32_t i = 0; i < shared.windowGroups * shared.maxSfb; ++i) bits.read(1);
    }
    return readChannel(bits, &shared, predictor);
}

}  // namespace

AacPredictorData aacPredictorData(const uint8_t* dsi, uint32_t length) {
    if (!dsi || length == 0) return AacPredictorData::LeftToDecoder;
    HeaderBits bits(dsi, length);
    const uint32_t objectType = bits.read(kObjectTypeBits);
    // An escaped type is 32 or more: none that carries long term prediction data.
    if (objectType == kEscapedObjectType || !bits.ok()) return AacPredictorData::LeftToDecoder;
    return objectType == kAacLc || objectType == kAacLtp ? AacPredictorData::LongTermPrediction
                                                         : AacPredictorData::LeftToDecoder;
}

bool aacFrameBreaksSyntax(const uint8_t* data, uint32_t left, AacPredictorData predictor) {
    if (!data || left < kHeaderBytes) return false;
    HeaderBits bits(data, std::min(left, kReadBytes));
    const uint32_t element = bits.read(3);
    bits.read(4);  // element instance tag
    Verdict verdict = Verdict::DecoderJudges;
    if (element == kSingleChannel || element == kLowFrequency)
        verdict = readChannel(bits, nullptr, predictor);
    else if (element == kChannelPair)
        verdict = readChannelPair(bits, predictor);
    return verdict == Verdict::Broken;
}
