/*
 * Sets up the main window and answers its clicks. OnInitDialog() creates the engine pipe, starts
 * the reader thread and then dresses the buttons. A click arrives in OnCommand() as a control id,
 * which a table turns into a handler call. Chosen paths are kept in members, where empty means
 * none yet, and shown in the window at once; the open and play handlers pass theirs to the desktop
 * through ShellOpen().
 */
#include "frontend/app/tarnwick_dlg.h"

#include "frontend/app/about_dlg.h"
#include "frontend/app/dialog_templates.h"
#include "frontend/app/engine_globals.h"
#include "frontend/app/resource.h"
#include "frontend/app/string_table.h"
#include "frontend/widgets/resource_images.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QStyle>

namespace {

const QColor kTransparentWhite(0xFF, 0xFF, 0xFF);

// The pointer to member names a button without a dialog object, so the table can be constant;
// SetButtonLooks() applies it to its own instance.
struct ButtonLook {
    CButtonST CTarnwickDlg::*button;
    int bitmapId;
    bool flat;
};

constexpr ButtonLook kButtonLooks[] = {
    {&CTarnwickDlg::m_btnSelectDamaged, IDB_SELECT_DAMAGED, true},
    {&CTarnwickDlg::m_btnSelectReference, IDB_SELECT_REFERENCE, true},
    {&CTarnwickDlg::m_btnRepair, IDB_REPAIR, true},
    {&CTarnwickDlg::m_btnStop, IDB_STOP, true},
    {&CTarnwickDlg::m_btnSetOutputFolder, IDB_SET_OUTPUT_FOLDER, false},
    {&CTarnwickDlg::m_btnOpenOutputFolder, IDB_OPEN_OUTPUT_FOLDER, false},
    {&CTarnwickDlg::m_btnPlayRepaired, IDB_PLAY_REPAIRED, false},
};

constexpr CTarnwickDlg::MessageMapEntry kMessageMap[] = {
    {IDC_REPAIR, &CTarnwickDlg::OnBnClickedRepair},
    {IDC_SELECT_DAMAGED, &CTarnwickDlg::OnBnClickedSelectDamaged},
    {IDC_SELECT_REFERENCE, &CTarnwickDlg::OnBnClickedSelectReference},
    {IDC_SET_OUTPUT_FOLDER, &CTarnwickDlg::OnBnClickedSetOutputFolder},
    {IDC_OPEN_OUTPUT_FOLDER, &CTarnwickDlg::OnBnClickedOpenOutputFolder},
    {IDC_PLAY_REPAIRED, &CTarnwickDlg::OnBnClickedPlayRepaired},
    {IDC_STOP, &CTarnwickDlg::OnBnClickedStop},
};

}  // namespace

// Only a reference to the ProcessApi is kept, so it must outlive the dialog.
CTarnwickDlg::CTarnwickDlg(UiServices& services, ProcessApi& processes, QWidget* parent)
    : CDialog(tarnwickDialogTemplate(), services, parent), m_processes(processes) {
    m_hIcon = LoadResourceIcon(RT_ICON, IDR_MAINFRAME);
    // This only wires the timer up and does not start it. With the dialog as context, the
    // connection goes when the dialog does.
    connect(&m_exitWatch, &QTimer::timeout, this, [this] { WatchEngineExit(); });
}

// Called here, not left to the base destructor, because virtual calls still reach this class's
// overrides and its members still exist. A reader thread still joinable when the members are
// destroyed would end the program through std::terminate.
CTarnwickDlg::~CTarnwickDlg() { DestroyWindow(); }

std::span<const CTarnwickDlg::MessageMapEntry> CTarnwickDlg::GetMessageMap() { return kMessageMap; }

// Walks the table and stops at the first match: 1015 (IDC_STOP) runs OnBnClickedStop(). Ids
// without an entry, such as the progress bar's, go to the base class.
bool CTarnwickDlg::OnCommand(int controlId) {
    for (const MessageMapEntry& entry : GetMessageMap()) {
        if (entry.controlId == controlId) {
            (this->*entry.handler)();
            return true;
        }
    }
    return CDialog::OnCommand(controlId);
}

void CTarnwickDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
    // The only text exchanged here; the two video paths reach their controls through
    // SetDlgItemText() in PickFile().
    DDX_Text(pDX, IDC_OUTPUT_FOLDER_TEXT, m_strOutputFolder);
    DDX_Control(pDX, IDC_SELECT_DAMAGED, m_btnSelectDamaged);
    DDX_Control(pDX, IDC_SELECT_REFERENCE, m_btnSelectReference);
    DDX_Control(pDX, IDC_REPAIR, m_btnRepair);
    DDX_Control(pDX, IDC_SET_OUTPUT_FOLDER, m_btnSetOutputFolder);
    DDX_Control(pDX, IDC_OPEN_OUTPUT_FOLDER, m_btnOpenOutputFolder);
    DDX_Control(pDX, IDC_PLAY_REPAIRED, m_btnPlayRepaired);
    DDX_Control(pDX, IDC_STOP, m_btnStop);
}

