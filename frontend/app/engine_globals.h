#pragma once
// State the main dialog shares with its engine reader thread. The flags are atomics; the
// pipe ends are set before the reader starts and closed after it has been joined; the
// engine process is used on the user-interface thread only.

#include "frontend/platform/child_process.h"
#include "frontend/platform/unique_fd.h"

#include <atomic>
#include <memory>

extern std::shared_ptr<ChildProcess> g_engineProcess;
extern UniqueFd g_pipeRead;   // the engine's standard input and the reader's source
extern UniqueFd g_pipeWrite;  // the engine's standard output
extern std::atomic<bool> g_repairBusy;
extern std::atomic<bool> g_limitReached;
inline constexpr int g_progressLimit = 100;  // the bar's maximum, and the -scan and -stop values

// Posted by the reader thread to the dialog.
inline constexpr unsigned WM_ENGINE_FINISHED = 0x12332;
inline constexpr unsigned WM_ENGINE_REPAIRING = 0x12333;
