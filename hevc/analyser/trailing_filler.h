#pragma once
// Filler data units behind a picture's last slice: an encoder at a constant bit rate pads the
// picture with them, and they belong to its sample (the standard never lets one open an
// access unit). The scan does not collect them, so they would lie in the gap before the next
// picture and break the audio there.

#include <cstdint>

class ScanBuffer;

// The end of the chain of filler data units that begins at `from` (at its length field) and
// ends at or before `limit`; `from` when none begins there.
uint64_t trailingFillerEnd(ScanBuffer& buffer, uint64_t from, uint64_t limit);

// Whether a filler data unit that the end of the file cuts begins at `from`: the bytes of it
// that are there are filler's. The picture it pads is cut with it.
bool fillerCutByTheEnd(ScanBuffer& buffer, uint64_t from);
