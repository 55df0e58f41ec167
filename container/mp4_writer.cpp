#include "container/mp4_writer.h"

#include <cstdio>

Mp4File* Create(const std::string& utf8Path, FtypRecord, uint32_t, uint32_t) {
    std::printf("  Create: cannot create file: %s\n", utf8Path.c_str());
    return nullptr;
}
Mp4Track* AddVideoTrack(Mp4File*, const char*, uint32_t, double, uint32_t, uint32_t) { return nullptr; }
Mp4Track* AddSoundTrack(Mp4File*, const char*, uint32_t, uint32_t, uint16_t, uint16_t, uint32_t) {
    return nullptr;
}
void SetTrackMeta(Mp4Track*, const uint8_t*, uint32_t, const AvcConfig&, const HevcConfig&) {}
void AddSamples(Mp4File*, Mp4Track*, const uint8_t*, uint32_t, int32_t) {}
void Close(Mp4File* file) {
    if (!file) return;
    if (file->stream) std::fclose(file->stream);
    delete file;
}
