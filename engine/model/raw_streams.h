#pragma once
// The raw elementary streams of a run ("ov", "oa"): every sample a clip writes also goes to
// the file of its kind, for the whole run. H.264 and H.265 become Annex B streams that begin
// with the reference's parameter sets, MPEG-4 Visual begins with its decoder configuration,
// and every other class, and all sound, is copied as it is, so that the stream plays or
// decodes without a container.

#include <memory>
#include <string>

#include "container/output_file.h"

class DataChunk;
class ReferenceProfile;

class RawStreams {
public:
    enum class Kind { Audio, Video };

    RawStreams() = default;
    // Closes both files, keeping what is still buffered.
    ~RawStreams();
    RawStreams(const RawStreams&) = delete;
    RawStreams& operator=(const RawStreams&) = delete;

    // The kind's file at `utf8Path`, emptied; one open before is closed. False when it cannot
    // be made: then none of that kind is open.
    bool open(Kind kind, const std::string& utf8Path);
    void close(Kind kind);
    void close();
    bool isOpen(Kind kind) const { return (kind == Kind::Audio ? audio_ : video_) != nullptr; }
    bool anyOpen() const { return audio_ != nullptr || video_ != nullptr; }
    // The open file's path; empty for none.
    const std::string& path(Kind kind) const { return kind == Kind::Audio ? audioPath_ : videoPath_; }
    // Hands on what is buffered (for readers of the files while the run goes on).
    void flush();

    // A video sample of the class, the parameter sets of `reference` (may be null) before
    // the run's first.
    void writeVideo(const DataChunk& chunk, const std::string& videoClass, const ReferenceProfile* reference);
    void appendAudio(const DataChunk& chunk);

private:
    std::unique_ptr<OutputFile> audio_;
    std::unique_ptr<OutputFile> video_;
    std::string audioPath_;
    std::string videoPath_;
};
