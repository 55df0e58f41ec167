/*
 * Zeroes the marks of the shared scan state and logs that.
 */
#include "engine/model/scan_info.h"

#include "engine/log/logger.h"

void ScanInfo::reset() {
    TW_LOG(LOG_DEBUG, "ScanInfo::reset");
    for (uint64_t& m : marks) m = 0;
}
