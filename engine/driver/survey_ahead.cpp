/*
 * Runs the entropy survey on a background thread while the repair goes on, with the log lines of
 * other threads held back until the survey ends. finish waits for it and passes on its failure.
 */
#include "engine/driver/survey_ahead.h"

#include <utility>

#include "engine/driver/entropy_survey.h"
#include "engine/log/logger.h"

namespace {

class NoStop : public ProgressObserver {
public:
    bool progressed(double /*percent*/) override { return false; }
};

}  // namespace

// The background task uses this object, so it must end first.
SurveyAhead::~SurveyAhead() { join(); }

bool SurveyAhead::start(const std::string& path, int64_t blockBytes) {
    if (g_logger == nullptr || ticket.posted()) return false;
    // The hold begins before the caller goes on, so none of its lines can come first.
    ticket = backgroundPool().begin([] { g_logger->holdOtherThreads(); },
                                    [this, path, blockBytes] { survey(path, blockBytes); });
    return true;
}

void SurveyAhead::survey(const std::string& path, int64_t blockBytes) {
    try {
        NoStop observer;
        runEntropySurvey(path, blockBytes, observer);
        g_logger->releaseHold();
    } catch (...) {
        failure = std::current_exception();
        g_logger->failHold();
    }
}

void SurveyAhead::join() {
    if (!ticket.posted()) return;
    ticket.await();
    ticket = WorkPool::Ticket();
    if (g_logger != nullptr) g_logger->endHold();
}

void SurveyAhead::finish() {
    join();
    // Cleared before the throw, so a second finish does not throw again.
    if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
}
