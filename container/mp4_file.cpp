/*
 * Sets up the state of one open file and hands out its track slots. The constructor measures a
 * stream opened for reading, rewinds it and then registers the atom handlers. addTrack advances
 * trackCount and moves currentTrack, through which later handlers find the track to fill.
 */
#include "container/mp4_file.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "container/atom_reader.h"
#include "container/file_io.h"
#include "container/large_memory.h"
#include "container/text_printer.h"

Mp4File::Mp4File(const std::string& utf8Name, FILE* stream_, char mode_, uint32_t dumpFlags_)
    : stream(stream_), mode(mode_), dumpFlags(dumpFlags_) {
    size_t n = utf8Name.size() < FILE_NAME_MAX - 1 ? utf8Name.size() : FILE_NAME_MAX - 1;
    std::memcpy(fileName, utf8Name.data(), n);
    fileName[n] = '\0';
    if (stream && mode == 'r' && seekToEnd(stream)) {
        int64_t end = tellPos(stream);
        // A failed tell counts as size 0.
        fileSize = end > 0 ? static_cast<uint64_t>(end) : 0;
        seekTo(stream, 0);
    }
    registerHandlers(this);
}

Mp4File::~Mp4File() = default;

void* Mp4File::operator new(std::size_t bytes) {
    void* block = allocateRecord(bytes);
    if (!block) throw std::bad_alloc();
    return block;
}

void Mp4File::operator delete(void* block, std::size_t bytes) noexcept { releaseRecord(block, bytes); }

Mp4Track* addTrack(Mp4File* file) {
    if (!file) {
        printText("addTrack error - invalid file\n");
        return nullptr;
    }
    if (file->trackCount >= MAX_TRACKS) {
        printText("addTrack error - memory full\n");
        // Otherwise the atoms of the track that found no slot would be stored in the previous one.
        file->currentTrack = nullptr;
        return nullptr;
    }
    Mp4Track* track = &file->tracks[file->trackCount];
    track->id = static_cast<uint32_t>(file->trackCount) + 1;
    ++file->trackCount;
    file->currentTrack = track;
    return track;
}

// The first call also makes the new track current; later calls return it and leave currentTrack
// alone.
Mp4Track* GetMetaTrack(Mp4File* file) {
    if (!file) return addTrack(file);  // reports the missing file
    if (file->metaTrack) return file->metaTrack;
    Mp4Track* track = addTrack(file);
    if (!track) return nullptr;
    track->handlerType = makeFourcc("meta");
    file->metaTrack = track;
    return track;
}
