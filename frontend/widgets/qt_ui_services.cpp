#include "frontend/widgets/cdialog.h"
#include "frontend/widgets/ui_services.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

QString lastLine(const QByteArray& text) {
    const QList<QByteArray> lines = text.trimmed().split('\n');
    return QString::fromLocal8Bit(lines.last().trimmed());
}

class QtUiServices : public UiServices {
public:
    void messageBox(QWidget* owner, const QString& text) override {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tarnwick"), text, QMessageBox::Ok, owner);
        box.exec();
    }

    QString openFileName(QWidget* owner) override {
        return QFileDialog::getOpenFileName(owner, QString(), QString(), QStringLiteral("All Files (*)"));
    }

    QString browseForFolder(QWidget* owner, const QString& title) override {
        return QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
    }

    // Both verbs hand the path to the desktop, which opens a folder in its file manager
    // and a file in its default player. The desktop's opener is run here rather than by Qt,
    // which only learns whether it started: its exit code says whether the desktop had a
    // program for the path.
    void shellExecute(QWidget* owner, const QString&, const QString& path, ShellFailure failed) override {
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (opener.isEmpty()) {
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) failed(QString());
            return;
        }
        auto* process = new QProcess(owner);
        process->setProgram(opener);
        process->setArguments({path});
        process->setStandardOutputFile(QProcess::nullDevice());
        QObject::connect(process, &QProcess::finished, owner, [process, failed](int code, QProcess::ExitStatus how) {
            if (how != QProcess::NormalExit || code != 0) failed(lastLine(process->readAllStandardError()));
            process->deleteLater();
        });
        QObject::connect(process, &QProcess::errorOccurred, owner, [process, failed](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart) return;
            failed(process->errorString());
            process->deleteLater();
        });
        process->start();
    }

    int runModal(CDialog& dialog) override { return dialog.DoModal(); }
};

}  // namespace

UiServices& qtUiServices() {
    static QtUiServices services;
    return services;
}
