#include "engine/analysers/scan_loop.h"

#include <algorithm>

#include "engine/analysers/stream_analyser.h"
#include "engine/log/clock.h"
#include "engine/log/logger.h"
#include "engine/log/progress_line.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"

namespace {

bool beyondStop(const ScanInfo& scan, int64_t offset) { return scan.stop != 0 && offset > scan.stop; }

// True when an analyser claimed a run at pos (it has set ScanInfo::cur); `analysed` tells
// whether any analyser analysed the position.
bool offerPosition(const std::vector<StreamAnalyser*>& analysers, ScanBuffer& buffer, int64_t pos,
                   const uint8_t* data, int32_t available, bool& analysed) {
    const uint64_t offset = static_cast<uint64_t>(pos);
    for (StreamAnalyser* analyser : analysers) {
        if (!analyser->probe(offset, data, static_cast<uint32_t>(available))) continue;
        analysed = true;
        if (analyser->analyse(offset, buffer)) return true;
    }
    return false;
}

// Where each analyser's quiet stretch ends (absolute offsets), as last asked: a stretch
// holds while no analyser has analysed anything, so it is asked again only once the scan
// has reached its end.
class QuietStretches {
public:
    explicit QuietStretches(size_t analysers) : until_(analysers, 0) {}

    // The first position from pos on (at most pos + limit) that some analyser may take.
    int64_t nextCandidate(const std::vector<StreamAnalyser*>& analysers, int64_t pos, const uint8_t* data,
                          int32_t available, size_t limit) {
        int64_t end = pos + static_cast<int64_t>(limit);
        for (size_t a = 0; a < analysers.size() && end > pos; ++a) {
            if (until_[a] <= pos) {
                const size_t quiet = analysers[a]->quietSpan(static_cast<uint64_t>(pos), data,
                                                             static_cast<uint32_t>(available), limit);
                until_[a] = pos + static_cast<int64_t>(std::min(quiet, limit));
            }
            end = std::min(end, until_[a]);
        }
        return end;
    }

    // An analyser ran: what any of them said may no longer hold.
    void forget() { std::fill(until_.begin(), until_.end(), 0); }

private:
    std::vector<int64_t> until_;
};

// The scan always moves on: a claim that leaves cur at or before the claimed position would
// offer the same bytes again for ever.
void keepMovingForward(ScanInfo& scan, int64_t pos) {
    if (scan.cur > pos) return;
    TW_LOG(LOG_WARNING, "an analyser claimed offset " << pos << " but set the scan back to " << scan.cur
                                                      << ": the scan moves on by one byte");
    scan.cur = pos + 1;
}

// Tests the first `step` positions of the window at `start`; returns where testing stopped.
// Positions every analyser would refuse are passed over, never beyond the first one past
// the stop offset, which is met as if each had been probed.
int64_t testWindow(const std::vector<StreamAnalyser*>& analysers, ScanBuffer& buffer, ScanInfo& scan,
                   int64_t start, const uint8_t* data, int32_t n, int32_t step) {
    QuietStretches quiet(analysers.size());
    for (int32_t i = 0; i < step; ++i) {
        const int64_t pos = start + i;
        if (beyondStop(scan, pos)) {
            TW_LOG(LOG_MESAGE, "stop offset reached inside the scan window");
            return pos;
        }
        size_t limit = static_cast<size_t>(step - i);
        if (scan.stop != 0) limit = std::min<size_t>(limit, static_cast<size_t>(scan.stop - pos + 1));
        const int64_t candidate = quiet.nextCandidate(analysers, pos, data + i, n - i, limit);
        if (candidate > pos) {
            i += static_cast<int32_t>(candidate - pos) - 1;
            continue;
        }
        bool analysed = false;
        if (offerPosition(analysers, buffer, pos, data + i, n - i, analysed)) {
            keepMovingForward(scan, pos);
            return pos;
        }
        if (analysed) quiet.forget();
    }
    return start + step;
}

// The progress line at most once a second; true when the owner asks to stop.
bool reportProgress(const Clock& clock, int64_t& lastReport, int64_t pos, const ScanBuffer& buffer,
                    ProgressObserver& observer) {
    const int64_t now = clock.nowSeconds();
    if (static_cast<double>(now - lastReport) < static_cast<double>(kProgressIntervalSeconds)) return false;
    lastReport = now;
    const double percent =
        static_cast<double>(static_cast<uint64_t>(pos)) / static_cast<double>(buffer.size()) * 100.0;
    logProgress(pos, percent);
    if (!observer.progressed(percent)) return false;
    TW_LOG(LOG_MESAGE, "scan cancelled");
    return true;
}

// The buffer's sweeps are the analysers' while the loop runs.
class SweepsWhileScanning {
public:
    SweepsWhileScanning(ScanInfo& scan, ScanBuffer& buffer) : scan(scan) { scan.sweeps = &buffer.sweeps(); }
    ~SweepsWhileScanning() { scan.sweeps = nullptr; }
    SweepsWhileScanning(const SweepsWhileScanning&) = delete;
    SweepsWhileScanning& operator=(const SweepsWhileScanning&) = delete;

private:
    ScanInfo& scan;
};

}  // namespace

void runScanLoop(ScanBuffer& buffer, ScanInfo& scan, const std::vector<StreamAnalyser*>& analysers,
                 const Clock& clock, ProgressObserver& observer) {
    const SweepsWhileScanning sweeps(scan, buffer);
    int64_t lastReport = clock.nowSeconds();
    for (;;) {
        if (beyondStop(scan, scan.cur)) {
            TW_LOG(LOG_MESAGE, "scan reached the stop offset (" << scan.stop << ")");
            return;
        }
        const uint8_t* data = buffer.fetch(scan.cur, kScanRefillNeed);
        const int32_t n = static_cast<int32_t>(buffer.bytesAvailable());
        if (n <= kScanSmallWindow) {
            scan.cur += n;
            if (n > 0) continue;
            return;
        }
        const int64_t start = scan.cur;
        const int32_t step = (n - kScanMargin > kScanSmallWindow) ? n - kScanMargin : n;
        scan.cur = start + step;
        const int64_t pos = testWindow(analysers, buffer, scan, start, data, n, step);
        if (reportProgress(clock, lastReport, pos, buffer, observer)) return;
    }
}
