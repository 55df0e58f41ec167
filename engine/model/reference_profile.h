#pragma once
// What the engine learns from one parsed MP4 or QuickTime file: the file itself, the
// parameters of its first audio track and of its video track, a few file-wide values, the
// class of video codec that chooses the analysers, the numbers of the camera's chunk layout
// ("fingerprint") and, on request, the file's complete sample lists.
//
// Built once for the reference recording (kept for the whole run, read-only after the chunk
// walk) and briefly for the damaged file, whose readable index fills empty track parameters.
// The object is large (it holds decoder configuration blocks by value): keep it on the heap.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/mp4.h"
#include "engine/h264/nal_sequence_learner.h"
#include "engine/model/sample_ref.h"
#include "engine/model/side_chunks.h"
#include "engine/model/track_info.h"

// The reference side of HEVC support (hevc/reference/hevc_utils.h).
class HevcUtils;

class ReferenceProfile {
public:
    // Parses the file at the UTF-8 path. With useDefaults, a file that cannot be parsed
    // gives the engine's default track parameters instead of empty ones.
    ReferenceProfile(const std::string& utf8Path, bool useDefaults);
    ~ReferenceProfile();
    ReferenceProfile(const ReferenceProfile&) = delete;
    ReferenceProfile& operator=(const ReferenceProfile&) = delete;

    // True when the file was opened and parsed.
    bool hasFile() const { return file != nullptr; }

    // Walks the file's first 41 chunks in file order and sets the fingerprint numbers and
    // the fingerprint text. Without a file it does nothing.
    void learnChunkLayout();

    // Fills videoSamples and audioSamples (first audio track only) from the file's tables.
    void collectSamples();

    // Logs the fingerprint text and numbers at the given level, then prints the learnt
    // H.264 NAL sequences on standard output.
    void printFingerprint(int32_t level) const;

    // What the file's tables lack when its movie atom was read only in part: a cut movie atom,
    // a track without samples or of an unknown kind, no sound or video track after a cut.
    // Empty for a complete index (or no file).
    std::vector<std::string> missingParts() const;

    // The container library's summary of the file on standard output, when there is one.
    void dumpFile() const;

    // Tracks and decoder configuration blocks of the file; none without a file (or track).
    const Mp4Track* videoTrack() const;
    const Mp4Track* audioTrack(int32_t index) const;  // 0-based among the audio tracks
    const Mp4Track* track(int32_t index) const;       // any slot below MAX_TRACKS, used or not
    const AvcConfig* videoAvcConfig() const;
    const EsdsInfo* videoEsds() const;
    const HevcConfig* videoHevcConfig() const;

    // Upper-case hex of the first min(count, 512) bytes separated by commas.
    static std::string hexDump(const uint8_t* bytes, int32_t count);

    // The fields, in this order.
    Mp4File* file = nullptr;  // owned; closed by the destructor
    AudioTrackInfo audio;      // first audio track; trackCount = number of audio tracks
    VideoTrackInfo video;      // video track; videoClass chooses the analysers
    FileInfo fileInfo;
    NalSequenceLearner nalSequences;   // H.264 NAL-type sequences, for the log only
    std::unique_ptr<HevcUtils> hevcLearner;  // H.265 NAL units of "hvc1" samples, for the log only

    // Fingerprint numbers: 0 until the chunk walk sets them.
    int32_t videoSampleSizeMax = 0;
    int32_t videoSampleSizeMin = 0;
    // The most zero bytes an MPEG-2 video sample of the chunk walk ends with (stuffing after
    // the coded picture); -1 while none was read (and for other classes); kTrailingZerosRead
    // when one ends with at least that many.
    int32_t videoTrailingZerosMax = -1;
    static constexpr int32_t kTrailingZerosRead = 65536;
    int32_t videoChunkStopGap = 0;
    int32_t lastAudioChunkSize = 0;
    int32_t audioChunksSizeAll = 0;  // bytes of one group of audio chunks
    int32_t audioChunkStopGap = 0;
    // The first byte of the first audio chunk the chunk walk saw (the encoder's first frame);
    // -1 while none was read.
    int32_t firstAudioChunkByte = -1;
    std::string fingerprint;  // one line naming the camera's format; only printed
    // The video track's composition offsets differ: the camera sends pictures out of their
    // display order (B pictures). Learnt with the chunk layout.
    bool videoPicturesReordered = false;

    std::vector<SampleRef> audioSamples;
    std::vector<SampleRef> videoSamples;
    // Chunks of the tracks that are neither video nor sound; learnt with the chunk layout.
    SideChunks sideChunks;
    // Bytes of the side chunks that open the media data before any picture or sound (a
    // timecode track's one sample, written first); learnt with the chunk layout.
    uint32_t leadingSideBytes = 0;

    int32_t videoSamplesPerChunk = 0;
    int32_t audioSamplesPerChunk = 0;

private:
    void fillFromFile();
    void fillDefaults();
    void chooseVideoClass();
    void collectVideoSamples();
    void collectAudioSamples();
    std::string buildFingerprintText() const;
};

// Each byte as two lower-case hex digits followed by one blank ("00 ff ").
std::string bytesToHex(const std::string& bytes);
