// The fingerprint: the printed text that names the camera's format, the printed numbers
// of its chunk layout, and the hex texts both use.

#include <algorithm>

#include "engine/log/logger.h"
#include "engine/model/reference_profile.h"

namespace {

constexpr int32_t kHexDumpBytes = 512;
constexpr size_t kHexDumpTextLimit = 2048;

const char kUpperHex[] = "0123456789ABCDEF";
const char kLowerHex[] = "0123456789abcdef";

// Dumps a structure's raw memory. The size is held to INT32_MAX before the cast, so a huge one
// cannot turn negative and come out as empty text.
std::string hexOfBlock(const void* block, size_t size) {
    return ReferenceProfile::hexDump(static_cast<const uint8_t*>(block),
                                     static_cast<int32_t>(std::min<size_t>(size, INT32_MAX)));
}

}  // namespace

// Uppercase pairs separated by commas, such as "0A,FF"; null bytes or a count below 1 give an
// empty text.
std::string ReferenceProfile::hexDump(const uint8_t* bytes, int32_t count) {
    std::string text;
    if (bytes == nullptr || count <= 0) return text;
    int32_t shown = std::min(count, kHexDumpBytes);
    for (int32_t i = 0; i < shown; ++i) {
        std::string piece{kUpperHex[bytes[i] >> 4], kUpperHex[bytes[i] & 0x0F]};
        // The comma is left out only after the last of `count` bytes, not the last one shown: a
        // dump of 600 bytes stops after 512 and ends in a comma, which marks it as cut.
        if (i != count - 1) piece += ',';
        // At three characters a byte, 512 bytes make at most 1536 characters, so the byte limit is
        // reached before this one; raising kHexDumpBytes past 682 would let this one decide.
        if (text.size() + piece.size() >= kHexDumpTextLimit) break;
        text += piece;
    }
    return text;
}

// Lowercase pairs, each followed by a space, the last one too: the bytes 0A FF give "0a ff ".
// Unlike hexDump it has no length limit.
std::string bytesToHex(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    for (char c : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative and index before the digit
        // table without this cast.
        auto byte = static_cast<uint8_t>(c);
        text += kLowerHex[byte >> 4];
        text += kLowerHex[byte & 0x0F];
        text += ' ';
    }
    return text;
}

// The two configuration blocks go in as they lie in memory, so changing the layout of AvcConfig or
// HevcConfig changes the text for the same camera, as does reordering the fields here.
std::string ReferenceProfile::buildFingerprintText() const {
    std::string text = "class=" + video.videoClass;
    text += " vcodec=" + video.codec;
    text += " acodec=" + audio.codec;
    text += " width=" + std::to_string(video.width);
    text += " height=" + std::to_string(video.height);
    text += " esds=" + hexDump(video.esdsBytes, video.esdsLength);
    text += " avcC=" + hexOfBlock(&*video.avcC, sizeof(AvcConfig));
    text += " hvcC=" + hexOfBlock(&*video.hvcC, sizeof(HevcConfig));
    return text;
}

void ReferenceProfile::printFingerprint(int32_t level) const {
    TW_LOG(level, "fingerprint: " << fingerprint);
    TW_LOG(level, "video sample size max   : " << videoSampleSizeMax);
    TW_LOG(level, "video sample size min   : " << videoSampleSizeMin);
    TW_LOG(level, "video samples per chunk : " << videoSamplesPerChunk);
    TW_LOG(level, "video chunks stop gap   : " << videoChunkStopGap);
    TW_LOG(level, "audio samples per chunk : " << audioSamplesPerChunk);
    TW_LOG(level, "audio chunks stop gap   : " << audioChunkStopGap);
    TW_LOG(level, "audio chunks size all   : " << audioChunksSizeAll);
    TW_LOG(level, "audio data start        : " << static_cast<int32_t>(audio.dataStartByte));
    nalSequences.printSequences();
}
