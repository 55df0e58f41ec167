// The reference side of HEVC support: an hvcC block's parameter sets loaded into the parser,
// then one video sample of NAL units behind 4-byte lengths walked with their picture order
// counts, as the chunk walk does for every sample of an "hvc1" reference.
//
// Input: a count of arrays, per array its NAL type byte, a count of units and each unit
// behind a 16-bit length (cut to what the record holds, as the container reader cuts them),
// then the sample.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "container/read_only_file.h"
#include "container/config_records.h"
#include "hevc/reference/hevc_utils.h"
#include "tests/engine/log/scoped_logger.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void readHvcc(fuzz::Reader& input, HevcConfig& hvcC) {
    hvcC.numArrays = static_cast<uint8_t>(std::min<uint32_t>(input.byte(), HEVC_MAX_ARRAYS));
    for (uint32_t a = 0; a < hvcC.numArrays; ++a) {
        hvcC.nalType[a] = input.byte();
        hvcC.numNalus[a] = static_cast<uint16_t>(std::min<uint32_t>(input.byte(), HEVC_MAX_NALUS));
        for (uint32_t u = 0; u < hvcC.numNalus[a]; ++u) {
            uint32_t length = 0;
            const uint8_t* nal = input.piece(length);
            length = std::min(length, HEVC_MAX_NAL_LEN);
            hvcC.nalLen[a][u] = static_cast<uint16_t>(length);
            std::memcpy(hvcC.nal[a * HEVC_MAX_NALUS + u], nal, length);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Reader input{data, size};
    auto hvcC = std::make_unique<HevcConfig>();
    readHvcc(input, *hvcC);
    fuzz::MemoryFile sample(input.data, input.size);
    if (sample.path.empty()) return 0;
    const ReadOnlyFile stream(sample.path);
    if (!stream.isOpen()) return 0;
    {
        // No sink: the lines of every unit are composed, as at DEBUG, and dropped.
        ScopedLogger logger(LOG_TRACE);
        HevcUtils learner;
        learner.seq_analyze(stream, 0, static_cast<uint32_t>(input.size), nullptr, *hvcC);
        learner.seq_analyze(stream, 0, static_cast<uint32_t>(input.size), nullptr, *hvcC);
    }
    return 0;
}
