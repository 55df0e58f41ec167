#pragma once
// What the dialogs ask of the desktop: message boxes, the file and folder pickers, the
// "explore" and "open" verbs and running a dialog modally. Behind one interface so that
// tests can answer for the user; qtUiServices() is the real desktop.

#include <QString>

#include <functional>

class QWidget;
class CDialog;

class UiServices {
public:
    virtual ~UiServices() = default;
    // A box with the text and an OK button, owned by owner.
    virtual void messageBox(QWidget* owner, const QString& text) = 0;
    // An existing file chosen by the user (all files shown); empty when cancelled.
    virtual QString openFileName(QWidget* owner) = 0;
    // A file-system folder chosen by the user under the given title; empty when cancelled.
    virtual QString browseForFolder(QWidget* owner, const QString& title) = 0;
    // "explore" shows a folder, "open" a file, in the user's default program. When the desktop
    // cannot, failed runs (maybe later, on this thread, while owner lives) with the desktop's
    // reason, empty when it gives none.
    using ShellFailure = std::function<void(const QString& reason)>;
    virtual void shellExecute(QWidget* owner, const QString& verb, const QString& path, ShellFailure failed) = 0;
    // Runs the dialog until it closes; its result.
    virtual int runModal(CDialog& dialog) = 0;
};

UiServices& qtUiServices();
