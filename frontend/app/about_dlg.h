/*
 * Declares a CDialog that adds no controls or state of its own.
 */
#pragma once
// The About box.

#include "frontend/widgets/cdialog.h"

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(UiServices& services = qtUiServices(), QWidget* parent = nullptr);
    void DoDataExchange(CDataExchange* pDX) override;
};
