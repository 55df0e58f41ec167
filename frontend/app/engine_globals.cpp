/*
 * Defines the engine state: no process, and both flags down.
 */
#include "frontend/app/engine_globals.h"

std::shared_ptr<ChildProcess> g_engineProcess;
UniqueFd g_pipeRead;
UniqueFd g_pipeWrite;
std::atomic<bool> g_repairBusy{false};
std::atomic<bool> g_limitReached{false};
