#include "container/mp4_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "container/durations.h"
#include "container/field_io.h"
#include "container/file_io.h"
#include "container/frame_duration.h"
#include "container/text_printer.h"
#include "container/track_tables.h"
#include "container/writer_support.h"

namespace {

bool isVideo(const Mp4Track* track) { return track->handlerType == makeFourcc("vide"); }

void updateDurations(Mp4File* file, Mp4Track* track, uint32_t samples) {
    track->sampleCount += samples;
    track->mediaTotal += static_cast<uint64_t>(track->sampleDelta) * samples;
    track->mediaDuration = static_cast<uint32_t>(track->mediaTotal);
    track->trackDuration = toMovieUnits(track->mediaTotal, file->movieTimescale, track->timescale);
    if (!isVideo(track)) return;
    uint64_t movie = 0;
    for (int32_t i = 0; i < file->trackCount && i < MAX_TRACKS; ++i) {
        if (isVideo(&file->tracks[i])) movie += file->tracks[i].trackDuration;
    }
    file->movieDuration = movie > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(movie);
}

// One run entry per sample added: a call that adds several samples of a fixed size counts
// them all, so the runs always cover every sample.
void recordCompositionOffset(Mp4Track* track, int32_t offset, uint32_t samples) {
    if (!track->ctts.empty() && track->ctts.last().offset == offset) {
        track->ctts.last().sampleCount += samples;
    } else {
        track->ctts.append(CttsEntry{samples, offset});
    }
}

// The sample joins the open chunk only when nothing else was written since that track's
// previous sample; otherwise the open chunk is closed and a new one starts here.
void placeInChunk(Mp4File* file, Mp4Track* track) {
    bool continues = !track->co64.empty() &&
                     track->co64.last() + track->openChunkBytes == file->position;
    if (continues) return;
    closeChunk(track);
    track->co64.append(file->position);
}

bool refuseSamples(Mp4File* file, Mp4Track* track, bool hasData, uint32_t size) {
    // After a failed write the file takes nothing more; the failure was reported once.
    if (file && file->writeError != 0) return true;
    const char* why = nullptr;
    if (!file) why = "memory full";
    else if (!track) why = "track undefined";
    else if (!hasData) why = "no data";
    else if (size == 0) why = "size 0";
    else if (file->mode != 'w') why = "file not open for writing";
    if (why) printText("  AddSamples error - %s\n", why);
    return why != nullptr;
}

void addEditEntry(Mp4Track* track, uint32_t duration) {
    // An entry of duration 0 would hide the whole track from players.
    if (duration == 0) return;
    track->elst.append(ElstEntry{duration, 0, 1.0});
}

// The media time just after the last picture shown: the composition offsets may show a
// picture after the samples' own span when a picture between them was lost.
uint64_t presentationEnd(const Mp4Track* track) {
    uint64_t end = track->mediaTotal;
    uint64_t first = 0;
    for (uint32_t i = 0; i < track->ctts.count; ++i) {
        const CttsEntry& run = track->ctts[i];
        if (run.sampleCount == 0) continue;
        const int64_t shown = static_cast<int64_t>((first + run.sampleCount) * track->sampleDelta) + run.offset;
        if (shown > 0) end = std::max(end, static_cast<uint64_t>(shown));
        first += run.sampleCount;
    }
    return end;
}

// The video edit spans every picture shown, not only the samples' count of frame times.
uint32_t videoEditDuration(Mp4File* file) {
    Mp4Track* video = file->videoTrack;
    const uint32_t shown = toMovieUnits(presentationEnd(video), file->movieTimescale, video->timescale);
    return std::max(file->movieDuration, shown);
}

void finishTables(Mp4File* file) {
    fitTimescales(file);
    for (int32_t i = 0; i < file->trackCount && i < MAX_TRACKS; ++i) {
        Mp4Track* track = &file->tracks[i];
        closeChunk(track);
        track->stts.append(SttsEntry{track->sampleCount, track->sampleDelta});
    }
    if (file->videoTrack) addEditEntry(file->videoTrack, videoEditDuration(file));
    if (file->outputStyle == 1 && file->movieDuration != 0) {
        for (int32_t i = 0; i < file->audioTrackCount && i < MAX_TRACKS; ++i) {
            // A camera's sound often runs a frame or two past its last picture: an edit of
            // the video's length alone would hide that sound from players.
            Mp4Track* audio = file->audioTracks[i];
            addEditEntry(audio, std::max(file->movieDuration, audio->trackDuration));
        }
    }
}

// The tables' share of adding a sample; returns the bytes the sample puts in the file, or
// nothing when it is refused or holds no whole frame.
std::optional<uint32_t> addToTables(Mp4File* file, Mp4Track* track, bool hasData, uint32_t size,
                                    int32_t compositionOffset) {
    if (refuseSamples(file, track, hasData, size)) return std::nullopt;
    const uint32_t bytes = WrittenSampleBytes(size, track->fixedSampleSize);
    const uint32_t samples = track->fixedSampleSize ? size / track->fixedSampleSize : 1;
    // Only whole frames: a partial one would shift every later sample of the chunk.
    if (samples == 0) return std::nullopt;
    recordCompositionOffset(track, compositionOffset, samples);
    placeInChunk(file, track);
    if (!track->fixedSampleSize) track->stsz.append(size);
    track->openChunkSamples += samples;
    track->openChunkBytes += bytes;
    updateDurations(file, track, samples);
    return bytes;
}

// The sample's bytes at the file's position: through its sink, or onto its stream.
void placeBytes(Mp4File* file, const SampleBytes& sample, uint32_t bytes) {
    if (file->sink == nullptr) {
        rw(file, const_cast<uint8_t*>(sample.data), bytes, "", DUMP_SAMPLES);
        return;
    }
    if (bytes == 0) return;
    if (const int error = file->sink->place(*file, file->position, sample, bytes); error != 0) noteWriteError(file, error);
    file->position += bytes;
}

// The file of a stream just opened for writing, with its ftyp and mdat header.
Mp4File* createOn(FILE* stream, const std::string& utf8Name, FtypRecord ftyp, uint32_t movieTimescale,
                  uint32_t dumpFlags) {
    Mp4File* file = new Mp4File(utf8Name, stream, 'w', dumpFlags);
    file->movieTimescale = movieTimescale ? movieTimescale : DEFAULT_MOVIE_TIMESCALE;
    if (ftyp.majorBrand != 0) {
        if (ftyp.count > FTYP_MAX_BRANDS) ftyp.count = FTYP_MAX_BRANDS;
        file->ftyp = ftyp;
        writeFtyp(file);
    }
    file->mdatStart = file->position;
    uint32_t extendedSize = 1;
    uint64_t size64 = 0;
    char type[5] = "mdat";
    rw32be(file, extendedSize, "mdat.size", DUMP_FIELDS);
    rwfourcc(file, type);
    rw64be(file, size64, "mdat.exsize", DUMP_FIELDS);
    return file;
}

}  // namespace

