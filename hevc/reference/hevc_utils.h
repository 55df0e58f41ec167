#pragma once
// The reference profile's H.265 companion: a parser loaded with the reference's parameter
// sets, and the log of the NAL units and picture order counts of reference samples that
// the chunk walk hands it at log level 60 and above. Its results are log lines only.

#include <cstdint>
#include <memory>

#include "container/config_records.h"
#include "container/read_only_file.h"
#include "hevc/nal_unit_parser.h"

struct Mp4Track;

class HevcUtils {
public:
    // At most this much of one sample is read.
    static constexpr uint32_t kMaxSampleBytes = 8u * 1024u * 1024u;

    // Logs every NAL unit of the sample of `size` bytes at `offset` of `file`: its type,
    // position, length and picture order count. The first call loads `hvcC` (the reference
    // video track's block) and picks the SPS that gives the order-count width.
    void seq_analyze(const ReadOnlyFile& file, uint64_t offset, uint32_t size, const Mp4Track* track, const HevcConfig& hvcC);

    HEVC::NalUnitParser parser;
    std::shared_ptr<HEVC::SPS> best_sps;  // empty until the first call
    bool initialised = false;

private:
    void initialise(const HevcConfig& hvcC);
};
