#include "frontend/app/tarnwick_app.h"

#include "frontend/app/tarnwick_dlg.h"

CTarnwickApp theApp;

CTarnwickApp::CTarnwickApp() : CWinAppEx(true) {}

bool CTarnwickApp::InitInstance() {
    CWinAppEx::InitInstance();
    SetRegistryKey(QStringLiteral("Local AppWizard-Generated Applications"));
    CTarnwickDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return false;
}
