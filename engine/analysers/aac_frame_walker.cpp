#include "engine/analysers/aac_frame_walker.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "container/file_io.h"
#include "engine/log/logger.h"
#include "engine/model/scan_buffer.h"

namespace {

// The walk's `count` bytes, in memory that is the walker's own to hand to FAAD2 (zeros
// past what the view holds); nullptr when that memory is not to be had.
class WalkBytes {
public:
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
    LargeBlock bytes_;
    uint32_t bytesSize_ = 0;
};

struct KeptWalker {
    KeptAacDecoder decoder;
    WalkBytes bytes;
};

KeptWalker& keptWalker() {
    static KeptWalker kept;
    return kept;
}

struct KeptRunWalker {
    AacRunWalker walker;
    WalkBytes bytes;
};

KeptRunWalker& keptRunWalker() {
    static KeptRunWalker kept;
    return kept;
}

// The walk's bytes as the walker's own memory; nullptr when they cannot be had.
uint8_t* walkBytes(WalkBytes& own, ScanBuffer& buffer, uint64_t start, uint32_t count) {
    const ByteView view = buffer.view(static_cast<int64_t>(start), count);
    return view.data ? own.copyOf(view, count) : nullptr;
}

// Everything that decides a walk of walkAacFrames: where, how far, and the decoder's setup.
WalkKey walkKey(uint64_t start, int32_t budget, const AacDecoderSetup& setup) {
    WalkKey key;
    key.start = start;
    key.count = aacWalkBytes(budget);
    key.policy = aacSetupBytes(setup);
    return key;
}

// The walk of walkAacFrames with a decoder of its own, as a fresh one walks: what the kept
// decoder gives too (KeptAacDecoder). Nothing where the walk would say more than its frames
// (a decoder that cannot be initialised, memory that is not to be had, a read cut short).
std::optional<WalkResult> walkBeside(const PositionedReader& reader, int64_t fileSize, uint64_t start, uint32_t count,
                                     const AacDecoderSetup& setup) {
    LargeBlock bytes = allocateBlock(std::max<uint32_t>(count, 1));
    if (!bytes || !reader.readZeroFilled(fileSize, static_cast<int64_t>(start), bytes.get(), count)) {
        return std::nullopt;
    }
    KeptAacDecoder kept;
    AacFrameDecoder* decoder = kept.freshDecoder(setup);
    if (!decoder) return std::nullopt;
    WalkResult result;
    result.walked = walkAacFrameBytes(*decoder, bytes.get(), count, start, result.ends);
    return result;
}

}  // namespace

void walkAacFramesAhead(ScanBuffer& buffer, uint64_t start, int32_t budget, const AacDecoderSetup& setup) {
    walkAacFramesAhead(buffer.walks(), buffer.size(), start, budget, setup);
}

void walkAacFramesAhead(WalkMemo& memo, int64_t fileSize, uint64_t start, int32_t budget,
                        const AacDecoderSetup& setup) {
    WalkKey key = walkKey(start, budget, setup);
    // The setup's bytes are the key's own: the caller's may be gone when the walk is made.
    AacDecoderSetup own = setup;
    const size_t dsiAt = key.policy.size() - (setup.dsi ? setup.dsiLength : 0);
    const uint32_t count = key.count;
    memo.prefetch(key, [fileSize, start, count, own, policy = key.policy, dsiAt](const PositionedReader& reader) {
        AacDecoderSetup setup = own;
        setup.dsi = reinterpret_cast<const uint8_t*>(policy.data() + dsiAt);
        return walkBeside(reader, fileSize, start, count, setup);
    });
}

int32_t walkAacFrameBytes(AacFrameDecoder& decoder, uint8_t* data, uint32_t count, uint64_t start,
                          std::vector<uint64_t>& ends, size_t maxEntries) {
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
        if (ends.size() >= maxEntries) break;
    }
    return static_cast<int32_t>(walked);
}

