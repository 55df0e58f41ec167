// The main dialog's side of running the engine: writing it out, starting it on the pipe,
// the reader thread that follows its output, the end of a repair, Stop, and closing.

#include "frontend/app/engine_globals.h"
#include "frontend/app/resource.h"
#include "frontend/app/tarnwick_dlg.h"
#include "frontend/core/engine_command_line.h"
#include "frontend/core/engine_output_parser.h"
#include "frontend/core/output_path.h"
#include "frontend/core/progress_throttle.h"
#include "frontend/platform/resource_table.h"

#include <QCoreApplication>
#include <QFile>

namespace {

constexpr int kPumpWaitMs = 5;

}  // namespace

bool CTarnwickDlg::CreateEnginePipe() {
    PipeEnds ends;
    if (!m_reader.valid() || !m_processes.createPipe(ends)) return false;
    g_pipeRead = std::move(ends.readEnd);
    g_pipeWrite = std::move(ends.writeEnd);
    return true;
}

void CTarnwickDlg::EngineReaderThread(CTarnwickDlg* dialog) {
    CTextProgressCtrl* bar = &dialog->m_progress;
    // The bar and the dialog live on the user-interface thread: reach them through its queue only.
    // The bar moves at most every 50 ms however fast the engine prints.
    ProgressThrottle throttle(
        [bar](int pos) { QMetaObject::invokeMethod(bar, [bar, pos] { bar->SetPos(pos); }, Qt::QueuedConnection); });
    const EngineOutputEvents events{
        nullptr,
        [dialog] { dialog->PostMessage(WM_ENGINE_REPAIRING); },
        [dialog] { dialog->PostMessage(WM_ENGINE_FINISHED); },
    };
    EngineOutputParser parser(g_repairBusy, g_limitReached, g_progressLimit, throttledEvents(events, throttle));
    dialog->m_reader.run(
        g_pipeRead.get(), [&parser](std::string_view chunk) { parser.feed(chunk); },
        [&parser, &throttle] {
            parser.forgetUnfinishedLine();
            throttle.drop();
        },
        PipeReader::Timer{[&throttle] { return throttle.dueInMs(); }, [&throttle] { throttle.sendIfDue(); }});
}

void CTarnwickDlg::StopReaderThread() {
    if (!m_readerThread.joinable()) return;
    m_reader.requestStop();
    m_readerThread.join();
}

bool CTarnwickDlg::ExtractEngine() {
    m_strEnginePath = m_engineFile.path();
    if (m_strEnginePath.isEmpty()) return false;
    return m_engineFile.write(FindResource(RT_DAT, IDR_ENGINE));
}

bool CTarnwickDlg::StartEngine() {
    const EngineRequest request{m_strEnginePath, m_strDamagedPath, m_strOutputPath, m_strReferencePath,
                                g_progressLimit};
    m_strCommandLine = engineCommandLine(request);
    // Set before the start: the reader may see "finished" before start() returns.
    g_repairBusy = true;
    std::shared_ptr<ChildProcess> engine =
        m_processes.start(engineArguments(request), g_pipeRead.get(), g_pipeWrite.get());
    if (!engine) {
        g_repairBusy = false;
        return false;
    }
    m_lastEngine = engine;
    g_engineProcess = std::move(engine);
    return true;
}

void CTarnwickDlg::OnBnClickedRepair() {
    g_limitReached = false;
    if (g_repairBusy) return;
    // After "finished" the engine is still writing the repaired file: a second engine would
    // start the same file anew under it.
    if (g_engineProcess) return;
    if (!ExtractEngine()) {
        MessageBox(QStringLiteral("Could not load the video repair engine!"));
        return;
    }
    if (m_strDamagedPath.isEmpty()) {
        MessageBox(QStringLiteral("Please select a corrupted or broken video file to repair!"));
        return;
    }
    if (m_strReferencePath.isEmpty()) {
        MessageBox(QStringLiteral("Please select a Working Video as a Reference File to Help Repair!"));
        return;
    }
    const OutputPlacement placed = placeOutput(m_strDamagedPath, m_strOutputFolder, m_strOutputPath);
    m_strOutputFolder = placed.outputFolder;
    m_strOutputPath = placed.outputPath;
    if (m_strOutputPath.isEmpty()) {
        MessageBox(QStringLiteral("Please select the repaired video output folder!"));
        return;
    }
    SetDlgItemText(IDC_OUTPUT_FOLDER_TEXT, m_strOutputFolder);

    if (!StartEngine()) {
        MessageBox(QStringLiteral("Could not start video repair engine!"));
        return;
    }
    m_progress.SetRange(0, g_progressLimit);
    m_progress.SetPos(1);
    m_progress.ShowWindow(true);
    m_progress.SetWindowText(QStringLiteral("Diagnosing..."));
}

std::intptr_t CTarnwickDlg::DefWindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (message == WM_ENGINE_FINISHED) OnEngineFinished();
    else if (message == WM_ENGINE_REPAIRING) m_progress.SetWindowText(QStringLiteral("Repairing..."));
    return CDialog::DefWindowProc(message, wParam, lParam);
}

void CTarnwickDlg::OnEngineFinished() {
    // "finished" comes when the engine begins writing; the file is complete only when it ends.
    // The last started engine stays known after its process is cleared, as later "finished"
    // lines of the same run may still be on their way.
    const std::shared_ptr<ChildProcess> engine = m_lastEngine;
    WaitAndPumpMessages(engine);
    if (g_engineProcess == engine) EndRecordedEngine();
    QFile::remove(m_strEnginePath);
    // Stop (or the closing dialog) killed the engine while it wrote: that file is not finished.
    if (!engine || engine->killedByTerminate()) return;
    // "finished" is said before the writing: only the engine's exit code tells that it worked.
    if (engine->exitCode() == 0) {
        MessageBox(QStringLiteral("Video Repair Finished!"));
    } else {
        MessageBox(QStringLiteral("Video Repair Failed! The repaired file could not be written: ") + m_strOutputPath);
    }
}

void CTarnwickDlg::WaitAndPumpMessages(const std::shared_ptr<ChildProcess>& handle) {
    if (!handle) return;
    while (!handle->waitForExit(kPumpWaitMs)) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool CTarnwickDlg::EndRecordedEngine() {
    if (!g_engineProcess) return false;
    g_engineProcess->terminate();
    g_engineProcess.reset();
    return true;
}

void CTarnwickDlg::OnBnClickedStop() {
    g_repairBusy = false;
    // The stopped engine may have written more than the reader has reached, a "finished"
    // among it; left in the pipe, it would end the next repair as soon as that one starts.
    if (EndRecordedEngine()) m_reader.discardWaiting(g_pipeRead.get());
    if (!m_strEnginePath.isEmpty()) QFile::remove(m_strEnginePath);
    m_btnRepair.setEnabled(true);
    m_progress.ShowWindow(false);
}

void CTarnwickDlg::OnDestroy() {
    CDialog::OnDestroy();
    // Ending the engine waits (at most 2 s) until the killed engine has been reaped.
    if (EndRecordedEngine()) QFile::remove(m_strEnginePath);
    StopReaderThread();
    g_pipeRead.reset();
    g_pipeWrite.reset();
    g_repairBusy = false;
    g_limitReached = false;
}
