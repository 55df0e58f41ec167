#include "engine/analysers/edge_audio.h"

#include <algorithm>
#include <iomanip>
#include <limits>
#include <memory>

#include "container/file_io.h"
#include "engine/analysers/aac_frame_walker.h"
#include "engine/log/logger.h"
#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"
#include "engine/model/track_info.h"

namespace {
constexpr int32_t kZeroSkipFloor = 100;
}  // namespace

// How far the walks that tell where the sound begins look.
constexpr uint64_t kSoundStartProbeBytes = 5000;

uint64_t audioGapStart(const ScanInfo& scan, uint64_t frameOffset) {
    if (scan.marks[0] != 0) return scan.marks[0];
    return scan.mediaStart < frameOffset ? scan.mediaStart : 0;
}

uint64_t soundStartBehindSideChunks(const ClipBuilder& clip, ScanBuffer& buffer, uint64_t start, uint64_t end) {
    const uint32_t leading = clip.reference ? clip.reference->leadingSideBytes : 0;
    if (leading == 0 || start + leading >= end) return start;
    // Sound of other kinds tells nothing by its bytes: the recording is laid out as the
    // reference is.
    if (clip.audio.codec != "mp4a") return start + leading;
    // AAC frames begin right at the start, or behind the side chunks.
    // Frames from `start` that end within the side chunks' bytes are those bytes read as sound.
    std::vector<uint64_t> ends;
    for (const uint64_t at : {start, start + leading}) {
        const int32_t probe = static_cast<int32_t>(std::min<uint64_t>(end - at, kSoundStartProbeBytes));
        if (walkClipAacFrames(clip, buffer, at, probe, ends) > 0 && ends.size() >= 2 && ends.back() > start + leading) {
            return at;
        }
    }
    // No sound at either place: the side chunks open the media data as in the reference, and
    // their bytes are no sound.
    return start + leading;
}

uint64_t mediaDataEnd(const ScanInfo& scan, const ScanBuffer& buffer) {
    const uint64_t fileEnd = static_cast<uint64_t>(buffer.size());
    return scan.mediaEnd != 0 ? std::min(scan.mediaEnd, fileEnd) : fileEnd;
}

namespace {

constexpr uint32_t kZeroBlock = 64u * 1024u;

// skipZeroBytes over the blocks `blockAt` gives: `want` bytes at a position, nullptr when
// they cannot be had.
template <typename BlockAt>
void skipZeroBytesOf(BlockAt&& blockAt, uint64_t& start, int32_t& size, int32_t floor) {
    while (size > floor) {
        const uint32_t want = std::min<uint32_t>(kZeroBlock, static_cast<uint32_t>(size));
        const uint8_t* block = blockAt(start, want);
        if (!block) return;
        for (uint32_t i = 0; i < want && size > floor; ++i) {
            if (block[i] != 0) return;
            ++start;
            --size;
        }
    }
}

}  // namespace

void skipZeroBytes(ScanBuffer& buffer, uint64_t& start, int32_t& size, int32_t floor) {
    skipZeroBytesOf([&](uint64_t at, uint32_t want) { return buffer.view(static_cast<int64_t>(at), want).data; },
                    start, size, floor);
}

bool opensWithSingleChannel(uint8_t startByte) {
    // id_syn_ele of a single channel and of a low frequency channel (ISO/IEC 14496-3).
    constexpr uint32_t kSingleChannelElement = 0;
    constexpr uint32_t kLowFrequencyElement = 3;
    const uint32_t element = startByte >> 5;
    return element == kSingleChannelElement || element == kLowFrequencyElement;
}

bool opensWithFillElement(uint8_t startByte) {
    constexpr uint32_t kFillElement = 6;  // id_syn_ele of ID_FIL (ISO/IEC 14496-3)
    return (startByte >> 5) == kFillElement;
}

bool referenceOpensWithSingleChannel(const ClipBuilder& clip) {
    return opensWithSingleChannel(clip.reference ? clip.reference->audio.dataStartByte : 0);
}

void walkAacAfterZeroBytes(const ClipBuilder& clip, ScanBuffer& buffer, uint64_t& start, int32_t& size,
                           std::vector<uint64_t>& ends) {
    const uint64_t from = start;
    skipZeroBytes(buffer, start, size, kZeroSkipFloor);
    const int32_t walked = walkClipAacFrames(clip, buffer, start, size, ends);
    if (start == from || !referenceOpensWithSingleChannel(clip)) return;
    std::vector<uint64_t> withZero;
    if (walkClipAacFrames(clip, buffer, start - 1, size + 1, withZero) <= walked) return;
    ends.swap(withZero);
    --start;
    ++size;
}

