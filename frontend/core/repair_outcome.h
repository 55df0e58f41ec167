#pragma once
// What the dialog says when the engine has ended without having begun a repaired file.

#include <QString>

struct UnfinishedRepair {
    QString lastError;  // the message of the engine's last ERROR or FATAL line, if any
    int exitCode;       // -1 when the engine was ended by a signal
    QString damagedPath;
    QString referencePath;
};

QString unfinishedRepairMessage(const UnfinishedRepair& repair);
