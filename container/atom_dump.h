#pragma once
// The summary of a parsed file on standard output, whatever the dump flags.

#include "container/mp4_file.h"

void DumpSummary(Mp4File* file);
void DumpTrack(Mp4File* file, Mp4Track* track);
