// Times one repair through the desktop program, headless: the main dialog's Repair with the
// engine it carries, until the engine has ended and "Video Repair Finished!" is shown. The
// engine runner, the pipe and the reader thread are the program's own.
//
// usage: frontend_repair DAMAGED REFERENCE OUTPUT_FOLDER [TIMEOUT_SECONDS]
// prints one line: seconds=S boxes=N output=PATH; exit code 0 when the repair finished.

#include "frontend/app/tarnwick_dlg.h"
#include "frontend/widgets/ui_services.h"

#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Answers for the user: every box is recorded, nothing is picked or opened.
class BenchServices : public UiServices {
public:
    void messageBox(QWidget*, const QString& text) override { boxes << text; }
    QString openFileName(QWidget*) override { return {}; }
    QString browseForFolder(QWidget*, const QString&) override { return {}; }
    void shellExecute(QWidget*, const QString&, const QString&, ShellFailure) override {}
    int runModal(CDialog& dialog) override {
        dialog.Create();
        return 0;
    }

    QStringList boxes;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DAMAGED REFERENCE OUTPUT_FOLDER [TIMEOUT_SECONDS]\n", argv[0]);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A settings home of its own: the bench never touches the user's output folder setting.
    QTemporaryDir home;
    ::setenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")).constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()).constData(), 1);
    QApplication application(argc, argv);
    const double timeout = argc > 4 ? std::atof(argv[4]) : 3600.0;

    BenchServices services;
    CTarnwickDlg dlg(services);
    dlg.Create();
    // The paths as a user picks them: whole, whatever folder the bench runs in.
    const auto absolute = [](const char* path) { return QFileInfo(QString::fromLocal8Bit(path)).absoluteFilePath(); };
    dlg.m_strDamagedPath = absolute(argv[1]);
    dlg.m_strReferencePath = absolute(argv[2]);
    QString folder = absolute(argv[3]);
    if (!folder.endsWith('/')) folder += '/';
    dlg.m_strOutputFolder = folder;

    const QString finished = QStringLiteral("Video Repair Finished!");
    const auto start = std::chrono::steady_clock::now();
    dlg.OnBnClickedRepair();
    double seconds = 0.0;
    while (!services.boxes.contains(finished)) {
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > timeout || (!services.boxes.isEmpty() && !services.boxes.contains(finished))) break;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("seconds=%.3f boxes=%d output=%s\n", seconds, static_cast<int>(services.boxes.size()),
                dlg.m_strOutputPath.toLocal8Bit().constData());
    for (const QString& box : services.boxes) std::printf("box: %s\n", box.toLocal8Bit().constData());
    return services.boxes.contains(finished) ? 0 : 1;
}
