// The main dialog driven as a user would, headless, with a shell script carried in place of
// the engine (stand_in_engine.sh): it records how it was started and plays engine output.

#include "frontend/app/engine_globals.h"
#include "frontend/app/resource.h"
#include "frontend/app/tarnwick_dlg.h"
#include "frontend/platform/register_access.h"
#include "frontend/widgets/path_static.h"

#include "test_support.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <memory>

namespace {

class TarnwickDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        QDir(work.path()).mkpath("record");
        QDir(work.path()).mkpath("media");
        // The blank in the name would show up as an extra argument if a command line were split
        // anywhere.
        damaged = work.filePath("media/clip 01.MOV");
        reference = work.filePath("media/good.MOV");
        QFile(damaged).open(QIODevice::WriteOnly);
        QFile(reference).open(QIODevice::WriteOnly);
        ::setenv("STANDIN_RECORD", QFile::encodeName(record("")).constData(), 1);
        ::setenv("STANDIN_PLAY", QFile::encodeName(work.filePath("play")).constData(), 1);
        // Leaves an empty script, so the file exists even for a test that never calls play().
        play({});
    }

    // Runs after the test body has returned, when a ProcessApi local to the test is already gone.
    // A dialog whose engine still calls into such an api must be closed within the test.
    void TearDown() override { dlg.reset(); }

    QString record(const QString& name) const { return work.filePath("record/" + name); }
    // Only the existence of the file matters; it stays empty.
    void signal(const QString& name) const { QFile(record(name)).open(QIODevice::WriteOnly); }

    // Replaces the whole script. Each entry gets a newline, so half lines need the @part form.
    void play(const QStringList& lines) {
        QFile file(work.filePath("play"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const QString& line : lines) file.write(line.toUtf8() + '\n');
    }

    // The new dialog is built before an old one held by dlg is destroyed, so a test that opens a
    // second one resets dlg first.
    CTarnwickDlg& open(ProcessApi& api = posixProcessApi()) {
        dlg = std::make_unique<CTarnwickDlg>(services, api);
        dlg->Create();
        return *dlg;
    }

    // Sets the paths directly, without the file pickers. An empty argument stands for the usual
    // damaged clip.
    void repair(const QString& damagedPath = QString()) {
        dlg->m_strDamagedPath = damagedPath.isEmpty() ? damaged : damagedPath;
        dlg->m_strReferencePath = reference;
        dlg->OnBnClickedRepair();
    }

    // The recorded arguments stay after a run, so a test that looks for a second start must first
    // remove them.
    bool engineStarted() { return waitUntil([&] { return QFileInfo::exists(record("args")); }); }
    bool barAt(int pos) { return waitUntil([&] { return dlg->m_progress.GetPos() == pos; }); }

    QStringList recordedArguments() const {
        // Each argument is followed by a zero byte, so the split leaves one empty piece at the
        // end, which is dropped. An argument that is itself empty keeps its place.
        QStringList args = QString::fromUtf8(readFileBytes(record("args"))).split(QChar(u'\0'));
        args.removeLast();
        return args;
    }

    QTemporaryDir work;
    QString damaged;
    QString reference;
    RecordingServices services;
    std::unique_ptr<CTarnwickDlg> dlg;
};

// The first percent sign belongs to the place marker %1, the last one is printed: "50" ends the
// line with "- 50%".
QString progress(const char* percent) { return QStringLiteral("[DATA] progress ofs=    67108864 - %1%").arg(percent); }

