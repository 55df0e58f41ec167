#include "engine/log/progress_line.h"

#include <iomanip>
#include <sstream>

#include "engine/log/logger.h"

std::string formatProgressLine(int64_t offset, double percent) {
    std::ostringstream line;
    line << "progress ofs=" << std::setw(12) << offset << " - " << percent << "%";
    return line.str();
}

void logProgress(int64_t offset, double percent) {
    if (!logEnabled(LOG_DATA)) return;
    g_logger->log(LOG_DATA, formatProgressLine(offset, percent));
    // The front end moves its bar by these lines: none waits behind the sample lines.
    g_logger->flush();
}
