// H.264 NAL units as the reference's avcC and samples hand them over: a first SPS and PPS,
// then one sample of NAL units behind 4-byte lengths. Decoded by the sequence learner, and
// unit by unit by a decoder of its own that also reads each slice header.
//
// Input: 16-bit length + SPS, 16-bit length + PPS, then the sample.

#include <cstdint>

#include "engine/h264/avc_nal_decoder.h"
#include "engine/h264/nal_sequence_learner.h"
#include "engine/h264/nal_unit.h"
#include "engine/log/logger.h"
#include "tests/engine/log/scoped_logger.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // No sink: the DEBUG lines of the decoder and the learner are composed and dropped.
    ScopedLogger logger(LOG_DEBUG);
    fuzz::Reader input{data, size};
    AvcParameterSets sets;
    sets.sps = input.piece(sets.spsSize);
    sets.pps = input.piece(sets.ppsSize);
    const uint8_t* sample = input.data;
    const uint32_t count = static_cast<uint32_t>(input.size);

    NalSequenceLearner learner;
    learner.learnSample(sample, count, sets);
    learner.printSequences();

    AvcNalDecoder decoder;
    decoder.decode(sets.sps, sets.spsSize);
    decoder.decode(sets.pps, sets.ppsSize);
    for (uint64_t position = 0; position + avc::kLengthFieldBytes < count;) {
        const uint32_t length = avc::readLengthField(sample + position);
        const uint64_t left = count - position - avc::kLengthFieldBytes;
        const uint32_t take = static_cast<uint32_t>(length < left ? length : left);
        const uint8_t* nal = sample + position + avc::kLengthFieldBytes;
        AvcSliceInfo info;
        decoder.parseSliceInfo(nal, take, info);
        decoder.decode(nal, take);
        position += avc::kLengthFieldBytes + static_cast<uint64_t>(length);
    }
    return 0;
}