TEST_F(TarnwickDlgTest, AWholeRepairFromRepairToFinished) {
    const QString output = work.filePath("media/Repaired_clip 01.MOV");
    // The @wait lines hold the engine at each stage until the test has seen the dialog there;
    // otherwise the next line could change the bar before the test looked at it.
    play({"[MESAGE] i = " + damaged, progress("50"), "@wait survey-half", progress("100"), "@wait survey-end",
          "@stderr a message nobody reads", progress("0.1"), "@wait scan", progress("45.6789"),
          "[MESAGE] finished100% of " + output + "...", progress("50")});
    open();
    repair();
    // Checked without waiting: repair() returns with the flag set and the bar shown, whatever the
    // engine has said by then.
    EXPECT_TRUE(g_repairBusy);
    EXPECT_FALSE(dlg->m_progress.isHidden());
    EXPECT_EQ(dlg->m_progress.GetWindowText(), "Diagnosing...");
    ASSERT_TRUE(barAt(50));
    signal("survey-half");
    ASSERT_TRUE(barAt(100));
    signal("survey-end");
    // 0.1 is cut to 0, and being below the 100 before it, it also starts the repair proper.
    ASSERT_TRUE(barAt(0));
    // Waited for separately, because the parser reports the position first and the turn to
    // repairing after it.
    ASSERT_TRUE(waitUntil([&] { return dlg->m_progress.GetWindowText() == "Repairing..."; }));
    EXPECT_TRUE(g_repairBusy);
    signal("scan");
    ASSERT_TRUE(waitUntil([&] { return !services.boxes.isEmpty(); }));

    EXPECT_EQ(services.boxes, QStringList{"Video Repair Finished!"});
    // The 50 played after the finished line must not make the repair count as running again.
    EXPECT_FALSE(g_repairBusy);
    EXPECT_FALSE(g_engineProcess);
    // The program file goes with the end of the engine, while the path string stays, as the
    // comparisons below need it.
    EXPECT_FALSE(QFileInfo::exists(dlg->m_strEnginePath));
    EXPECT_EQ(dlg->m_progress.GetWindowText(), "Repairing...");
    EXPECT_EQ(dlg->m_strOutputPath, output);
    EXPECT_EQ(dlg->m_strOutputFolder, work.filePath("media") + "/");
    EXPECT_EQ(dlg->GetDlgItemText(IDC_OUTPUT_FOLDER_TEXT), work.filePath("media") + "/");
    EXPECT_EQ(recordedArguments(), (QStringList{dlg->m_strEnginePath, "-i", damaged, "-o", output, "-gdf", reference,
                                                "-scan", "100", "-entropy", "65536", "-start", "0", "-stop", "100",
                                                "-nxt"}));
    EXPECT_EQ(dlg->m_strCommandLine, "\"" + dlg->m_strEnginePath + "\" -i \"" + damaged + "\" -o \"" + output +
                                         "\" -gdf \"" + reference +
                                         "\" -scan 100 -entropy 65536 -start 0 -stop 100 -nxt");
    // The engine is started in the program's own current folder; trimmed() takes off the newline
    // of the recorded text.
    EXPECT_EQ(readFileBytes(record("cwd")).trimmed(), QFile::encodeName(QDir::currentPath()));

    // Now the repaired file can be played and its folder opened.
    dlg->OnBnClickedPlayRepaired();
    dlg->OnBnClickedOpenOutputFolder();
    EXPECT_EQ(services.shellCalls, (QStringList{"open " + output, "explore " + work.filePath("media") + "/"}));
}

TEST_F(TarnwickDlgTest, TheEngineRunsPrivatelyAndSeesOnlyItsPipe) {
    play({"@hang"});
    open();
    repair();
    ASSERT_TRUE(engineStarted());
    EXPECT_EQ(readFileBytes(record("engine_mode")).trimmed(), "700");
    EXPECT_EQ(readFileBytes(record("dir_mode")).trimmed(), "700");
    EXPECT_EQ(QFileInfo(dlg->m_strEnginePath).fileName(), "morvett");
    // The pipe of the dialog is the engine's standard output, and nothing else of it reaches
    // the engine (other descriptors belong to the shell that plays the engine).
    const QString fds = QString::fromUtf8(readFileBytes(record("fds")));
    // Captures the pipe with its inode number, such as pipe:[123], so that the count below finds
    // every descriptor on that same pipe.
    const QRegularExpressionMatch output = QRegularExpression(" 1 -> (pipe:\\[\\d+\\])").match(fds);
    ASSERT_TRUE(output.hasMatch()) << fds.toStdString();
    // A second match would be another copy of an end, such as the read end, held open by the
    // engine.
    EXPECT_EQ(fds.count(output.captured(1)), 1) << fds.toStdString();
    EXPECT_TRUE(fds.contains(" 0 -> /dev/null")) << fds.toStdString();
    EXPECT_TRUE(fds.contains(" 2 -> /dev/null")) << fds.toStdString();
}

TEST_F(TarnwickDlgTest, PathsThatAShellWouldReadAreHandedOverAsTheyAre) {
    QDir(work.path()).mkpath("media/$HOME \"x\"\nline");
    const QString odd = work.filePath("media/$HOME \"x\"\nline/it's `id`.mov");
    QFile(odd).open(QIODevice::WriteOnly);
    play({"@hang"});
    open();
    repair(odd);
    ASSERT_TRUE(engineStarted());
    const QStringList args = recordedArguments();
    // A path broken at its blank, quote or newline would change this count. Places 2 and 4 are the
    // values after -i and -o.
    ASSERT_EQ(args.size(), 16);
    EXPECT_EQ(args[2], odd);
    EXPECT_EQ(args[4], work.filePath("media/$HOME \"x\"\nline/Repaired_it's `id`.mov"));
}

