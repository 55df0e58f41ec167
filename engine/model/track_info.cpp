/*
 * Fills the audio, video and file records from parsed tracks, option values and defaults, and
 * merges them so that the first source to set a field wins. An empty string or a 0 marks a field
 * as unset, and mergeMissing writes only such fields, apart from a video timescale still flagged
 * as a default. Order therefore matters: applyOptionValues overwrites its numbers even with 0, so
 * it belongs after setDefaults and before the merges, and fillUnsetSoundValues belongs after the
 * last merge. The video merge also derives the frame duration from the merged timescale and rate.
 */
#include "engine/model/track_info.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "container/fourcc.h"
#include "container/frame_duration.h"
#include "container/mp4_file.h"
#include "container/track_tables.h"
#include "engine/log/logger.h"

namespace {

constexpr int32_t kDefaultVideoTimescale = 600;
constexpr int32_t kDefaultChannels = 2;
constexpr int32_t kDefaultSampleRate = 48000;
constexpr int32_t kDefaultSampleBits = 16;

// Values a sample description can really hold; anything else from a file counts as not set,
// so that a damaged reference never reaches the output's description.
constexpr int32_t kMaxChannels = 16;
constexpr int32_t kMinSampleBits = 8;
constexpr int32_t kMaxSampleBits = 32;
constexpr uint32_t kMaxSampleRate = 768000;

// The 0 given for a value out of range is the unset mark, so a later merge or default can still
// fill the field: 17 channels become 0, not 16.
int32_t validOrUnset(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high ? value : 0; }

// At most TRACK_ESDS_MAX bytes of a track's esds payload.
int32_t copyEsds(uint8_t* to, const Mp4Track& track) {
    // The cut keeps the copy within the record's buffer; bytes of the buffer past the returned
    // length keep their old content, so readers must go by the length.
    const uint32_t length = std::min<uint32_t>(track.esdsLength, TRACK_ESDS_MAX);
    std::memcpy(to, track.esdsBytes, length);
    return static_cast<int32_t>(length);
}

// One frame in timescale units. The container's helper snaps rates such as 24000/1001 held
// as a float to the whole frame duration; a rate of 0 (not known yet) or a quotient that
// does not fit gives 0.
int32_t frameDuration(int32_t timescale, float frameRate) {
    // Tested before the cast below, which would turn a negative timescale into a huge unsigned
    // one.
    if (timescale <= 0) return 0;
    const uint32_t delta = frameDurationFromRate(static_cast<uint32_t>(timescale), frameRate);
    if (delta > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return 0;
    return static_cast<int32_t>(delta);
}

}  // namespace

// An empty value becomes four blanks, which no longer counts as unset in a merge. The padding also
// lets "raw" match the "raw " that the PCM tests compare with.
std::string fourCharText(const std::string& value) {
    std::string text = value.substr(0, 4);
    text.resize(4, ' ');
    return text;
}

void AudioTrackInfo::fromTrack(const Mp4Track* track) {
    if (track == nullptr) return;
    codec = fourccToText(track->codec);
    channels = validOrUnset(track->channels, 1, kMaxChannels);
    const uint32_t rate = wholeSampleRate(*track);
    // Compared while still unsigned, so a rate beyond 31 bits cannot turn negative in the cast and
    // pass the limit.
    sampleRate = rate <= kMaxSampleRate ? static_cast<int32_t>(rate) : 0;
    sampleBits = validOrUnset(track->sampleSize, kMinSampleBits, kMaxSampleBits);
    esdsLength = copyEsds(esdsBytes, *track);
    esds = track->esds;
    avcC = track->avcC;
    hvcC = track->hvcC;
}

// Numbers not given arrive as 0 and clear what the record held, which reopens those fields for
// mergeMissing. Called after a merge, this would wipe the merged values.
void AudioTrackInfo::applyOptionValues(const AudioTrackOptions& values) {
    if (values.codecGiven) codec = fourCharText(values.codec);
    channels = values.channels;
    sampleRate = values.sampleRate;
    sampleBits = values.sampleBits;
    trackCount = values.trackCount;
}

void AudioTrackInfo::mergeMissing(const AudioTrackInfo& source) {
    if (&source == this) return;
    if (codec.empty()) codec = source.codec;
    if (channels == 0) channels = source.channels;
    if (sampleRate == 0) sampleRate = source.sampleRate;
    if (sampleBits == 0) sampleBits = source.sampleBits;
    if (trackCount == 0) trackCount = source.trackCount;
    // The raw bytes, their length and the parsed esds move together, so that they describe the
    // same source. The clamp keeps the copy inside both buffers whatever length the source states.
    if (esdsLength == 0) {
        esdsLength = std::clamp(source.esdsLength, 0, TRACK_ESDS_MAX);
        std::memcpy(esdsBytes, source.esdsBytes, static_cast<size_t>(esdsLength));
        esds = source.esds;
    }
    if (dataStartByte == 0) dataStartByte = source.dataStartByte;
}

void AudioTrackInfo::print(int32_t level) const {
    TW_LOG(level, "audio codec       : " << codec);
    TW_LOG(level, "audio channels    : " << channels);
    TW_LOG(level, "audio sample rate : " << sampleRate);
    TW_LOG(level, "audio sample size : " << sampleBits);
    TW_LOG(level, "audio tracks      : " << trackCount);
}

// Overwrites the fields it reads, even with zeros. Because timescaleIsDefault stays as it was, a
// record that still has it set lets the next merge replace the timescale read here.
void VideoTrackInfo::fromTrack(const Mp4Track* track) {
    if (track == nullptr) return;
    codec = fourccToText(track->codec);
    frameRate = static_cast<float>(GetFrameRate(track));
    width = static_cast<int32_t>(track->width);
    height = static_cast<int32_t>(track->height);
    // 0 holds no time; a value beyond 31 bits does not fit the record (nor the durations).
    const bool usable = track->timescale != 0 && track->timescale <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    timescale = usable ? static_cast<int32_t>(track->timescale) : kDefaultVideoTimescale;
    esdsLength = copyEsds(esdsBytes, *track);
    avcC = track->avcC;
    esds = track->esds;
    hvcC = track->hvcC;
    sampleDelta = static_cast<int32_t>(track->sampleDelta);
}

void VideoTrackInfo::applyOptionValues(const VideoTrackOptions& values) {
    if (values.videoClassGiven) videoClass = fourCharText(values.videoClass);
    frameRate = values.frameRate;
    width = values.width;
    height = values.height;
}

void VideoTrackInfo::mergeMissing(const VideoTrackInfo& source) {
    // Merging a record with itself skips the filling but still recomputes sampleDelta below.
    if (&source != this) {
        if (codec.empty()) codec = source.codec;
        if (videoClass.empty()) videoClass = source.videoClass;
        if (frameRate == 0.0f) frameRate = source.frameRate;
        if (width == 0) width = source.width;
        if (height == 0) height = source.height;
        // A source without a timescale leaves the default for the next source to replace.
        if ((timescale == 0 || timescaleIsDefault) && source.timescale != 0) {
            timescale = source.timescale;
            timescaleIsDefault = false;
        }
        if (esdsLength == 0) {
            esdsLength = std::clamp(source.esdsLength, 0, TRACK_ESDS_MAX);
            std::memcpy(esdsBytes, source.esdsBytes, static_cast<size_t>(esdsLength));
            esds = source.esds;
        }
        // The configuration blocks are taken whole or not at all: one without any PPS, or without
        // any HEVC arrays, counts as unset.
        if (avcC->numPps == 0) avcC = source.avcC;
        if (hvcC->numArrays == 0) hvcC = source.hvcC;
    }
    // Worked out last, since timescale and rate may come from different sources; the source's own
    // sampleDelta is not used. A timescale of 24000 at 24000/1001 fps gives 1001.
    sampleDelta = frameDuration(timescale, frameRate);
}

void VideoTrackInfo::print(int32_t level) const {
    TW_LOG(level, "video class       : " << videoClass);
    TW_LOG(level, "video codec       : " << codec);
    TW_LOG(level, "video fps         : " << frameRate);
    TW_LOG(level, "video frame width : " << width);
    TW_LOG(level, "video frame height: " << height);
    TW_LOG(level, "video time scale  : " << timescale);
}

void FileInfo::fromFile(const Mp4File* file) {
    if (file == nullptr) return;
    path = file->fileName;
    ftyp = file->ftyp;
    trackCount = static_cast<uint32_t>(file->trackCount);
    timescale = file->movieTimescale;
}

int64_t pcmFrameBytes(const AudioTrackInfo& audio) {
    const int64_t channels = audio.channels;
    // Rounds up to whole bytes: 20 bits take 3 bytes, so a stereo frame takes 6. A size of 0 bits
    // gives 0 and so no frame size.
    const int64_t bytesPerSample = (static_cast<int64_t>(audio.sampleBits) + 7) / 8;
    return channels > 0 && bytesPerSample > 0 ? channels * bytesPerSample : 0;
}

bool isPcmAudio(const std::string& codec) {
    return isFrameCountedPcm(codec) || codec == "in24" || codec == "in32" || codec == "fl32" || codec == "fl64";
}

bool isFrameCountedPcm(const std::string& codec) {
    return codec == "sowt" || codec == "twos" || codec == "lpcm" || codec == "raw ";
}

// These values count as set, so a merge keeps them unless applyOptionValues has cleared them
// first.
void AudioTrackInfo::setDefaults() {
    channels = kDefaultChannels;
    sampleRate = kDefaultSampleRate;
    sampleBits = kDefaultSampleBits;
    trackCount = 1;
}

// Run before a merge, this would block the source's values, as the fields would no longer be 0.
// trackCount is left alone.
void AudioTrackInfo::fillUnsetSoundValues() {
    if (channels == 0) channels = kDefaultChannels;
    if (sampleRate == 0) sampleRate = kDefaultSampleRate;
    if (sampleBits == 0) sampleBits = kDefaultSampleBits;
}

void VideoTrackInfo::setDefaults() {
    frameRate = 29.97f;
    width = 0;
    height = 0;
    timescale = kDefaultVideoTimescale;
    // The flag lets a merge replace the 600 although it is not 0; the frame rate has no such flag,
    // so 29.97 stays until the options overwrite it.
    timescaleIsDefault = true;
    sampleDelta = 0;
}