int32_t walkKeptOrFresh(KeptAacDecoder& kept, AacFrameDecoder& decoder, bool fresh, uint8_t* data, uint32_t count,
                        uint64_t start, const AacDecoderSetup& setup, std::vector<uint64_t>& ends) {
    const int32_t walked = walkAacFrameBytes(decoder, data, count, start, ends);
    if (walked > 0 || fresh || count == 0) return walked;
    AacFrameDecoder* another = kept.freshDecoder(setup);
    return another ? walkAacFrameBytes(*another, data, count, start, ends) : -1;
}

int32_t walkAacFrames(ScanBuffer& buffer, uint64_t start, int32_t budget, const AacDecoderSetup& setup,
                      std::vector<uint64_t>& ends) {
    if (std::optional<WalkResult> made = buffer.walks().take(walkKey(start, budget, setup))) {
        ends = std::move(made->ends);
        return made->walked;
    }
    KeptWalker& kept = keptWalker();
    bool fresh = false;
    AacFrameDecoder* decoder = kept.decoder.decoderFor(setup, fresh);
    if (!decoder) {
        TW_LOG(LOG_ERROR, "NeAACDecInit2 error");
        return -1;
    }
    const uint32_t count = aacWalkBytes(budget);
    uint8_t* bytes = walkBytes(kept.bytes, buffer, start, count);
    if (!bytes) {
        ends.clear();
        ends.push_back(start);
        return 0;
    }
    const int32_t walked = walkKeptOrFresh(kept.decoder, *decoder, fresh, bytes, count, start, setup, ends);
    if (walked < 0) TW_LOG(LOG_ERROR, "NeAACDecInit2 error");
    return walked;
}

int32_t walkAacRunFrames(ScanBuffer& buffer, uint64_t start, int32_t budget, const AacDecoderSetup& setup,
                         std::vector<uint64_t>& ends) {
    KeptRunWalker& kept = keptRunWalker();
    const uint32_t count = aacWalkBytes(budget);
    // FAAD2 only reads the bytes: a view that holds them all is walked where it lies.
    const ByteView view = buffer.view(static_cast<int64_t>(start), count);
    uint8_t* bytes = view.data && view.length >= count ? const_cast<uint8_t*>(view.data)
                                                       : walkBytes(kept.bytes, buffer, start, count);
    if (!bytes) {
        ends.clear();
        ends.push_back(start);
        return 0;
    }
    const int32_t walked = kept.walker.walk(setup, bytes, count, start, ends);
    if (walked < 0) TW_LOG(LOG_ERROR, "NeAACDecInit2 error");
    return walked;
}

int32_t AacRunWalker::walk(const AacDecoderSetup& setup, uint8_t* data, uint32_t count, uint64_t start,
                           std::vector<uint64_t>& ends, size_t maxEntries) {
    bool fresh = false;
    AacFrameDecoder* decoder = kept.decoderThroughFailures(setup, fresh);
    if (!decoder) return -1;
    const int32_t walked = walkAacFrameBytes(*decoder, data, count, start, ends, maxEntries);
    if (walked != 0 || fresh || count == 0 || !decoder->refusedForHistory()) return walked;
    AacFrameDecoder* another = kept.freshDecoder(setup);
    return another ? walkAacFrameBytes(*another, data, count, start, ends, maxEntries) : -1;
}

std::string aacSetupBytes(const AacDecoderSetup& setup) {
    const uint8_t length = setup.dsi ? setup.dsiLength : 0;
    std::string bytes;
    bytes.reserve(12u + length);
    bytes.append("aac ");
    for (uint32_t value : {setup.sampleRate, setup.channels}) {
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    bytes.push_back(static_cast<char>(length));
    bytes.append(reinterpret_cast<const char*>(setup.dsi), length);
    return bytes;
}

uint32_t aacWalkBytes(int32_t budget) {
    return budget > 0 ? std::min(static_cast<uint32_t>(budget), kAacWalkMaxBytes) : 0u;
}
