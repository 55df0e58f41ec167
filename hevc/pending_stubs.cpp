// Temporary stand-ins so the library links until the slice header and SEI
// readers exist; each disappears once its real definition is in the tree.
#include "hevc/nal_unit_parser.h"

namespace HEVC {

#if !__has_include("hevc/slice_header.cpp")
__attribute__((weak)) void NalUnitParser::parse_slice_segment_header(std::shared_ptr<Slice>,
                                                                     BitstreamReader&, bool)
{
}
#endif

#if !__has_include("hevc/sei.cpp")
__attribute__((weak)) void NalUnitParser::parse_sei_rbsp(std::shared_ptr<SEI>, BitstreamReader&,
                                                         bool)
{
}
#endif

} // namespace HEVC
