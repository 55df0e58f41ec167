// The desktop program repairs a damaged recording with the real engine it carries: the user's
// three paths, Repair, one "Video Repair Finished!", and a "Repaired_" file that ffprobe reads.

#include "frontend/app/tarnwick_dlg.h"

#include "../../frontend/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString demoFile(const char* name) {
    return QStringLiteral(TARNWICK_SOURCE_DIR "/tests/data/demo/") + QLatin1String(name);
}

TEST(DialogRepairTest, RepairsTheBundledRecordingWithTheCarriedEngine) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // The space in the name has to survive into the output name checked below.
    const QString damaged = work.filePath("clip 01.mp4");
    const QString reference = work.filePath("good.mp4");
    ASSERT_TRUE(QFile::copy(demoFile("damaged.mp4"), damaged));
    ASSERT_TRUE(QFile::copy(demoFile("reference.mp4"), reference));
    QDir(work.path()).mkpath("out");

    RecordingServices services;
    CTarnwickDlg dlg(services);
    dlg.Create();
    // Filling the fields directly takes the place of the three pickers.
    dlg.m_strDamagedPath = damaged;
    dlg.m_strReferencePath = reference;
    dlg.m_strOutputFolder = work.filePath("out") + "/";
    dlg.OnBnClickedRepair();

    const QString finished = QStringLiteral("Video Repair Finished!");
    // Waits up to 300000 ms, five minutes, for the box; on a timeout the boxes seen so far are
    // printed, and the test stops because the checks below need the output.
    ASSERT_TRUE(waitUntil([&] { return services.boxes.contains(finished); }, 300000))
        << services.boxes.join(" | ").toStdString();
    // The wait ends once the text is present at all, so a duplicate shows only in the count.
    EXPECT_EQ(services.boxes.count(finished), 1);
    EXPECT_EQ(dlg.m_strOutputPath, work.filePath("out/Repaired_clip 01.mp4"));
    ASSERT_TRUE(QFileInfo(dlg.m_strOutputPath).size() > 0);

    QProcess probe;
    // With -count_packets ffprobe reads through the file and counts what it finds, and p=0 drops
    // the section name, so a stream prints as "h264,120".
    probe.start("ffprobe", {"-v", "error", "-count_packets", "-show_entries", "stream=codec_name,nb_read_packets",
                            "-of", "csv=p=0", dlg.m_strOutputPath});
    // Also false when ffprobe could not be started.
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 0);
    const QString streams = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_TRUE(streams.contains("h264,120")) << streams.toStdString();
    // The audio is checked by codec alone, its packet count left open.
    EXPECT_TRUE(streams.contains("aac,")) << streams.toStdString();
}

}  // namespace
