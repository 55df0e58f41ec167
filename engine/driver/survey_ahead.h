#pragma once
// The entropy survey on the background pool, while the repair goes on. Every line that the
// rest of the run logs meanwhile waits until the survey's last line, so that the log reads
// as if the survey had run first. Only for a run that no one watches in-process: the survey
// asks no observer whether to stop.

#include <cstdint>
#include <exception>
#include <string>

#include "engine/model/work_pool.h"

class SurveyAhead {
public:
    SurveyAhead() = default;
    ~SurveyAhead();
    SurveyAhead(const SurveyAhead&) = delete;
    SurveyAhead& operator=(const SurveyAhead&) = delete;

    // Starts the survey of `path` in blocks of `blockBytes`; false when there is no logger to
    // hold the other lines, and then nothing has begun.
    bool start(const std::string& path, int64_t blockBytes);
    // Waits for the survey to end; rethrows what ended it early.
    void finish();

private:
    void survey(const std::string& path, int64_t blockBytes);
    void join();

    WorkPool::Ticket ticket;
    std::exception_ptr failure;
};
