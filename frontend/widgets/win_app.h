#pragma once
// Our application base: the program object whose InitInstance runs the program's main
// dialog. The Qt application object must exist before Run is called.

#include <QString>

class QWidget;

class CWinAppEx {
public:
    explicit CWinAppEx(bool resourceSmartUpdate = false) : m_bResourceSmartUpdate(resourceSmartUpdate) {}
    virtual ~CWinAppEx() = default;

    // true: go on into the application's event loop; false: the program ends.
    virtual bool InitInstance() { return true; }
    // The program's exit code.
    int Run();

    // Where the application's own framework settings would go; kept for the program to read.
    void SetRegistryKey(const QString& key) { m_strRegistryKey = key; }

    QWidget* m_pMainWnd = nullptr;
    QString m_strRegistryKey;
    bool m_bResourceSmartUpdate;
};
