#pragma once
// Our dialog base: builds its controls from a DialogTemplate (positions in dialog units of
// the dialog font), binds members to controls by id (DoDataExchange), routes button clicks
// to OnCommand by id, carries a system menu (shown as the dialog's context menu, where
// Linux window managers let a program add items) and delivers posted window messages to
// DefWindowProc on the user-interface thread.

#include "frontend/widgets/dialog_template.h"
#include "frontend/widgets/dialog_units.h"
#include "frontend/widgets/ui_services.h"

#include <QDialog>
#include <QEvent>
#include <QString>

#include <cstdint>
#include <map>

class QMenu;
class CDialog;

// A window message posted to a dialog, from any thread.
class WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    static QEvent::Type eventType();

    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

class CDataExchange {
public:
    CDataExchange(CDialog* dialog, bool saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CDialog* m_pDlgWnd;
    bool m_bSaveAndValidate;  // true: controls to members; false: members to controls
};

// Binds a member control to the template's control of that id (once).
void DDX_Control(CDataExchange* pDX, int id, QWidget& control);
// Exchanges a text between a member and the control of that id.
void DDX_Text(CDataExchange* pDX, int id, QString& value);

class CDialog : public QDialog {
public:
    explicit CDialog(const DialogTemplate& dialogTemplate, UiServices& services = qtUiServices(),
                     QWidget* parent = nullptr);
    ~CDialog() override;

    // Create, run until closed, destroy; the result of the dialog.
    int DoModal();
    // Builds the controls and runs OnInitDialog, once; the dialog is not shown.
    void Create();
    // Runs OnDestroy, once; the owner calls it before the dialog goes away.
    void DestroyWindow();

    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual bool OnCommand(int controlId);
    virtual void OnSysCommand(unsigned id, std::intptr_t param);
    virtual void OnPaint();
    virtual void OnDestroy();
    virtual std::intptr_t DefWindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    bool UpdateData(bool saveAndValidate = true);
    QWidget* GetDlgItem(int id) const;
    void SetDlgItemText(int id, const QString& text);
    QString GetDlgItemText(int id) const;
    QMenu* GetSystemMenu();
    void PostMessage(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    void MessageBox(const QString& text);
    UiServices& Services() const { return services_; }
    const DialogBaseUnits& BaseUnits() const { return units_; }

    // Used by DDX_Control.
    void SubclassDlgItem(int id, QWidget& control);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void createControls();
    void connectCommands();
    void chainTabOrder();
    QWidget* makeControl(const DialogItem& item);

    const DialogTemplate& template_;
    UiServices& services_;
    DialogBaseUnits units_{};
    std::map<int, QWidget*> controls_;
    QMenu* systemMenu_ = nullptr;
    QPaintEvent* currentPaint_ = nullptr;
    bool created_ = false;
    bool destroyed_ = false;
};

// Text of any control the templates make.
QString controlText(const QWidget* control);
void setControlText(QWidget* control, const QString& text);
