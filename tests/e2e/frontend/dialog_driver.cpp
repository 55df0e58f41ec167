// Drives the built Tarnwick program's dialog as a user would. Preloaded into the program
// (started offscreen), it presses the dialog's buttons, types the three paths into the file
// and folder pickers the program opens, presses Repair, answers every message box with OK,
// and writes what it saw to a report, one line per event:
//   box <text>       a message box, in the order shown
//   label <text>     a text of the dialog, when the repair has ended
// (a newline in a text is written as "\n").
//   timeout          the repair did not end in time
//   stopped          Stop was pressed
// A repair ends with a box, or when the driver presses Stop; after it the driver presses Repair again as often as asked, at
// once, and when the last repair has ended it closes the dialog, so that the program ends by
// its own road.
//
// Environment: TARNWICK_DRIVE_DAMAGED, TARNWICK_DRIVE_REFERENCE, TARNWICK_DRIVE_OUTPUT_FOLDER
// (the answers of the three pickers), TARNWICK_DRIVE_REPORT (the report file),
// TARNWICK_DRIVE_SECONDS (how long the whole repair may take; default 600),
// TARNWICK_DRIVE_REPAIRS (how many repairs to run; default 1) and TARNWICK_DRIVE_REMOVE (a
// file the driver deletes after the pickers, just before the first Repair) and
// TARNWICK_DRIVE_STOP_FILE (once this file exists, the driver presses Stop while a repair
// runs, and goes on as after a box).

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace {

const char* const kAnswered = "tarnwickDriverAnswered";
constexpr qint64 kQuietAfterEndMs = 3000;  // a second box for one repair would show by then
constexpr qint64 kBeforeNextRepairMs = 200;

QString fromEnvironment(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

class Driver {
public:
    Driver()
        : answers{fromEnvironment("TARNWICK_DRIVE_DAMAGED"), fromEnvironment("TARNWICK_DRIVE_REFERENCE"),
                  fromEnvironment("TARNWICK_DRIVE_OUTPUT_FOLDER")},
          report(fromEnvironment("TARNWICK_DRIVE_REPORT")),
          removeBeforeRepair(fromEnvironment("TARNWICK_DRIVE_REMOVE")),
          stopWhenPresent(fromEnvironment("TARNWICK_DRIVE_STOP_FILE")) {
        const int seconds = qEnvironmentVariableIntValue("TARNWICK_DRIVE_SECONDS");
        limitMs = 1000LL * (seconds > 0 ? seconds : 600);
        repairsWanted = std::max(1, qEnvironmentVariableIntValue("TARNWICK_DRIVE_REPAIRS"));
        report.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
        clock.start();
    }

    // One look at the screen; called again and again while the program runs.
    void step() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) return answerBox(box);
        if (auto* picker = qobject_cast<QFileDialog*>(modal)) return answerPicker(picker);
        QDialog* dialog = mainDialog();
        if (!dialog || closing) return;
        if (clock.elapsed() > limitMs) {
            write("timeout");
            return close(dialog);
        }
        static const char* const kButtons[] = {"Select a Corrupted Video File", "Select a Working Video File",
                                               "Set Output Folder", "Repair"};
        if (pressed < 4 && pickerAnswer == pressed) {  // one picker answered before the next button
            if (pressed == 3 && !removeBeforeRepair.isEmpty()) QFile::remove(removeBeforeRepair);
            press(dialog, kButtons[pressed++]);
            if (pressed == 4) repairs = 1;
        } else if (repairs > 0 && !endedAt.isValid() && !stopped && !stopWhenPresent.isEmpty() &&
                   QFile::exists(stopWhenPresent)) {
            stopped = true;
            write("stopped");
            press(dialog, "Stop");
            endedAt.start();
        } else if (endedAt.isValid() && repairs < repairsWanted && endedAt.elapsed() > kBeforeNextRepairMs) {
            endedAt.invalidate();
            ++repairs;
            press(dialog, "Repair");
        } else if (endedAt.isValid() && repairs == repairsWanted && endedAt.elapsed() > kQuietAfterEndMs) {
            for (const QLabel* label : dialog->findChildren<QLabel*>())
                if (!label->text().isEmpty()) write("label " + label->text());
            close(dialog);
        }
    }

private:
    static QDialog* mainDialog() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(w);
            if (dialog && dialog->isVisible() && dialog->windowTitle() == QLatin1String("Tarnwick") &&
                !qobject_cast<QMessageBox*>(w) && !qobject_cast<QFileDialog*>(w))
                return dialog;
        }
        return nullptr;
    }

    // Clicks from a fresh event: a button that opens a picker runs its own event loop.
    static void click(QAbstractButton* button) {
        QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
    }

    void press(QDialog* dialog, const char* caption) {
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
            if (button->text().trimmed() == QLatin1String(caption)) return click(button);
        }
        write(QStringLiteral("no button ") + QLatin1String(caption));
        close(dialog);
    }

    void answerBox(QMessageBox* box) {
        if (box->property(kAnswered).toBool()) return;
        box->setProperty(kAnswered, true);
        write("box " + box->text());
        if (repairs > 0) endedAt.start();
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) click(ok);
    }

    // Types the next answer into the picker's name field and presses its accept button.
    void answerPicker(QFileDialog* picker) {
        if (picker->property(kAnswered).toBool()) return;
        picker->setProperty(kAnswered, true);
        const QString answer = pickerAnswer < 3 ? answers[pickerAnswer++] : QString();
        auto* name = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = picker->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!name || !buttons) {
            write("picker without a name field");
            return picker->reject();
        }
        name->setText(answer);
        for (QAbstractButton* button : buttons->buttons()) {
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) return click(button);
        }
        write("picker without an accept button");
        picker->reject();
    }

    void close(QDialog* dialog) {
        closing = true;
        QTimer::singleShot(0, dialog, [dialog] { dialog->close(); });
    }

    // One line for each event, whatever its text holds.
    void write(QString line) {
        line.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        report.write((line + QLatin1Char('\n')).toUtf8());
        report.flush();
    }

    QString answers[3];
    int pickerAnswer = 0;
    int pressed = 0;
    bool closing = false;
    QFile report;
    QElapsedTimer clock;
    QElapsedTimer endedAt;
    qint64 limitMs = 0;
    QString removeBeforeRepair;
    QString stopWhenPresent;
    bool stopped = false;
    int repairs = 0;  // presses of Repair so far
    int repairsWanted = 1;
};

void startDriving() {
    if (qEnvironmentVariableIsEmpty("TARNWICK_DRIVE_REPORT")) return;
    QTimer::singleShot(0, qApp, [] {
        auto* driver = new Driver;
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, [driver] { driver->step(); });
        QObject::connect(qApp, &QObject::destroyed, [driver] { delete driver; });
        timer->start(50);
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriving)
