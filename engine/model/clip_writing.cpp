// Clip writing: the found samples become one MP4 file per clip. Here the clip's file is made
// and its tracks created, the samples handed on (clip_sample_writer.h), and the file
// completed, its movie atom written, when the clip ends.
#include <algorithm>
#include <cstring>

#include "container/file_io.h"
#include "container/mp4_writer.h"
#include "engine/log/logger.h"
#include "engine/model/clip_builder.h"
#include "engine/model/clip_loss_warnings.h"
#include "engine/model/clip_sample_writer.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"

namespace {

const Mp4Track* referenceAudioTrack(const ReferenceProfile* reference, int32_t index) {
    return reference != nullptr ? reference->audioTrack(index) : nullptr;
}

// The reference's first audio track when its samples have one fixed size, which the clip's
// audio then takes.
const Mp4Track* fixedSizeReferenceAudio(const ReferenceProfile* reference) {
    const Mp4Track* track = referenceAudioTrack(reference, 0);
    return track != nullptr && track->fixedSampleSize != 0 ? track : nullptr;
}

// Bytes of one frame of the clip's PCM audio as the written description states it; 0 when
// the tables do not count the audio in frames or the frame cannot be stated.
int32_t pcmFrameSize(const AudioTrackInfo& audio) {
    return isFrameCountedPcm(audio.codec) ? static_cast<int32_t>(pcmFrameBytes(audio)) : 0;
}

}  // namespace

void ClipBuilder::dump() {
    file.forgetWrittenAhead();
    if (samples.empty()) {
        TW_LOG(LOG_MESAGE, "nothing to dump");
        return;
    }
    const bool formatKnown = outputBase.empty() || makeFourcc(video.codec.c_str()) != 0;
    if (!formatKnown) {
        // A sample description of type 0 plays nowhere: no clip is better than that one. The
        // raw streams need none, and still get the samples.
        TW_LOG(LOG_ERROR, "no video format known: give a reference recording from the same camera");
        outputFailed = true;
        if (!raw.anyOpen()) return;
    }
    ScanBuffer reader(inputPath, ScanBuffer::kWriteWindow, 0);  // read only by view
    if (!reader.isOpen()) {
        // Nothing can be read back: no clip, and no word of success.
        TW_LOG(LOG_ERROR, "cannot read the samples back from " << inputPath);
        return;
    }
    if (formatKnown) ensure_created();
    if (!formatKnown) {
        // Only the raw streams are written.
    } else if (!outputBase.empty() && file.writer == nullptr) {
        // The front end takes "finished" for success: a clip without its file is none.
        TW_LOG(LOG_ERROR, "the output file cannot be created: " << outputPath);
        outputFailed = true;
    } else {
        TW_LOG(LOG_MESAGE, "finished" << scanPercent << "% of " << outputPath << "...");
    }
    warnOfMissingTracks(samples.all(), reference, outputPath);
    create_video_track();
    create_audio_tracks();

    ClipSampleWriter writing(sampleTargets(), samples, scanPercent);
    TW_LOG(LOG_MESAGE, "total video size:        " << writing.videoLimit());
    TW_LOG(LOG_MESAGE, "total audio size:          " << writing.audioLimit());
    if (const int error = writing.write(reader, file.writtenAheadCount()); error != 0) reportWriteError(error);
    TW_LOG(LOG_MESAGE, "anly completed");
}

ClipSampleWriter::Targets ClipBuilder::sampleTargets() {
    ClipSampleWriter::Targets targets;
    targets.file = file.writer;
    targets.plan = trackPlan();
    targets.raw = &raw;
    targets.videoClass = video.videoClass;
    targets.reference = reference;
    targets.checkKeys = checkSamples ? keys : nullptr;
    targets.clock = clock;
    return targets;
}

void ClipBuilder::reportWriteError(int error) {
    outputFailed = true;
    if (!file.firstWriteError()) return;
    TW_LOG(LOG_ERROR, "cannot write the repaired file " << outputPath << ": " << std::strerror(error));
}

bool ClipBuilder::namesAnInput(const std::string& path) const {
    if (sameFile(path, inputPath) || sameFile(path, referencePath)) return true;
    return reference != nullptr && sameFile(path, reference->fileInfo.path);
}

bool ClipBuilder::output_path_usable() {
    if (outputBase.empty()) return true;
    if (namesAnInput(outputPath)) {
        TW_LOG(LOG_ERROR, "refused to write over an input file: " << outputPath);
    } else if (const int error = creatableFileError(outputPath); error != 0) {
        TW_LOG(LOG_ERROR, "the output file cannot be created: " << outputPath << ": " << std::strerror(error));
    } else {
        return true;
    }
    outputFailed = true;
    return false;
}

void ClipBuilder::ensure_created() {
    if (outputBase.empty() || file.writer != nullptr) return;
    TW_LOG(LOG_DEBUG, "ensure_created");
    if (namesAnInput(outputPath)) {
        TW_LOG(LOG_ERROR, "refused to write over an input file: " << outputPath);
        return;
    }
    if (!file.open(outputPath, clipFileType(), clipTimescale(), trackPlan(), writesAhead())) return;
    file.writer->outputStyle = writerFormat;
    applyTrackPlan();
    const Mp4Track* referenceVideo = reference != nullptr ? reference->videoTrack() : nullptr;
    if (referenceVideo != nullptr) std::memcpy(file.writer->videoMatrix, referenceVideo->matrix, TRACK_MATRIX_BYTES);
}

