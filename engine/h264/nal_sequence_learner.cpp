/*
 * Collects the distinct orders in which NAL unit types occur in samples. seq_analyze() fetches a
 * sample's bytes, learnSample() walks its length-prefixed units and notes one type byte for each,
 * and printSequences() lists the results. One decoder runs on from sample to sample, so samples
 * belong in stream order; once kMaxSequences are held, later samples are no longer decoded.
 */
#include "engine/h264/nal_sequence_learner.h"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <vector>

#include "container/text_printer.h"
#include "engine/h264/nal_unit.h"
#include "engine/log/logger.h"

namespace {

using avc::kLengthFieldBytes;

std::string hexBytes(const std::string& bytes) {
    std::ostringstream text;
    text << std::hex << std::setfill('0');
    // The loop variable is unsigned so that bytes from 0x80 up are not sign-extended; setw holds
    // for one output only and is repeated.
    for (unsigned char byte : bytes) text << std::setw(2) << static_cast<unsigned>(byte) << ' ';
    return text.str();
}

}  // namespace

void NalSequenceLearner::seq_analyze(const ReadOnlyFile& file, uint64_t offset, int32_t size,
                                     const AvcParameterSets& parameterSets) {
    TW_LOG(LOG_DEBUG, "NALDATA : seq_analyze start ");
    if (sequences.size() >= kMaxSequences) return;
    const uint32_t count = size > 0 ? std::min(static_cast<uint32_t>(size), kMaxSampleBytes) : 0u;
    const std::vector<uint8_t> bytes = file.heldBytes(offset, count);
    learnSample(bytes.data(), static_cast<uint32_t>(bytes.size()), parameterSets);
}

void NalSequenceLearner::learnSample(const uint8_t* data, uint32_t count,
                                     const AvcParameterSets& parameterSets) {
    if (sequences.size() >= kMaxSequences) return;
    // Priming happens only while no SPS has been taken in, so sets met in the samples are not
    // overwritten.
    if (!decoder.hasState()) decoder.prime(parameterSets);
    std::string sequence;
    uint64_t position = 0;
    // A length field that claims more than the sample holds is decoded as far as the bytes go.
    while (position + kLengthFieldBytes < count) {
        const uint32_t length = avc::readLengthField(data + position);
        const uint8_t* nal = data + position + kLengthFieldBytes;
        const uint64_t left = count - position - kLengthFieldBytes;
        // Taken from the byte itself, because decode() puts the previous type back into its member
        // after filler.
        const uint8_t type = avc::nalUnitType(nal[0]);
        decoder.decode(nal, static_cast<uint32_t>(std::min<uint64_t>(length, left)));
        TW_LOG(LOG_DEBUG, "NALDATA : type " << static_cast<int>(type) << " length = " << length
                                            << " frame_num = " << decoder.frame_num
                                            << " poc = " << decoder.pic_order_cnt_lsb);
        sequence.push_back(static_cast<char>(type));
        position += kLengthFieldBytes + static_cast<uint64_t>(length);
    }
    TW_LOG(LOG_DEBUG, "NALDATA : nalseq=" << hexBytes(sequence) << " end");
    // Units of types 9, 6 and 5 are kept as the bytes 09 06 05, once however many samples repeat
    // them.
    if (std::find(sequences.begin(), sequences.end(), sequence) == sequences.end()) {
        sequences.push_back(sequence);
    }
}

void NalSequenceLearner::printSequences() const {
    for (size_t i = 0; i < sequences.size(); ++i) {
        printText("nalseq %zu: %s\n", i, hexBytes(sequences[i]).c_str());
    }
    printText("\n");
}
