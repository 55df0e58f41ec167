// A raw AAC run as the analysers hand it to the frame walker: the track's AudioSpecificConfig
// from its esds, then the bytes that may hold frames.
//
// Input: a length byte + the AudioSpecificConfig, a byte of channels, then the run.

#include <cstdint>
#include <vector>

#include "engine/analysers/aac_frame_walker.h"
#include "engine/model/scan_buffer.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Reader input{data, size};
    AacDecoderSetup setup;
    setup.dsiLength = input.byte();
    if (setup.dsiLength > input.size) setup.dsiLength = static_cast<uint8_t>(input.size);
    setup.dsi = input.data;
    input.data += setup.dsiLength;
    input.size -= setup.dsiLength;
    setup.channels = input.byte() & 0x0F;
    setup.sampleRate = 48000;

    fuzz::MemoryFile run(input.data, input.size);
    if (run.path.empty()) return 0;
    ScanBuffer buffer(run.path, ScanBuffer::kWriteWindow);
    std::vector<uint64_t> ends;
    walkAacFrames(buffer, 0, static_cast<int32_t>(input.size), setup, ends);
    return 0;
}