TEST_F(TarnwickDlgTest, StopDuringTheSurveyEndsTheEngineAndAllowsANewRepair) {
    play({progress("20"), "@hang"});
    open();
    repair();
    ASSERT_TRUE(barAt(20));
    // Keeps the process object alive beyond Stop, which clears the global pointer, so that its end
    // can still be asked about.
    const std::shared_ptr<ChildProcess> engine = g_engineProcess;
    ASSERT_TRUE(engine);
    ASSERT_TRUE(QFileInfo::exists(dlg->m_strEnginePath));
    // Disabled by hand, so that finding it enabled afterwards proves that Stop enables it.
    dlg->m_btnRepair.setEnabled(false);

    dlg->OnBnClickedStop();
    EXPECT_FALSE(g_repairBusy);
    EXPECT_FALSE(g_engineProcess);
    // A wait of 0 ms suffices only if the engine has already ended when Stop returns.
    EXPECT_TRUE(engine->waitForExit(0));
    EXPECT_TRUE(engine->killedByTerminate());
    EXPECT_FALSE(QFileInfo::exists(dlg->m_strEnginePath));
    EXPECT_TRUE(dlg->m_progress.isHidden());
    EXPECT_TRUE(dlg->m_btnRepair.isEnabled());
    EXPECT_TRUE(services.boxes.isEmpty());

    QFile::remove(record("args"));
    play({"[MESAGE] finished100% of x..."});
    repair();
    // The second engine sends no progress at all; its finished line alone ends the repair.
    ASSERT_TRUE(waitUntil([&] { return !services.boxes.isEmpty(); }));
    EXPECT_EQ(services.boxes, QStringList{"Video Repair Finished!"});
}

TEST_F(TarnwickDlgTest, StopWhileTheFileIsWrittenReportsNoSuccess) {
    play({"[MESAGE] finished100% of x...", "@hang"});
    open();
    repair();
    // The finished line clears the busy flag although the engine still runs, so from here on only
    // g_engineProcess shows that there is something to stop.
    ASSERT_TRUE(waitUntil([&] { return !g_repairBusy; }));
    // The dialog now waits for the engine to end; the user presses Stop meanwhile.
    QTimer::singleShot(50, dlg.get(), [&] { dlg->OnBnClickedStop(); });
    ASSERT_TRUE(waitUntil([&] { return !g_engineProcess; }));
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(dlg->m_strEnginePath); }));
    // Gives a success message that was already on its way the chance to arrive before its absence
    // is checked.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(services.boxes.isEmpty()) << services.boxes.join('|').toStdString();
}

TEST_F(TarnwickDlgTest, ClosingTheDialogEndsTheEngineAndTheReader) {
    play({"@hang"});
    open();
    repair();
    ASSERT_TRUE(engineStarted());
    // Taken before the window goes, because the global pointer is cleared with it.
    const std::shared_ptr<ChildProcess> engine = g_engineProcess;
    const QString enginePath = dlg->m_strEnginePath;
    const QString folder = QFileInfo(enginePath).path();
    ASSERT_TRUE(dlg->ReaderThreadRunning());

    dlg->DestroyWindow();
    // Everything from here to the reset must hold as soon as DestroyWindow() returns, so nothing
    // waits: the engine has ended, the reader thread has stopped and both pipe ends are closed.
    EXPECT_TRUE(engine->waitForExit(0));
    EXPECT_TRUE(engine->killedByTerminate());
    EXPECT_FALSE(g_engineProcess);
    EXPECT_FALSE(QFileInfo::exists(enginePath));
    EXPECT_FALSE(dlg->ReaderThreadRunning());
    EXPECT_FALSE(g_pipeRead.valid());
    EXPECT_FALSE(g_pipeWrite.valid());
    dlg.reset();
    // The program file is gone with the window; its folder is checked after the dialog object
    // itself has been destroyed.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(TarnwickDlgTest, EveryFinishedLineGivesItsOwnBox) {
    // A position between the two lines must not keep the second one from being reported, though
    // the busy flag is already clear.
    play({"[MESAGE] finished100% of /o/a.MOV...", progress("50"), "[MESAGE] finished100% of /o/a_1.MOV...",
          progress("70")});
    open();
    repair();
    ASSERT_TRUE(waitUntil([&] { return services.boxes.size() == 2; }));
    EXPECT_EQ(services.boxes, (QStringList{"Video Repair Finished!", "Video Repair Finished!"}));
}

// "finished" comes before the writing: an engine that then fails (a full disk) or dies has
// not made the file, whatever it said.
TEST_F(TarnwickDlgTest, AnEngineThatFailsAfterFinishedGivesAnErrorBoxNamingTheFile) {
    const QString output = work.filePath("media/Repaired_clip 01.MOV");
    const QString failed = "Video Repair Failed! The repaired file could not be written: " + output;
    struct Case {
        const char* end;
        QStringList boxes;
    };
    // The error line is played in all three cases, and with exit code 0 the repair still counts as
    // finished. After "finished" it is the way the engine ends that decides, not what it printed.
    for (const Case& c : {Case{"@exit 1", {failed}}, Case{"@exit 0", {"Video Repair Finished!"}},
                          Case{"@die", {failed}}}) {
        SCOPED_TRACE(c.end);
        QFile::remove(record("args"));
        services.boxes.clear();
        play({"[MESAGE] finished100% of " + output + "...", "[ERROR] cannot write the repaired file", c.end});
        open();
        repair();
        ASSERT_TRUE(waitUntil([&] { return !services.boxes.isEmpty(); }));
        // A second box, for instance success followed by failure, would turn up during these
        // rounds.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(services.boxes, c.boxes);
        EXPECT_FALSE(g_repairBusy);
        dlg.reset();
    }
}

