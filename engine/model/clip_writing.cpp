// Clip writing: the found samples, read back from the damaged file in the order found,
// become one MP4 file per clip; the movie atom is written when the clip ends.
#include <algorithm>
#include <cstring>

#include "container/file_io.h"
#include "container/mp4_writer.h"
#include "engine/log/logger.h"
#include "engine/log/progress_line.h"
#include "engine/model/clip_builder.h"
#include "engine/model/clip_loss_warnings.h"
#include "engine/model/percent_of_size.h"
#include "engine/model/reference_profile.h"
#include "engine/model/sample_read_ahead.h"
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

    DumpTally tally;
    tally.videoLimit = percentOfSizeClamped(scanPercent, samples.videoBytes);
    tally.audioLimit = percentOfSizeClamped(scanPercent, samples.audioBytes);
    tally.total = samples.audioBytes + samples.videoBytes;
    tally.lastReport = clock->nowSeconds();
    TW_LOG(LOG_MESAGE, "total video size:        " << tally.videoLimit);
    TW_LOG(LOG_MESAGE, "total audio size:          " << tally.audioLimit);
    writeSamples(reader, tally);
    TW_LOG(LOG_MESAGE, "anly completed");
}

void ClipBuilder::writeSamples(ScanBuffer& reader, DumpTally& tally) {
    const size_t writtenAhead = file.writtenAheadCount();
    SampleReadAhead ahead(reader, samples.all(), writtenAhead);
    for (size_t i = 0; i < samples.size(); ++i) {
        const SampleRef& sample = samples[i];
        if (tally.videoWritten >= tally.videoLimit && tally.audioWritten >= tally.audioLimit) {
            TW_LOG(LOG_MESAGE, "scan portion reached");
            return;
        }
        if (i < writtenAhead) {
            // Written whole while the clip was found: the file's sink holds all its bytes.
            writeOneSample(sample, DataChunk(nullptr, static_cast<uint32_t>(sample.size), false), tally);
        } else {
            const ByteView bytes = ahead.bytesOf(i);
            // Checked once its bytes were read: the read has found what it could not read.
            if (leftOut(reader, sample)) continue;
            writeOneSample(sample, DataChunk(const_cast<uint8_t*>(bytes.data), bytes.size, false), tally);
        }
        if (file.writer != nullptr && file.writer->writeError != 0) {
            // Nothing more goes to a file that failed: the clip ends here.
            reportWriteError(file.writer->writeError);
            return;
        }
        reportProgress(tally);
    }
}

bool ClipBuilder::leftOut(const ScanBuffer& reader, const SampleRef& sample) const {
    const int64_t size = std::max<int32_t>(sample.size, 0);
    if (reader.unreadableWithin(sample.offset, size)) {
        TW_LOG(LOG_WARNING, "the sample at " << sample.offset << " (" << size
                                             << " bytes) holds bytes that could not be read: left out");
        return true;
    }
    // The damaged file shrank since the scan: what is gone is no sample's any more.
    if (reader.size() < samples.scannedSize() &&
        sample.offset + static_cast<uint64_t>(size) > static_cast<uint64_t>(reader.size())) {
        TW_LOG(LOG_WARNING, "the sample at " << sample.offset << " (" << size
                                             << " bytes) lies past the end of the damaged file, which shrank: left out");
        return true;
    }
    return false;
}

void ClipBuilder::reportWriteError(int error) {
    outputFailed = true;
    if (!file.firstWriteError()) return;
    TW_LOG(LOG_ERROR, "cannot write the repaired file " << outputPath << ": " << std::strerror(error));
}

void ClipBuilder::writeOneSample(const SampleRef& sample, const DataChunk& chunk, DumpTally& tally) {
    const int64_t n = chunk.size;
    if (sample.kind == SAMPLE_KIND_VIDEO) {
        if (tally.videoWritten >= tally.videoLimit) return;
        if (file.writer != nullptr) {
            TW_LOG(LOG_TRACE, "dump_video_samples");
            addSampleBytes(file.writer->videoTrack, chunk, sample.offset, 0, chunk.size, sample.extra);
        }
        write_raw_video(chunk, video.videoClass);
        tally.videoWritten += n;
    } else if (sample.kind == SAMPLE_KIND_AUDIO) {
        if (tally.audioWritten >= tally.audioLimit) return;
        dumpAudioParts(chunk, sample.offset);
        raw.appendAudio(chunk);
        tally.audioWritten += n;
    } else {
        if (file.writer != nullptr) {
            TW_LOG(LOG_TRACE, "dump_meta_samples");
            AddSamples(file.writer, GetMetaTrack(file.writer), chunk.data, chunk.size, 0);
        }
        raw.appendAudio(chunk);
        tally.audioWritten += n;
    }
    tally.written += n;
}

void ClipBuilder::reportProgress(DumpTally& tally) const {
    const int64_t now = clock->nowSeconds();
    if (now - tally.lastReport < 1) return;
    tally.lastReport = now;
    // A clip of empty samples has nothing to measure against.
    const double percent = tally.total > 0 ? static_cast<double>(tally.written) / static_cast<double>(tally.total) * 100.0 : 0.0;
    logProgress(tally.written, percent);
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

void ClipBuilder::dumpAudioParts(const DataChunk& chunk, uint64_t offset) {
    Mp4File* writer = file.writer;
    if (writer == nullptr) return;
    TW_LOG(LOG_TRACE, "dump_audio_samples");
    trackPlan().forEachAudioPart(chunk.size, [&](int32_t track, int64_t position, int64_t bytes) {
        addSampleBytes(writer->audioTracks[track], chunk, offset, position, bytes, 0);
        if (checkSamples) check_sample(writer->audioTracks[track], referenceAudioTrack(reference, track), offset);
    });
}

void ClipBuilder::addSampleBytes(Mp4Track* track, const DataChunk& chunk, uint64_t origin, int64_t position,
                                 int64_t size, int32_t compositionOffset) {
    const SampleBytes bytes{chunk.data != nullptr ? chunk.data + position : nullptr,
                            origin + static_cast<uint64_t>(position)};
    AddSamples(file.writer, track, bytes, static_cast<uint32_t>(size), compositionOffset);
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
    if (clearSamples) samples.clear();
}

void ClipBuilder::next_clip() {
    reset_clip(true);
    TW_LOG(LOG_DATA, "next clip: " << outputPath);
}
