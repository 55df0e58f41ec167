/*
 * Collects the samples a scan finds into one list and keeps the paths and settings the clip is
 * written from. The audio adders share one path, which also decides how a gap of sound divides
 * among the audio tracks before it is stored; that depends on where the previous gap stopped, so
 * gaps must be added in file order. Each sample the list accepts is followed by an offer to write
 * ahead. The checks and the import hand the list or single tracks to helpers elsewhere.
 */
#include "engine/model/clip_builder.h"

#include "container/mp4_writer.h"
#include "engine/log/logger.h"
#include "engine/model/pcm_round_order.h"
#include "engine/model/pcm_sample_values.h"
#include "engine/model/reference_checks.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"

ClipBuilder::ClipBuilder() = default;

ClipBuilder::~ClipBuilder() {
    raw.close();
    // A clip still open here was never completed: it takes no name.
    file.discard();
}

void ClipBuilder::reset() {
    outputPath.clear();
    inputPath.clear();
    outputBase.clear();
    outputExt.clear();

    audio.setDefaults();
    video.setDefaults();

    samples = SampleList();  // the list, its totals and the size the scan saw
    audioSampleDelta = 1024;
    audioFixedSampleSize = 0;
    checkSamples = false;
    // The profile is not owned, so only the pointer is dropped; its owner frees it.
    reference = nullptr;
    // An open clip was never completed: it takes no name.
    file.discard();
    clipIndex = 0;
    writerFormat = 0;
    raw.close();
    logFilePath.clear();
}

void ClipBuilder::set_output_path(const std::string& utf8Path) {
    outputPath = utf8Path;
    // Only the file name carries the extension: a "." in a folder name is not one.
    const size_t nameStart = utf8Path.find_last_of('/');
    // With "/a.b/clip" the last dot comes before the last slash, so the whole path becomes the
    // base and the extension is empty; "/a.b/clip.mp4" gives "/a.b/clip" and "mp4".
    const size_t dot = utf8Path.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (nameStart == std::string::npos || dot > nameStart);
    if (hasExtension) {
        outputBase = utf8Path.substr(0, dot);
        outputExt = utf8Path.substr(dot + 1);
    } else {
        outputBase = utf8Path;
        outputExt.clear();
    }
}

void ClipBuilder::set_no_ctts(bool flag) { noCtts = flag; }

void ClipBuilder::set_scan_percent(int32_t percent) { scanPercent = percent; }

void ClipBuilder::add_video_samples(ScanBuffer& reader, uint64_t offset, int32_t size, int32_t compositionOffset) {
    TW_LOG(LOG_DEBUG, "add_video_samples");
    if (!samples.add(reader, SampleRef{offset, size, SAMPLE_KIND_VIDEO, noCtts ? 0 : compositionOffset})) {
        TW_LOG(LOG_ERROR, "add_video_samples: invalid size (" << size << ")");
        // A refused sample ends here, so write-ahead is offered only after the list has grown.
        return;
    }
    offerToWriteAhead();
}

void ClipBuilder::addAudioSample(ScanBuffer& reader, uint64_t offset, int32_t size, int32_t extra) {
    addAudio(reader, offset, size, extra, false);
}

void ClipBuilder::addLastAudioSample(ScanBuffer& reader, uint64_t offset, int32_t size) {
    addAudio(reader, offset, size, -1, true);
}

void ClipBuilder::addAudio(ScanBuffer& reader, uint64_t offset, int32_t size, int32_t extra, bool lastChunks) {
    SampleRef sample{offset, size, SAMPLE_KIND_AUDIO, extra};
    // The tracks' chunks follow each other in track order: a gap shorter than a round goes
    // on where the one before it stopped, and any other begins a round.
    const ClipWritePlan plan = trackPlan();
    // Room is how many chunks a short gap may hold. With 4 audio tracks, a gap resuming at track 3
    // has room for 1, the first sound may hold 3, and a later gap starting at track 0 gets 0.
    const int32_t room = nextAudioTrack != 0       ? plan.audioTracks() - nextAudioTrack
                         : samples.audioBytes == 0 ? plan.audioTracks() - 1
                                                   : 0;
    const int32_t chunks = plan.chunksInShortRound(size, room);
    if (chunks > 0) {
        sample.split.firstTrack = static_cast<int8_t>(nextAudioTrack);
        // A gap is either part of a round or whole rounds with a shorter one, so the sound is read
        // for the shorter round's place only when no short split was found.
        sample.split.chunks = static_cast<int8_t>(chunks);
    } else if (!lastChunks && plan.holdsShorterRound(size)) {
        sample.split.roundsBeforeShorter = roundsBeforeShorter(reader, offset, size, plan);
    }
    if (!samples.add(reader, sample)) {
        TW_LOG(LOG_ERROR, "addAudioSample: invalid size (" << size << ")");
        return;
    }
    // Moves on only once the sample is stored, so a refused gap leaves the position alone. With 4
    // tracks, 2 chunks from track 2 wrap to 0, and the next gap begins a round.
    nextAudioTrack = chunks > 0 ? (nextAudioTrack + chunks) % plan.audioTracks() : 0;
    offerToWriteAhead();
}

int8_t ClipBuilder::roundsBeforeShorter(ScanBuffer& reader, uint64_t offset, int32_t size,
                                        const ClipWritePlan& plan) const {
    const PcmFrameShape shape{audio.sampleBits, audio.channels, littleEndianPcm(audio.codec, reference)};
    const DataChunk bytes = reader.peekChunk(static_cast<int64_t>(offset), static_cast<uint32_t>(size));
    // The order can be judged only from the complete gap; with fewer bytes at hand the shorter
    // round is taken to come last.
    if (bytes.data == nullptr || bytes.size < static_cast<uint32_t>(size)) return -1;
    return placeOfShorterRound(plan, bytes.data, size, shape);
}

void ClipBuilder::addMetaSample(ScanBuffer& /*reader*/, uint64_t /*offset*/, int32_t /*size*/) {}

void ClipBuilder::print_track_info() {
    video.print(LOG_MESAGE);
    audio.print(LOG_MESAGE);
    if (reference != nullptr) reference->printFingerprint(LOG_MESAGE);
}

void ClipBuilder::verify_samples() { verifyFoundSamples(samples.all(), reference); }

void ClipBuilder::check_sample(const Mp4Track* written, const Mp4Track* referenceTrack, uint64_t offset) {
    // The key source is dereferenced here, so it must be set before a check runs.
    checkWrittenSample(written, referenceTrack, offset, *keys);
}

void ClipBuilder::import_reference_samples() { importReferenceSamples(reference, noCtts, samples); }