// An engine that ends without "finished" has written nothing: the repair ends with a box that
// says why, and a new one can start at once.
TEST_F(TarnwickDlgTest, AnEngineThatEndsWithoutFinishedEndsTheRepairAndSaysWhy) {
    const QString nothingFound = "Video Repair Failed! Nothing like the reference file's video was found in the "
                                 "damaged file.\nDamaged file: " + damaged + "\nReference file: " + reference;
    struct Case {
        const char* name;
        QStringList lines;
        QString box;
    };
    // The rows give the order in which a reason is chosen: the last ERROR or FATAL line if there
    // was one, a note with both paths if the engine ended by itself without one, and the
    // unexpected end if a signal killed it. In the first row "first" gives way to the later FATAL
    // line, and the [MESAGE] after it changes nothing.
    const Case cases[] = {
        {"an error, the last one counts",
         {"[ERROR] first", progress("100"), "[FATAL] no video format is known for the clip", "[MESAGE] done",
          "@exit 1"},
         "Video Repair Failed! no video format is known for the clip"},
        {"its last words without a newline", {"@part [ERROR] cannot open the damaged file"},
         "Video Repair Failed! cannot open the damaged file"},
        {"nothing found", {progress("100"), progress("3"), "[MESAGE] nothing to dump"}, nothingFound},
        {"killed by a signal", {progress("10"), "@die"}, "Video Repair Failed! The video repair engine ended unexpectedly."},
    };
    // One dialog serves all rows, so anything a failed repair leaves behind would disturb the next
    // row.
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(record("args"));
        services.boxes.clear();
        play(c.lines);
        // Disabled by hand, so that the check below shows the failed repair enabling it again.
        dlg->m_btnRepair.setEnabled(false);
        repair();
        ASSERT_TRUE(waitUntil([&] { return !services.boxes.isEmpty(); }));
        EXPECT_EQ(services.boxes, QStringList{c.box});
        EXPECT_FALSE(g_repairBusy);
        EXPECT_FALSE(g_engineProcess);
        EXPECT_TRUE(dlg->m_progress.isHidden());
        EXPECT_TRUE(dlg->m_btnRepair.isEnabled());
        EXPECT_FALSE(QFileInfo::exists(dlg->m_strEnginePath));
        // Used as a probe: while a repair runs, Play adds a box that asks the user to wait.
        dlg->OnBnClickedPlayRepaired();
        EXPECT_EQ(services.boxes.size(), 1);  // no "please wait"

        // A new repair starts at once.
        QFile::remove(record("args"));
        services.boxes.clear();
        play({"[MESAGE] finished100% of x..."});
        repair();
        ASSERT_TRUE(waitUntil([&] { return !services.boxes.isEmpty(); }));
        EXPECT_EQ(services.boxes, QStringList{"Video Repair Finished!"});
    }
}

TEST_F(TarnwickDlgTest, AnEchoedPathHoldingTheWordsDoesNotEndTheRepair) {
    QDir(work.path()).mkpath("unfinished");
    // Holds both words the parser looks for. Taken as progress, it would read 100, and
    // "unfinished" contains "finished".
    const QString inside = work.filePath("unfinished/progress - 100.MOV");
    QFile(inside).open(QIODevice::WriteOnly);
    play({"@args", "[MESAGE] i = " + inside, progress("7"), "@hang"});
    open();
    repair(inside);
    // The 7 is played after the echoed lines, so once the bar shows it they have been read too.
    ASSERT_TRUE(barAt(7));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(g_repairBusy);
    EXPECT_TRUE(services.boxes.isEmpty());
    // Had the path been read as 100, the 7 below it would have changed this text to
    // "Repairing...".
    EXPECT_EQ(dlg->m_progress.GetWindowText(), "Diagnosing...");
}

TEST_F(TarnwickDlgTest, ALineSplitByAReadStillCounts) {
    // The pauses make the halves arrive in separate reads. Joined, they are "- 33.3%" and
    // "[MESAGE] finished100% of x...".
    play({"@part [DATA] progress ofs=    1024 - 3", "@sleep 0.1", "3.3%", "@part [MESAGE] fin", "@sleep 0.1",
          "ished100% of x..."});
    open();
    repair();
    ASSERT_TRUE(waitUntil([&] { return !services.boxes.isEmpty(); }));
    EXPECT_EQ(services.boxes, QStringList{"Video Repair Finished!"});
    EXPECT_FALSE(g_repairBusy);
}

