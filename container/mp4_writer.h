#pragma once
// The MP4 writer: an optional ftyp, one mdat with a 16-byte header holding its 64-bit size,
// the samples in the order given, and the movie atom written by Close at the end.

#include <cstdint>
#include <string>

#include "container/config_records.h"
#include "container/file_io.h"
#include "container/mp4_file.h"
#include "container/on_demand_record.h"

// Creates the output file. A movie timescale of 0 becomes DEFAULT_MOVIE_TIMESCALE.
constexpr uint32_t DEFAULT_MOVIE_TIMESCALE = 600;
Mp4File* Create(const std::string& utf8Path, FtypRecord ftyp, uint32_t movieTimescale,
                uint32_t dumpFlags);
// The same without a name, in the folder of `utf8Path` (openUnnamedFile), until NameWrittenFile
// gives it one; none, and nothing printed, where that file system keeps no such files.
Mp4File* CreateUnnamed(const std::string& utf8Path, FtypRecord ftyp, uint32_t movieTimescale, uint32_t dumpFlags);
// The same at `hiddenPath`, which must name nothing yet (openNewFile: none with errno EEXIST
// when it does, and nothing printed), for the file that is to take `utf8Path`.
Mp4File* CreateHidden(const std::string& hiddenPath, const std::string& utf8Path, FtypRecord ftyp,
                      uint32_t movieTimescale, uint32_t dumpFlags);
// Gives a file of CreateUnnamed the name `utf8Path`; false when the path names anything by now.
bool NameWrittenFile(Mp4File* file, const std::string& utf8Path);
// Which file a written file is, to find it again by a path after Close.
FileIdentity WrittenFileIdentity(Mp4File* file);

Mp4Track* AddVideoTrack(Mp4File* file, const char* codec, uint32_t timescale, double frameRate,
                        uint32_t width, uint32_t height);
Mp4Track* AddSoundTrack(Mp4File* file, const char* codec, uint32_t sampleDelta, uint32_t sampleRate,
                        uint16_t sampleSize, uint16_t channels, uint32_t fixedSampleSize);

// Copies both configurations and min(length, 8191) esds bytes into the track.
void SetTrackMeta(Mp4Track* track, const uint8_t* esds, uint32_t length,
                  const OnDemandRecord<AvcConfig>& avcC, const OnDemandRecord<HevcConfig>& hvcC);

// Appends one sample (size / fixedSampleSize samples for a fixed sample size) to the file and
// the track's tables; its bytes go to the file's sink, or onto its stream. Nothing once a write
// of the file has failed (Mp4File::writeError).
void AddSamples(Mp4File* file, Mp4Track* track, const SampleBytes& sample, uint32_t size, int32_t compositionOffset);
void AddSamples(Mp4File* file, Mp4Track* track, const uint8_t* data, uint32_t size,
                int32_t compositionOffset);

// The bytes AddSamples writes of a sample of `size` bytes: only whole frames of a fixed
// sample size, all of them otherwise.
uint32_t WrittenSampleBytes(uint32_t size, uint32_t fixedSampleSize);

// For sinks, from any thread while nothing else writes the file: sample bytes at `position`
// of a written file, past its stream. Each returns 0 or the errno of the write that failed.
int WriteBytesAt(Mp4File* file, uint64_t position, const uint8_t* bytes, uint32_t length);
// `length` bytes at `origin` of `source`, as copyFileBytes copies them; `held` as there.
int CopyBytesAt(Mp4File* file, uint64_t position, const ReadableFile& source, uint64_t origin, uint32_t length,
                size_t& held);
// Cuts the file at `position`, where bytes written past the samples begin.
int CutBytesAt(Mp4File* file, uint64_t position);

// The first part of Close for a written file: tables, edit lists, mdat size and moov written
// and the stream flushed, but left open (so that it can be named before it is closed).
// Returns what Close would; Close afterwards only closes the stream and frees the record.
int FinishWriting(Mp4File* file);
// Finishes a written file (tables, edit lists, mdat size, moov), closes the stream and frees
// the record; a file opened for reading is only closed and freed. Nothing without a file.
// A written file whose write failed, or whose sink gives it up, is closed as it stands,
// without its movie atom.
// Returns 0, or for a written file the errno of its first failed write (flush and close
// included) or of its sink's refusal.
int Close(Mp4File* file);
