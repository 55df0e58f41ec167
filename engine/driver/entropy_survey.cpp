/*
 * Steps through the file block by block, logging each block's entropy and then asking the observer
 * whether to go on. The buffer's lastRead, checked after each entropy call, ends the loop once
 * nothing more is read.
 */
#include "engine/driver/entropy_survey.h"

#include <iomanip>

#include "engine/log/logger.h"
#include "engine/log/progress_line.h"
#include "engine/model/scan_buffer.h"

namespace {

constexpr uint32_t kSurveyWindow = 64u * 1024u;

void logBlock(int64_t offset, int64_t block, float entropy) {
    TW_LOG(LOG_MESAGE, "entropy KiB " << std::setw(10) << offset / 1024 << " - " << std::setw(10)
                                      << (offset + block) / 1024 << " -- " << std::setw(8) << entropy);
}

}  // namespace

bool runEntropySurvey(const std::string& path, int64_t block, ProgressObserver& observer) {
    // A block of 0 would never advance the offset, and a negative one would become a huge unsigned
    // length.
    if (block <= 0) {
        TW_LOG(LOG_WARNING, "entropy block size " << block << " is not above 0: no survey");
        return false;
    }
    // The survey reads in pieces of its own (ScanBuffer::entropy): a small window will do.
    ScanBuffer buffer(path, kSurveyWindow);
    const uint64_t length = static_cast<uint64_t>(block);
    int64_t offset = 0;
    float entropy = buffer.entropy(0, length);
    while (buffer.lastRead > 0) {
        logBlock(offset, block, entropy);
        // Moved on before the percentage is worked out, so progress counts the block just logged.
        offset += block;
        const double percent = static_cast<double>(offset) / static_cast<double>(buffer.size()) * 100.0;
        logProgress(offset, percent);
        if (observer.progressed(percent)) {
            TW_LOG(LOG_MESAGE, "entropy survey cancelled");
            return true;
        }
        entropy = buffer.entropy(offset, length);
    }
    return false;
}
