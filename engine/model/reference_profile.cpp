#include "engine/model/reference_profile.h"

#include <cstring>
#include <iomanip>

#include "engine/log/logger.h"
#include "hevc/reference/hevc_utils.h"

namespace {

bool isOneOf(const std::string& text, std::initializer_list<const char*> codes) {
    for (const char* code : codes) {
        if (text == code) return true;
    }
    return false;
}

// The XDCAM family of MPEG-2 sample description codes: "xdv1".."xdvf", "xd51".."xd5f"
// (HD, EX and HD422 modes) and the 540-line "xdhd" and "xdh2".
bool isXdcamCode(const std::string& codec) {
    if (codec.size() != 4) return false;
    if (codec == "xdhd" || codec == "xdh2") return true;
    if (codec.compare(0, 3, "xdv") != 0 && codec.compare(0, 3, "xd5") != 0) return false;
    char mode = codec[3];
    return (mode >= '1' && mode <= '9') || (mode >= 'a' && mode <= 'f');
}

// QuickTime's MPEG-2 video code and the HDV family "hdv1".."hdv9".
bool isMpeg2Code(const std::string& codec) {
    if (codec == "m2v1") return true;
    return codec.size() == 4 && codec.compare(0, 3, "hdv") == 0 && codec[3] >= '1' && codec[3] <= '9';
}

constexpr uint8_t kEsdsObjectTypeMpeg2Main = 0x61;

}  // namespace

ReferenceProfile::ReferenceProfile(const std::string& utf8Path, bool useDefaults)
    : hevcLearner(std::make_unique<HevcUtils>()) {
    nalSequences.decoder.reset();
    file = Open(utf8Path, 0, true);
    if (file) {
        fillFromFile();
    } else if (useDefaults) {
        fillDefaults();
    }
    chooseVideoClass();
}

ReferenceProfile::~ReferenceProfile() {
    if (file) Close(file);
    file = nullptr;
}

void ReferenceProfile::fillFromFile() {
    audio.fromTrack(file->audioTrackCount > 0 ? file->audioTracks[0] : nullptr);
    video.fromTrack(file->videoTrack);
    audio.trackCount = file->audioTrackCount;
    fileInfo.fromFile(file);
    // A file without a usable movie timescale would give the output file none either.
    if (fileInfo.timescale == 0) fileInfo.timescale = DEFAULT_MOVIE_TIMESCALE;
}

void ReferenceProfile::fillDefaults() {
    audio.setDefaults();
    video.setDefaults();
    fileInfo.timescale = DEFAULT_MOVIE_TIMESCALE;
    fileInfo.trackCount = 0;
    fileInfo.ftyp = FtypRecord();
}

void ReferenceProfile::chooseVideoClass() {
    // Each rule in turn, a later one overriding an earlier one.
    const std::string& codec = video.codec;
    video.videoClass = codec;
    const Mp4Track* track = videoTrack();
    // The same streams under other codes: H.264 and H.265 whose parameter sets may also lie in
    // the stream ("avc3", "hev1"), MPEG-2 as QuickTime and HDV cameras tag it.
    if (isOneOf(codec, {"aivx", "avc3"})) video.videoClass = "avc1";
    if (codec == "hev1") video.videoClass = "hvc1";
    if (isXdcamCode(codec) || isMpeg2Code(codec) ||
        (track != nullptr && track->esds.objectType == kEsdsObjectTypeMpeg2Main)) {
        video.videoClass = "MPG2";
    }
    // "dvcp": DV PAL as consumer cameras record it, in the frames of "dvpp".
    if (isOneOf(codec, {"dvc ", "dvcp", "dvpp", "dvhp"})) video.videoClass = "dvc ";
}

void ReferenceProfile::dumpFile() const {
    if (file) DumpSummary(file);
}

const Mp4Track* ReferenceProfile::videoTrack() const {
    return file ? file->videoTrack : nullptr;
}

const Mp4Track* ReferenceProfile::audioTrack(int32_t index) const {
    if (!file || index < 0 || index >= file->audioTrackCount || index >= MAX_TRACKS) return nullptr;
    return file->audioTracks[index];
}

const Mp4Track* ReferenceProfile::track(int32_t index) const {
    if (!file || index < 0 || index >= MAX_TRACKS) return nullptr;
    const Mp4File& reading = *file;  // a slot the file does not use reads as an empty track
    return &reading.tracks[index];
}

const AvcConfig* ReferenceProfile::videoAvcConfig() const {
    const Mp4Track* track = videoTrack();
    return track ? &*track->avcC : nullptr;
}

const EsdsInfo* ReferenceProfile::videoEsds() const {
    const Mp4Track* track = videoTrack();
    return track ? &track->esds : nullptr;
}

const HevcConfig* ReferenceProfile::videoHevcConfig() const {
    const Mp4Track* track = videoTrack();
    return track ? &*track->hvcC : nullptr;
}

namespace {

// Only the head of each list goes to the log; the lists themselves are complete.
constexpr size_t kLoggedSamples = 30;

}  // namespace

void ReferenceProfile::collectSamples() {
    videoSamples.clear();
    audioSamples.clear();
    if (!file) return;
    collectVideoSamples();
    collectAudioSamples();
    TW_LOG(LOG_MESAGE,
           "---------reffile collect samples complete (output may be incomplete!)----------");
}

void ReferenceProfile::collectVideoSamples() {
    const Mp4Track* track = videoTrack();
    if (!track) return;
    // The table's own count bounds the list: a damaged stsc can place billions of samples
    // of one fixed size in a single chunk.
    for (uint32_t n = 1; n != 0 && n <= track->sampleCount; ++n) {
        uint64_t offset = GetSampleOffset(track, n);
        if (offset == 0) break;
        int32_t size = static_cast<int32_t>(GetSampleSize(track, n));
        int32_t compositionOffset = GetCompositionOffset(track, n);
        if (videoSamples.size() < kLoggedSamples) {
            TW_LOG(LOG_DATA, "   video sample " << std::setw(10) << offset << " size "
                                                << std::setw(10) << size << " compofs "
                                                << std::setw(8) << compositionOffset);
        }
        videoSamples.push_back(SampleRef{offset, size, 1, compositionOffset});
    }
}

void ReferenceProfile::collectAudioSamples() {
    const Mp4Track* track = audioTrack(0);
    if (!track) return;
    auto append = [this](uint64_t offset, int32_t size) {
        if (audioSamples.size() < kLoggedSamples) {
            TW_LOG(LOG_DATA, "   audio sample " << std::setw(10) << offset << " size "
                                                << std::setw(10) << size);
        }
        audioSamples.push_back(SampleRef{offset, size, 0, 0});
    };
    uint32_t sample = 1;
    for (uint32_t chunk = 1; chunk != 0; ++chunk) {
        uint32_t perChunk = GetSamplesPerChunk(track, chunk);
        if (perChunk == 0) break;
        if (track->fixedSampleSize == 0) {
            for (uint32_t i = 0; i < perChunk; ++i, ++sample) {
                uint64_t offset = GetSampleOffset(track, sample);
                if (offset == 0) break;
                append(offset, static_cast<int32_t>(GetSampleSize(track, sample)));
            }
        } else {
            uint64_t offset = GetSampleOffset(track, sample);
            if (offset == 0) break;
            uint64_t bytes = static_cast<uint64_t>(GetSampleSize(track, sample)) * perChunk;
            append(offset, static_cast<int32_t>(bytes));
            sample += perChunk;
        }
    }
}
