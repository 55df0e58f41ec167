// The main dialog's side of running the engine: writing it out, starting it on the pipe,
// the reader thread that follows its output, the end of a repair, Stop, and closing.

#include "frontend/app/engine_globals.h"
#include "frontend/app/resource.h"
#include "frontend/app/tarnwick_dlg.h"
#include "frontend/core/engine_command_line.h"
#include "frontend/core/engine_output_parser.h"
#include "frontend/core/output_path.h"
#include "frontend/core/progress_throttle.h"
#include "frontend/core/repair_outcome.h"
#include "frontend/platform/resource_table.h"

#include <QCoreApplication>

#include <cstring>

namespace {

constexpr int kPumpWaitMs = 5;
constexpr int kExitWatchMs = 100;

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
        PipeReader::Timer{[&throttle] { return throttle.dueInMs(); }, [&throttle] { throttle.sendIfDue(); }},
        [dialog, &parser, &throttle](std::uint64_t repair) {
            parser.endOfOutput();
            throttle.flush();
            const QString lastError = QString::fromUtf8(parser.takeLastError());
            QMetaObject::invokeMethod(
                dialog, [dialog, repair, lastError] { dialog->OnEngineEnded(repair, lastError); },
                Qt::QueuedConnection);
        });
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

bool CTarnwickDlg::StartEngine(QString& whyNot) {
    // The folder is checked again right before its program runs: it may have been swapped
    // since the program was written into it.
    if (!m_engineFile.isPrivate()) {
        whyNot = m_engineFile.problem();
        return false;
    }
    const EngineRequest request{m_strEnginePath, m_strDamagedPath, m_strOutputPath, m_strReferencePath,
                                g_progressLimit};
    m_strCommandLine = engineCommandLine(request);
    // Set before the start: the reader may see "finished" before start() returns.
    g_repairBusy = true;
    int error = 0;
    std::shared_ptr<ChildProcess> engine = m_processes.start(engineArguments(request), g_pipeWrite.get(), error);
    if (!engine) {
        g_repairBusy = false;
        whyNot = m_strEnginePath + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    m_lastEngine = engine;
    g_engineProcess = std::move(engine);
    ++m_repairSerial;
    m_endRequested = false;
    m_exitWatch.start(kExitWatchMs);
    return true;
}

void CTarnwickDlg::WatchEngineExit() {
    if (!g_repairBusy || !g_engineProcess) {
        m_exitWatch.stop();
        return;
    }
    if (m_endRequested || !g_engineProcess->waitForExit(0)) return;
    m_endRequested = true;
    m_reader.requestDrain(m_repairSerial);
}

void CTarnwickDlg::OnEngineEnded(std::uint64_t repair, const QString& lastError) {
    // "finished" was among the last words (its own message ends the repair), or the user
    // stopped this repair or started another meanwhile.
    if (repair != m_repairSerial || !g_repairBusy || !g_engineProcess) return;
    g_repairBusy = false;
    m_exitWatch.stop();
    const int exitCode = g_engineProcess->exitCode();
    EndRecordedEngine();
    m_engineFile.removeProgram();
    m_btnRepair.setEnabled(true);
    m_progress.ShowWindow(false);
    MessageBox(unfinishedRepairMessage({lastError, exitCode, m_strDamagedPath, m_strReferencePath}));
}

void CTarnwickDlg::OnBnClickedRepair() {
    g_limitReached = false;
    if (g_repairBusy) return;
    // After "finished" the engine is still writing the repaired file: a second engine would
    // start the same file anew under it.
    if (g_engineProcess) return;
    if (!ExtractEngine()) {
        ReportFailure(QStringLiteral("Could not load the video repair engine!"), m_engineFile.problem());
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

    QString whyNot;
    if (!StartEngine(whyNot)) {
        ReportFailure(QStringLiteral("Could not start video repair engine!"), whyNot);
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
    m_engineFile.removeProgram();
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
    if (!m_strEnginePath.isEmpty()) m_engineFile.removeProgram();
    m_btnRepair.setEnabled(true);
    m_progress.ShowWindow(false);
}

void CTarnwickDlg::OnDestroy() {
    CDialog::OnDestroy();
    // Ending the engine waits (at most 2 s) until the killed engine has been reaped.
    EndRecordedEngine();
    m_exitWatch.stop();
    // Also when the program is ended by a signal, which leaves no time for the destructors.
    m_engineFile.removeFolder();
    StopReaderThread();
    g_pipeRead.reset();
    g_pipeWrite.reset();
    g_repairBusy = false;
    g_limitReached = false;
}
