// Lists the syntax elements of a parsed unit as (name, value) pairs in stream
// order, named as ffmpeg's trace_headers names them ("name[i][j]"), so a
// parsed stream can be compared element by element with that trace.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hevc/nal_unit_parser.h"

namespace tarnwick_test {

using FieldList = std::vector<std::pair<std::string, int64_t>>;

// Every element the parser stores for the unit, whether sent or not; the
// comparison is driven by the trace, so elements the stream did not send are
// simply not looked at.
FieldList dumpFields(const HEVC::NALUnit& unit);

// The same by name, for tests that look elements up.
using FieldMap = std::map<std::string, int64_t>;
FieldMap fieldMap(const HEVC::NALUnit& unit);

} // namespace tarnwick_test