Mp4File* Create(const std::string& utf8Path, FtypRecord ftyp, uint32_t movieTimescale,
                uint32_t dumpFlags) {
    FILE* stream = openFile(utf8Path, "wb");
    if (!stream) {
        printText("  Create: cannot create file: %s\n", utf8Path.c_str());
        return nullptr;
    }
    return createOn(stream, utf8Path, ftyp, movieTimescale, dumpFlags);
}

Mp4File* CreateUnnamed(const std::string& utf8Path, FtypRecord ftyp, uint32_t movieTimescale, uint32_t dumpFlags) {
    FILE* stream = openUnnamedFile(utf8Path);
    return stream != nullptr ? createOn(stream, utf8Path, ftyp, movieTimescale, dumpFlags) : nullptr;
}

Mp4File* CreateHidden(const std::string& hiddenPath, const std::string& utf8Path, FtypRecord ftyp,
                      uint32_t movieTimescale, uint32_t dumpFlags) {
    FILE* stream = openNewFile(hiddenPath);
    return stream != nullptr ? createOn(stream, utf8Path, ftyp, movieTimescale, dumpFlags) : nullptr;
}

bool NameWrittenFile(Mp4File* file, const std::string& utf8Path) {
    return file != nullptr && nameUnnamedFile(file->stream, utf8Path);
}

FileIdentity WrittenFileIdentity(Mp4File* file) { return file != nullptr ? identityOf(file->stream) : FileIdentity{}; }

Mp4Track* AddVideoTrack(Mp4File* file, const char* codec, uint32_t timescale, double frameRate,
                        uint32_t width, uint32_t height) {
    if (!file) {
        printText("  AddVideoTrack error - invalid file\n");
        return nullptr;
    }
    Mp4Track* track = addTrack(file);
    if (!track) return nullptr;
    track->handlerType = makeFourcc("vide");
    track->codec = makeFourcc(codec);
    track->timescale = timescale;
    track->sampleDelta = frameDurationFromRate(timescale, frameRate);
    track->width = width;
    track->height = height;
    file->videoTrack = track;
    return track;
}