void ClipBuilder::create_video_track() {
    Mp4File* writer = file.writer;
    if (writer == nullptr) return;
    TW_LOG(LOG_DEBUG, "create_video_track");
    TW_LOG(LOG_DEBUG, "***" << video.codec);
    AddVideoTrack(writer, video.codec.c_str(), static_cast<uint32_t>(video.timescale), static_cast<double>(video.frameRate),
                  static_cast<uint32_t>(video.width), static_cast<uint32_t>(video.height));
    SetTrackMeta(writer->videoTrack, video.esdsBytes, static_cast<uint32_t>(video.esdsLength), video.avcC, video.hvcC);
}

void ClipBuilder::create_audio_tracks() {
    Mp4File* writer = file.writer;
    if (writer == nullptr) return;
    TW_LOG(LOG_DEBUG, "create_audio_tracks");
    const ClipWritePlan plan = applyTrackPlan();
    // The writer holds MAX_TRACKS tracks: asking for more only repeats its refusal.
    const int32_t count = std::min(plan.audioTrackCount, MAX_TRACKS);
    for (int32_t i = 0; i < count; ++i) {
        Mp4Track* track = AddSoundTrack(writer, audio.codec.c_str(), static_cast<uint32_t>(plan.audioSampleDelta),
                                        static_cast<uint32_t>(audio.sampleRate), static_cast<uint16_t>(audio.sampleBits),
                                        static_cast<uint16_t>(audio.channels), static_cast<uint32_t>(plan.audioFixedSampleSize));
        SetTrackMeta(track, audio.esdsBytes, static_cast<uint32_t>(audio.esdsLength), audio.avcC, audio.hvcC);
        const Mp4Track* referenceTrack = referenceAudioTrack(reference, i);
        if (track != nullptr && referenceTrack != nullptr) {
            track->endianFlag = referenceTrack->endianFlag;
            track->extraAtom = referenceTrack->extraAtom;
            // How the reference's samples are stored holds only for the same format.
            if (track->codec == referenceTrack->codec) track->soundV2 = referenceTrack->soundV2;
        }
    }
}

ClipWritePlan ClipBuilder::trackPlan() const {
    ClipWritePlan plan;
    plan.audioTrackCount = audio.trackCount;
    plan.audioShare = reference != nullptr ? std::max<int32_t>(reference->lastAudioChunkSize, 0) : 0;
    plan.audioSampleDelta = audioSampleDelta;
    plan.audioFixedSampleSize = audioFixedSampleSize;
    if (const Mp4Track* referenceAudio = fixedSizeReferenceAudio(reference)) {
        plan.audioSampleDelta = static_cast<int32_t>(referenceAudio->sampleDelta);
        plan.audioFixedSampleSize = static_cast<int32_t>(referenceAudio->fixedSampleSize);
    }
    if (const int32_t frame = pcmFrameSize(audio); frame > 0) {
        // PCM is stored as one sample per frame of all channels: the tables count the frames
        // of the channels and size this description states, whatever the reference's own
        // table said.
        plan.audioSampleDelta = 1;
        plan.audioFixedSampleSize = frame;
    }
    return plan;
}

ClipWritePlan ClipBuilder::applyTrackPlan() {
    const ClipWritePlan plan = trackPlan();
    audioSampleDelta = plan.audioSampleDelta;
    audioFixedSampleSize = plan.audioFixedSampleSize;
    return plan;
}

bool ClipBuilder::writesAhead() const {
    return !outputBase.empty() && scanPercent == 100 && !checkSamples && !raw.anyOpen();
}

FtypRecord ClipBuilder::clipFileType() const { return reference != nullptr ? reference->fileInfo.ftyp : FtypRecord(); }

uint32_t ClipBuilder::clipTimescale() const { return reference != nullptr ? reference->fileInfo.timescale : 0; }

void ClipBuilder::offerToWriteAhead() {
    if (samples.size() == 1 && file.writer == nullptr && !file.writingAhead()) startWriteAhead();
    file.offer(samples.size() - 1, samples.back());
}

void ClipBuilder::startWriteAhead() {
    // Only a file the writing would make too: its refusals are the writing's to report.
    if (!writesAhead() || makeFourcc(video.codec.c_str()) == 0 || namesAnInput(outputPath)) return;
    file.startAhead(outputPath, inputPath, clipFileType(), clipTimescale(), trackPlan());
}

std::string ClipBuilder::clipPath(int32_t completed) const {
    std::string path = outputBase + "_" + std::to_string(completed);
    // A name without an extension gets none, rather than a lone trailing ".".
    if (!outputExt.empty()) path += "." + outputExt;
    return path;
}

void ClipBuilder::reset_clip(bool clearSamples) {
    TW_LOG(LOG_DEBUG, "reset_clip");
    if (file.writer != nullptr) {
        TW_LOG(LOG_DATA, "total video size: " << samples.videoBytes);
        TW_LOG(LOG_DATA, "total audio size: " << samples.audioBytes);
        // The last buffered bytes and the movie atom go out now: a full disk may show here.
        // Only a complete file takes the clip's name, and it must be found there afterwards.
        const int error = file.publish(outputPath);
        if (error != 0) reportWriteError(error);
        clipIndex += 1;
        outputPath = clipPath(clipIndex);
    }
    // A clip that was never written, or whose writing gave up before it took the file
    // written ahead, leaves no file.
    file.discard();
    samples.restartTotals();
    if (clearSamples) {
        samples.clear();
        nextAudioTrack = 0;
    }
}

void ClipBuilder::next_clip() {
    reset_clip(true);
    TW_LOG(LOG_DATA, "next clip: " << outputPath);
}
