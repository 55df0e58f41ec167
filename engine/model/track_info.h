#pragma once
// Track parameter records: what the engine knows about the audio and the video of a
// recording, with the codec configuration blocks the output needs. The ClipBuilder holds
// the pair for the file it writes; a ReferenceProfile holds the pair of a parsed file.
//
// The configuration blocks are held only once written (container/on_demand_record.h), the
// esds buffers by value: some 16 KiB a record, so keep them inside heap objects, never on
// the stack.

#include <cstdint>
#include <string>

#include "container/config_records.h"
#include "container/mp4_track.h"
#include "container/on_demand_record.h"

struct Mp4File;

// At most this many esds bytes are kept (the buffer keeps one byte spare).
constexpr int32_t TRACK_ESDS_MAX = static_cast<int32_t>(ESDS_BYTES_MAX) - 1;

// A four-character code text from an option value: cut to 4 characters or padded with blanks.
std::string fourCharText(const std::string& value);

// The audio track options as given; a number of 0 counts as not given.
struct AudioTrackOptions {
    bool codecGiven = false;
    std::string codec;  // "af"
    int32_t channels = 0;    // "ac"
    int32_t sampleRate = 0;  // "ar"
    int32_t sampleBits = 0;  // "ab"
    int32_t trackCount = 0;  // "at"
};

// The video track options as given; a number of 0 counts as not given.
struct VideoTrackOptions {
    bool videoClassGiven = false;
    std::string videoClass;  // "vf"
    float frameRate = 0.0f;  // "fps"
    int32_t width = 0;       // "fw"
    int32_t height = 0;      // "fh"
};

// Reads the track options from any option table with isSet / getString / getInt / getFloat
// (the engine's OptionParser), so that this layer needs no part of the driver.
template <class Options>
AudioTrackOptions readAudioTrackOptions(const Options& options) {
    AudioTrackOptions values;
    values.codecGiven = options.isSet("af");
    if (values.codecGiven) values.codec = options.getString("af", "");
    values.channels = options.getInt("ac", 0);
    values.sampleRate = options.getInt("ar", 0);
    values.sampleBits = options.getInt("ab", 0);
    values.trackCount = options.getInt("at", 0);
    return values;
}

template <class Options>
VideoTrackOptions readVideoTrackOptions(const Options& options) {
    VideoTrackOptions values;
    values.videoClassGiven = options.isSet("vf");
    if (values.videoClassGiven) values.videoClass = options.getString("vf", "");
    values.frameRate = options.getFloat("fps", 0.0f);
    values.width = options.getInt("fw", 0);
    values.height = options.getInt("fh", 0);
    return values;
}

struct AudioTrackInfo {
    std::string codec;       // e.g. "mp4a", "sowt"; empty = not set
    int32_t channels = 0;
    int32_t sampleRate = 0;  // Hz
    int32_t sampleBits = 0;
    int32_t trackCount = 0;  // audio tracks to write
    uint8_t esdsBytes[ESDS_BYTES_MAX] = {};  // raw esds payload
    int32_t esdsLength = 0;  // valid bytes, at most TRACK_ESDS_MAX; 0 = no esds
    OnDemandRecord<AvcConfig> avcC;  // carried along; an audio track has none
    EsdsInfo esds;           // for AAC: dsiLength / dsi hold the AudioSpecificConfig
    OnDemandRecord<HevcConfig> hvcC;  // carried along; an audio track has none
    uint8_t dataStartByte = 0;  // first byte of a reference audio chunk (chunk walk); 0 = not set

    // From a parsed track; nothing for none. trackCount and dataStartByte stay. A channel
    // count outside 1 to 16, a sample size outside 8 to 32 bits and a rate above 768 kHz
    // are left unset.
    void fromTrack(const Mp4Track* track);
    // Every number from its option (0 when not given); the codec only when given.
    void applyOptionValues(const AudioTrackOptions& values);
    template <class Options>
    void applyOptions(const Options& options) {
        applyOptionValues(readAudioTrackOptions(options));
    }
    // Fills each empty field from the source.
    void mergeMissing(const AudioTrackInfo& source);
    // 2 channels, 48000 Hz, 16 bits, one track: what is assumed until a source says otherwise.
    void setDefaults();
    // After the merges: the channels, sample rate and sample size that no source set take
    // those defaults.
    void fillUnsetSoundValues();
    // One log line per field at the level.
    void print(int32_t level) const;
};

// Bytes of one PCM sample frame (every channel once); 0 when the track does not say.
int64_t pcmFrameBytes(const AudioTrackInfo& audio);

// "sowt", "twos", "in24", "in32", "fl32", "fl64", "lpcm" and "raw ": audio stored as plain
// sample frames.
bool isPcmAudio(const std::string& codec);
// The PCM whose written tables count one sample per sample frame, of the size the clip's
// description states: "sowt", "twos", "lpcm" and "raw "; the tables of the others keep the
// reference's sample size and duration.
bool isFrameCountedPcm(const std::string& codec);

struct VideoTrackInfo {
    std::string codec;       // "avc1", "hvc1", "apcn", ...; empty = not set
    std::string videoClass;  // chooses the video analysers; empty = not set
    float frameRate = 0.0f;  // frames per second; 0 = not set
    int32_t width = 0;
    int32_t height = 0;
    int32_t timescale = 0;   // track units per second
    bool timescaleIsDefault = true;  // timescale is a default that the next merge replaces
    uint8_t esdsBytes[ESDS_BYTES_MAX] = {};
    int32_t esdsLength = 0;  // at most TRACK_ESDS_MAX; 0 = no esds
    int32_t sampleDelta = 0;  // one frame in timescale units
    EsdsInfo esds;
    OnDemandRecord<AvcConfig> avcC;  // the reference's SPS and PPS
    OnDemandRecord<HevcConfig> hvcC;

    // From a parsed track; nothing for none. videoClass and timescaleIsDefault stay. A
    // timescale of 0 or beyond 31 bits gives the default.
    void fromTrack(const Mp4Track* track);
    // Every number from its option (0 when not given); the class only when given.
    void applyOptionValues(const VideoTrackOptions& values);
    template <class Options>
    void applyOptions(const Options& options) {
        applyOptionValues(readVideoTrackOptions(options));
    }
    // Fills each empty field from the source, then works out sampleDelta.
    void mergeMissing(const VideoTrackInfo& source);
    // 29.97 fps, no picture size, timescale 600 (marked as the default), no frame duration.
    void setDefaults();
    void print(int32_t level) const;
};

// File-wide values of a parsed file.
struct FileInfo {
    uint32_t timescale = 0;   // movie timescale
    uint32_t trackCount = 0;
    std::string path;         // UTF-8
    FtypRecord ftyp;

    // From an open file; nothing for none.
    void fromFile(const Mp4File* file);
};
