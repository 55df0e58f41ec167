#pragma once
// The main dialog: the user picks the damaged video, the reference video and an output
// folder, starts or stops a repair, follows it on the bar, and opens the output folder or
// plays the repaired file. The repair itself runs in the engine program, which the dialog
// writes out and starts (tarnwick_dlg_engine.cpp).
//
// The path members are public, as the dialog's data: a test fills in what the user would
// choose and calls the button handlers.

#include "frontend/core/engine_file.h"
#include "frontend/core/general_profile.h"
#include "frontend/core/pipe_reader.h"
#include "frontend/platform/child_process.h"
#include "frontend/widgets/button_st.h"
#include "frontend/widgets/cdialog.h"
#include "frontend/widgets/text_progress_ctrl.h"

#include <QIcon>
#include <QTimer>

#include <memory>
#include <span>
#include <thread>

class CTarnwickDlg : public CDialog {
public:
    explicit CTarnwickDlg(UiServices& services = qtUiServices(), ProcessApi& processes = posixProcessApi(),
                          QWidget* parent = nullptr);
    ~CTarnwickDlg() override;

    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnCommand(int controlId) override;
    void OnSysCommand(unsigned id, std::intptr_t param) override;
    void OnPaint() override;
    QIcon OnQueryDragIcon() const { return m_hIcon; }
    void OnDestroy() override;
    std::intptr_t DefWindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    void OnBnClickedSelectDamaged();
    void OnBnClickedSelectReference();
    void OnBnClickedSetOutputFolder();
    void OnBnClickedOpenOutputFolder();
    void OnBnClickedPlayRepaired();
    void OnBnClickedRepair();
    void OnBnClickedStop();

    // The shell's folder picker titled "Select folder"; empty when cancelled.
    QString BrowseForFolder(QWidget* owner);
    bool ExtractEngine();
    // Returns once the engine has ended, dispatching the dialog's events meanwhile.
    void WaitAndPumpMessages(const std::shared_ptr<ChildProcess>& handle);
    static void EngineReaderThread(CTarnwickDlg* dialog);

    struct MessageMapEntry {
        int controlId;
        void (CTarnwickDlg::*handler)();
    };
    static std::span<const MessageMapEntry> GetMessageMap();

    bool ReaderThreadRunning() const { return m_readerThread.joinable(); }

    QIcon m_hIcon;
    CTextProgressCtrl m_progress;
    QString m_strOutputFolder;  // ends in "/"
    QString m_strDamagedPath;
    QString m_strReferencePath;
    QString m_strOutputPath;
    QString m_strEnginePath;
    QString m_strCommandLine;  // the last engine command line, quoted, for display
    CButtonST m_btnSelectDamaged;
    CButtonST m_btnSelectReference;
    CButtonST m_btnRepair;
    CButtonST m_btnStop;
    CButtonST m_btnSetOutputFolder;
    CButtonST m_btnOpenOutputFolder;
    CButtonST m_btnPlayRepaired;
    CGeneralProfile* m_pProfile = nullptr;

private:
    bool CreateEnginePipe();
    void SetButtonLooks();
    // An open-file picker; the chosen path goes to path and is shown in control textId.
    void PickFile(QString& path, int textId);
    // Builds the command line and starts the engine on the pipe; sets g_repairBusy and
    // records the engine, or leaves both as they were when it cannot start (whyNot says why).
    bool StartEngine(QString& whyNot);
    // While a repair runs: once its engine has ended, the reader reads its last words and
    // then the repair ends (OnEngineEnded), unless "finished" was among them.
    void WatchEngineExit();
    void OnEngineEnded(std::uint64_t repair, const QString& lastError);
    // Hands path to the desktop; when it cannot open it, a box says failure, the path and why.
    void ShellOpen(const QString& verb, const QString& path, const QString& failure);
    // Shows text, and below it the cause when there is one.
    void ReportFailure(const QString& text, const QString& cause);
    // Ends the recorded engine (killing it if it still runs) and forgets it; false when
    // none was recorded.
    bool EndRecordedEngine();
    void OnEngineFinished();
    void StopReaderThread();

    ProcessApi& m_processes;
    std::shared_ptr<ChildProcess> m_lastEngine;  // kept after g_engineProcess is cleared
    QTimer m_exitWatch;
    std::uint64_t m_repairSerial = 0;  // counts the repairs started, to tell their ends apart
    bool m_endRequested = false;       // the reader was asked for the running engine's last words
    EngineFile m_engineFile;
    PipeReader m_reader;
    std::thread m_readerThread;
};