Mp4Track* AddSoundTrack(Mp4File* file, const char* codec, uint32_t sampleDelta, uint32_t sampleRate,
                        uint16_t sampleSize, uint16_t channels, uint32_t fixedSampleSize) {
    if (!file) {
        printText("  AddSoundTrack error - invalid file\n");
        return nullptr;
    }
    Mp4Track* track = addTrack(file);
    if (!track) return nullptr;
    track->handlerType = makeFourcc("soun");
    track->codec = makeFourcc(codec);
    track->channels = channels;
    track->sampleSize = sampleSize;
    track->sampleDelta = sampleDelta;
    track->fixedSampleSize = fixedSampleSize;
    track->sampleRate = static_cast<uint16_t>(sampleRate);
    track->sampleRateHz = sampleRate;
    track->timescale = sampleRate;
    if (file->audioTrackCount < MAX_TRACKS) file->audioTracks[file->audioTrackCount++] = track;
    return track;
}

void SetTrackMeta(Mp4Track* track, const uint8_t* esds, uint32_t length,
                  const OnDemandRecord<AvcConfig>& avcC, const OnDemandRecord<HevcConfig>& hvcC) {
    if (!track) {
        printText("  SetTrackMeta error: trk undefined\n");
        return;
    }
    if (&track->avcC != &avcC) track->avcC = avcC;
    if (&track->hvcC != &hvcC) track->hvcC = hvcC;
    uint32_t kept = esds ? (length < ESDS_BYTES_MAX - 1 ? length : ESDS_BYTES_MAX - 1) : 0;
    if (kept && esds != track->esdsBytes) std::memmove(track->esdsBytes, esds, kept);
    track->esdsLength = kept;
}

uint32_t WrittenSampleBytes(uint32_t size, uint32_t fixedSampleSize) {
    return fixedSampleSize ? size / fixedSampleSize * fixedSampleSize : size;
}

void AddSamples(Mp4File* file, Mp4Track* track, const SampleBytes& sample, uint32_t size, int32_t compositionOffset) {
    // A sink finds the bytes by their origin; a stream needs them in memory.
    const bool hasData = sample.data != nullptr || (file != nullptr && file->sink != nullptr);
    const std::optional<uint32_t> bytes = addToTables(file, track, hasData, size, compositionOffset);
    if (bytes) placeBytes(file, sample, *bytes);
}

void AddSamples(Mp4File* file, Mp4Track* track, const uint8_t* data, uint32_t size,
                int32_t compositionOffset) {
    AddSamples(file, track, SampleBytes{data, 0}, size, compositionOffset);
}

int WriteBytesAt(Mp4File* file, uint64_t position, const uint8_t* bytes, uint32_t length) {
    return writeFileAt(file->stream, static_cast<int64_t>(position), bytes, length);
}

int CopyBytesAt(Mp4File* file, uint64_t position, const ReadableFile& source, uint64_t origin, uint32_t length,
                size_t& held) {
    return copyFileBytes(source, static_cast<int64_t>(origin), file->stream, static_cast<int64_t>(position), length,
                         held);
}

int CutBytesAt(Mp4File* file, uint64_t position) { return cutFileAt(file->stream, static_cast<int64_t>(position)); }

int FinishWriting(Mp4File* file) {
    if (!file || file->mode != 'w' || !file->stream) return 0;
    if (!file->finished) {
        file->finished = true;
        // A sink whose bytes no longer lie where the tables say fails the file; it says why.
        if (file->sink != nullptr && file->writeError == 0) file->writeError = file->sink->complete(*file);
        // A file whose write failed gets nothing more: no movie atom over a gap.
        if (file->writeError == 0) {
            finishTables(file);
            patchSize(file, file->mdatStart, "mdat.exsize", true);
            writeMoov(file);
        }
        // The last buffered bytes reach the disk only here: a full disk may show itself now.
        if (std::fflush(file->stream) != 0) noteWriteError(file, errno);
    }
    return file->writeError;
}

int Close(Mp4File* file) {
    if (!file) return 0;
    const bool writing = file->mode == 'w' && file->stream;
    int error = writing ? FinishWriting(file) : 0;
    if (file->stream && std::fclose(file->stream) != 0 && writing) {
        noteWriteError(file, errno);
        error = file->writeError;
    }
    file->stream = nullptr;
    delete file;
    return error;
}
