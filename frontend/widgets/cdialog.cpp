/*
 * Turns a DialogTemplate into live Qt widgets and gives them an id-based interface. The
 * constructor settles the font, the base units and the fixed size; Create then builds the
 * controls, lets OnInitDialog bind and fill them, connects the buttons and chains the tab order,
 * in that order. The map controls_ ties these steps together: binding swaps a widget in it, and
 * later lookups by id find the replacement. Posted messages and paint events are passed on to
 * virtual hooks that a derived dialog overrides.
 */
#include "frontend/widgets/cdialog.h"

#include "frontend/widgets/path_static.h"
#include "frontend/widgets/text_progress_ctrl.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

WindowMessageEvent::WindowMessageEvent(unsigned msg, std::uintptr_t w, std::intptr_t l)
    : QEvent(eventType()), message(msg), wParam(w), lParam(l) {}

QEvent::Type WindowMessageEvent::eventType() {
    // The local static is initialised once even if several threads make the first call, so posted
    // events and the test in event() agree on one type.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QString controlText(const QWidget* control) {
    if (auto* label = qobject_cast<const QLabel*>(control)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(control)) return group->title();
    // The class has no Q_OBJECT macro, so qobject_cast cannot pick it out; dynamic_cast does.
    if (auto* bar = dynamic_cast<const CTextProgressCtrl*>(control)) return bar->GetWindowText();
    return control ? control->windowTitle() : QString();
}

void setControlText(QWidget* control, const QString& text) {
    // CPathStatic is also a QLabel and must be tested first: a plain setText would leave its
    // tooltip showing the old path.
    if (auto* path = dynamic_cast<CPathStatic*>(control)) path->SetPath(text);
    else if (auto* label = qobject_cast<QLabel*>(control)) label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(control)) button->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(control)) group->setTitle(text);
    else if (auto* bar = dynamic_cast<CTextProgressCtrl*>(control)) bar->SetWindowText(text);
    else if (control) control->setWindowTitle(text);
}

void DDX_Control(CDataExchange* pDX, int id, QWidget& control) {
    // The exchange runs again at each UpdateData. Once bound, the lookup returns the member itself
    // and the swap is skipped; otherwise SubclassDlgItem would delete the member as if it were the
    // generic control.
    if (pDX->m_pDlgWnd->GetDlgItem(id) != &control) pDX->m_pDlgWnd->SubclassDlgItem(id, control);
}

void DDX_Text(CDataExchange* pDX, int id, QString& value) {
    if (pDX->m_bSaveAndValidate) value = pDX->m_pDlgWnd->GetDlgItemText(id);
    else pDX->m_pDlgWnd->SetDlgItemText(id, value);
}

// The template is kept by reference and read again in Create, so it must outlive the dialog.
CDialog::CDialog(const DialogTemplate& dialogTemplate, UiServices& services, QWidget* parent)
    : QDialog(parent), template_(dialogTemplate), services_(services) {
    setWindowTitle(QString::fromUtf8(template_.caption));
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QFont font = fittingDialogFont(QApplication::font(), template_.pointSize, template_.cx, template_.cy,
                                         screen ? screen->availableGeometry().size() : QSize());
    // Set before any control exists: children inherit this font, and the units below are measured
    // from the same one, so text and layout match.
    setFont(font);
    units_ = dialogBaseUnits(font);
    const QRect client = MapDialogRect(units_, 0, 0, template_.cx, template_.cy);
    setFixedSize(client.size());
}

CDialog::~CDialog() = default;

int CDialog::DoModal() {
    Create();
    const int result = exec();
    DestroyWindow();
    return result;
}

void CDialog::Create() {
    if (created_) return;
    // Set before the hooks run, so a Create call made from inside OnInitDialog returns at once.
    created_ = true;
    createControls();
    OnInitDialog();
    // Must follow OnInitDialog, where DDX_Control may replace widgets: a connection made earlier
    // would vanish with the deleted generic button.
    connectCommands();
    chainTabOrder();
}

void CDialog::DestroyWindow() {
    // Neither flag is cleared again, so a dialog object goes through creation and destruction a
    // single time.
    if (!created_ || destroyed_) return;
    destroyed_ = true;
    hide();
    OnDestroy();
}