TEST_F(TarnwickDlgTest, RepairWhileARepairRunsChangesNothing) {
    play({"@hang"});
    open();
    repair();
    ASSERT_TRUE(engineStarted());
    const std::shared_ptr<ChildProcess> engine = g_engineProcess;
    // A second engine would write this file again, so its absence at the end shows that none was
    // started.
    QFile::remove(record("args"));
    struct stat before {};
    ::stat(QFile::encodeName(dlg->m_strEnginePath).constData(), &before);
    dlg->OnBnClickedRepair();
    struct stat after {};
    ::stat(QFile::encodeName(dlg->m_strEnginePath).constData(), &after);
    EXPECT_EQ(g_engineProcess, engine);
    // The same inode before and after means that the program file of the running engine was not
    // replaced.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_TRUE(services.boxes.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(record("args")));
}

TEST_F(TarnwickDlgTest, RepairWhileTheFileIsStillWrittenChangesNothing) {
    play({"[MESAGE] finished100% of x...", "@wait written"});
    open();
    repair();
    ASSERT_TRUE(waitUntil([&] { return !g_repairBusy; }));
    // The arguments must have been recorded before they are removed below; a late record of the
    // first engine would look like a second start.
    ASSERT_TRUE(engineStarted());
    const std::shared_ptr<ChildProcess> engine = g_engineProcess;
    QFile::remove(record("args"));
    // The dialog waits for the writing engine; the user presses Repair meanwhile.
    QTimer::singleShot(20, dlg.get(), [&] {
        // The busy flag is already clear here, so it is the engine still at work that must hold
        // back this new repair.
        dlg->OnBnClickedRepair();
        EXPECT_EQ(g_engineProcess, engine);
        // Lets the engine end only after the second press has been tried.
        signal("written");
    });
    ASSERT_TRUE(waitUntil([&] { return services.boxes.contains("Video Repair Finished!"); }));
    EXPECT_EQ(services.boxes, QStringList{"Video Repair Finished!"});
    EXPECT_FALSE(QFileInfo::exists(record("args")));
}

TEST_F(TarnwickDlgTest, MissingPathsAreAskedForAfterTheEngineIsWrittenOut) {
    open();
    // The checks run in a fixed order, damaged file, reference file, output folder, and the first
    // one missing gives the only box. Each step below supplies one more path to reach the next
    // question.
    dlg->OnBnClickedRepair();
    EXPECT_EQ(services.boxes, QStringList{"Please select a corrupted or broken video file to repair!"});
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dlg->m_strEnginePath).constData(), &st), 0);
    // The mask takes off the file type and keeps the permission bits with the set-id and sticky
    // bits, so none of those may be set either.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    dlg->m_strDamagedPath = damaged;
    dlg->OnBnClickedRepair();
    EXPECT_EQ(services.boxes.last(), "Please select a Working Video as a Reference File to Help Repair!");
    dlg->m_strReferencePath = reference;
    // Without a slash in the name there is no folder to derive the output path from.
    dlg->m_strDamagedPath = "clip.MOV";  // no folder to take and none chosen
    dlg->OnBnClickedRepair();
    EXPECT_EQ(services.boxes.last(), "Please select the repaired video output folder!");
    EXPECT_FALSE(g_repairBusy);
    EXPECT_FALSE(g_engineProcess);
}

TEST_F(TarnwickDlgTest, PlayWhileRepairingOnlyAsksToWait) {
    play({"@hang"});
    open();
    dlg->OnBnClickedOpenOutputFolder();  // nothing chosen, nothing run: nothing happens
    dlg->OnBnClickedPlayRepaired();
    EXPECT_TRUE(services.shellCalls.isEmpty());
    EXPECT_TRUE(services.boxes.isEmpty());
    repair();
    // Needs no wait for the engine, because the repair counts as running from the moment repair()
    // returns.
    dlg->OnBnClickedPlayRepaired();
    EXPECT_EQ(services.boxes, QStringList{"Repairing.... please wait!"});
    EXPECT_TRUE(services.shellCalls.isEmpty());
}

// A desktop without a program for a folder or a video says why through a box naming the path.
TEST_F(TarnwickDlgTest, WhatTheDesktopCannotOpenIsReported) {
    open();
    services.shellFails = true;
    services.shellReason = "xdg-open: no method available for opening '/srv/videos/'";
    dlg->m_strOutputFolder = "/srv/videos/";
    dlg->m_strOutputPath = "/srv/videos/Repaired_a.MOV";
    dlg->OnBnClickedOpenOutputFolder();
    // With no reason given, the box holds the sentence and the path alone, without an empty second
    // line.
    services.shellReason.clear();
    dlg->OnBnClickedPlayRepaired();
    EXPECT_EQ(services.boxes, (QStringList{"Could not open the output folder: /srv/videos/\nxdg-open: no method "
                                           "available for opening '/srv/videos/'",
                                           "Could not play the repaired video: /srv/videos/Repaired_a.MOV"}));
}

