#include "frontend/app/tarnwick_app.h"

#include "frontend/app/tarnwick_dlg.h"
#include "frontend/platform/termination_signals.h"

CTarnwickApp theApp;

CTarnwickApp::CTarnwickApp() : CWinAppEx(true) {}

bool CTarnwickApp::InitInstance() {
    CWinAppEx::InitInstance();
    SetRegistryKey(QStringLiteral("Local AppWizard-Generated Applications"));
    CTarnwickDlg dlg;
    // Ended from outside, the program still ends its engine and removes the engine file.
    const TerminationSignals ending([&dlg] { dlg.DestroyWindow(); });
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return false;
}
