#pragma once
// The MP4 writer: an optional ftyp, one mdat with a 16-byte header holding its 64-bit size,
// the samples in the order given, and the movie atom written by Close at the end.

#include <cstdint>
#include <string>

#include "container/config_records.h"
#include "container/mp4_file.h"

// Creates the output file. A movie timescale of 0 becomes DEFAULT_MOVIE_TIMESCALE.
constexpr uint32_t DEFAULT_MOVIE_TIMESCALE = 600;
Mp4File* Create(const std::string& utf8Path, FtypRecord ftyp, uint32_t movieTimescale,
                uint32_t dumpFlags);

Mp4Track* AddVideoTrack(Mp4File* file, const char* codec, uint32_t timescale, double frameRate,
                        uint32_t width, uint32_t height);
Mp4Track* AddSoundTrack(Mp4File* file, const char* codec, uint32_t sampleDelta, uint32_t sampleRate,
                        uint16_t sampleSize, uint16_t channels, uint32_t fixedSampleSize);

// Copies both configurations and min(length, 8191) esds bytes into the track.
void SetTrackMeta(Mp4Track* track, const uint8_t* esds, uint32_t length, const AvcConfig& avcC,
                  const HevcConfig& hvcC);

// Appends one sample (size / fixedSampleSize samples for a fixed sample size) to the file and
// the track's tables. Nothing once a write of the file has failed (Mp4File::writeError).
void AddSamples(Mp4File* file, Mp4Track* track, const uint8_t* data, uint32_t size,
                int32_t compositionOffset);

// Finishes a written file (tables, edit lists, mdat size, moov), closes the stream and frees
// the record; a file opened for reading is only closed and freed. Nothing without a file.
// A written file whose write failed is closed as it stands, without its movie atom.
// Returns 0, or for a written file the errno of its first failed write (flush and close
// included).
int Close(Mp4File* file);
