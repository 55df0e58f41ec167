/*
 * Measures a run of records by hopping from header to header; payloads are never read.
 */
#include "engine/model/klv_records.h"

#include <algorithm>

namespace {

uint64_t recordBytes(const uint8_t* header) {
    const uint64_t repeat = (uint64_t{header[6]} << 8) | header[7];
    const uint64_t payload = uint64_t{header[5]} * repeat;
    // The payload is rounded up to a multiple of four: size 2 and repeat 3 make 6 bytes, stored as
    // 8, so the record takes 16.
    return kKlvHeaderBytes + (payload + 3) / 4 * 4;
}

}  // namespace

uint64_t klvRunLength(const KlvHeaderAt& headerAt, const uint8_t* key, uint64_t at, uint64_t end) {
    uint8_t header[kKlvHeaderBytes];
    uint64_t next = at;
    while (next + kKlvHeaderBytes <= end && headerAt(next, header) && std::equal(key, key + kKlvKeyBytes, header)) {
        const uint64_t after = next + recordBytes(header);
        // A record reaching past `end` is left out whole; the run stops before it.
        if (after > end) break;
        next = after;
    }
    return next - at;
}