void addAacFrameSamples(ClipBuilder& clip, ScanBuffer& buffer, const std::vector<uint64_t>& ends, const char* tag) {
    for (size_t i = 0; i + 1 < ends.size(); ++i) {
        const int32_t size = static_cast<int32_t>(ends[i + 1] - ends[i]);
        TW_LOG(LOG_DATA, tag << std::setw(11) << ends[i] << "  size=" << std::setw(10) << size);
        clip.addAudioSample(buffer, ends[i], size, -1);
    }
}

AacDecoderSetup clipAacSetup(const ClipBuilder& clip) {
    AacDecoderSetup setup;
    setup.dsi = clip.audio.esds.dsi;
    setup.dsiLength = clip.audio.esds.dsiLength;
    setup.sampleRate = static_cast<uint32_t>(clip.audio.sampleRate);
    setup.channels = static_cast<uint32_t>(clip.audio.channels);
    return setup;
}

int32_t walkClipAacFrames(const ClipBuilder& clip, ScanBuffer& buffer, uint64_t start, int32_t budget,
                          std::vector<uint64_t>& ends) {
    return walkAacFrames(buffer, start, budget, clipAacSetup(clip), ends);
}

namespace {

// What the guesses of a clip's gaps walk with; the setup's bytes are its own.
struct GapGuess {
    std::vector<uint8_t> dsi;
    AacDecoderSetup setup;
    bool fromLastZero = false;
    int64_t fileSize = 0;
    NextRunFinder nextRun = nullptr;
};

// The walks addGapAudio makes of the gap from `start` up to `end`, made beside the scan.
void walkGapAhead(const PositionedReader& reader, WalkMemo& memo, const GapGuess& guess, uint64_t start,
                  uint64_t end) {
    const uint64_t length = end - start;
    if (length < static_cast<uint64_t>(kMinAudioGap) || length > std::numeric_limits<int32_t>::max()) return;
    int32_t size = static_cast<int32_t>(length);
    const uint64_t from = start;
    std::vector<uint8_t> block;
    const auto blockAt = [&](uint64_t at, uint32_t want) -> const uint8_t* {
        block.resize(want);
        return reader.readZeroFilled(guess.fileSize, static_cast<int64_t>(at), block.data(), want) ? block.data()
                                                                                                    : nullptr;
    };
    skipZeroBytesOf(blockAt, start, size, kZeroSkipFloor);
    AacDecoderSetup setup = guess.setup;
    setup.dsi = guess.dsi.data();
    walkAacFramesAhead(memo, guess.fileSize, start, size, setup);
    if (start != from && guess.fromLastZero) walkAacFramesAhead(memo, guess.fileSize, start - 1, size + 1, setup);
}

WalkMemo::Guess guessFrom(std::shared_ptr<const GapGuess> guess, uint64_t gapStart) {
    return [guess, gapStart](const PositionedReader& reader, WalkMemo& memo) {
        const NextRun run = guess->nextRun(reader, guess->fileSize, gapStart);
        if (run.start <= gapStart) return;
        walkGapAhead(reader, memo, *guess, gapStart, run.start);
        if (run.end > run.start) memo.guess(run.end, guessFrom(guess, run.end));
    };
}

}  // namespace

void guessGapAudio(const ClipBuilder& clip, const ScanInfo& scan, ScanBuffer& buffer, uint64_t gapStart,
                   NextRunFinder nextRun) {
    if (scan.pcm || scan.aac || gapStart == 0 || clip.audio.codec != "mp4a") return;
    if (hasSideChunks(clip)) return;  // those gaps are walked piece by piece
    auto guess = std::make_shared<GapGuess>();
    guess->setup = clipAacSetup(clip);
    const uint8_t length = guess->setup.dsi ? guess->setup.dsiLength : 0;
    guess->dsi.assign(guess->setup.dsi, guess->setup.dsi + length);
    guess->setup.dsiLength = length;
    guess->fromLastZero = referenceOpensWithSingleChannel(clip);
    guess->fileSize = buffer.size();
    guess->nextRun = nextRun;
    buffer.walks().guess(gapStart, guessFrom(std::move(guess), gapStart));
}

bool hasSideChunks(const ClipBuilder& clip) {
    return clip.reference && !clip.reference->sideChunks.empty();
}

