/*
 * Prints a readable report of a parsed file and its tracks as indented text. DumpSummary writes
 * the file-wide values and then hands each track slot to DumpTrack, which can also be called alone
 * for one track. DumpTrack prints the track's header fields, then its decoder configurations, then
 * its sample tables, each table through the same capped listing.
 */
#include "container/atom_dump.h"

#include <cinttypes>

#include "container/field_io.h"
#include "container/text_printer.h"
#include "container/track_tables.h"

namespace {

constexpr uint32_t MAX_LISTED_ENTRIES = 22;

// Prints "name: count" and then each entry through printEntry, at most 22 of them.
template <typename T, typename Print>
void dumpTable(const char* name, const GrowTable<T>& table, Print printEntry) {
    printText("    %s entries: %u\n", name, table.count);
    for (uint32_t i = 0; i < table.count; ++i) {
        // The test sits inside the loop, so the dots appear only when something is left out: 22
        // entries print in full, 23 print 22 and then the dots.
        if (i == MAX_LISTED_ENTRIES) {
            printText("      ...\n");
            break;
        }
        printEntry(i, table[i]);
    }
}

void dumpDecoderConfigs(const Mp4Track* track) {
    const HevcConfig& hevc = *track->hvcC;
    for (uint32_t a = 0; a < hevc.numArrays && a < HEVC_MAX_ARRAYS; ++a) {
        // The stored byte also carries flag bits above the six-bit type, so 0xA1 prints as 33.
        printText("    hvcC array %u: nal type %u\n", a, hevc.nalType[a] & 0x3Fu);
        for (uint32_t u = 0; u < hevc.numNalus[a] && u < HEVC_MAX_NALUS; ++u) {
            // The units lie in one flat array while their lengths are indexed by array and unit:
            // array 2, unit 3 is slot 2 * 7 + 3 = 17.
            printText("      nal %u: %s\n", u, hexText(hevc.nal[a * HEVC_MAX_NALUS + u], hevc.nalLen[a][u]));
        }
    }
    // Only the first PPS and SPS are shown. Unlike the hvcC lines, these print for every track,
    // whatever its codec.
    const AvcConfig& avc = *track->avcC;
    printText("    avcC pps: %s\n", hexText(avc.pps[0], avc.ppsLen[0]));
    printText("    avcC sps: %s\n", hexText(avc.sps[0], avc.spsLen[0]));
    printText("    esds dsi: %s\n", hexText(track->esds.dsi, track->esds.dsiLength));
    printText("    esds object type: %u\n", track->esds.objectType);
}

void dumpTables(const Mp4Track* track) {
    // Samples and chunks are numbered from 1, so the chunk numbers listed for co64 match the first
    // chunk values of stsc.
    dumpTable("stsz", track->stsz, [](uint32_t i, uint32_t size) {
        printText("      %u: %u\n", i + 1, size);
    });
    dumpTable("co64", track->co64, [](uint32_t i, uint64_t offset) {
        printText("      %u: %" PRIu64 "\n", i + 1, offset);
    });
    // A run holds until the next run's first chunk: runs (1, 10) and (5, 3) put 10 samples in each
    // of chunks 1 to 4 and 3 in each from chunk 5.
    dumpTable("stsc", track->stsc, [](uint32_t, const StscEntry& run) {
        printText("      first chunk %u, samples per chunk %u\n", run.firstChunk, run.samplesPerChunk);
    });
    dumpTable("stts", track->stts, [](uint32_t, const SttsEntry& run) {
        printText("      count %u, delta %u\n", run.sampleCount, run.sampleDelta);
    });
    dumpTable("ctts", track->ctts, [](uint32_t, const CttsEntry& run) {
        printText("      count %u, offset %d\n", run.sampleCount, run.offset);
    });
    dumpTable("elst", track->elst, [](uint32_t, const ElstEntry& entry) {
        printText("      duration %u, media time %d, rate %g\n", entry.trackDuration, entry.mediaTime,
                  entry.mediaRate);
    });
}

}  // namespace

void DumpSummary(Mp4File* file) {
    if (!file) return;
    // A zero timescale divides as 1, while the timescale line still shows the stored 0. Seconds
    // are cut, not rounded: 5999 at 600 prints 9 s.
    uint32_t movieScale = file->movieTimescale ? file->movieTimescale : 1;
    printText("File summary: %s\n", file->fileName);
    printText("  first mdat data at: %" PRIu64 "\n", file->firstMdatPos);
    printText("  first moov data at: %" PRIu64 "\n", file->firstMoovPos);
    printText("  movie timescale: %u\n", file->movieTimescale);
    printText("  movie duration: %u (%u s)\n", file->movieDuration, file->movieDuration / movieScale);
    printText("  tracks: %d\n", file->trackCount);
    // The count above is printed as stored, but the walk stops at the end of the track array.
    for (int32_t i = 0; i < file->trackCount && i < MAX_TRACKS; ++i) {
        printText("  track slot %d\n", i);
        DumpTrack(file, &file->tracks[i]);
    }
}

void DumpTrack(Mp4File* file, Mp4Track* track) {
    if (!file || !track) return;
    // The track duration counts in the movie timescale and the media duration in the track's own,
    // so each needs its own divisor.
    uint32_t movieScale = file->movieTimescale ? file->movieTimescale : 1;
    uint32_t mediaScale = track->timescale ? track->timescale : 1;
    printText("    handler: %s\n", fourccToText(track->handlerType));
    printText("    id: %u\n", track->id);
    printText("    track duration: %u (%u s)\n", track->trackDuration, track->trackDuration / movieScale);
    printText("    timescale: %u\n", track->timescale);
    printText("    media duration: %u (%u s)\n", track->mediaDuration, track->mediaDuration / mediaScale);
    printText("    frame rate: %g (sample delta %u)\n", GetFrameRate(track), track->sampleDelta);
    printText("    codec: %s\n", fourccToText(track->codec));
    printText("    size: %u x %u\n", track->width, track->height);
    printText("    channels: %u\n", track->channels);
    printText("    sample rate: %u\n", wholeSampleRate(*track));
    printText("    sample size: %u\n", track->sampleSize);
    dumpDecoderConfigs(track);
    printText("    samples: %u\n", track->sampleCount);
    printText("    fixed sample size: %u\n", track->fixedSampleSize);
    dumpTables(track);
}
