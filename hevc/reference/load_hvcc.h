#pragma once
// Feeds the parameter sets of an hvcC block into an H.265 parser, fully parsed: the scan of
// the damaged file and the walk over reference samples read their slices against them.

#include "container/config_records.h"
#include "hevc/nal_unit_parser.h"

// Afterwards the parser's maps hold every VPS, SPS and PPS of the block (a later set with
// the same id replaces an earlier one). A unit that does not parse adds its text to the
// parser's error text and the next unit is read all the same.
void loadHvcc(HEVC::NalUnitParser& parser, const HevcConfig& hvcC);
