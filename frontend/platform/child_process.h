#pragma once
// The front end's seam over processes and pipes: the engine runner talks to these two
// interfaces only, so tests can stand in for the system. posixProcessApi() is the one
// real implementation.

#include "frontend/platform/unique_fd.h"

#include <memory>
#include <string>
#include <vector>

// One started child program.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    // True once the child has ended and been reaped; waits at most timeoutMs (0: just look).
    virtual bool waitForExit(int timeoutMs) = 0;
    // Kills the child if it still runs and reaps it. Never signals a process that was
    // already reaped, so a recycled process id can never be hit.
    virtual void terminate() = 0;
    // True when terminate() had to kill a running child.
    virtual bool killedByTerminate() const = 0;
    // The code the child ended with once it was reaped; -1 while it runs, and for a child
    // ended by a signal.
    virtual int exitCode() const = 0;
};

struct PipeEnds {
    UniqueFd readEnd;
    UniqueFd writeEnd;
};

class ProcessApi {
public:
    virtual ~ProcessApi() = default;
    // One pipe whose ends are closed on exec; false when the system refuses.
    virtual bool createPipe(PipeEnds& ends) = 0;
    // Starts argv[0] with argv as its arguments (no shell), stdoutFd as its standard output,
    // standard input and error on /dev/null, the caller's folder and environment. The child
    // gets SIGTERM when the calling thread ends (for the main thread: when the process goes,
    // however it goes). Null when the program
    // could not be started; startError then holds the system's error number.
    virtual std::shared_ptr<ChildProcess> start(const std::vector<std::string>& argv, int stdoutFd,
                                                int& startError) = 0;
};

ProcessApi& posixProcessApi();
