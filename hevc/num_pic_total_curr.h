#pragma once
// NumPicTotalCurr (H.265 7-55 without the extension terms).

#include <cstdint>
#include <memory>

namespace HEVC {

class Slice;
class SPS;

uint32_t NumPicTotalCurr(std::shared_ptr<Slice> slice, std::shared_ptr<SPS> sps);

} // namespace HEVC
