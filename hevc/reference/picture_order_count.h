#pragma once
// The picture order count of a slice (H.265 8.3.1), shared by the scan of the damaged file
// and the walk over reference samples.

#include <cstdint>
#include <memory>

#include "hevc/nal_unit.h"

// True for the IRAP types whose order count starts a new MSB: BLA and IDR always, CRA only
// as the first picture.
bool resetsPocMsb(uint32_t nal_unit_type, bool firstPicture);

// PicOrderCntVal of the slice `unit` after `previous` (the prevTid0Pic; none or a unit that
// is no slice counts as LSB 0, MSB 0) with an LSB of `lsbWidth` bits. Stores the MSB in the
// slice; 0 for a unit that is no slice.
int64_t computePoc(const std::shared_ptr<HEVC::NALUnit>& unit, const std::shared_ptr<HEVC::NALUnit>& previous,
                   uint32_t lsbWidth, bool firstPicture);
