// The morvett program. Arguments arrive as UTF-8 and reach the options unchanged; every
// argument is taken, however many there are.
#include "engine/driver/mov_dump.h"

int main(int argc, char** argv) {
    int result = 0;
    {
        MovDump app;
        result = app.run(argc, argv);
    }
    return result;
}