namespace {

// The frames of one piece of AAC from `start`, up to the first frame end where a side chunk
// begins (one that leads to sound as `soundAt` tells it, too: text records, whose first bytes
// a single channel's frames may decode); `start` moves past leading zero bytes.
std::vector<uint64_t> walkAacPiece(const ClipBuilder& clip, ScanBuffer& buffer, uint64_t& start, uint64_t end,
                                   const SideChunks::SoundTest& soundAt) {
    const SideChunks& side = clip.reference->sideChunks;
    int32_t size = static_cast<int32_t>(std::min<uint64_t>(end - start, kAacWalkMaxBytes));
    std::vector<uint64_t> ends;
    walkAacAfterZeroBytes(clip, buffer, start, size, ends);
    for (size_t i = 1; i + 1 < ends.size(); ++i) {
        if (side.chunkAt(buffer, ends[i], end, soundAt) != 0) {
            ends.resize(i + 1);
            break;
        }
    }
    return ends;
}

// The next position behind `from` where a side chunk begins; `end` when none does.
uint64_t nextSideChunk(const ClipBuilder& clip, ScanBuffer& buffer, uint64_t from, uint64_t end) {
    const SideChunks& side = clip.reference->sideChunks;
    for (uint64_t at = from + 1; at < end; ++at) {
        if (side.chunkAt(buffer, at, end) != 0) return at;
    }
    return end;
}

// Whether AAC frames that begin at `at` as the reference's chunks do chain up to `end` or to
// a side chunk told by its first bytes: what follows a side chunk whose size varies.
bool aacChainsFrom(const ClipBuilder& clip, ScanBuffer& buffer, uint64_t at, uint64_t end) {
    const uint8_t expected = clip.reference->audio.dataStartByte;
    const ByteView first = buffer.view(static_cast<int64_t>(at), 1);
    // The element and its tag; the low bit belongs to what follows them.
    if (at >= end || !first.data || first.size < 1 || (first.data[0] | 1) != (expected | 1)) return false;
    std::vector<uint64_t> ends;
    walkClipAacFrames(clip, buffer, at, static_cast<int32_t>(std::min<uint64_t>(end - at, kAacWalkMaxBytes)), ends);
    const SideChunks& side = clip.reference->sideChunks;
    for (size_t i = 1; i < ends.size(); ++i) {
        if (ends[i] == end || side.chunkAt(buffer, ends[i], end) != 0) return true;
    }
    return false;
}

}  // namespace

bool aacSideChunkAt(const ClipBuilder& clip, ScanBuffer& buffer, uint64_t at, uint64_t end) {
    const SideChunks::SoundTest soundAt = [&](uint64_t next) { return aacChainsFrom(clip, buffer, next, end); };
    return clip.reference->sideChunks.chunkAt(buffer, at, end, soundAt) != 0;
}

uint64_t addAacBetweenSideChunks(ClipBuilder& clip, ScanBuffer& buffer, uint64_t start, uint64_t end) {
    const SideChunks& side = clip.reference->sideChunks;
    const SideChunks::SoundTest soundAt = [&](uint64_t at) { return aacChainsFrom(clip, buffer, at, end); };
    uint64_t first = 0;
    uint64_t at = start;
    while (at < end) {
        if (const uint32_t skip = side.chunkAt(buffer, at, end, soundAt)) {
            at += skip;
            continue;
        }
        uint64_t from = at;
        const std::vector<uint64_t> ends = walkAacPiece(clip, buffer, from, end, soundAt);
        if (ends.size() < 2) {
            // Bytes that are neither sound nor a chunk told apart: dropped up to the next chunk.
            at = nextSideChunk(clip, buffer, at, end);
            continue;
        }
        addAacFrameSamples(clip, buffer, ends, "AAC   at ");
        if (first == 0) first = ends.front();
        at = ends.back();
    }
    return first;
}

uint64_t sideBytesAmongPcm(const ClipBuilder& clip, ScanBuffer& buffer, uint64_t start, uint64_t end,
                           int64_t frameBytes) {
    const SideChunks& side = clip.reference->sideChunks;
    uint64_t bytes = 0;
    // A side chunk begins behind whole sample frames of the sound before it.
    for (uint64_t at = start; at < end;) {
        if (const uint32_t skip = side.chunkAmongPcm(buffer, at, end)) {
            bytes += skip;
            at += skip;
        } else {
            at += static_cast<uint64_t>(frameBytes);
        }
    }
    return bytes;
}

uint64_t addPcmBetweenSideChunks(ClipBuilder& clip, ScanBuffer& buffer, uint64_t start, uint64_t end,
                                 int64_t frameBytes) {
    const SideChunks& side = clip.reference->sideChunks;
    uint64_t first = 0;
    uint64_t piece = start;
    auto addPiece = [&](uint64_t pieceEnd) {
        int64_t length = static_cast<int64_t>(pieceEnd - piece);
        length -= length % frameBytes;
        if (length < kMinAudioGap || length > std::numeric_limits<int32_t>::max()) return;
        clip.addAudioSample(buffer, piece, static_cast<int32_t>(length), -1);
        if (first == 0) first = piece;
    };
    // A side chunk begins behind whole sample frames of the sound before it.
    for (uint64_t at = start; at < end;) {
        if (const uint32_t skip = side.chunkAmongPcm(buffer, at, end)) {
            addPiece(at);
            at += skip;
            piece = at;
        } else {
            at += static_cast<uint64_t>(frameBytes);
        }
    }
    if (piece < end) addPiece(end);
    return first;
}