TEST_F(TarnwickDlgTest, PickedFilesAndFolderAreShown) {
    open();
    // The two answers are used up in order by the first two clicks, so the third click gets none,
    // which counts as a cancelled choice.
    services.fileAnswers = {damaged, reference};
    dlg->m_btnSelectDamaged.click();
    dlg->m_btnSelectReference.click();
    EXPECT_EQ(dlg->m_strDamagedPath, damaged);
    EXPECT_EQ(dlg->GetDlgItemText(IDC_DAMAGED_TEXT), damaged);
    // The cast gives null for any other widget class, so this checks the type of control behind
    // each path text.
    for (const int id : {IDC_DAMAGED_TEXT, IDC_REFERENCE_TEXT, IDC_OUTPUT_FOLDER_TEXT})
        EXPECT_TRUE(dynamic_cast<CPathStatic*>(dlg->GetDlgItem(id))) << id;
    EXPECT_EQ(dlg->GetDlgItem(IDC_DAMAGED_TEXT)->toolTip(), damaged);
    EXPECT_EQ(dlg->m_strReferencePath, reference);
    EXPECT_EQ(dlg->GetDlgItemText(IDC_REFERENCE_TEXT), reference);
    dlg->m_btnSelectDamaged.click();  // cancelled: nothing changes
    EXPECT_EQ(dlg->m_strDamagedPath, damaged);

    services.folderAnswer = "/srv/videos";
    dlg->m_btnSetOutputFolder.click();
    EXPECT_EQ(services.folderTitles, QStringList{"Select folder"});
    // The slash is added by the dialog: "/srv/videos" becomes "/srv/videos/", the form in which a
    // file name can be put straight after it.
    EXPECT_EQ(dlg->m_strOutputFolder, "/srv/videos/");
    EXPECT_EQ(dlg->GetDlgItemText(IDC_OUTPUT_FOLDER_TEXT), "/srv/videos/");
    // An empty answer is a cancelled choice and must leave the earlier folder in place.
    services.folderAnswer.clear();
    dlg->m_btnSetOutputFolder.click();
    EXPECT_EQ(dlg->m_strOutputFolder, "/srv/videos/");
    dlg->m_btnOpenOutputFolder.click();
    EXPECT_EQ(services.shellCalls, QStringList{"explore /srv/videos/"});
}

TEST_F(TarnwickDlgTest, TheAboutBoxIsInTheSystemMenu) {
    open();
    const QList<QAction*> items = dlg->GetSystemMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(items[0]->isSeparator());
    EXPECT_EQ(items[1]->text(), "&About Tarnwick...");
    // The action carries its command number as data, which ties the menu entry to the dialog's
    // command handling.
    EXPECT_EQ(items[1]->data().toUInt(), IDM_ABOUTBOX);
    items[1]->trigger();
    EXPECT_EQ(services.modalDialogs, QStringList{"About Tarnwick"});
    dlg->OnSysCommand(0xF060, 0);  // any other command: the default handling
    EXPECT_EQ(services.modalDialogs.size(), 1);
}

// Fails at both steps, so a dialog given this api has neither a pipe nor an engine. The error
// number is fixed, so that a test can predict the reason shown.
class NoPipeApi : public ProcessApi {
public:
    bool createPipe(PipeEnds&) override { return false; }
    std::shared_ptr<ChildProcess> start(const std::vector<std::string>&, int, int& error) override {
        error = ENOEXEC;
        return nullptr;
    }
};

// Takes the real pipe and inherits the failing start, so the dialog opens fully and only the
// repair fails.
class NoStartApi : public NoPipeApi {
public:
    bool createPipe(PipeEnds& ends) override { return posixProcessApi().createPipe(ends); }
};

TEST_F(TarnwickDlgTest, WithoutAPipeTheDialogOpensPlain) {
    NoPipeApi api;
    open(api);
    EXPECT_EQ(services.boxes, QStringList{"Create Video Repair Engine Failed!"});
    // The rest of the set-up is left out after the failed pipe: no reader thread, no pictures or
    // flat look on the button, and no profile. The dialog still exists, with the plain button
    // text.
    EXPECT_FALSE(dlg->ReaderThreadRunning());
    EXPECT_FALSE(dlg->m_btnRepair.HasBitmap());
    EXPECT_FALSE(dlg->m_btnRepair.IsFlatLook());
    EXPECT_EQ(dlg->m_pProfile, nullptr);
    EXPECT_EQ(dlg->m_btnRepair.text(), "Repair ");
}

TEST_F(TarnwickDlgTest, AnEngineThatCannotStartIsReported) {
    NoStartApi api;
    open(api);
    repair();
    // The box joins the program's path with the system's text for the error number that start()
    // returned.
    EXPECT_EQ(services.boxes, QStringList{"Could not start video repair engine!\n" + dlg->m_strEnginePath + ": " +
                                          QString::fromLocal8Bit(std::strerror(ENOEXEC))});
    EXPECT_FALSE(g_repairBusy);
    EXPECT_TRUE(dlg->m_progress.isHidden());
}

