#include "hevc/nal_unit_parser.h"

namespace HEVC {

void SPS::reset()
{
    SPS fresh{Fresh{}};
    fresh.failed = failed;
    fresh.nal_unit_type = nal_unit_type;
    *this = fresh;
}

} // namespace HEVC
