// MovDump::process: the repair, step by step in a fixed order.
#include <algorithm>
#include <iomanip>
#include <stdexcept>

#include "container/file_io.h"
#include "engine/analysers/edge_audio.h"
#include "engine/analysers/scan_loop.h"
#include "engine/analysers/stream_analyser.h"
#include "engine/driver/mov_dump.h"
#include "engine/driver/survey_ahead.h"
#include "engine/model/clip_builder.h"
#include "engine/model/media_data.h"
#include "engine/model/percent_of_size.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"

namespace {
constexpr const char* kTrackInfoRule = "----------------------------------------";
}  // namespace

int MovDump::process(const std::string& damagedPath) {
    // The analysers of an earlier run point at the old output model: they go first.
    activeAnalysers.clear();
    videoAnalysers.clear();
    analysers.clear();
    clip = std::make_unique<ClipBuilder>();
    scan = std::make_unique<ScanInfo>();
    clip->clock = clock;
    clip->reset();
    progressPercent = 0.0;
    inputPath = damagedPath;
    logUnreadableBytes();
    prepareOutput();
    // A user should not wait for the whole scan to learn that nothing can be written; the
    // raw streams are still written without the clip's file.
    if (!clip->output_path_usable()) {
        if (!clip->raw.anyOpen()) return 1;
        clip->set_output_path("");
    }
    applyTrackOptions();

    SurveyAhead survey;
    ScanBuffer damaged(inputPath, ScanBuffer::kScanWindow);
    if (!damaged.isOpen()) {
        TW_LOG(LOG_FATAL, "cannot open the damaged file " << inputPath);
        return 1;
    }
    if (referencePath == inputPath) TW_LOG(LOG_WARNING, "the reference file is the damaged file itself");

    learnReference();
    mergeTrackParameters();
    reference->learnChunkLayout();
    if (options.isSet("verify") || options.isSet("sim")) reference->collectSamples();
    completeTrackParameters();
    if (options.isSet("entropy")) surveyDamagedFile(survey);
    setScanState(damaged);
    setClipOptions();

    if (options.isSet("sim")) {
        TW_LOG(LOG_MESAGE, "sim: the reference file's own samples replace the scan");
        clip->import_reference_samples();
    } else {
        createAnalysers();
        selectActiveAnalysers();
        warnWithoutVideoAnalyser();
        logScanRange(damaged);
        scanDamagedFile(damaged);
    }
    survey.finish();
    writeLastClip();
    // A clip that could not be written is a failed repair, whatever else went well.
    return clip->outputFailed ? 1 : 0;
}

// Output path, raw-stream files, log file, reference path, sample check. The ClipBuilder
// knows both input paths before any output file opens, so it can refuse to open one over them.
void MovDump::prepareOutput() {
    referencePath = options.getString("gdf", inputPath);
    clip->inputPath = inputPath;
    clip->referencePath = referencePath;
    if (options.isSet("o")) clip->set_output_path(options.getString("o"));
    if (options.isSet("dat")) clip->logFilePath = kLogFileName;
    if (options.isSet("oa")) clip->open_raw_audio(options.getString("oa"));
    if (options.isSet("ov")) clip->open_raw_video(options.getString("ov"));
    if (options.isSet("dat")) openLogFile();
    clip->checkSamples = options.isSet("check");
    if (!options.isSet("o") && !options.isSet("ov") && !options.isSet("oa")) {
        TW_LOG(LOG_WARNING, "no output file given (option -o): no repaired file will be written");
    }
}

// Creating the log file empties it: it must never be the recording under repair or its
// reference, which would then be lost. Refused like a log file that cannot be created.
void MovDump::openLogFile() {
    if (sameFile(kLogFileName, inputPath) || sameFile(kLogFileName, referencePath)) {
        throw std::runtime_error(std::string("Could not open file \"") + kLogFileName +
                                 "\": it is one of the input files");
    }
    logger.addSink(new LogFileSink(kLogFileName, true), logger.level);
}

void MovDump::applyTrackOptions() {
    clip->audio.applyOptions(options);
    clip->video.applyOptions(options);
}

void MovDump::learnReference() {
    reference.reset();
    reference = std::make_unique<ReferenceProfile>(referencePath, false);
    clip->reference = reference.get();
    if (!reference->hasFile()) {
        TW_LOG(LOG_WARNING, "the reference file cannot be parsed: " << referencePath);
    } else if (reference->file->trackCount == 0 && reference->file->firstMoovPos == 0) {
        TW_LOG(LOG_WARNING, "the reference file is not an MP4/QuickTime file: " << referencePath);
    } else if (reference->videoTrack() == nullptr) {
        TW_LOG(LOG_WARNING, "the reference file holds no video track: " << referencePath);
    }
    for (const std::string& missing : reference->missingParts()) {
        TW_LOG(LOG_WARNING, "the reference file was read only in part, it lacks " << missing << ": " << referencePath);
    }
    if (showReferenceDump) {
        TW_LOG(LOG_MESAGE, "reference file summary:");
        reference->dumpFile();
        TW_LOG(LOG_MESAGE, "end of the reference file summary");
    }
}

// Field by empty field: the first source wins over the second, option values over both.
void MovDump::mergeTrackParameters() {
    auto mergeFrom = [this](const ReferenceProfile& source) {
        clip->video.mergeMissing(source.video);
        clip->audio.mergeMissing(source.audio);
    };
    const bool referenceFirst = options.isSet("priorty");
    if (referenceFirst) mergeFrom(*reference);
    {
        // Whatever of the damaged file's own index can still be read.
        const auto own = std::make_unique<ReferenceProfile>(inputPath, referenceFirst);
        mergeFrom(*own);
    }
    if (!referenceFirst) mergeFrom(*reference);
}