QWidget* CDialog::makeControl(const DialogItem& item) {
    const QString text = QString::fromUtf8(item.text);
    switch (item.kind) {
    case ControlKind::GroupBox:
        return new QGroupBox(text, this);
    case ControlKind::StaticText: {
        auto* label = new QLabel(text, this);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case ControlKind::PathText: {
        auto* path = new CPathStatic(this);
        path->SetPath(text);
        return path;
    }
    case ControlKind::PushButton:
        return new QPushButton(text, this);
    case ControlKind::ProgressBar:
        return new CTextProgressCtrl(this);
    }
    return nullptr;
}

void CDialog::createControls() {
    // The decrement comes before use, so the first control without an id gets key -2, the next -3.
    // GetDlgItem refuses negative ids, which keeps these out of reach.
    int staticKey = -1;
    for (const DialogItem& item : template_.items) {
        QWidget* control = makeControl(item);
        control->setGeometry(MapDialogRect(units_, item.x, item.y, item.cx, item.cy));
        control->setVisible(item.visible);
        // Controls without an id still need a place of their own.
        controls_[item.id == IDC_STATIC ? --staticKey : item.id] = control;
    }
}

void CDialog::SubclassDlgItem(int id, QWidget& control) {
    auto it = controls_.find(id);
    if (it == controls_.end()) return;
    QWidget* generic = it->second;
    // Reparenting hides a widget, so visibility is copied afterwards. The dialog becomes the Qt
    // parent, but a member of a derived dialog is destroyed before the QDialog base and leaves the
    // child list by itself.
    control.setParent(this);
    control.setGeometry(generic->geometry());
    setControlText(&control, controlText(generic));
    // isHidden tells the control's own setting; isVisible would be false for any control while the
    // dialog is not yet shown.
    control.setVisible(!generic->isHidden());
    control.stackUnder(generic);
    it->second = &control;
    delete generic;
}

void CDialog::connectCommands() {
    for (const auto& [id, control] : controls_) {
        if (id < 0) continue;
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            const int controlId = id;
            connect(button, &QAbstractButton::clicked, this, [this, controlId] { OnCommand(controlId); });
        }
    }
}

void CDialog::chainTabOrder() {
    QWidget* previous = nullptr;
    // Follows the template rather than creation order, because a control bound by DDX_Control
    // joined the dialog later and would otherwise come last.
    for (const DialogItem& item : template_.items) {
        QWidget* control = GetDlgItem(item.id);
        if (!control || control->focusPolicy() == Qt::NoFocus) continue;
        if (previous) setTabOrder(previous, control);
        previous = control;
    }
}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CDialog::DoDataExchange(CDataExchange*) {}

bool CDialog::OnCommand(int controlId) {
    if (controlId == IDOK) accept();
    else if (controlId == IDCANCEL) reject();
    else return false;
    return true;
}

void CDialog::OnSysCommand(unsigned, std::intptr_t) {}

void CDialog::OnPaint() {
    // The event pointer is set only while paintEvent runs, so a call from elsewhere draws nothing.
    if (currentPaint_) QDialog::paintEvent(currentPaint_);
}

void CDialog::OnDestroy() {}

std::intptr_t CDialog::DefWindowProc(unsigned, std::uintptr_t, std::intptr_t) { return 0; }

bool CDialog::UpdateData(bool saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return true;
}

QWidget* CDialog::GetDlgItem(int id) const {
    if (id < 0) return nullptr;
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void CDialog::SetDlgItemText(int id, const QString& text) { setControlText(GetDlgItem(id), text); }

QString CDialog::GetDlgItemText(int id) const { return controlText(GetDlgItem(id)); }

QMenu* CDialog::GetSystemMenu() {
    if (!systemMenu_) {
        systemMenu_ = new QMenu(this);
        // Each action's data must hold its command id; data that is no number arrives as 0.
        connect(systemMenu_, &QMenu::triggered, this,
                [this](QAction* action) { OnSysCommand(action->data().toUInt(), 0); });
    }
    return systemMenu_;
}

void CDialog::PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    // The event queue takes ownership of the event and deletes it after delivery.
    QCoreApplication::postEvent(this, new WindowMessageEvent(message, wParam, lParam));
}

void CDialog::MessageBox(const QString& text) { services_.messageBox(this, text); }

bool CDialog::event(QEvent* e) {
    if (e->type() == WindowMessageEvent::eventType()) {
        const auto* m = static_cast<WindowMessageEvent*>(e);
        DefWindowProc(m->message, m->wParam, m->lParam);
        return true;
    }
    return QDialog::event(e);
}

void CDialog::paintEvent(QPaintEvent* e) {
    currentPaint_ = e;
    OnPaint();
    currentPaint_ = nullptr;
}

void CDialog::contextMenuEvent(QContextMenuEvent* e) {
    if (systemMenu_ && !systemMenu_->isEmpty()) systemMenu_->exec(e->globalPos());
}
