/*
 * Reads and writes text values in an INI file through a QSettings opened afresh in each call, so
 * no state is held between calls. Reading can also write: a missing value is stored with its
 * default.
 */
#include "frontend/platform/register_access.h"

#include <QSettings>
#include <QStandardPaths>

namespace {

// QSettings separates groups with a slash: "software\Tarnwick" with "Lang" gives
// "software/Tarnwick/Lang", with or without a trailing backslash.
QString settingsKey(const QString& keyPath, const QString& valueName) {
    QString key = keyPath;
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!key.endsWith(QLatin1Char('/'))) key += QLatin1Char('/');
    return key + valueName;
}

}  // namespace

QString CRegisterAccess::HiveFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tarnwick/registry.ini");
}

QString CRegisterAccess::ReadString(const QString& keyPath, const QString& valueName,
                                    const QString& defaultValue) {
    QSettings hive(HiveFilePath(), QSettings::IniFormat);
    const QString key = settingsKey(keyPath, valueName);
    const QVariant stored = hive.value(key);
    // A value stored as empty text is valid and does not bring back the default.
    if (stored.isValid()) return stored.toString();
    // Failures are not reported: a hive that cannot be written leaves the default in use.
    hive.setValue(key, defaultValue);
    hive.sync();
    return defaultValue;
}

void CRegisterAccess::WriteString(const QString& keyPath, const QString& valueName, const QString& text) {
    QSettings hive(HiveFilePath(), QSettings::IniFormat);
    hive.setValue(settingsKey(keyPath, valueName), text);
    hive.sync();
}