bool CTarnwickDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    const QString aboutItem = LoadString(IDS_ABOUTBOX);
    // Without a menu or a text for the item, the separator is left out too.
    if (QMenu* systemMenu = GetSystemMenu(); systemMenu && !aboutItem.isEmpty()) {
        systemMenu->addSeparator();
        systemMenu->addAction(aboutItem)->setData(IDM_ABOUTBOX);
    }
    setWindowIcon(m_hIcon);

    // On failure the remaining steps are skipped: no reader thread exists and m_pProfile stays
    // null.
    if (!CreateEnginePipe()) {
        MessageBox(QStringLiteral("Create Video Repair Engine Failed!"));
        return false;
    }
    // The pipe ends are plain globals, not atomics, so they must be set before this thread starts.
    // It is given a bare pointer to the dialog, which therefore has to outlive it.
    m_readerThread = std::thread(EngineReaderThread, this);

    m_strOutputFolder.clear();
    m_strOutputPath.clear();
    SetButtonLooks();

    // Points at a profile the dialog does not own.
    m_pProfile = &GetGeneralProfile();
    m_pProfile->Load();
    return true;
}

void CTarnwickDlg::SetButtonLooks() {
    for (const ButtonLook& look : kButtonLooks) {
        CButtonST& button = this->*look.button;
        button.SetBitmaps(look.bitmapId, kTransparentWhite);
        if (look.flat) button.SetFlat(true, true);
    }
}

void CTarnwickDlg::OnSysCommand(unsigned id, std::intptr_t param) {
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout(Services(), this);
        Services().runModal(dlgAbout);
    } else {
        CDialog::OnSysCommand(id, param);
    }
}

void CTarnwickDlg::OnPaint() {
    // Only a minimized window is drawn here, as its icon on the plain background.
    if (!isMinimized()) {
        CDialog::OnPaint();
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const int iconSize = style()->pixelMetric(QStyle::PM_LargeIconSize);
    // The added 1 rounds an odd remainder up: a width of 101 and an icon of 32 give 70 / 2 = 35,
    // not 34.
    const int x = (width() - iconSize + 1) / 2;
    const int y = (height() - iconSize + 1) / 2;
    m_hIcon.paint(&painter, x, y, iconSize, iconSize);
}

void CTarnwickDlg::PickFile(QString& path, int textId) {
    const QString chosen = Services().openFileName(this);
    // Cancelling keeps the earlier choice, both in the member and on screen.
    if (chosen.isEmpty()) return;
    path = chosen;
    SetDlgItemText(textId, chosen);
}

void CTarnwickDlg::OnBnClickedSelectDamaged() { PickFile(m_strDamagedPath, IDC_DAMAGED_TEXT); }

void CTarnwickDlg::OnBnClickedSelectReference() { PickFile(m_strReferencePath, IDC_REFERENCE_TEXT); }

QString CTarnwickDlg::BrowseForFolder(QWidget* owner) {
    return Services().browseForFolder(owner, QStringLiteral("Select folder"));
}

void CTarnwickDlg::OnBnClickedSetOutputFolder() {
    const QString folder = BrowseForFolder(this);
    if (folder.isEmpty()) return;
    // The slash is part of the stored value, which the member's users rely on.
    m_strOutputFolder = folder + QLatin1Char('/');
    SetDlgItemText(IDC_OUTPUT_FOLDER_TEXT, m_strOutputFolder);
}

void CTarnwickDlg::ReportFailure(const QString& text, const QString& cause) {
    MessageBox(cause.isEmpty() ? text : text + QLatin1Char('\n') + cause);
}

void CTarnwickDlg::ShellOpen(const QString& verb, const QString& path, const QString& failure) {
    // The strings are captured by copy, so the callback stays valid if it runs after this function
    // has returned; the dialog itself is captured by pointer and must still exist then.
    Services().shellExecute(this, verb, path, [this, failure, path](const QString& reason) {
        ReportFailure(failure + path, reason);
    });
}

void CTarnwickDlg::OnBnClickedOpenOutputFolder() {
    if (m_strOutputFolder.isEmpty()) return;
    ShellOpen(QStringLiteral("explore"), m_strOutputFolder, QStringLiteral("Could not open the output folder: "));
}

void CTarnwickDlg::OnBnClickedPlayRepaired() {
    // Checked before the path, so a click during a repair gets an answer even when no output path
    // is set.
    if (g_repairBusy) {
        MessageBox(QStringLiteral("Repairing.... please wait!"));
        return;
    }
    if (m_strOutputPath.isEmpty()) return;
    ShellOpen(QStringLiteral("open"), m_strOutputPath, QStringLiteral("Could not play the repaired video: "));
}
