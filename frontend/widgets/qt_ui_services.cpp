#include "frontend/widgets/cdialog.h"
#include "frontend/widgets/ui_services.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace {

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
    // and a file in its default player.
    void shellExecute(QWidget*, const QString&, const QString& path) override {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }

    int runModal(CDialog& dialog) override { return dialog.DoModal(); }
};

}  // namespace

UiServices& qtUiServices() {
    static QtUiServices services;
    return services;
}
