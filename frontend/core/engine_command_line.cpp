#include "frontend/core/engine_command_line.h"

#include <QFile>
#include <QStringList>

namespace {

// Fixed by the repair the front end asks for: the survey's block size in KiB and the start
// of the scan as a percentage of the file.
constexpr int kEntropyBlockKiB = 65536;
constexpr int kStartPercent = 0;

enum class Kind { Path, Number, Flag };

struct Option {
    QString key;
    QString value;
    Kind kind;
};

std::vector<Option> engineOptions(const EngineRequest& r) {
    return {
        {QStringLiteral("-i"), r.damagedPath, Kind::Path},
        {QStringLiteral("-o"), r.outputPath, Kind::Path},
        {QStringLiteral("-gdf"), r.referencePath, Kind::Path},
        {QStringLiteral("-scan"), QString::number(r.progressLimit), Kind::Number},
        {QStringLiteral("-entropy"), QString::number(kEntropyBlockKiB), Kind::Number},
        {QStringLiteral("-start"), QString::number(kStartPercent), Kind::Number},
        {QStringLiteral("-stop"), QString::number(r.progressLimit), Kind::Number},
        {QStringLiteral("-nxt"), QString(), Kind::Flag},
    };
}

QString inQuotes(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// Paths go to the system in its own file-name encoding, the way the pickers decoded them.
std::string argumentBytes(const QString& text) { return QFile::encodeName(text).toStdString(); }

}  // namespace

std::vector<std::string> engineArguments(const EngineRequest& request) {
    std::vector<std::string> argv{argumentBytes(request.enginePath)};
    for (const Option& option : engineOptions(request)) {
        argv.push_back(option.key.toStdString());
        if (option.kind != Kind::Flag) argv.push_back(argumentBytes(option.value));
    }
    return argv;
}

QString engineCommandLine(const EngineRequest& request) {
    QStringList parts{inQuotes(request.enginePath)};
    for (const Option& option : engineOptions(request)) {
        parts << option.key;
        if (option.kind == Kind::Path) parts << inQuotes(option.value);
        if (option.kind == Kind::Number) parts << option.value;
    }
    return parts.join(QLatin1Char(' '));
}
