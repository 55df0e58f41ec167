#pragma once
// Per-user text values kept under registry-style key paths ("software\Tarnwick\config").
// The keys live in one INI file, $XDG_CONFIG_HOME/Tarnwick/registry.ini (default
// ~/.config), which stands for the user's hive; each backslash of a key path is one level.

#include <QString>

class CRegisterAccess {
public:
    // The stored value, or the default; a value that is missing is written with the default.
    QString ReadString(const QString& keyPath, const QString& valueName, const QString& defaultValue);
    void WriteString(const QString& keyPath, const QString& valueName, const QString& text);

    // Where the user's keys are kept; read anew at each access.
    static QString HiveFilePath();
};
