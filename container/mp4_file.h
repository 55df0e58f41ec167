#pragma once
// One open MP4 or QuickTime file: made by Open (reading) or Create (writing), freed only by
// Close. Large: always on the heap.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "container/config_records.h"
#include "container/fourcc.h"
#include "container/mp4_track.h"
#include "container/sample_sink.h"
#include "container/track_slots.h"

constexpr int32_t MAX_ATOM_DEPTH = 20;
constexpr uint32_t FILE_NAME_MAX = 4096;

// Dump flags of an Mp4File.
constexpr uint32_t DUMP_FIELDS = 1;   // a line per atom field, atom size and atom type
constexpr uint32_t DUMP_ENTRIES = 2;  // a line per sample-table entry and raw atom data run
constexpr uint32_t DUMP_SAMPLES = 4;  // a line per sample written by AddSamples

struct Mp4File;
using AtomHandler = void (*)(Mp4File* file);

struct Mp4File {
    // Every field zero, no track current, every table empty; the name is copied (at most
    // FILE_NAME_MAX - 1 bytes), depth is -1 and the reader's tables are registered.
    Mp4File(const std::string& utf8Name, FILE* stream, char mode, uint32_t dumpFlags);
    ~Mp4File();
    Mp4File(const Mp4File&) = delete;
    Mp4File& operator=(const Mp4File&) = delete;
    // Most of a MiB, of which only the fields and the track slots in use are written: a
    // large block, which costs few page faults.
    static void* operator new(std::size_t bytes);
    static void operator delete(void* block, std::size_t bytes) noexcept;

    FtypRecord ftyp;
    int32_t trackCount = 0;
    TrackSlots tracks;
    Mp4Track* currentTrack = nullptr;
    Mp4Track* videoTrack = nullptr;
    Mp4Track* metaTrack = nullptr;
    int32_t audioTrackCount = 0;
    Mp4Track* audioTracks[MAX_TRACKS] = {};
    FILE* stream = nullptr;
    char fileName[FILE_NAME_MAX] = {};
    char mode = 0;  // 'r': primitives read; otherwise they write
    uint32_t outputStyle = 0;  // writer variant: 1 for the style of H.265 recordings
    uint64_t position = 0;  // the library's own file offset beside the stream
    int32_t depth = -1;  // atom nesting level
    uint32_t dumpFlags = 0;
    uint32_t movieTimescale = 0;
    uint32_t movieDuration = 0;
    uint64_t mdatStart = 0;  // writer: offset of the mdat header
    SampleSink* sink = nullptr;  // writer: where the samples' bytes go (not owned); none: the stream
    uint64_t firstMdatPos = 0;  // reader: just past the recorded mdat header, 0 = none
    uint64_t firstMoovPos = 0;  // reader: just past the first moov header, 0 = none
    uint8_t videoMatrix[TRACK_MATRIX_BYTES] = {};
    std::map<Fourcc, AtomHandler> handlers;
    std::set<Fourcc> containers;
    uint64_t fileSize = 0;  // reader: size of the file when opened; bounds every table read
    // Writer: the errno of the first write or seek that failed, 0 while every byte went out.
    // From then on nothing more is written to the file.
    int writeError = 0;
    bool finished = false;  // writer: FinishWriting has run; Close only closes the stream
};

// Takes the next track slot (id = slot + 1) and makes it current; none when the file is
// missing or all MAX_TRACKS slots are used (then currentTrack becomes none too).
Mp4Track* addTrack(Mp4File* file);

// The file's "meta" track, made on first use; none when no slot is free.
Mp4Track* GetMetaTrack(Mp4File* file);
