/*
 * Builds the repaired file's path from the damaged file's path and the chosen folder, by text
 * alone and without touching the disk.
 */
#include "frontend/core/output_path.h"

namespace {

const QString kRepairedPrefix = QStringLiteral("Repaired_");

}  // namespace

QString damagedFileName(const QString& damagedPath) {
    const qsizetype slash = damagedPath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return QString();
    return damagedPath.mid(slash + 1);
}

OutputPlacement placeOutput(const QString& damagedPath, const QString& outputFolder,
                            const QString& previousOutputPath) {
    const QString name = damagedFileName(damagedPath);
    const bool hasName = !name.isNull();
    if (!outputFolder.isEmpty())
        return {outputFolder, hasName ? outputFolder + kRepairedPrefix + name : outputFolder};
    if (!hasName) return {outputFolder, previousOutputPath};
    // Cutting off the name keeps the slash: "/v/a.mp4" is 8 characters, less 5 leaves "/v/".
    const QString folder = damagedPath.left(damagedPath.size() - name.size());
    return {folder, folder + kRepairedPrefix + name};
}
