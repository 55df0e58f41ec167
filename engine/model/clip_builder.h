#pragma once
// The engine's output model: the paths and track parameters of the file being written, the
// samples the scan has found with their byte totals (sample_list.h), the clip's open file
// (clip_file.h), the clip index, the writer format and the raw-stream files. The analysers
// append samples through the adders; the writing turns the list into one clip file.
//
// Large (it holds two track parameter records by value): keep it on the heap.

#include <cstdint>
#include <string>

#include "engine/log/clock.h"
#include "engine/model/clip_file.h"
#include "engine/model/clip_sample_writer.h"
#include "engine/model/key_source.h"
#include "engine/model/raw_streams.h"
#include "engine/model/sample_list.h"
#include "engine/model/track_info.h"

class DataChunk;
class ReferenceProfile;
class ScanBuffer;
struct Mp4File;
struct Mp4Track;

class ClipBuilder {
public:
    ClipBuilder();
    ~ClipBuilder();
    ClipBuilder(const ClipBuilder&) = delete;
    ClipBuilder& operator=(const ClipBuilder&) = delete;

    // Defaults of a new repair: the audio and video numbers, empty paths and list, no
    // writer and no raw files (an open one is closed, not dropped). noCtts and scanPercent
    // keep their values.
    void reset();

    // The first clip's path; later clips are named from its base and extension.
    void set_output_path(const std::string& utf8Path);
    void set_no_ctts(bool flag);
    void set_scan_percent(int32_t percent);

    // The adders keep a sample only when 0 <= size < the damaged file's size. While the
    // clip is found its samples are written into its file ahead (ClipWriteAhead) when
    // the writing would write them the same at any time.
    void add_video_samples(ScanBuffer& reader, uint64_t offset, int32_t size, int32_t compositionOffset);
    void addAudioSample(ScanBuffer& reader, uint64_t offset, int32_t size, int32_t extra);
    // The sound behind a clip's last picture: the tracks' last chunks, of which a shorter
    // round comes last whatever the sound reads like (it may fade or stop).
    void addLastAudioSample(ScanBuffer& reader, uint64_t offset, int32_t size);
    // No analyser makes meta samples: discarded.
    void addMetaSample(ScanBuffer& reader, uint64_t offset, int32_t size);

    // The video and audio parameters and the reference's fingerprint, at MESAGE.
    void print_track_info();

    // Clip writing.
    // Writes the list as the current clip; the file is complete after reset_clip.
    void dump();
    // Of the last clip written, the first samples whose bytes were written ahead.
    size_t writtenAheadCount() const { return file.writtenAheadCount(); }
    // Closes the current clip's file and names the next one; optionally empties the list.
    void reset_clip(bool clearSamples);
    // reset_clip(true) and a line with the next clip's path.
    void next_clip();
    void ensure_created();
    // Before the scan: true when the first clip's file can be made (no output path needs
    // none). Otherwise an ERROR line says why and outputFailed is set.
    bool output_path_usable();
    void create_video_track();
    void create_audio_tracks();

    // Raw elementary streams ("ov", "oa").
    void open_raw_audio(const std::string& utf8Path);
    void open_raw_video(const std::string& utf8Path);
    void write_raw_video(const DataChunk& chunk, const std::string& videoClass);

    // Checks against the reference's own index (engine/model/reference_checks.h).
    void verify_samples();
    void check_sample(const Mp4Track* written, const Mp4Track* referenceTrack, uint64_t offset);
    // "sim": the reference's own samples become the found list.
    void import_reference_samples();

    // The fields, in this order.
    std::string outputPath;  // the current clip's file
    std::string inputPath;   // the damaged file, read again by the writing
    std::string outputBase;  // the "-o" path before its extension
    std::string outputExt;   // the extension, without its "."
    AudioTrackInfo audio;
    VideoTrackInfo video;
    SampleList samples;  // in the order found, with the bytes added since the last clip ended
    int32_t audioSampleDelta = 1024;
    int32_t audioFixedSampleSize = 0;  // 0 = a size per sample
    bool checkSamples = false;
    bool noCtts = false;  // video samples keep composition offset 0
    int32_t scanPercent = 100;
    ReferenceProfile* reference = nullptr;  // not owned
    ClipFile file;                          // the current clip's, with the MP4 writer's record
    int32_t clipIndex = 0;                  // clips completed
    uint32_t writerFormat = 0;              // Mp4File::outputStyle of the files written
    RawStreams raw;                         // the "oa" and "ov" files of the run
    // The log file of the run, set before the raw files open; empty for none.
    std::string logFilePath;

    // The reference file's path as given, so that the writing never overwrites it even when
    // it could not be parsed (the profile then holds no path).
    std::string referencePath;
    // The calendar clock of the once-a-second progress lines; tests set their own.
    const Clock* clock = &systemClock();
    // Where the sample check waits for a key after each difference; tests set their own.
    const KeySource* keys = &standardInputKeys();

    // A clip could not be written (its file not created, or a write of it failed): the run
    // ends with exit code 1. Set by the writing, never cleared during the run.
    bool outputFailed = false;

private:
    // The audio track whose chunk the next gap of PCM shorter than a round opens with.
    int32_t nextAudioTrack = 0;
    // In a gap of PCM of whole rounds and a shorter one, the whole rounds before the shorter
    // one as the sound at `offset` reads (pcm_round_order.h); -1 for the shorter round last.
    int8_t roundsBeforeShorter(ScanBuffer& reader, uint64_t offset, int32_t size, const ClipWritePlan& plan) const;
    void addAudio(ScanBuffer& reader, uint64_t offset, int32_t size, int32_t extra, bool lastChunks);
    // True when the path is the damaged file or the reference file, however spelt.
    bool namesAnInput(const std::string& path) const;
    // True when the path is the clip's file, an open raw file or the log file, however spelt.
    bool namesAnOutput(const std::string& path) const;
    // The path of the clip that follows `completed` finished clips.
    std::string clipPath(int32_t completed) const;
    // After a failed write of the current clip's file: one ERROR line naming it and the error.
    void reportWriteError(int error);
    // Where the writing hands the samples, as the clip stands now.
    ClipSampleWriter::Targets sampleTargets();
    // Where the clip's samples land in its file, as its tracks will be made now: the one
    // place that decides it. applyTrackPlan sets the track parameters from it.
    ClipWritePlan trackPlan() const;
    ClipWritePlan applyTrackPlan();
    // The writing writes the same bytes whenever it runs: every sample, no raw stream, no
    // sample check.
    bool writesAhead() const;
    // The clip's file type and movie timescale, as the reference gives them.
    FtypRecord clipFileType() const;
    uint32_t clipTimescale() const;
    void offerToWriteAhead();
    void startWriteAhead();
    // False, with an ERROR line, for a raw stream path that names an input or another output.
    bool rawPathAllowed(const std::string& utf8Path, const char* kind) const;
    void openRaw(RawStreams::Kind kind, const std::string& utf8Path, const char* name);
};
