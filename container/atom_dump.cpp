#include "container/atom_dump.h"

void DumpSummary(Mp4File*) {}
void DumpTrack(Mp4File*, Mp4Track*) {}
