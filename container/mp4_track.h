#pragma once
// One track of an Mp4File. The engine reads these fields directly. The run of fields from
// codec through extraAtom is one block that copyTrackDescription copies between tracks.

#include <cstdint>

#include "container/config_records.h"
#include "container/fourcc.h"
#include "container/grow_table.h"
#include "container/on_demand_record.h"

constexpr uint32_t ESDS_BYTES_MAX = 8192;
constexpr uint32_t TRACK_MATRIX_BYTES = 36;

struct Mp4Track {
    uint32_t id = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t sampleCount = 0;
    uint32_t sampleDelta = 0;  // track units per sample
    uint32_t timescale = 0;
    uint32_t mediaDuration = 0;  // track units
    uint32_t trackDuration = 0;  // movie units
    uint32_t fixedSampleSize = 0;  // non-zero: every sample has this size, stsz stays empty

    // --- block copied by copyTrackDescription: codec .. extraAtom ---
    Fourcc codec = 0;
    uint16_t channels = 0;
    uint16_t sampleRate = 0;  // Hz, integer part
    uint16_t sampleSize = 0;  // bits
    uint16_t endianFlag = 0;  // "enda" value
    uint32_t sampleRateHz = 0;  // Hz, integer part, whole: sampleRate keeps only 16 bits of it
    SoundDescriptionV2 soundV2;  // what a version-2 sound description said
    uint32_t hSpacing = 0;
    uint32_t vSpacing = 0;
    uint32_t clap[8] = {};  // width N, D; height N, D; horizontal offset N, D; vertical offset N, D
    OnDemandRecord<AvcConfig> avcC;
    EsdsInfo esds;
    uint8_t esdsBytes[ESDS_BYTES_MAX] = {};  // raw esds payload after version and flags
    uint32_t esdsLength = 0;  // 0: no esds
    OnDemandRecord<HevcConfig> hvcC;
    RawAtom extraAtom;  // e.g. "damr" inside a sound description
    // --- end of block ---

    Fourcc handlerType = 0;  // "vide", "soun", "meta"; 0 until known
    uint8_t matrix[TRACK_MATRIX_BYTES] = {};  // the tkhd matrix as the file holds it

    GrowTable<uint32_t> stsz;  // per-sample sizes
    GrowTable<uint64_t> co64;  // chunk offsets (stco widened)
    GrowTable<StscEntry> stsc;
    GrowTable<SttsEntry> stts;
    GrowTable<CttsEntry> ctts;
    GrowTable<ElstEntry> elst;

    uint32_t openChunkSamples = 0;  // writer: samples in the chunk being filled
    uint32_t openChunkBytes = 0;  // writer: bytes in the chunk being filled
    uint64_t mediaTotal = 0;  // writer: exact sum of sample deltas behind the durations
};

// The track's sample rate in Hz, whole: sampleRateHz where sampleRate holds its low 16 bits
// (both set by the reader and the writer), sampleRate alone where only that was set.
uint32_t wholeSampleRate(const Mp4Track& track);

// Copies the fields codec through extraAtom (format, sound parameters, spacing, clean
// aperture, decoder configurations, esds, extra atom) from one track into another.
void copyTrackDescription(Mp4Track& to, const Mp4Track& from);
