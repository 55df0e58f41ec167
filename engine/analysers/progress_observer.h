#pragma once
// What the scan loop and the entropy survey tell their owner after each progress line.

class ProgressObserver {
public:
    virtual ~ProgressObserver() = default;
    // Called after every progress line with the percentage it showed; true when the
    // owner asks the run to stop.
    virtual bool progressed(double percent) = 0;
};