uint64_t addGapAudio(ClipBuilder& clip, const ScanInfo& scan, ScanBuffer& buffer, uint64_t start, uint64_t end,
                     const char* tag) {
    if (scan.pcm || scan.aac || start == 0 || end <= start) return 0;
    int64_t length = static_cast<int64_t>(end - start);
    const int64_t frameBytes = pcmFrameBytes(clip.audio);
    const bool pcm = isPcmAudio(clip.audio.codec) && frameBytes > 0;
    if (pcm && hasSideChunks(clip) && length >= kMinAudioGap) {
        TW_LOG(LOG_DATA, tag << std::setw(11) << start << "  size=" << std::setw(10) << length);
        return addPcmBetweenSideChunks(clip, buffer, start, end, frameBytes);
    }
    if (pcm) length -= length % frameBytes;
    if (length < kMinAudioGap || length > std::numeric_limits<int32_t>::max()) return 0;
    int32_t size = static_cast<int32_t>(length);
    TW_LOG(LOG_DATA, tag << std::setw(11) << start << "  size=" << std::setw(10) << size);
    if (clip.audio.codec != "mp4a") {
        clip.addAudioSample(buffer, start, size, -1);
        return start;
    }
    if (hasSideChunks(clip)) return addAacBetweenSideChunks(clip, buffer, start, end);
    std::vector<uint64_t> ends;
    walkAacAfterZeroBytes(clip, buffer, start, size, ends);
    addAacFrameSamples(clip, buffer, ends, "AAC   at ");
    return ends.size() >= 2 ? ends.front() : 0;
}

void addTrailingAudio(ClipBuilder& clip, const ScanInfo& scan, ScanBuffer& buffer, uint64_t from, const char* tag) {
    const uint64_t end = mediaDataEnd(scan, buffer);
    if (scan.pcm || scan.aac || from == 0 || from >= end) return;
    const uint64_t left = std::min<uint64_t>(end - from, kAacWalkMaxBytes);
    int32_t size = static_cast<int32_t>(left);
    uint64_t start = from;
    if (clip.audio.codec == "mp4a" && hasSideChunks(clip)) {
        TW_LOG(LOG_DATA, tag << std::setw(11) << start << "  size=" << std::setw(10) << size);
        addAacBetweenSideChunks(clip, buffer, start, start + left);
        return;
    }
    if (clip.audio.codec == "mp4a") {
        std::vector<uint64_t> ends;
        walkAacAfterZeroBytes(clip, buffer, start, size, ends);
        if (ends.size() < 2) return;
        TW_LOG(LOG_DATA, tag << std::setw(11) << start << "  size=" << std::setw(10)
                             << static_cast<int64_t>(ends.back() - start));
        addAacFrameSamples(clip, buffer, ends, "AAC   at ");
        return;
    }
    const int64_t frameBytes = pcmFrameBytes(clip.audio);
    const int64_t chunk = clip.reference ? clip.reference->audioChunksSizeAll : 0;
    if (!isPcmAudio(clip.audio.codec) || frameBytes <= 0 || chunk <= 0) return;
    // A recording's last chunk may hold the sound that outlasts the pictures, longer than the
    // others (a muxer's interleave flushes all the sound it held back): where the media
    // data's own header says where it ends, up to two chunks or a second of sound, whichever
    // is more, run to that end; past a cut, or without that header, one chunk at most. A
    // second of sound is that of every audio track: each flushes its own.
    const bool endKnown = scan.mediaEnd != 0 && !scan.mediaCut && end == scan.mediaEnd;
    const int64_t tracks = std::max<int64_t>(clip.audio.trackCount, 1);
    const int64_t second = static_cast<int64_t>(std::max(clip.audio.sampleRate, 0)) * frameBytes * tracks;
    int64_t piece = endKnown && size <= std::max(2 * chunk, second) ? size : std::min<int64_t>(chunk, size);
    piece -= piece % frameBytes;
    if (piece < kMinAudioGap) return;
    TW_LOG(LOG_DATA, tag << std::setw(11) << start << "  size=" << std::setw(10) << piece);
    clip.addLastAudioSample(buffer, start, static_cast<int32_t>(piece));
}