void MovDump::completeTrackParameters() {
    clip->audio.fillUnsetSoundValues();
    TW_LOG(LOG_DATA, kTrackInfoRule);
    clip->print_track_info();
    TW_LOG(LOG_DATA, kTrackInfoRule);
    clip->reset_clip(true);
}

void MovDump::surveyDamagedFile(SurveyAhead& survey) {
    const int64_t blockBytes = static_cast<int64_t>(options.getInt("entropy", 0)) * 1024;
    if (surveyWhileScanning && survey.start(inputPath, blockBytes)) return;
    calculateEntropy(inputPath, blockBytes);
}

void MovDump::setScanState(ScanBuffer& damaged) {
    scan->reset();
    scan->nxt = options.isSet("nxt");
    scan->pcm = options.isSet("pcm");
    scan->aac = options.isSet("aac");
    scan->fdctts = options.isSet("fdctts");
    scan->unique = options.isSet("unique");
    scan->strictfnc = options.isSet("strictfnc");
    scan->pcmcut = options.getInt("pcmcut", 0);
    int32_t start = options.getInt("start", 0);
    if (start < 0) {
        // A negative offset never reaches a read.
        TW_LOG(LOG_WARNING, "start " << start << " is below 0: the scan starts at 0");
        start = 0;
    }
    scan->cur = percentOfSize(start, damaged.size());
    scan->stop = percentOfSize(options.getInt("stop", 100), damaged.size());
    scan->qtrc = options.isSet("qtrc");
    locateMediaData(damaged);
}

// The recording's first and last audio chunks lie at the edges of its media data.
void MovDump::locateMediaData(ScanBuffer& damaged) {
    const MediaData media = findMediaData(damaged);
    if (!media.found) return;
    scan->mediaStart = std::max(soundStartBehindSideChunks(*clip, damaged, media.start, media.end),
                                static_cast<uint64_t>(scan->cur));
    scan->mediaEnd = media.end;
    scan->mediaCut = media.cut;
    scan->mediaWhole = media.whole;
    TW_LOG(LOG_DEBUG, "media data from " << scan->mediaStart << " to " << scan->mediaEnd);
}

void MovDump::setClipOptions() {
    const Mp4Track* referenceVideo = reference->videoTrack();
    clip->set_no_ctts(scan->fdctts || (referenceVideo != nullptr && referenceVideo->ctts.count == 0));
    clip->set_scan_percent(options.getInt("scan", 100));
}

void MovDump::selectActiveAnalysers() {
    activeAnalysers.clear();
    for (const auto& analyser : analysers) {
        if (!analyser->enabled()) continue;
        TW_LOG(LOG_MESAGE, "active analyser: " << analyser->name());
        activeAnalysers.push_back(analyser.get());
    }
}

// Said before the scan, so that a run which finds nothing is not left without a reason.
void MovDump::warnWithoutVideoAnalyser() {
    if (scan->qtrc) return;  // the loose tables give the pictures
    const bool takesVideo =
        std::any_of(activeAnalysers.begin(), activeAnalysers.end(), [this](const StreamAnalyser* a) {
            return std::find(videoAnalysers.begin(), videoAnalysers.end(), a) != videoAnalysers.end();
        });
    if (!takesVideo) {
        const std::string& codec = clip->video.codec.empty() ? clip->video.videoClass : clip->video.codec;
        TW_LOG(LOG_WARNING, "no analyser takes the video codec \"" << codec
                                                                   << "\" of the reference: no picture can "
                                                                      "be found in the damaged file");
        return;
    }
    warnOfOtherStreamUnderMp4v();
}

// "mp4v" names an MPEG-4 descriptor, which may describe another stream (JPEG, MPEG-1, the
// MPEG-2 profiles other than Main): the MPEG-4 Visual analyser finds none of them.
void MovDump::warnOfOtherStreamUnderMp4v() {
    constexpr uint8_t kMpeg4Visual = 0x20;
    const Mp4Track* track = reference != nullptr ? reference->videoTrack() : nullptr;
    if (clip->video.videoClass != "mp4v" || track == nullptr) return;
    const uint8_t objectType = track->esds.objectType;
    if (objectType == 0 || objectType == kMpeg4Visual) return;
    TW_LOG(LOG_WARNING, "the reference's \"mp4v\" video is of object type 0x"
                            << std::hex << std::uppercase << std::setw(2) << std::setfill('0')
                            << static_cast<int>(objectType) << std::dec
                            << ", not MPEG-4 Visual: no analyser takes it, and no picture can be found in the "
                               "damaged file");
}

void MovDump::logScanRange(const ScanBuffer& damaged) {
    TW_LOG(LOG_MESAGE, "damaged file size: " << static_cast<uint64_t>(damaged.size()));
    TW_LOG(LOG_MESAGE, "scan start offset: " << scan->cur);
    TW_LOG(LOG_MESAGE, "scan stop offset : " << scan->stop);
}

void MovDump::scanDamagedFile(ScanBuffer& damaged) {
    for (StreamAnalyser* analyser : activeAnalysers) analyser->prepare();
    ProgressRelay relay(*this);
    runScanLoop(damaged, *scan, activeAnalysers, *clock, relay);
    for (StreamAnalyser* analyser : activeAnalysers) analyser->clipEnds(damaged);
    for (StreamAnalyser* analyser : activeAnalysers) analyser->finish(damaged);
}

void MovDump::writeLastClip() {
    if (options.isSet("verify")) clip->verify_samples();
    clip->dump();
    clip->reset_clip(false);
    clip->print_track_info();
    // Not for a clip that could not be written: its ERROR line ends the run.
    if (!clip->outputFailed) TW_LOG(LOG_DATA, "repair run complete");
}
