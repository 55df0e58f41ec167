#pragma once
// The container library's records shared by the whole process (unreadable stretches, kept
// blocks) take the engine's lock once the engine runs threads: every place that starts one
// calls this first.

// Installs the guard once; later calls do nothing.
void guardContainerForThreads();
