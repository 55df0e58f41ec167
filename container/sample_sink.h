#pragma once
// Where a written file's sample bytes go. The writer decides where in the file each sample
// lies and records it in the tables; its sink puts the bytes there, now or at a time of its
// own, from memory or from wherever it finds them. A file without a sink writes them on its
// stream at once.

#include <cstdint>

struct Mp4File;

// A sample's bytes as the writer's caller names them: in memory at `data`, or, without data,
// at `origin` of a source that the sink knows.
struct SampleBytes {
    const uint8_t* data = nullptr;
    uint64_t origin = 0;
};

class SampleSink {
public:
    virtual ~SampleSink() = default;
    // `bytes` bytes of `sample` belong at `position` of `file`, just after every byte placed
    // before them. Returns 0, or the errno of the write that failed.
    virtual int place(Mp4File& file, uint64_t position, const SampleBytes& sample, uint32_t bytes) = 0;
    // Before the movie atom is written: 0, or the errno with which the file fails (no movie
    // atom; Close returns it) because its media data does not match its tables. Nothing is
    // printed for it: the sink says what it must.
    virtual int complete(Mp4File& file) = 0;
};
