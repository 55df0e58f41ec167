// Raw elementary-stream output ("ov", "oa"). Not written yet: the calls are in place and
// these do nothing, so a run with these options writes no raw stream.
#include "engine/model/clip_builder.h"

#include "engine/model/scan_buffer.h"

void ClipBuilder::open_raw_audio(const std::string& /*utf8Path*/) {}

void ClipBuilder::open_raw_video(const std::string& /*utf8Path*/) {}

void ClipBuilder::write_raw_video(const DataChunk& /*chunk*/, const std::string& /*videoClass*/) {}
