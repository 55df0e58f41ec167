/*
 * Builds the About box from its template and leaves data exchange to CDialog.
 */
#include "frontend/app/about_dlg.h"

#include "frontend/app/dialog_templates.h"

CAboutDlg::CAboutDlg(UiServices& services, QWidget* parent) : CDialog(aboutDialogTemplate(), services, parent) {}

void CAboutDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }
