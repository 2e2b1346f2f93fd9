/*
 * Drives the main window from start to end against mounted test volumes and a loop-backed disk:
 * each test starts a wizard through command-line arguments, clicks through its pages, answers the
 * recorded message boxes, and turns the event loop until the workers' end-of-run notice appears.
 * Results are read from the run page's job tree, its detail text and labels, the written report
 * and its signature, the files on the volume and the volume image. The helpers read the tree's job
 * rows as name and status pairs, wait until the first job runs, and name a volume by its mount
 * point. Several tests pause, cancel or answer the cancel-all question while a long method is
 * still running.
 */
#include "QtPrinting.h"
#include "WindowFixture.h"
#include "app/ReportViewer.h"
#include "engine/WipeLog.h"
#include "fixtures/Scanner.h"
#include "jobs/JobBuilding.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace purgix {
namespace {

using namespace test;

// The "\r\n" belongs to the recorded text, so these strings must match the shown notice exactly.
const QString kEndNotice =
    "Alle Operationen wurden abgeschlossen!\r\nMöchten Sie jetzt die Log-Dateien einsehen?";
// A run whose jobs were cancelled is not told as done.
const QString kCancelledNotice =
    "Die Operationen wurden abgebrochen.\r\nMöchten Sie jetzt die Log-Dateien einsehen?";

// Either notice marks the end, so the waits also finish for runs that were cancelled.
bool sawTheEnd(const MessageRecorder& messages) {
    return messages.saw(kEndNotice) || messages.saw(kCancelledNotice);
}

// Turns the event loop until the end-of-run notice was shown (the workers report through it).
bool waitForTheEnd(const MessageRecorder& messages, int seconds = 60) {
    // Each processEvents call runs for at most 50 ms, so the deadline is checked regularly; false
    // means no notice came in time, which callers assert on.
    QDeadlineTimer deadline(seconds * 1000);
    while (!sawTheEnd(messages) && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return sawTheEnd(messages);
}

// Only child items are kept: top-level items are the groups named by drives, their children the
// jobs, with the name in column 0 and the status in column 1. The iterator walks depth first, so
// the order matches the list; it needs a non-const tree, hence the cast.
std::vector<std::pair<QString, QString>> rows(const QTreeWidget* list) {
    std::vector<std::pair<QString, QString>> out;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(list)); *it; ++it)
        if ((*it)->parent())
            out.emplace_back((*it)->text(0), (*it)->text(1));
    return out;
}

// Turns the event loop until the first job of the list runs (or 20 s passed).
void waitUntilRunning(const QTreeWidget* list) {
    // A job counts as running when its status begins with "In Bearbeitung", since a percentage
    // follows; on timeout the function just returns and callers check the rows themselves.
    QDeadlineTimer deadline(20000);
    while ((rows(list).empty() || !rows(list)[0].second.startsWith("In Bearbeitung")) &&
           !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

QString mountedAt(const MountedVolume& volume) {
    QString path = QString::fromStdString(volume.mountPoint());
    // The mount point is expected to end in '/', e.g. "/media/t/" becomes "/media/t", matching how
    // the group row shows it.
    path.chop(1); // without its closing '/'
    return path;
}

// The program started through pkexec by the user "nobody".
class StartedByNobody : public ForwardingPlatform {
public:
    using ForwardingPlatform::ForwardingPlatform;
    // A fixed identity, with true meaning the lookup succeeded; the free-space test then expects a
    // saved copy to belong to this user id.
    bool GetUserIdentity(std::uint32_t& userId, std::string& userName,
                         std::string& homeFolder) override {
        userId = 65534;
        userName = "nobody";
        homeFolder = "/nonexistent/";
        return true;
    }
};

std::string reportOf(const WindowFixture& f, const std::string& name) {
    // Report path: the program's Logs folder, with the name, a dash, today's text and ".txt"
    // passed through MakeFileNameSafe.
    return f.program.file("Logs/" + MakeFileNameSafe(name + "-" + TodayText() + ".txt"));
}

// Parameterised by file system; the instantiation below names each case by Name of its kind.
class FileRuns : public ::testing::TestWithParam<FsKind> {};

TEST_P(FileRuns, FileWizardWipesItsFilesAndEndsWithTheNotice) {
    WindowFixture f({GetParam()});
    TfmMain& w = *f.window;
    // The method is set in the configuration before the wizard starts, so its method page opens on
    // built-in 0.
    f.config.LastMethodGUID = kBuiltinMethodGUIDs[0];
    const std::string a = f.file("a.txt", "RUN-FILE-MARKER-a");
    const std::string b = f.file("b.txt", "RUN-FILE-MARKER-b");
    QTest::mouseClick(w.lbl_DeleteFile, Qt::LeftButton);
    w.StartCommandLine({"/file", QString::fromStdString(a), QString::fromStdString(b)});
    w.wiz_Files->NextButton()->click();
    // The second Next asks for confirmation, answered Yes, which starts the run on page 3.
    f.messages.answer = QMessageBox::Yes;
    w.wiz_Files->NextButton()->click();
    ASSERT_EQ(w.wiz_Files->ActivePageIndex(), 3);
    f.messages.answer = QMessageBox::No; // the log folder stays closed
    ASSERT_TRUE(waitForTheEnd(f.messages));
    EXPECT_EQ(w.panels->currentWidget(), w.pn_start);
    // Both files lie on T:, so they form one job with one status row.
    EXPECT_EQ(rows(w.fileRun.list), (std::vector<std::pair<QString, QString>>{
                                        {"2 Dateien auf Laufwerk T:\\", "Abgeschlossen"}}));
    EXPECT_EQ(w.fileRun.list->topLevelItem(0)->text(0),
              "Laufwerk T: (" + mountedAt(f.volume) + ")");
    // A non-zero access result means each file is gone from the volume.
    EXPECT_NE(access(a.c_str(), F_OK), 0);
    EXPECT_NE(access(b.c_str(), F_OK), 0);
    std::string problem;
    EXPECT_TRUE(VerifyReportFile(reportOf(f, "Dateien"), &problem)) << problem;
    EXPECT_TRUE(w.lbl_JobDone->text().startsWith("Es wurden 2 Dateien und Ordner gelöscht"));
    // The details of the finished job link its report, which the program shows itself.
    w.fileRun.list->setCurrentItem(w.fileRun.list->topLevelItem(0)->child(0));
    const QRegularExpression link("href=\"([^\"]+)\"");
    const QString href = link.match(w.fileRun.detail->text()).captured(1);
    ASSERT_TRUE(href.startsWith("file:///")) << w.fileRun.detail->text().toStdString();
    // Emitting linkActivated acts as a click on the link; the recorder's reports list holds what
    // the program was asked to show.
    emit w.fileRun.detail->linkActivated(href);
    EXPECT_EQ(f.messages.reports.back(),
              QStringList{QString::fromStdString(reportOf(f, "Dateien"))});
    // Unmounting writes everything out to the image, so a marker count of 0 shows the contents
    // were overwritten, not only unlinked.
    f.volume.unmount();
    EXPECT_EQ(CountAscii(f.volume.image(), "RUN-FILE-MARKER"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Volumes, FileRuns, ::testing::Values(FsKind::Ext4, FsKind::Ntfs),
                         [](const auto& info) { return std::string(Name(info.param)); });

// Choosing "all" on the file wizard's verify box writes config.VerifyMode at once; the report must
// name the mode and give a per-file line, and the free-space wizard opened afterwards preselects
// "all".
TEST(Runs, TheVerificationChosenOnAMethodPageReachesTheJobAndIsRemembered) {
    WindowFixture f({FsKind::Ext4});
    TfmMain& w = *f.window;
    f.config.LastMethodGUID = kBuiltinMethodGUIDs[0];
    const std::string a = f.file("a.txt", "RUN-VERIFY-MARKER");
    QTest::mouseClick(w.lbl_DeleteFile, Qt::LeftButton);
    w.StartCommandLine({"/file", QString::fromStdString(a)});
    w.wiz_Files->NextButton()->click();
    EXPECT_EQ(w.fileMethod.verify->currentData().toString(), "default");
    w.fileMethod.verify->setCurrentIndex(w.fileMethod.verify->findData("all"));
    EXPECT_EQ(f.config.VerifyMode, "all");
    f.messages.answer = QMessageBox::Yes;
    w.wiz_Files->NextButton()->click();
    f.messages.answer = QMessageBox::No;
    ASSERT_TRUE(waitForTheEnd(f.messages));
    // Read in binary so the "\r\n" line ends the search expects stay intact.
    std::ifstream in(reportOf(f, "Dateien"), std::ios::binary);
    const std::string report{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(report.find("Prüfung nach dem Überschreiben: jeder Durchgang"), std::string::npos)
        << report;
    EXPECT_NE(report.find(a + " (Durchgang 1 von 1 ohne Abweichung geprüft)\r\n"),
              std::string::npos)
        << report;
    // One choice for the three wizards.
    w.StartCommandLine({"/freespace", "T"});
    w.wiz_FreeSpace->NextButton()->click();
    EXPECT_EQ(w.freeSpaceMethod.verify->currentData().toString(), "all");
}

// A job that could do nothing ends in red with its reason, its bar where it stopped, and the
// end of the run says so.
TEST(Runs, AFailedJobEndsInRedWithItsReason) {
    // The file is deleted between the method page and the confirmation, so the job has nothing to
    // wipe. The test expects the error notice instead of kEndNotice, a red status, a detail naming
    // the file as not found, and a progress bar short of 100.
    WindowFixture f;
    TfmMain& w = *f.window;
    f.config.LastMethodGUID = kBuiltinMethodGUIDs[0];
    const std::string gone = f.file("gone.txt", "x");
    w.StartCommandLine({"/file", QString::fromStdString(gone)});
    w.wiz_Files->NextButton()->click();
    // std::remove returns 0 only if the file was deleted, so the run really starts without it.
    ASSERT_EQ(std::remove(gone.c_str()), 0);
    f.messages.answer = QMessageBox::Yes;
    w.wiz_Files->NextButton()->click();
    const QString notice = "Nicht alle Operationen konnten ausgeführt werden: Einzelheiten nennen "
                           "die Aufträge und ihre Protokolle.\r\nMöchten Sie jetzt die "
                           "Log-Dateien einsehen?";
    QDeadlineTimer deadline(60000);
    while (!f.messages.saw(notice) && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(f.messages.saw(notice)) << f.messages.last().toStdString();
    EXPECT_FALSE(f.messages.saw(kEndNotice));
    const QTreeWidgetItem* row = w.fileRun.list->topLevelItem(0)->child(0);
    EXPECT_EQ(row->text(1), "Mit Fehlern abgeschlossen");
    EXPECT_EQ(row->foreground(1).color(), QColor(0xc0, 0, 0));
    w.fileRun.list->setCurrentItem(const_cast<QTreeWidgetItem*>(row));
    EXPECT_TRUE(w.fileRun.detail->text().contains("mit Fehlern beendet"))
        << w.fileRun.detail->text().toStdString();
    EXPECT_TRUE(
        w.fileRun.detail->text().contains(QString::fromStdString(gone) + " (Nicht gefunden)"))
        << w.fileRun.detail->text().toStdString();
    EXPECT_LT(w.fileRun.progress->Items().Items(0)->Size(), 100);
}

TEST(Runs, FreeSpaceWizardRunsAJobPerDrive) {
    WindowFixture f({FsKind::Fat32});
    TfmMain& w = *f.window;
    f.config.LastMethodGUID = kBuiltinMethodGUIDs[0];
    // Cluster tips are turned off so the run holds only the free-space job.
    w.chk_DoClusterTips->setChecked(false);
    w.StartCommandLine({"/freespace", "T"});
    w.wiz_FreeSpace->NextButton()->click();
    f.messages.answer = QMessageBox::Yes;
    w.wiz_FreeSpace->NextButton()->click();
    ASSERT_EQ(w.wiz_FreeSpace->ActivePageIndex(), 3);
    // "Yes, show the logs" shows the run's report in the program's own viewer (the report is
    // root's alone), its signature checked; a copy saved from there belongs to the person who
    // started the program.
    f.messages.answer = QMessageBox::Yes;
    ASSERT_TRUE(waitForTheEnd(f.messages));
    const std::string report = reportOf(f, "Freier_Speicher@T");
    ASSERT_EQ(f.messages.reports, std::vector<QStringList>{{QString::fromStdString(report)}});
    // The viewer is built from the one recorded report list, as the program would open it.
    TReportViewer viewer(f.messages.reports[0], &w);
    EXPECT_EQ(viewer.reports->item(0)->text(),
              QFileInfo(QString::fromStdString(report)).fileName());
    EXPECT_TRUE(viewer.check->text().contains("Signatur gültig"))
        << viewer.check->text().toStdString();
    const std::string bytes = ReadBytes(report);
    // The viewer shows the report with its carriage returns removed, so the comparison strips them
    // from the raw bytes.
    EXPECT_EQ(viewer.text->toPlainText(), QString::fromStdString(bytes).remove(QChar('\r')));
    // The wrapper forwards to the current platform except for the user identity, and stays
    // installed for the rest of the test; an empty string from SaveCopy means the copy was
    // written.
    StartedByNobody nobody(platform());
    ScopedPlatform scoped(nobody);
    const std::string copy = f.dir.file("Bericht.txt");
    EXPECT_EQ(viewer.SaveCopy(QString::fromStdString(copy)), QString());
    // stat must succeed for the copy, and its owner must be the identity StartedByNobody reports.
    struct stat owner {};
    ASSERT_EQ(stat(copy.c_str(), &owner), 0);
    EXPECT_EQ(owner.st_uid, 65534u);
    EXPECT_EQ(ReadBytes(copy), bytes);
    // The volume's disk is unknown (an image mounted through a loop device): the group is
    // named by the volume.
    EXPECT_EQ(w.freeSpaceRun.list->topLevelItem(0)->text(0),
              "Laufwerk T: (" + mountedAt(f.volume) + ")");
    EXPECT_EQ(rows(w.freeSpaceRun.list),
              (std::vector<std::pair<QString, QString>>{
                  {"Freien Speicherplatz auf Laufwerk T:\\ säubern", "Abgeschlossen"}}));
    std::string problem;
    EXPECT_TRUE(VerifyReportFile(reportOf(f, "Freier_Speicher@T"), &problem)) << problem;
    EXPECT_TRUE(w.lbl_JobDone->text().startsWith("Der freie Speicherplatz auf Laufwerk T:\\"));
}

TEST(Runs, DiskWizardWipesTheCheckedPartitionAfterTheWord) {
    WindowFixture f({.diskOnLoop = true});
    const std::string partitionDevice = f.loop->partitions()[0];
    // 64 << 10 is 65536 bytes of 'P', followed by the marker, written straight to the first
    // partition device.
    std::ofstream(partitionDevice, std::ios::binary)
        << std::string(64 << 10, 'P') + "RUN-DISK-MARKER";
    TfmMain& w = *f.window;
    f.config.LastMethodGUID = kBuiltinMethodGUIDs[0];
    QTest::mouseClick(w.lbl_DeletePartition, Qt::LeftButton);
    QTreeWidgetItem* disk = w.lst_drives->topLevelItem(0);
    ASSERT_NE(disk, nullptr);
    QTreeWidgetItem* partition = nullptr;
    // The partition is found by the prefix of its row text; if no row matches, the assertion below
    // stops the test.
    for (int i = 0; i < disk->childCount(); ++i)
        if (disk->child(i)->text(0).startsWith("Partition 1"))
            partition = disk->child(i);
    ASSERT_NE(partition, nullptr);
    partition->setCheckState(0, Qt::Checked);
    w.JvWizard1->NextButton()->click();
    w.JvWizard1->NextButton()->click();
    // The wipe starts only after the confirm word is typed and OK is clicked; no yes/no box is
    // involved.
    w.edt_confirm->setText("LÖSCHEN");
    w.btn_confirmok->click();
    ASSERT_TRUE(waitForTheEnd(f.messages));
    EXPECT_EQ(rows(w.diskRun.list),
              (std::vector<std::pair<QString, QString>>{{partition->text(0), "Abgeschlossen"}}));
    EXPECT_EQ(f.config.LastPartitionName, QString::fromStdString(partitionDevice));
    EXPECT_EQ(w.lbl_JobDone->text(),
              "Laufwerk " + QString::fromStdString(partitionDevice) + " (10,00 MB) wurde gelöscht");
    // The group names the disk (its model, or its device), never an empty name.
    const QString group = w.diskRun.list->topLevelItem(0)->text(0);
    EXPECT_FALSE(group.startsWith(":")) << group.toStdString();
    EXPECT_TRUE(group.endsWith(": 32,00 MB")) << group.toStdString();
    std::string problem;
    EXPECT_TRUE(VerifyReportFile(reportOf(f, "Datenträger7_1"), &problem)) << problem;
    // The marker is searched for in the whole disk image file, not only the partition.
    EXPECT_EQ(CountAscii(f.image.path(), "RUN-DISK-MARKER"), 0u);
}

TEST(Runs, CancelOfOneJobLetsTheNextOnItsThreadRun) {
    WindowFixture f({.secondVolume = true});
    TfmMain& w = *f.window;
    // Two volumes hold one file each: the large one on T: keeps the first job busy while the small
    // one on U: waits behind it.
    f.config.LastMethodGUID = kBuiltinMethodGUIDs[4]; // 35 passes: still running when cancelled
    const std::string big = f.file("big.bin", std::string(16 << 20, 'x'));
    const std::string small = f.file("small.txt", "RUN-SECOND-JOB", f.second.get());
    w.StartCommandLine({"/file", QString::fromStdString(big), QString::fromStdString(small)});
    w.wiz_Files->NextButton()->click();
    f.messages.answer = QMessageBox::Yes;
    w.wiz_Files->NextButton()->click();
    f.messages.answer = QMessageBox::No;
    waitUntilRunning(w.fileRun.list);
    const auto started = rows(w.fileRun.list);
    ASSERT_EQ(started.size(), 2u);
    // A running status reads like "In Bearbeitung (12,34 %) ...", a comma and two decimals.
    EXPECT_TRUE(QRegularExpression("^In Bearbeitung \\(\\d+,\\d\\d %\\) \\.\\.\\.$")
                    .match(started[0].second)
                    .hasMatch())
        << started[0].second.toStdString();
    // Both drives' jobs are on the one file thread, named by its volumes.
    EXPECT_EQ(w.fileRun.list->topLevelItem(0)->text(0),
              "Laufwerke T: (" + mountedAt(f.volume) + "), U: (" + mountedAt(*f.second) + ")");
    EXPECT_EQ(started[1],
              (std::pair<QString, QString>{"1 Datei auf Laufwerk U:\\", "In Warteschlange"}));
    w.fileRun.list->setCurrentItem(w.fileRun.list->topLevelItem(0)->child(0));
    // With the first job selected, the cancel control's signal is emitted directly; only that job
    // must end, and the queued one must still run to the end.
    emit w.fileRun.cancel->OnClick();
    ASSERT_TRUE(waitForTheEnd(f.messages));
    const auto ended = rows(w.fileRun.list);
    EXPECT_EQ(ended[0].second, "Abgebrochen");
    EXPECT_EQ(ended[1].second, "Abgeschlossen");
    // The big file still exists after its job was cancelled, while the small one on U: was wiped.
    EXPECT_EQ(access(big.c_str(), F_OK), 0);
    EXPECT_NE(access(small.c_str(), F_OK), 0);
}

TEST(Runs, CancelAllAsksAndCancelsAPausedJob) {
    WindowFixture f;
    TfmMain& w = *f.window;
    f.config.LastMethodGUID = kBuiltinMethodGUIDs[4]; // 35 passes: long enough to pause
    std::string big(16 << 20, 'x');
    const std::string a = f.file("big.bin", big);
    w.StartCommandLine({"/file", QString::fromStdString(a)});
    w.wiz_Files->NextButton()->click();
    f.messages.answer = QMessageBox::Yes;
    w.wiz_Files->NextButton()->click();
    waitUntilRunning(w.fileRun.list);
    ASSERT_FALSE(rows(w.fileRun.list).empty());
    w.fileRun.list->setCurrentItem(w.fileRun.list->topLevelItem(0)->child(0));
    // 200 ms gives the worker time to stop and the row to show its paused state.
    emit w.fileRun.pause->OnClick();
    QTest::qWait(200);
    EXPECT_EQ(rows(w.fileRun.list)[0].second, "Pausiert");
    EXPECT_EQ(w.fileRun.pause->Caption(), "Auftrag fortsetzen");
    f.messages.answer = QMessageBox::No;
    w.wiz_Files->CancelButton()->click(); // asked, answered no: nothing happens
    EXPECT_EQ(f.messages.last(), "Sind Sie sicher, dass Sie alle Aufträge abbrechen möchten?");
    EXPECT_EQ(rows(w.fileRun.list)[0].second, "Pausiert");
    f.messages.answer = QMessageBox::Yes;
    // Yes now cancels every job, including the paused one; the answer is then set to No for the
    // end notice that follows.
    w.wiz_Files->CancelButton()->click();
    f.messages.answer = QMessageBox::No;
    ASSERT_TRUE(waitForTheEnd(f.messages));
    EXPECT_TRUE(f.messages.saw(kCancelledNotice));
    EXPECT_EQ(rows(w.fileRun.list)[0].second, "Abgebrochen");
    EXPECT_EQ(access(a.c_str(), F_OK), 0); // cancelled before it was renamed and deleted
    EXPECT_EQ(w.lbl_JobDone->text(), "Das Löschen von 1 Datei oder Ordner (16,00 MB) wurde "
                                     "abgebrochen: es wurde nicht vollständig gelöscht.");
}

qint64 clockSeconds(const QLabel* label) {
    // Reads a label in "hh:mm:ss" as seconds, e.g. "00:01:05" gives 65, and -1 for any other text
    // such as "Wird berechnet ...".
    const QTime time = QTime::fromString(label->text(), "hh:mm:ss");
    return time.isValid() ? time.msecsSinceStartOfDay() / 1000 : -1;
}

TEST(Runs, TheElapsedTimeLeavesOutAPause) {
    WindowFixture f;
    TfmMain& w = *f.window;
    f.config.LastMethodGUID = kBuiltinMethodGUIDs[4]; // 35 passes: long enough to pause
    const std::string a = f.file("big.bin", std::string(16 << 20, 'x'));
    w.StartCommandLine({"/file", QString::fromStdString(a)});
    w.wiz_Files->NextButton()->click();
    f.messages.answer = QMessageBox::Yes;
    QElapsedTimer wall;
    wall.start();
    w.wiz_Files->NextButton()->click();
    waitUntilRunning(w.fileRun.list);
    ASSERT_FALSE(rows(w.fileRun.list).empty());
    w.fileRun.list->setCurrentItem(w.fileRun.list->topLevelItem(0)->child(0));
    emit w.fileRun.pause->OnClick();
    // Paused for 3 s; the elapsed label must then stay at least 2 s below the wall time since
    // start, one second being left for timing slack.
    QTest::qWait(3000);
    emit w.fileRun.pause->OnClick();
    QTest::qWait(100);
    EXPECT_LE(clockSeconds(w.fileRun.elapsed), wall.elapsed() / 1000 - 2)
        << w.fileRun.elapsed->text().toStdString();
    f.messages.answer = QMessageBox::No;
    ASSERT_TRUE(waitForTheEnd(f.messages));
}

TEST(Runs, TheEstimateComesWithinSeconds) {
    WindowFixture f;
    TfmMain& w = *f.window;
    f.config.LastMethodGUID = kBuiltinMethodGUIDs[4]; // 35 passes over many files: some seconds
    std::filesystem::create_directory(f.volume.file("many"));
    // 300 files of 4096 bytes each in one folder make the job long enough for an estimate to form.
    for (int i = 0; i < 300; ++i)
        f.file("many/" + std::to_string(i), std::string(4096, 'x'));
    w.StartCommandLine({"/file", QString::fromStdString(f.volume.file("many"))});
    w.wiz_Files->NextButton()->click();
    f.messages.answer = QMessageBox::Yes;
    w.wiz_Files->NextButton()->click();
    QTest::qWait(100);
    EXPECT_EQ(w.fileRun.remaining->text(), "Wird berechnet ...");
    // A few seconds of work give the basis, however slowly the machine works.
    QDeadlineTimer deadline(20000);
    // The wait stops as soon as an estimate shows or the job stops running, so the assertions
    // below can tell a missing estimate from a finished job.
    while (w.fileRun.remaining->text() == "Wird berechnet ..." &&
           rows(w.fileRun.list)[0].second.startsWith("In Bearbeitung") && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(rows(w.fileRun.list)[0].second.startsWith("In Bearbeitung"))
        << rows(w.fileRun.list)[0].second.toStdString();
    EXPECT_GT(clockSeconds(w.fileRun.remaining), 0) << w.fileRun.remaining->text().toStdString();
    // The cancel-all question still finds the answer Yes set before the confirmation; No is set
    // afterwards for the end notice.
    w.wiz_Files->CancelButton()->click();
    f.messages.answer = QMessageBox::No;
    ASSERT_TRUE(waitForTheEnd(f.messages));
}

TEST(Runs, TheDiskPageNamesThePass) {
    WindowFixture f({.diskOnLoop = true});
    TfmMain& w = *f.window;
    QTest::mouseClick(w.lbl_DeletePartition, Qt::LeftButton);
    ASSERT_NE(w.lst_drives->topLevelItem(0), nullptr);
    w.lst_drives->topLevelItem(0)->setCheckState(0, Qt::Checked);
    w.JvWizard1->NextButton()->click();
    // The trackbar position chooses the method on the disk wizard's method page.
    w.diskMethod.trackbar->setValue(4); // 35 passes
    w.JvWizard1->NextButton()->click();
    w.edt_confirm->setText("LÖSCHEN");
    w.btn_confirmok->click();
    waitUntilRunning(w.diskRun.list);
    ASSERT_NE(w.diskRun.round, nullptr);
    const QRegularExpression pass("^Durchgang [1-9]\\d* von 35$");
    // One deadline covers both waits, the pass label and the paused state, 20 s in all.
    QDeadlineTimer deadline(20000);
    while (!pass.match(w.diskRun.round->text()).hasMatch() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    // Paused after a moment of work, the job still tells where it stands.
    emit w.diskRun.pause->OnClick();
    while (rows(w.diskRun.list)[0].second != "Pausiert" && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    // A further 600 ms after the pause, so the check below shows the pass label keeps its text
    // while paused rather than being reset.
    QTest::qWait(600);
    ASSERT_EQ(rows(w.diskRun.list)[0].second, "Pausiert");
    EXPECT_TRUE(pass.match(w.diskRun.round->text()).hasMatch())
        << w.diskRun.round->text().toStdString();
    f.messages.answer = QMessageBox::Yes;
    w.JvWizard1->CancelButton()->click();
    f.messages.answer = QMessageBox::No;
    ASSERT_TRUE(waitForTheEnd(f.messages));
}

// Shows the question "cancel all?" for real and records every other box.
class RealQuestion : public MessageRecorder {
public:
    // Only the cancel-all question goes to the base service and is shown for real; every other box
    // is recorded and answered with the preset answer.
    QMessageBox::StandardButton Show(QWidget* Owner, QMessageBox::Icon Icon, const QString& Caption,
                                     const QString& Text,
                                     QMessageBox::StandardButtons Buttons) override {
        if (!Text.startsWith("Sind Sie sicher, dass Sie alle"))
            return MessageRecorder::Show(Owner, Icon, Caption, Text, Buttons);
        questionAnswer = TMessageService::Show(Owner, Icon, Caption, Text, Buttons);
        return questionAnswer;
    }
    // Holds what the real question returned, NoButton until it was shown.
    QMessageBox::StandardButton questionAnswer = QMessageBox::NoButton;
};

TEST(Runs, AQuestionAboutTheRunGoesWhenTheRunEnds) {
    WindowFixture f;
    // Installed after the fixture, so this recorder replaces the fixture's one for the whole test.
    RealQuestion messages;
    ScopedMessageService service(messages);
    TfmMain& w = *f.window;
    f.config.LastMethodGUID = kBuiltinMethodGUIDs[4]; // 35 passes: still running when asked
    const std::string a = f.file("big.bin", std::string(16 << 20, 'x'));
    w.StartCommandLine({"/file", QString::fromStdString(a)});
    w.wiz_Files->NextButton()->click();
    messages.answer = QMessageBox::Yes;
    w.wiz_Files->NextButton()->click();
    messages.answer = QMessageBox::No;
    waitUntilRunning(w.fileRun.list);
    ASSERT_FALSE(rows(w.fileRun.list).empty());
    // The job object sits as a void pointer in the row's data at Qt::UserRole + 1.
    TWipeJob* job = static_cast<TWipeJob*>(
        w.fileRun.list->topLevelItem(0)->child(0)->data(0, Qt::UserRole + 1).value<void*>());
    ASSERT_NE(job, nullptr);
    // While the question waits, the run ends by itself.
    QTimer::singleShot(300, [job] { job->SetCancel(); });
    // Should the question stay, the test fails instead of waiting for ever.
    QTimer::singleShot(30000, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->done(QMessageBox::Cancel);
    });
    // The click blocks in the real question; the job cancels itself 300 ms later, and the run's
    // end must close the question with No, show the cancelled notice and return to the start page.
    w.wiz_Files->CancelButton()->click();
    EXPECT_EQ(messages.questionAnswer, QMessageBox::No);
    EXPECT_TRUE(messages.saw(kCancelledNotice));
    EXPECT_EQ(w.panels->currentWidget(), w.pn_start);
    // No message box may remain visible once the run has ended.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox*>(top) && top->isVisible())
            << qobject_cast<QMessageBox*>(top)->text().toStdString();
}

} // namespace
} // namespace purgix
