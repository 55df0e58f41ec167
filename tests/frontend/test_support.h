#pragma once
// Helpers of the front-end tests: waiting while the event loop runs, and desktop services
// that answer for the user and record what the program asked.

#include "frontend/widgets/cdialog.h"
#include "frontend/widgets/ui_services.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <thread>

// Runs the event loop until done() holds; false after timeoutMs.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class RecordingServices : public UiServices {
public:
    void messageBox(QWidget*, const QString& text) override { boxes << text; }
    QString openFileName(QWidget*) override { return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst(); }
    QString browseForFolder(QWidget*, const QString& title) override {
        folderTitles << title;
        return folderAnswer;
    }
    void shellExecute(QWidget*, const QString& verb, const QString& path, ShellFailure failed) override {
        shellCalls << verb + QLatin1Char(' ') + path;
        if (shellFails) failed(shellReason);
    }
    int runModal(CDialog& dialog) override {
        dialog.Create();
        modalDialogs << dialog.windowTitle();
        return 0;
    }

    QStringList boxes;
    QStringList fileAnswers;
    QString folderAnswer;
    QStringList folderTitles;
    QStringList shellCalls;
    bool shellFails = false;  // the desktop has no program for what it is asked to open
    QString shellReason;
    QStringList modalDialogs;
};

inline QByteArray readFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
