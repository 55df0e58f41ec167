#include "frontend/core/repair_outcome.h"

QString unfinishedRepairMessage(const UnfinishedRepair& repair) {
    const QString failed = QStringLiteral("Video Repair Failed! ");
    if (!repair.lastError.isEmpty()) return failed + repair.lastError;
    // An engine that did not end by itself found nothing only because it did not get that far.
    if (repair.exitCode != 0) return failed + QStringLiteral("The video repair engine ended unexpectedly.");
    return failed + QStringLiteral("Nothing like the reference file's video was found in the damaged file.\n"
                                   "Damaged file: %1\nReference file: %2")
                        .arg(repair.damagedPath, repair.referencePath);
}
