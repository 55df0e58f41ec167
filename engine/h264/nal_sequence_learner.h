#pragma once
// Learns the sequences of NAL unit types in the reference file's H.264 samples, for the log.

#include <cstdint>
#include <string>
#include <vector>

#include "container/read_only_file.h"
#include "engine/h264/avc_nal_decoder.h"

class NalSequenceLearner {
public:
    static constexpr size_t kMaxSequences = 100;
    static constexpr uint32_t kMaxSampleBytes = 8u * 1024u * 1024u;

    // One video sample of the reference: `size` bytes at `offset` of `file`,
    // a run of NAL units each behind a 4-byte big-endian length.
    void seq_analyze(const ReadOnlyFile& file, uint64_t offset, int32_t size, const AvcParameterSets& parameterSets);
    // The same for a sample already in memory.
    void learnSample(const uint8_t* data, uint32_t count, const AvcParameterSets& parameterSets);
    // "nalseq N: tt tt ..." per sequence and an empty line, on standard output.
    void printSequences() const;

    std::vector<std::string> sequences;  // each byte one NAL unit type
    AvcNalDecoder decoder;
};
