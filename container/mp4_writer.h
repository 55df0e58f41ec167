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
// The same on a stream opened for writing, which the file then owns; `utf8Name` names it.
Mp4File* CreateOn(FILE* stream, const std::string& utf8Name, FtypRecord ftyp, uint32_t movieTimescale,
                  uint32_t dumpFlags);

Mp4Track* AddVideoTrack(Mp4File* file, const char* codec, uint32_t timescale, double frameRate,
                        uint32_t width, uint32_t height);
Mp4Track* AddSoundTrack(Mp4File* file, const char* codec, uint32_t sampleDelta, uint32_t sampleRate,
                        uint16_t sampleSize, uint16_t channels, uint32_t fixedSampleSize);

// Copies both configurations and min(length, 8191) esds bytes into the track.
void SetTrackMeta(Mp4Track* track, const uint8_t* esds, uint32_t length, const AvcConfig& avcC,
                  const HevcConfig& hvcC);

// Appends one sample (size / fixedSampleSize samples for a fixed sample size) to the file and
// the track's tables. Nothing once a write of the file has failed (Mp4File::writeError); the
// file fails while bytes written ahead are not yet all taken by AddWrittenSamples.
void AddSamples(Mp4File* file, Mp4Track* track, const uint8_t* data, uint32_t size,
                int32_t compositionOffset);

// The bytes AddSamples writes of a sample of `size` bytes: only whole frames of a fixed
// sample size, all of them otherwise.
uint32_t WrittenSampleBytes(uint32_t size, uint32_t fixedSampleSize);

// Writes sample bytes ahead of the tables, while the samples are still being found: they go
// to the stream after every byte written so far, and AddWrittenSamples later counts them in
// the same order. False once a write has failed; a failed write ahead prints nothing yet; the
// file fails when the samples reach its bytes (AddWrittenSamples, AddSamples) or at Close.
bool WriteAhead(Mp4File* file, const uint8_t* data, uint32_t size);
// AddSamples for a sample whose bytes WriteAhead already wrote: the same tables and the same
// refusals, and no byte written. Should the written bytes not cover it, the file fails as on
// a write error, since its samples would no longer lie where its tables say.
void AddWrittenSamples(Mp4File* file, Mp4Track* track, uint32_t size, int32_t compositionOffset);

// The first part of Close for a written file: tables, edit lists, mdat size and moov written
// and the stream flushed, but left open (so that it can be named before it is closed).
// Returns what Close would; Close afterwards only closes the stream and frees the record.
int FinishWriting(Mp4File* file);
// Finishes a written file (tables, edit lists, mdat size, moov), closes the stream and frees
// the record; a file opened for reading is only closed and freed. Nothing without a file.
// A written file whose write failed, or with bytes written ahead that no sample took (a file
// given up), is closed as it stands, without its movie atom.
// Returns 0, or for a written file the errno of its first failed write (flush and close
// included), EIO for a file given up.
int Close(Mp4File* file);
