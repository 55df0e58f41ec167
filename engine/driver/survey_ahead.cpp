#include "engine/driver/survey_ahead.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <system_error>
#include <utility>

#include "engine/driver/entropy_survey.h"
#include "engine/log/logger.h"

namespace {

// Below the repair's own threads, yet not so far below that other programs on a busy
// machine could hold the survey, and with it the end of the repair, back for long.
constexpr int kSurveyNicer = 5;
constexpr int kLeastPriority = 19;

void lowerThisThreadsPriority() {
    const id_t self = static_cast<id_t>(::gettid());
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, self);
    if (errno != 0) return;
    (void)::setpriority(PRIO_PROCESS, self, std::min(nice + kSurveyNicer, kLeastPriority));
}

class NoStop : public ProgressObserver {
public:
    bool progressed(double /*percent*/) override { return false; }
};

}  // namespace

SurveyAhead::~SurveyAhead() { join(); }

bool SurveyAhead::start(const std::string& path, int64_t blockBytes) {
    if (g_logger == nullptr || thread.joinable()) return false;
    std::promise<void> holding;
    std::future<void> held = holding.get_future();
    try {
        // The thread owns the promise: the caller may go on before set_value has returned.
        thread = std::thread([this, path, blockBytes, holding = std::move(holding)]() mutable {
            // The hold begins before the caller goes on, so none of its lines can come first.
            g_logger->holdOtherThreads();
            holding.set_value();
            survey(path, blockBytes);
        });
    } catch (const std::system_error&) {
        return false;
    }
    held.wait();
    return true;
}

void SurveyAhead::survey(const std::string& path, int64_t blockBytes) {
    // The survey takes mostly what the repair leaves of the processors. Its counting threads
    // are made by this one and take its priority; where it cannot be set, nothing else changes.
    lowerThisThreadsPriority();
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
    if (!thread.joinable()) return;
    thread.join();
    if (g_logger != nullptr) g_logger->endHold();
}

void SurveyAhead::finish() {
    join();
    if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
}