// Engines that the test writes the output of itself, on the dialog's real pipe. The first
// one, when killed, leaves its last words in the pipe unread, as an engine does whose
// output the rate-limited reader has not caught up with.
class ScriptedEngineApi : public NoStartApi {
public:
    class Engine : public ChildProcess {
    public:
        // Holds a reference to the api and writes through it, so the api must outlive every engine
        // it has made.
        Engine(ScriptedEngineApi& api, std::string lastWords) : api_(api), lastWords_(std::move(lastWords)) {}
        // Answers at once and ignores the time limit; only terminate() can end this engine.
        bool waitForExit(int) override { return ended_; }
        void terminate() override {
            if (ended_) return;
            // Written before the engine counts as ended, so the words are in the pipe by the time
            // the dialog sees it gone. The check above keeps a second call from writing them
            // again.
            api_.write(lastWords_);
            ended_ = killed_ = true;
        }
        bool killedByTerminate() const override { return killed_; }
        // Gives -1 both while it runs and after it was killed.
        int exitCode() const override { return ended_ && !killed_ ? 0 : -1; }

    private:
        ScriptedEngineApi& api_;
        std::string lastWords_;
        bool ended_ = false;
        bool killed_ = false;
    };

    std::shared_ptr<ChildProcess> start(const std::vector<std::string>&, int stdoutFd, int&) override {
        outFd = stdoutFd;
        // The exchange empties lastWords, so only the first engine leaves something behind and a
        // later one ends silently.
        return std::make_shared<Engine>(*this, std::exchange(lastWords, std::string()));
    }
    void write(const std::string& text) const {
        ASSERT_EQ(::write(outFd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // The dialog's own write end, only borrowed: it is never closed here and is usable once an
    // engine has been started.
    int outFd = -1;
    std::string lastWords;  // for the next engine started
};

TEST_F(TarnwickDlgTest, WhatAStoppedEngineLeftUnreadDoesNotReachTheNextRepair) {
    ScriptedEngineApi api;
    // Its engine writes through api when the dialog ends it: the dialog goes first.
    struct CloseDialogFirst {
        std::unique_ptr<CTarnwickDlg>& dialog;
        // Locals go in reverse order, so this runs before api is destroyed, also when an ASSERT
        // leaves the test early. TearDown() would come too late.
        ~CloseDialogFirst() { dialog.reset(); }
    } closeDialogFirst{dlg};
    open(api);
    // Two dangers at once: a whole finished line that would end the next repair, and a half line
    // that would join its first output and turn 42 into 3.
    api.lastWords = "[MESAGE] finished100% of x...\n[DATA] progress ofs=           1 - 3";
    repair();
    // Stop ends the engine, which puts the last words into the pipe at that moment.
    dlg->OnBnClickedStop();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();  // what was posted before Stop

    repair();
    ASSERT_TRUE(g_repairBusy);
    // Goes out on the descriptor given to the second engine, as that engine's first output.
    api.write(progress("42").toStdString() + "\n");
    ASSERT_TRUE(barAt(42));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(g_repairBusy);
    EXPECT_TRUE(services.boxes.isEmpty()) << services.boxes.join('|').toStdString();
    // The text of a fresh survey: nothing of the stopped engine has moved the new repair on.
    EXPECT_EQ(dlg->m_progress.GetWindowText(), "Diagnosing...");
}

TEST_F(TarnwickDlgTest, AFirstOpenCreatesTheSettingsKey) {
    QTemporaryDir home;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    ::setenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()).constData(), 1);
    // The variable must be set before this call, because the settings file is created while the
    // dialog opens.
    open();
    // Read before the variable is put back, since the path of the settings file depends on it. The
    // checks follow after that, so a failed ASSERT cannot leave the changed value behind for later
    // tests.
    const QVariant value =
        QSettings(CRegisterAccess::HiveFilePath(), QSettings::IniFormat).value("software/Tarnwick/config/storefolder");
    ::setenv("XDG_CONFIG_HOME", saved.constData(), 1);
    ASSERT_TRUE(value.isValid());
    EXPECT_EQ(value.toString(), "");
    ASSERT_NE(dlg->m_pProfile, nullptr);
    EXPECT_TRUE(dlg->m_pProfile->m_strStoreFolder.isEmpty());
}

// Dialog units in pixels, worked out here: a quarter of the horizontal base unit, an eighth
// of the vertical one, halves rounded up.
QRect inPixels(const DialogBaseUnits& u, int x, int y, int cx, int cy) {
    // The division by 4.0 keeps the half that integer division would lose: 15 units at a base of 6
    // are 22.5 and give 23, not 22.
    const auto across = [&](int n) { return static_cast<int>(std::lround(n * u.x / 4.0)); };
    const auto down = [&](int n) { return static_cast<int>(std::lround(n * u.y / 8.0)); };
    // Position and size are rounded each by itself, so the far edge can differ from the rounded
    // sum. At a base of 6, x 1 and width 1 give 2 and 2, while 2 units in one go are 3.
    return QRect(across(x), down(y), across(cx), down(cy));
}

TEST_F(TarnwickDlgTest, TheLayoutFollowsTheDialogUnits) {
    open();
    const DialogBaseUnits& u = dlg->BaseUnits();
    EXPECT_EQ(dlg->size(), inPixels(u, 0, 0, 375, 383).size());
    EXPECT_EQ(dlg->windowTitle(), "Tarnwick");
    // Its font is chosen so that the whole dialog, with a title bar, fits the screen.
    const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
    // Two base heights are set aside for the title bar, which height() does not include.
    EXPECT_LE(dlg->height() + 2 * u.y, room.height());
    EXPECT_LE(dlg->width(), room.width());
    // Each row is the control's id, then x, y, width and height in dialog units.
    const std::tuple<int, int, int, int, int> placed[] = {
        {IDC_GROUP_DAMAGED, 7, 7, 360, 78},       {IDC_SELECT_DAMAGED, 15, 39, 329, 25},
        {IDC_DAMAGED_TEXT, 20, 67, 327, 13},      {IDC_SELECT_REFERENCE, 14, 164, 331, 25},
        {IDC_PROGRESS, 14, 227, 343, 11},         {IDC_REPAIR, 40, 242, 133, 26},
        {IDC_STOP, 183, 242, 133, 26},            {IDC_SET_OUTPUT_FOLDER, 14, 304, 108, 25},
        {IDC_OPEN_OUTPUT_FOLDER, 126, 304, 108, 25}, {IDC_PLAY_REPAIRED, 238, 304, 108, 25},
        {IDC_OUTPUT_FOLDER_TEXT, 17, 333, 322, 12},
    };
    for (const auto& [id, x, y, cx, cy] : placed)
        EXPECT_EQ(dlg->GetDlgItem(id)->geometry(), inPixels(u, x, y, cx, cy)) << id;
    // Looking a control up by its id must give the member itself, not a second widget in the same
    // place.
    EXPECT_EQ(dlg->GetDlgItem(IDC_PROGRESS), &dlg->m_progress);
    EXPECT_EQ(dlg->GetDlgItem(IDC_REPAIR), &dlg->m_btnRepair);
    EXPECT_TRUE(dlg->m_progress.isHidden());
    EXPECT_EQ(dlg->GetDlgItemText(IDC_GROUP_REFERENCE), "Select a Working Video as a Reference File ");
    // Four buttons have a picture and the flat look; the three in the next loop have the picture
    // but keep their normal frame.
    for (CButtonST* flat : {&dlg->m_btnSelectDamaged, &dlg->m_btnSelectReference, &dlg->m_btnRepair, &dlg->m_btnStop}) {
        EXPECT_TRUE(flat->HasBitmap());
        EXPECT_TRUE(flat->IsFlatLook());
    }
    for (CButtonST* plain : {&dlg->m_btnSetOutputFolder, &dlg->m_btnOpenOutputFolder, &dlg->m_btnPlayRepaired}) {
        EXPECT_TRUE(plain->HasBitmap());
        EXPECT_FALSE(plain->IsFlatLook());
    }
    EXPECT_FALSE(dlg->windowIcon().isNull());
    EXPECT_FALSE(dlg->OnQueryDragIcon().isNull());
}

TEST_F(TarnwickDlgTest, TheDialogAsTheUserSeesIt) {
    play({progress("45.6789"), "@hang"});
    open();
    dlg->m_strReferencePath = reference;
    dlg->SetDlgItemText(IDC_DAMAGED_TEXT, damaged);
    dlg->SetDlgItemText(IDC_REFERENCE_TEXT, reference);
    repair();
    // The engine hangs after this one line, so the bar stays at 45 while the picture is taken.
    ASSERT_TRUE(barAt(45));
    dlg->show();
    const QImage picture = dlg->grab().toImage();
    // The bar shows under the Repair button, filled to 45 %.
    const QRect bar = dlg->m_progress.geometry();
    const QColor filled = dlg->m_progress.palette().highlight().color();
    // Samples one pixel row just under the bar's upper edge; the points are in the dialog's
    // coordinates, as geometry() gives them.
    const QPoint row(0, bar.top() + 3);
    // At 45 percent the points at one tenth and four tenths of the width must be filled, and the
    // one at six tenths must still show the background.
    EXPECT_EQ(picture.pixelColor(row + QPoint(bar.left() + bar.width() / 10, 0)), filled);
    EXPECT_EQ(picture.pixelColor(row + QPoint(bar.left() + bar.width() * 4 / 10, 0)), filled);
    EXPECT_EQ(picture.pixelColor(row + QPoint(bar.left() + bar.width() * 6 / 10, 0)),
              dlg->m_progress.palette().base().color());
    // When this variable names a file, the picture is saved there for looking at; unset or empty,
    // nothing is written.
    const QByteArray keep = qgetenv("TARNWICK_DIALOG_PNG");
    if (!keep.isEmpty()) {
        EXPECT_TRUE(picture.save(QFile::decodeName(keep)));
    }
}

}  // namespace
