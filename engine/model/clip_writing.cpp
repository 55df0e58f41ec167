#include "engine/model/clip_builder.h"

#include "engine/model/scan_buffer.h"

void ClipBuilder::dump() {}
void ClipBuilder::reset_clip(bool clearSamples) {
    audioBytes = 0;
    videoBytes = 0;
    if (clearSamples) samples.clear();
}
void ClipBuilder::next_clip() { reset_clip(true); }
void ClipBuilder::ensure_created() {}
void ClipBuilder::create_video_track() {}
void ClipBuilder::create_audio_tracks() {}
void ClipBuilder::dump_audio_samples(const DataChunk&, uint64_t, int32_t) {}
bool ClipBuilder::namesAnInput(const std::string&) const { return false; }
std::string ClipBuilder::clipPath(int32_t) const { return outputPath; }
