#pragma once
// The scan loop's walk over a whole file with a few analysers, in list order: every
// position is offered to each, a claim moves the scan to the analyser's resume offset, and
// the clip ends when the file does.

#include <vector>

#include "engine/analysers/stream_analyser.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"

inline void scanWithAll(const std::vector<StreamAnalyser*>& analysers, ScanBuffer& buffer, ScanInfo& scan) {
    int64_t pos = scan.cur;
    while (pos < buffer.size()) {
        const uint8_t* data = buffer.fetch(pos, 8192);
        const uint32_t available = buffer.bytesAvailable();
        bool claimed = false;
        for (StreamAnalyser* analyser : analysers) {
            if (analyser->probe(static_cast<uint64_t>(pos), data, available) &&
                analyser->analyse(static_cast<uint64_t>(pos), buffer)) {
                claimed = true;
                break;
            }
        }
        pos = claimed ? scan.cur : pos + 1;
    }
    for (StreamAnalyser* analyser : analysers) analyser->clipEnds(buffer);
}
