#pragma once
// SIGTERM and SIGHUP (a kill, the user logging out) end the program as closing it does: the
// handler only notes the signal; the user-interface thread, at its next turn, runs the
// program's own ending and then lets the signal end the program as it asks.

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

class TerminationSignals : public QObject {
public:
    // Watches from now until this object goes; at most one at a time.
    explicit TerminationSignals(std::function<void()> ending);
    ~TerminationSignals() override;

private:
    void onSignal();

    std::function<void()> ending_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
