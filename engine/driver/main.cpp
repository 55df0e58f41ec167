// The morvett program. Arguments arrive as UTF-8 and reach the options unchanged; every
// argument is taken, however many there are.
#include <csignal>

#include "engine/driver/mov_dump.h"
#include "engine/model/pending_output.h"

int main(int argc, char** argv) {
    // A file-size limit then fails the write, which the engine reports, instead of killing it.
    std::signal(SIGXFSZ, SIG_IGN);
    // A repair stopped while it writes leaves no half-written file behind.
    removeTemporaryOutputOnSignals();
    int result = 0;
    {
        MovDump app;
        // Nothing here watches the run in-process: the survey may go on beside the scan.
        app.surveyWhileScanning = true;
        result = app.run(argc, argv);
    }
    return result;
}
