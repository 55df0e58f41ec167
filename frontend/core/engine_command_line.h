#pragma once
// The engine's command line. The engine is started from the argument vector, never through
// a shell, so a path may hold blanks, quotes, "$" or newlines; the quoted one-line form is
// only for showing and checking.

#include <QString>

#include <string>
#include <vector>

struct EngineRequest {
    QString enginePath;
    QString damagedPath;
    QString outputPath;
    QString referencePath;
    int progressLimit = 100;  // the -scan and -stop values
};

// argv[0] is the engine path; every argument in UTF-8.
std::vector<std::string> engineArguments(const EngineRequest& request);

// "<engine>" -i "<damaged>" -o "<output>" -gdf "<reference>" -scan 100 -entropy 65536
// -start 0 -stop 100 -nxt
QString engineCommandLine(const EngineRequest& request);
