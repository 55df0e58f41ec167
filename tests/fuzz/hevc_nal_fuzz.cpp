// H.265 NAL units of every type through the parser, one after the other, so that parameter
// sets met earlier shape the later slices and SEI messages. The parser's own refusals are
// texts; the bit reader's errors are exceptions, caught here as the HEVC analyser does.
//
// Input: a flags byte (bit 0: shallow parsing), then units, each behind a 16-bit length and
// starting with its 2-byte NAL unit header.

#include <cstdint>
#include <exception>

#include "hevc/nal_unit_parser.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr size_t kErrorTextLimit = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Reader input{data, size};
    const bool shallow = (input.byte() & 1) != 0;
    HEVC::NalUnitParser parser;
    while (!input.empty()) {
        uint32_t length = 0;
        const uint8_t* nal = input.piece(length);
        if (length < 2) continue;
        const uint32_t type = (nal[0] >> 1) & 0x3F;
        try {
            parser.parse(nal, length, type, shallow);
        } catch (const std::exception&) {
        } catch (...) {
        }
        if (parser.m_errorText.size() > kErrorTextLimit) parser.m_errorText.clear();
    }
    return 0;
}
