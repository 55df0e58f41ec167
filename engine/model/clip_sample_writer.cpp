/*
 * Walks the clip's samples in list order and hands each to the file and the raw streams. A sample
 * comes either as a chunk without data, when the file's sink already holds it, or as bytes read
 * back from the damaged file, which may leave it out. The tally ties the steps together: the
 * constructor sets its limits, writeOne counts against them, and the loop and the progress line
 * read the counts. Nothing resets it, so one object serves one clip.
 */
#include "engine/model/clip_sample_writer.h"

#include <algorithm>

#include "container/mp4_writer.h"
#include "engine/log/logger.h"
#include "engine/log/progress_line.h"
#include "engine/model/percent_of_size.h"
#include "engine/model/raw_streams.h"
#include "engine/model/reference_checks.h"
#include "engine/model/reference_profile.h"
#include "engine/model/sample_read_ahead.h"
#include "engine/model/scan_buffer.h"

ClipSampleWriter::ClipSampleWriter(const Targets& targets, const SampleList& samples, int32_t scanPercent)
    : to(targets), samples(samples) {
    tally.videoLimit = percentOfSizeClamped(scanPercent, samples.videoBytes);
    tally.audioLimit = percentOfSizeClamped(scanPercent, samples.audioBytes);
    tally.total = samples.audioBytes + samples.videoBytes;
    // Counted from here, so a clip written within the same second logs no progress line.
    tally.lastReport = to.clock->nowSeconds();
}

int ClipSampleWriter::write(ScanBuffer& reader, size_t writtenAhead) {
    SampleReadAhead ahead(reader, samples.all(), writtenAhead);
    for (size_t i = 0; i < samples.size(); ++i) {
        const SampleRef& sample = samples[i];
        // Both kinds must be used up: while one still has room the loop goes on, and writeOne
        // passes over the other.
        if (tally.videoWritten >= tally.videoLimit && tally.audioWritten >= tally.audioLimit) {
            TW_LOG(LOG_MESAGE, "scan portion reached");
            return 0;
        }
        if (i < writtenAhead) {
            // Written whole while the clip was found: the file's sink holds all its bytes.
            writeOne(sample, DataChunk(nullptr, static_cast<uint32_t>(sample.size), false));
        } else {
            const ByteView bytes = ahead.bytesOf(i);
            // Checked once its bytes were read: the read has found what it could not read.
            if (leftOut(reader, sample)) continue;
            writeOne(sample, DataChunk(const_cast<uint8_t*>(bytes.data), bytes.size, false));
        }
        // Nothing more goes to a file that failed: the clip ends here.
        if (to.file != nullptr && to.file->writeError != 0) return to.file->writeError;
        reportProgress();
    }
    return 0;
}

// A sample left out is not counted in the tally, so its bytes use up none of the scan portion.
bool ClipSampleWriter::leftOut(const ScanBuffer& reader, const SampleRef& sample) const {
    const int64_t size = std::max<int32_t>(sample.size, 0);
    if (reader.unreadableWithin(sample.offset, size)) {
        TW_LOG(LOG_WARNING, "the sample at " << sample.offset << " (" << size
                                             << " bytes) holds bytes that could not be read: left out");
        return true;
    }
    // The damaged file shrank since the scan: what is gone is no sample's any more.
    if (reader.size() < samples.scannedSize() &&
        sample.offset + static_cast<uint64_t>(size) > static_cast<uint64_t>(reader.size())) {
        // Scanned at 1000 bytes and now 900: a sample of 30 bytes at 880 ends at 910 and is left
        // out, one at 870 ends at 900 and stays.
        TW_LOG(LOG_WARNING, "the sample at "
                                << sample.offset << " (" << size
                                << " bytes) lies past the end of the damaged file, which shrank: left out");
        return true;
    }
    return false;
}

// The limit is tested before the sample, which is never cut: with a limit of 100 and 90 written, a
// sample of 30 still goes out whole and the count ends at 120.
void ClipSampleWriter::writeOne(const SampleRef& sample, const DataChunk& chunk) {
    const int64_t n = chunk.size;
    if (sample.kind == SAMPLE_KIND_VIDEO) {
        if (tally.videoWritten >= tally.videoLimit) return;
        if (to.file != nullptr) {
            TW_LOG(LOG_TRACE, "dump_video_samples");
            addSampleBytes(to.file->videoTrack, chunk, sample.offset, 0, chunk.size, sample.extra);
        }
        to.raw->writeVideo(chunk, to.videoClass, to.reference);
        tally.videoWritten += n;
    } else if (sample.kind == SAMPLE_KIND_AUDIO) {
        if (tally.audioWritten >= tally.audioLimit) return;
        writeAudioParts(chunk, sample);
        to.raw->appendAudio(chunk);
        tally.audioWritten += n;
    } else {
        // Other kinds are not held back by the audio limit here, yet their bytes count towards it.
        if (to.file != nullptr) {
            TW_LOG(LOG_TRACE, "dump_meta_samples");
            // ClipWritePlan::placesWhole refuses these kinds, so none is written ahead and the
            // chunk has its data.
            AddSamples(to.file, GetMetaTrack(to.file), chunk.data, chunk.size, 0);
        }
        to.raw->appendAudio(chunk);
        tally.audioWritten += n;
    }
    tally.written += n;
}

// The file gets the sample part by part, while the raw streams get it uncut from writeOne.
void ClipSampleWriter::writeAudioParts(const DataChunk& chunk, const SampleRef& sample) {
    Mp4File* file = to.file;
    if (file == nullptr) return;
    TW_LOG(LOG_TRACE, "dump_audio_samples");
    const uint64_t offset = sample.offset;
    to.plan.forEachAudioPart(chunk.size, sample.split, [&](int32_t track, int64_t position, int64_t bytes) {
        addSampleBytes(file->audioTracks[track], chunk, offset, position, bytes, 0);
        if (to.checkKeys == nullptr) return;
        // The part's track number also picks the reference's track; without a reference the check
        // is given null.
        const Mp4Track* referenceTrack = to.reference != nullptr ? to.reference->audioTrack(track) : nullptr;
        checkWrittenSample(file->audioTracks[track], referenceTrack, offset, *to.checkKeys);
    });
}

// Part position moves the data and the origin alike: 512 into a sample at 5000 gives origin 5512.
// Missing data must stay null, since the sink tells by it that the bytes come from the damaged
// file.
void ClipSampleWriter::addSampleBytes(Mp4Track* track, const DataChunk& chunk, uint64_t origin, int64_t position,
                                      int64_t size, int32_t compositionOffset) {
    const SampleBytes bytes{chunk.data != nullptr ? chunk.data + position : nullptr,
                            origin + static_cast<uint64_t>(position)};
    AddSamples(to.file, track, bytes, static_cast<uint32_t>(size), compositionOffset);
}

// Measured against the whole clip, not the scan portion: 500 of 2000 bytes is 25 percent, even
// when the limits end the writing there.
void ClipSampleWriter::reportProgress() {
    const int64_t now = to.clock->nowSeconds();
    if (now - tally.lastReport < 1) return;
    tally.lastReport = now;
    // A clip of empty samples has nothing to measure against.
    const double percent =
        tally.total > 0 ? static_cast<double>(tally.written) / static_cast<double>(tally.total) * 100.0 : 0.0;
    logProgress(tally.written, percent);
}
