#pragma once
// Where the repaired file goes: "Repaired_" plus the damaged file's name, in the chosen
// output folder or, when none was chosen, in the damaged file's own folder.

#include <QString>

struct OutputPlacement {
    QString outputFolder;  // ends in "/" when it was taken from the damaged path
    QString outputPath;    // empty when no output path could be made
};

// The damaged file's name: the text after its path's last "/", or a null text when the
// path holds no "/". A file directly under "/" has a name too.
QString damagedFileName(const QString& damagedPath);

// outputFolder and previousOutputPath are the dialog's current values; the previous path
// stands when nothing new can be made.
OutputPlacement placeOutput(const QString& damagedPath, const QString& outputFolder,
                            const QString& previousOutputPath);
