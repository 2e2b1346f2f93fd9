/*
 * Drives the main window TfmMain through its start panel, its disk, file and free-space wizards,
 * the last-run and update boxes, shutdown, the splash, the suite menu, help and keyboard use, and
 * checks panels, wizard pages and texts. Message boxes go to a MessageRecorder installed by
 * ScopedMessageService, which records each box and returns a preset answer, so a question decides
 * the flow without a person. WindowFixture supplies the window, its config and recorder, and files
 * and disks to work on. ScopedPlatform swaps in a platform subclass for one query, such as
 * MediaDrive or SystemOnDiskSeven. Most tests start a task by clicking a start label and then step
 * with the wizard buttons.
 */
#include "CutTexts.h"
#include "MessageRecorder.h"
#include "QtPrinting.h"
#include "WindowFixture.h"
#include "app/Help.h"
#include "app/Splash.h"
#include "jobs/UiDispatcher.h"
#include "jobs/WipeJob.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace purgix {
namespace {

using namespace test;

// The wizards mark their current step by a bold label. This returns the index of the first bold
// one, or -1 if none is bold; on the disk wizard's page 2 it is 1.
int boldStep(const std::vector<QLabel*>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i]->font().bold())
            return static_cast<int>(i);
    return -1;
}

// Built from a bare config without WindowFixture, so the window finds none of its files next to
// the test binary.
TEST(MainWindow, StartsOnTheStartPanelAndSaysWhatItCouldNotRead) {
    TempDir dir;
    MessageRecorder messages;
    ScopedMessageService service(messages);
    TGlobalConfig config;
    config.ForceSave = false;
    TfmMain window(config);
    EXPECT_EQ(window.size(), QSize(980, 690));
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    window.show();
    // Lets the shown window settle before its current panel is checked.
    QApplication::processEvents();
    EXPECT_EQ(window.panels->currentWidget(), window.pn_start);
    EXPECT_EQ(window.Algorithms.Count(), 0);
    // Neither the method store nor the menu's file lie beside the test binary.
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_TRUE(messages.shown[0].text.contains("algorithm.xml"));
    EXPECT_TRUE(messages.shown[1].text.contains("modules.xml"));
    EXPECT_TRUE(window.Modules.empty());
    // No last-run dates are set in a fresh config, so the box says nothing has been done yet.
    EXPECT_EQ(window.lbl_JobDone->text(), "Bis jetzt wurden keine Operationen durchgeführt");
}

TEST(MainWindow, DiskWizardNeedsAnEntryAndTheTypedWord) {
    WindowFixture f;
    TfmMain& w = *f.window;
    // Clicking the start label opens the disk wizard on its page 1, the list of disks.
    QTest::mouseClick(w.lbl_DeletePartition, Qt::LeftButton);
    EXPECT_EQ(w.panels->currentWidget(), w.pn_partitions);
    EXPECT_EQ(w.JvWizard1->ActivePageIndex(), 1);
    EXPECT_EQ(boldStep(w.diskSteps), 0);

    // Next with nothing checked shows a message and stays on page 1.
    w.JvWizard1->NextButton()->click();
    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_EQ(f.messages.shown[0].caption, "Fehlende Auswahl");
    EXPECT_EQ(f.messages.shown[0].text,
              "Bitte wählen Sie mindestens einen Datenträger oder eine Partition aus!");
    // This box is recorded as not owned, unlike the ones the confirmation box raises below.
    EXPECT_FALSE(f.messages.shown[0].owned);
    EXPECT_EQ(w.JvWizard1->ActivePageIndex(), 1);

    ASSERT_EQ(w.lst_drives->topLevelItemCount(), 1);
    QTreeWidgetItem* disk = w.lst_drives->topLevelItem(0);
    ASSERT_GE(disk->childCount(), 2);    // the partition and the free areas around it
    // Checking the disk row also checks each of its entries.
    disk->setCheckState(0, Qt::Checked); // the group checks all its entries
    for (int i = 0; i < disk->childCount(); ++i)
        EXPECT_EQ(disk->child(i)->checkState(0), Qt::Checked);
    w.JvWizard1->NextButton()->click();
    EXPECT_EQ(w.JvWizard1->ActivePageIndex(), 2);
    EXPECT_EQ(boldStep(w.diskSteps), 1);

    // Next on page 2 opens the typed-confirmation box instead of moving on.
    w.JvWizard1->NextButton()->click();
    EXPECT_TRUE(w.msgbox1->isVisible());
    EXPECT_EQ(w.JvWizard1->ActivePageIndex(), 2);
    // The box names what the word destroys.
    EXPECT_TRUE(w.lbl_confirmTargets->text().contains(
        ": der ganze Datenträger wird überschrieben, seine Partitionstabelle gelöscht"))
        << w.lbl_confirmTargets->text().toStdString();
    // A lower-case word, a spelling without the umlaut and an empty field are all refused, so only
    // the exact capitalised word with Ö is accepted.
    for (const char* word : {"löschen", "LOESCHEN", ""}) {
        w.edt_confirm->setText(QString::fromUtf8(word));
        w.btn_confirmok->click();
        EXPECT_TRUE(f.messages.last().startsWith("Bitte geben Sie \"LÖSCHEN\" in das "
                                                 "Eingabefeld ein."))
            << word;
        EXPECT_TRUE(f.messages.shown.back().owned);
        EXPECT_TRUE(w.msgbox1->isVisible()) << word;
        EXPECT_EQ(w.JvWizard1->ActivePageIndex(), 2) << word;
    }
    // Cancel closes the box and leaves the wizard on page 2.
    w.btn_confirmcancel->click();
    EXPECT_FALSE(w.msgbox1->isVisible());
    EXPECT_EQ(w.JvWizard1->ActivePageIndex(), 2);

    w.JvWizard1->NextButton()->click();
    // Reopening the box clears the word typed before.
    EXPECT_TRUE(w.edt_confirm->text().isEmpty());
    // Typed key by key, as a person would enter it.
    QTest::keyClicks(w.edt_confirm, QString("LÖSCHEN"));
    w.btn_confirmok->click();
    EXPECT_FALSE(w.msgbox1->isVisible());
    EXPECT_EQ(w.JvWizard1->ActivePageIndex(), 3);
    // On the run page both Next and Back are hidden.
    EXPECT_FALSE(w.JvWizard1->NextButton()->isVisible());
    EXPECT_FALSE(w.JvWizard1->BackButton()->isVisible());
    EXPECT_EQ(boldStep(w.diskSteps), 2);
}

// A disk taken for a drive of the kind the case says, discarding up to discard bytes at once;
// an NVMe controller offers what sanicap says for its one namespace.
struct MediaDrive : ForwardingPlatform {
    using ForwardingPlatform::ForwardingPlatform;
    // The media kind, the sanitize byte and the discard size the test sets before each case.
    TMediaKind kind = TMediaKind::mk_nvme;
    std::uint8_t sanicap = 0;
    std::uint64_t discard = 0;
    // The whole struct is reset first, so only these three fields carry values.
    bool GetStorageMediaInfo(const std::string&, STORAGE_MEDIA_INFO& media) override {
        media = STORAGE_MEDIA_INFO{};
        media.Kind = kind;
        media.DiscardMaxBytes = discard;
        media.NvmeNamespace = 1;
        return true;
    }
    bool NvmeAdminCommand(Handle&, const NvmeCommand& command, std::vector<std::uint8_t>& data,
                          std::uint16_t& status) override {
        // Each reply is a zero-filled buffer of the length asked for, with status 0. A buffer too
        // short for the index written below makes at() throw instead of writing past it.
        data.assign(command.DataLength, 0);
        status = 0;
        // Opcode 0x06 is the NVMe Identify command; Cdw[0] selects what is identified, and byte
        // 328 of the controller data receives sanicap.
        if (command.Opcode == 0x06 && command.Cdw[0] == 1) // Identify Controller
            data.at(328) = sanicap;
        // Cdw[0] 2 asks for the namespace list, whose first entry becomes namespace 1 to match the
        // media info above.
        if (command.Opcode == 0x06 && command.Cdw[0] == 2) // its namespaces
            data.at(0) = 1;
        return true;
    }
};

// Sanitize is offered only when the whole disk is chosen and sanicap is 0x2, which the first case
// names block erase. Discard is offered whenever the disk reports a discard size, but starts
// checked only on NVMe: the rotating disk with 1 GiB discard has the box offered and unchecked.
TEST(MainWindow, DiskMethodPageOffersWhatTheChosenDisksCanDo) {
    WindowFixture f;
    TfmMain& w = *f.window;
    struct Case {
        const char* what;
        TMediaKind kind;
        std::uint8_t sanicap;
        std::uint64_t discard;
        bool wholeDisk, sanitizeOffered, discardOffered, discardOn;
    };
    // 1 << 30 is 1073741824 bytes, and any non-zero size counts as support.
    const std::uint64_t gib = 1 << 30;
    for (const Case c :
         {Case{"whole NVMe disk with block erase", TMediaKind::mk_nvme, 0x2, gib, true, true, true,
               true},
          Case{"one partition of it", TMediaKind::mk_nvme, 0x2, gib, false, false, true, true},
          Case{"whole disk without sanitize or discard", TMediaKind::mk_nvme, 0x0, 0, true, false,
               false, false},
          Case{"rotating disk that discards (thin provisioning)", TMediaKind::mk_rotating, 0x0, gib,
               true, false, true, false}}) {
        MediaDrive drive(f.platformHere);
        drive.kind = c.kind;
        drive.sanicap = c.sanicap;
        drive.discard = c.discard;
        // Installed per case, so the click below refills the list through this drive.
        ScopedPlatform scoped(drive);
        QTest::mouseClick(w.lbl_DeletePartition, Qt::LeftButton);
        ASSERT_EQ(w.JvWizard1->ActivePageIndex(), 1) << c.what;
        EXPECT_TRUE(w.lbl_model->text().contains(QString::fromStdString(MediaKindText(c.kind))))
            << w.lbl_model->text().toStdString();
        // The model label names the sanitize command only when sanicap is 0x2.
        EXPECT_EQ(w.lbl_model->text().contains("Löschbefehle: NVMe Sanitize (Blocklöschung)"),
                  c.sanicap == 0x2)
            << w.lbl_model->text().toStdString();
        QTreeWidgetItem* disk = w.lst_drives->topLevelItem(0);
        (c.wholeDisk ? disk : disk->child(1))->setCheckState(0, Qt::Checked);
        w.JvWizard1->NextButton()->click();
        ASSERT_EQ(w.JvWizard1->ActivePageIndex(), 2) << c.what;
        EXPECT_EQ(!w.chk_Sanitize->isHidden(), c.sanitizeOffered) << c.what;
        EXPECT_EQ(!w.chk_Discard->isHidden(), c.discardOffered) << c.what;
        EXPECT_EQ(w.chk_Discard->isChecked(), c.discardOn) << c.what;
        // Checked even where hidden: the settings report sm_auto only if the box was offered, and
        // an offered sanitize disables the discard box.
        w.chk_Sanitize->setChecked(true);
        EXPECT_EQ(w.diskJobSettings().Sanitize, c.sanitizeOffered ? sm_auto : sm_none) << c.what;
        EXPECT_EQ(w.chk_Discard->isEnabled(), !c.sanitizeOffered) << c.what;
        // When discard is not offered the setting stays dm_default; otherwise it follows the box.
        EXPECT_EQ(w.diskJobSettings().Discard, !c.discardOffered ? dm_default
                                               : c.discardOn     ? dm_on
                                                                 : dm_off)
            << c.what;
        if (c.discardOffered) {
            // Flipping the box flips dm_on and dm_off, so the setting follows the person's choice
            // and not just the default.
            w.chk_Discard->setChecked(!c.discardOn);
            EXPECT_EQ(w.diskJobSettings().Discard, c.discardOn ? dm_off : dm_on) << c.what;
        }
        // Two Backs return to the start panel, so the next case's click opens page 1 again.
        w.JvWizard1->BackButton()->click();
        w.JvWizard1->BackButton()->click(); // to the start
    }
}

TEST(MainWindow, FileWizardChecksTheListAndAsksBeforeItRecords) {
    WindowFixture f;
    TfmMain& w = *f.window;
    QTest::mouseClick(w.lbl_DeleteFile, Qt::LeftButton);
    EXPECT_EQ(w.panels->currentWidget(), w.pn_deletefiles);
    // Next with an empty file list is refused with a critical message.
    w.wiz_Files->NextButton()->click();
    EXPECT_EQ(f.messages.last(), "Bitte fügen Sie mindestens eine Datei hinzu, damit der "
                                 "Vorgang fortgesetzt werden kann.");
    EXPECT_EQ(f.messages.shown.back().icon, QMessageBox::Critical);

    const std::string a = f.file("a.txt", "12345");
    // The /file switch adds the file to the list as a command line would; "12345" makes it 5
    // bytes.
    w.StartCommandLine({"/file", QString::fromStdString(a)});
    ASSERT_EQ(w.lv_DeleteFiles->topLevelItemCount(), 1);
    EXPECT_EQ(w.lv_DeleteFiles->topLevelItem(0)->text(0), "a.txt");
    EXPECT_EQ(w.lbl_TotalFileCount->text(), "1");
    w.wiz_Files->NextButton()->click();
    EXPECT_EQ(w.wiz_Files->ActivePageIndex(), 2);

    // The recorder returns this answer to the next question.
    f.messages.answer = QMessageBox::No;
    w.wiz_Files->NextButton()->click();
    // The question lists each path on its own line, separated by CR LF.
    EXPECT_TRUE(f.messages.last().startsWith("Sind Sie sicher, dass Sie die gewählte Datei bzw. "
                                             "das gewählte Verzeichnis löschen möchten?\r\n" +
                                             QString::fromStdString(a) + "\r\n"));
    EXPECT_EQ(w.wiz_Files->ActivePageIndex(), 2);
    // After "No" nothing is recorded, so the last-run date stays null.
    EXPECT_FALSE(f.config.LastDeletionFileDate.isValid());

    f.messages.answer = QMessageBox::Yes;
    w.wiz_Files->NextButton()->click();
    EXPECT_EQ(w.wiz_Files->ActivePageIndex(), 3);
    // "Yes" starts the job, and the config records one file of 5 bytes.
    EXPECT_TRUE(f.config.LastDeletionFileDate.isValid());
    EXPECT_EQ(f.config.LastDeletionFileCount, 1);
    EXPECT_EQ(f.config.LastDeletionFileSize, 5);
}

// Return in a question never starts what cannot be undone.
TEST(CutTexts, SeeWhatAPersonCannotReadInFull) {
    QWidget window;
    window.resize(300, 200);
    // A one-line label 40 px wide cannot hold its sentence.
    auto* line = new QLabel("Ein Satz, der breiter ist als sein Feld", &window);
    line->setGeometry(0, 0, 40, 20);
    // A wrapping label only 15 px tall is too short for the lines it wraps into.
    auto* wrapped = new QLabel("Ein langer Satz, der umbricht und dann zu hoch ist", &window);
    wrapped->setWordWrap(true);
    wrapped->setGeometry(0, 30, 60, 15);
    // A button 20 px wide is narrower than its caption.
    auto* button = new QPushButton("&Abbrechen", &window);
    button->setGeometry(0, 60, 20, 25);
    // At x 290 and 40 px wide it reaches x 330, past the 300 px window.
    auto* beyond = new QLabel("x", &window);
    beyond->setGeometry(290, 100, 40, 20);
    // 200 by 30 px holds "Gut", so it is the one text not expected to be reported.
    auto* fits = new QLabel("Gut", &window);
    fits->setGeometry(0, 150, 200, 30);
    window.show();
    const QStringList cut = CutTexts(window);
    EXPECT_EQ(cut.size(), 4) << cut.join("\n").toStdString();
    EXPECT_FALSE(cut.join("\n").contains("Gut"));
}

// Every text of the start panel and of the wizards' pages fits its place at the window's size.
TEST(MainWindow, EveryPageShowsItsTextsInFull) {
    // The diskOnLoop option gives the fixture a disk whose entries the pages list at full size.
    WindowFixture f({.diskOnLoop = true});
    TfmMain& w = *f.window;
    w.show();
    QApplication::processEvents();
    auto expectNoneCut = [&](const char* where) {
        // Events are processed before each check so the new page is laid out.
        QApplication::processEvents();
        EXPECT_EQ(CutTexts(w), QStringList()) << where;
    };
    expectNoneCut("start");
    QTest::mouseClick(w.lbl_DeletePartition, Qt::LeftButton);
    expectNoneCut("disks");
    // Checked only if a disk is listed, so a missing disk does not stop the later pages from being
    // checked.
    if (QTreeWidgetItem* disk = w.lst_drives->topLevelItem(0))
        disk->setCheckState(0, Qt::Checked);
    w.JvWizard1->NextButton()->click();
    expectNoneCut("disk method");
    // Cancel goes back to the start panel before the next task is opened.
    w.JvWizard1->CancelButton()->click();
    QTest::mouseClick(w.lbl_DeleteFreeSpace, Qt::LeftButton);
    expectNoneCut("volumes");
    w.lv_FreeSpace_Partitions->topLevelItem(0)->setCheckState(0, Qt::Checked);
    w.wiz_FreeSpace->NextButton()->click();
    expectNoneCut("free-space method");
    w.wiz_FreeSpace->CancelButton()->click();
    QTest::mouseClick(w.lbl_DeleteFile, Qt::LeftButton);
    expectNoneCut("files");
}

// Uses the real service: the timer fires inside the modal loop Show runs and presses Return there,
// and the expected No shows that Return does not confirm.
TEST(Messages, ReturnAnswersNo) {
    TMessageService service;
    QTimer::singleShot(100,
                       [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); });
    EXPECT_EQ(service.Show(nullptr, QMessageBox::Question, "Purgix", "Löschen?",
                           QMessageBox::Yes | QMessageBox::No),
              QMessageBox::No);
}

TEST(MainWindow, FileWizardBackAndCancelReturnToTheStart) {
    WindowFixture f;
    TfmMain& w = *f.window;
    QTest::mouseClick(w.lbl_DeleteFile, Qt::LeftButton);
    // Back on the file wizard's first page returns to the start and resets the wizard to page 0.
    w.wiz_Files->BackButton()->click();
    EXPECT_EQ(w.panels->currentWidget(), w.pn_start);
    EXPECT_EQ(w.wiz_Files->ActivePageIndex(), 0);
    QTest::mouseClick(w.lbl_DeleteFreeSpace, Qt::LeftButton);
    // Cancel returns to the start but leaves the free-space wizard on page 1.
    w.wiz_FreeSpace->CancelButton()->click();
    EXPECT_EQ(w.panels->currentWidget(), w.pn_start);
    EXPECT_EQ(w.wiz_FreeSpace->ActivePageIndex(), 1); // keeps its page
}

TEST(MainWindow, FreeSpaceWizardRecordsTheCheckedDrives) {
    WindowFixture f;
    TfmMain& w = *f.window;
    QTest::mouseClick(w.lbl_DeleteFreeSpace, Qt::LeftButton);
    EXPECT_EQ(w.wiz_FreeSpace->ActivePageIndex(), 1);
    ASSERT_EQ(w.lv_FreeSpace_Partitions->topLevelItemCount(), 1);
    // The label above the list names the volume shown in its single row.
    EXPECT_EQ(w.lbl_FreeSpace_DiskName->text(),
              w.lv_FreeSpace_Partitions->topLevelItem(0)->text(0));
    w.wiz_FreeSpace->NextButton()->click();
    EXPECT_EQ(f.messages.last(),
              "Bitte wählen Sie mindestens einen Datenträger oder eine Partition aus!");

    // The switch in capitals with a lower-case letter checks the row of T.
    w.StartCommandLine({"/FREESPACE", "t"});
    EXPECT_EQ(w.lv_FreeSpace_Partitions->topLevelItem(0)->checkState(0), Qt::Checked);
    // With a volume checked, Next reaches page 2, whose step is bold.
    w.wiz_FreeSpace->NextButton()->click();
    EXPECT_EQ(w.wiz_FreeSpace->ActivePageIndex(), 2);
    EXPECT_EQ(boldStep(w.freeSpaceSteps), 1);
    // The start asks first, naming the drive; a "no" leaves everything as it was.
    w.wiz_FreeSpace->NextButton()->click();
    EXPECT_EQ(f.messages.shown.back().icon, QMessageBox::Question);
    EXPECT_TRUE(f.messages.last().contains("freien Speicherplatz von T:\\"))
        << f.messages.last().toStdString();
    EXPECT_EQ(w.wiz_FreeSpace->ActivePageIndex(), 2);
    f.messages.answer = QMessageBox::Yes;
    w.wiz_FreeSpace->NextButton()->click();
    EXPECT_EQ(w.wiz_FreeSpace->ActivePageIndex(), 3);
    // Only after "Yes" does the config record the drive name and a size above zero.
    EXPECT_EQ(f.config.LastFreeSpacePartitionName, "T:\\");
    EXPECT_GT(f.config.LastFreeSpaceSize, 0);
}

// The box shows the task whose date is strictly later than both others, worded by its result.
// Tracing cases: {5, 3, -1} picks the files, in the singular when the count is 1. {1, 5, 3} picks
// the partition, whose 3 << 30 bytes read as "3,00 GB". {4, 4, 1} has two tasks tied at the latest
// date and shows the no-operations text. The free-space size is never set, hence "0 Byte".
TEST(MainWindow, LastRunBoxShowsOnlyTheStrictlyLatestTask) {
    struct Case {
        int file, partition, freeSpace; // minutes after a base time; -1 never ran
        QString done;
        int result = lr_done; // of every task
        int files = 12;
    };
    const Case cases[] = {
        {-1, -1, -1, "Bis jetzt wurden keine Operationen durchgeführt"},
        {5, 3, -1, "Es wurden 12 Dateien und Ordner gelöscht (1024 Byte)"},
        {5, 3, -1, "Es wurde 1 Datei oder Ordner gelöscht (1024 Byte)", lr_done, 1},
        {1, 5, 3, "Laufwerk T:\\ (3,00 GB) wurde gelöscht"},
        {1, 2, 3, "Der freie Speicherplatz auf Laufwerk C:\\, D:\\ (0 Byte) wurde überschrieben"},
        {4, 4, 1, "Bis jetzt wurden keine Operationen durchgeführt"}, // two equal dates
        // What did not end well does not claim to be done.
        {5, 3, -1,
         "Das Löschen von 12 Dateien und Ordnern (1024 Byte) endete mit Fehlern: nicht alle "
         "wurden gelöscht. Einzelheiten stehen im Protokoll.",
         lr_errors},
        {5, 3, -1,
         "Das Löschen von 12 Dateien und Ordnern (1024 Byte) wurde abgebrochen: nicht alle "
         "wurden gelöscht.",
         lr_cancelled},
        {1, 5, 3,
         "Das Löschen von Laufwerk T:\\ (3,00 GB) endete mit Fehlern: es wurde nicht "
         "vollständig gelöscht. Einzelheiten stehen im Protokoll.",
         lr_errors},
        {1, 2, 3,
         "Das Überschreiben des freien Speicherplatzes auf Laufwerk C:\\, D:\\ (0 Byte) wurde "
         "abgebrochen: er wurde nicht vollständig überschrieben.",
         lr_cancelled},
    };
    MessageRecorder messages;
    ScopedMessageService service(messages);
    for (const Case& c : cases) {
        // A fresh config and window per case, so no date from the previous case remains.
        TGlobalConfig config;
        config.ForceSave = false;
        const QDateTime base(QDate(2026, 12, 1), QTime(10, 0));
        auto at = [&](int minutes) {
            // A negative offset gives a null date, meaning the task never ran.
            return minutes < 0 ? QDateTime() : base.addSecs(60 * minutes);
        };
        config.LastDeletionFileDate = at(c.file);
        config.LastDeletionFileCount = c.files;
        config.LastDeletionFileSize = 1024;
        config.LastPartitionDeleteDate = at(c.partition);
        config.LastPartitionName = "T:\\";
        config.LastPartitionSize = qint64(3) << 30;
        config.LastFreeSpaceDeleteDate = at(c.freeSpace);
        config.LastFreeSpacePartitionName = "C:\\, D:\\";
        // One chained assignment gives all three tasks the case's result.
        config.LastDeletionFileResult = config.LastPartitionResult = config.LastFreeSpaceResult =
            c.result;
        TfmMain window(config);
        window.ShowLastRun();
        EXPECT_EQ(window.lbl_JobDone->text(), c.done);
        // The last-job label reads "-" only when no task is shown.
        if (c.done.startsWith("Bis"))
            EXPECT_EQ(window.lbl_LastJob->text(), "-");
        else
            EXPECT_NE(window.lbl_LastJob->text(), "-");
    }
}

TEST(MainWindow, HandOverIsRefusedWhileAJobIsActive) {
    WindowFixture f;
    TfmMain& w = *f.window;
    const std::string a = f.file("a.txt", "x");
    // A handed-over command line is the switch and its argument, each ending in CR LF.
    const QString text = "/file\r\n" + QString::fromStdString(a) + "\r\n";
    TMainThreadQueue queue;
    TWipeThread thread(queue);
    TWipeJob job(&thread);
    // The row carries the job's address at Qt::UserRole + 1, which is where the window is expected
    // to look for active jobs.
    auto* row = new QTreeWidgetItem(w.fileRun.list, {"job", ""});
    row->setData(0, Qt::UserRole + 1, QVariant::fromValue(static_cast<void*>(&job)));
    // Queued, running and paused each count as active: the hand-over is refused and the file list
    // stays empty.
    for (TWipeJobStatus status : {js_queued, js_running, js_paused}) {
        job.SetStatus(status);
        w.HandOver(text);
        EXPECT_EQ(f.messages.last(), "Derzeit sind noch Aufträge aktiv! \r\nBitte warten Sie, bis "
                                     "diese abgeschlossen sind oder brechen Sie diese ab.");
        EXPECT_EQ(w.lv_DeleteFiles->topLevelItemCount(), 0);
    }
    f.messages.shown.clear();
    // Once the job is done, the same text is accepted without a message and opens the file wizard
    // with the file in its list.
    job.SetStatus(js_done);
    w.HandOver(text);
    EXPECT_TRUE(f.messages.shown.empty());
    EXPECT_EQ(w.panels->currentWidget(), w.pn_deletefiles);
    EXPECT_EQ(w.lv_DeleteFiles->topLevelItemCount(), 1);
    // The row is deleted here, while the stack job it points to still exists.
    delete row;
}

TEST(MainWindow, SwitchesWithoutTheirArgumentDoNothing) {
    WindowFixture f;
    TfmMain& w = *f.window;
    // A switch with no argument, handed over or given on the command line, leaves the start panel
    // showing.
    w.HandOver("/drive\r\n");
    w.StartCommandLine({"/freespace"});
    w.HandOver(QString("/file\r\n"));
    EXPECT_EQ(w.panels->currentWidget(), w.pn_start);
    // A letter naming no drive still opens the disk wizard, but checks no row.
    w.StartCommandLine({"/drive", "q"}); // no such letter: shown, nothing checked
    EXPECT_EQ(w.panels->currentWidget(), w.pn_partitions);
    for (QTreeWidgetItemIterator it(w.lst_drives); *it; ++it)
        EXPECT_EQ((*it)->checkState(0), Qt::Unchecked);
}

} // namespace
} // namespace purgix

namespace purgix {
namespace {

TEST(MainWindow, UpdateBoxSaysWhatTheCheckFound) {
    MessageRecorder messages;
    ScopedMessageService service(messages);
    TGlobalConfig config;
    config.ForceSave = false;
    // Built before a server is set, so any result gives the same no-server text.
    TfmMain unconfigured(config);
    unconfigured.ShowUpdateResult(0);
    EXPECT_EQ(unconfigured.lbl_Update->text(), "Für Updates ist kein Updateserver eingerichtet.");
    // A second window is built after the server is set, so it reports the check's results.
    config.UpdateServer = "http://127.0.0.1:9/purgix";
    TfmMain window(config);
    const std::pair<int, QString> cases[] = {
        {0, "Es konnte keine Verbindung zum Updateserver hergestellt werden!"},
        {1, "Derzeit ist kein Update verfügbar!"},
        {2, "Es liegen <b>neue Updates</b> vor! Klicken Sie <a href=\"#installupdate\">hier</a>, "
            "um sie jetzt zu installieren."},
        {-1, "Es konnte keine Verbindung zum Updateserver hergestellt werden!"},
    };
    // 0 and any negative result read as no connection, 1 as no update and 2 as new updates with a
    // link.
    for (const auto& [result, text] : cases) {
        window.ShowUpdateResult(result);
        EXPECT_EQ(window.lbl_Update->text(), text) << result;
        // The link ends where its word ends.
        EXPECT_EQ(text.count("<a "), text.count("</a>"));
    }
}

TEST(MainWindow, ShutDownCancelsAPausedJobAndClosesWhenItEnded) {
    MessageRecorder messages;
    ScopedMessageService service(messages);
    TGlobalConfig config;
    config.ForceSave = false;
    TfmMain window(config);
    window.show();
    TMainThreadQueue queue;
    TWipeThread thread(queue);
    TWipeJob job(&thread);
    job.SetStatus(js_paused);
    // A paused job in the disk run list counts as running for the close question.
    auto* row = new QTreeWidgetItem(window.diskRun.list, {"job", ""});
    row->setData(0, Qt::UserRole + 1, QVariant::fromValue(static_cast<void*>(&job)));
    // The window manager's close asks as the close button does; "no" keeps the job.
    messages.answer = QMessageBox::No;
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(ShuttingDown);
    // Before shutdown, Cancel() reports false, so the job was left as it was.
    EXPECT_FALSE(job.Cancel());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.last().startsWith("Es laufen noch Aufträge."))
        << messages.last().toStdString();
    messages.answer = QMessageBox::Yes;
    // After "Yes", shutdown sets the global flag and cancels the job, but the window waits for the
    // job to end.
    window.ShutDown();
    EXPECT_TRUE(ShuttingDown);
    EXPECT_TRUE(job.Cancel());
    QTest::qWait(300);
    EXPECT_TRUE(window.isVisible()); // the job has not ended yet
    // Once the job reports cancelled, the window closes within the next wait.
    job.SetStatus(js_cancelled);
    QTest::qWait(300);
    EXPECT_FALSE(window.isVisible());
    ShuttingDown = false; // the process goes on with other tests
}

TEST(Splash, StaysAtLeastTwoSeconds) {
    // A path with no image, so the splash is shown without one.
    TfrmSplash splash("/nonexistent/Splash.png");
    splash.show();
    QTest::qWait(100);
    // Asked to close 100 ms after showing, so the close has to wait out the two seconds.
    splash.CloseWhenAllowed();
    // At 1700 ms it is still shown, and by 2400 ms it has gone.
    QTest::qWait(1600);
    EXPECT_TRUE(splash.isVisible());
    QTest::qWait(700);
    EXPECT_FALSE(splash.isVisible());
}

} // namespace
} // namespace purgix

namespace purgix {
namespace {

// The disk the system needs, as the platform names it.
class SystemOnDiskSeven : public ProgramIn {
public:
    using ProgramIn::ProgramIn;
    // Reports a reason only for disk 7 and an empty text otherwise; the test below expects the
    // fixture's single disk to be number 7.
    std::string SystemUseOfDisk(std::int32_t diskNumber) override {
        return diskNumber == 7 ? "enthält das laufende System" : "";
    }
};

TEST(MainWindow, TheSystemDiskIsGreyedWithItsReasonAndCannotBeChecked) {
    WindowFixture f;
    SystemOnDiskSeven system(f.program.path());
    ScopedPlatform scoped(system);
    TfmMain& w = *f.window;
    // Clicking the label refills the list, now through this platform.
    QTest::mouseClick(w.lbl_DeletePartition, Qt::LeftButton); // refills the list
    ASSERT_EQ(w.lst_drives->topLevelItemCount(), 1);
    QTreeWidgetItem* disk = w.lst_drives->topLevelItem(0);
    // The reason follows the disk's name after an en dash.
    EXPECT_TRUE(disk->text(0).endsWith(" – enthält das laufende System"))
        << disk->text(0).toStdString();
    // The disk row is disabled, and none of its entries can be checked.
    EXPECT_FALSE(disk->flags() & Qt::ItemIsEnabled);
    for (int i = 0; i < disk->childCount(); ++i)
        EXPECT_FALSE(disk->child(i)->flags() & Qt::ItemIsUserCheckable);
    // With nothing checkable, Next gives the no-selection message.
    w.JvWizard1->NextButton()->click();
    EXPECT_EQ(f.messages.last(),
              "Bitte wählen Sie mindestens einen Datenträger oder eine Partition aus!");
}

// A disk is chosen by its own box alone: every entry ticked one by one stays a choice of
// entries, and the typed confirmation says that the table stays.
TEST(MainWindow, EveryEntryTickedIsNoWholeDisk) {
    // Ticking every entry alone does not tick the disk, and the confirmation shows one "this area
    // only" line per entry.
    WindowFixture f;
    TfmMain& w = *f.window;
    QTest::mouseClick(w.lbl_DeletePartition, Qt::LeftButton);
    QTreeWidgetItem* disk = w.lst_drives->topLevelItem(0);
    ASSERT_GE(disk->childCount(), 2);
    for (int i = 0; i < disk->childCount(); ++i)
        disk->child(i)->setCheckState(0, Qt::Checked);
    // All entries ticked, yet the disk itself stays unchecked.
    EXPECT_EQ(disk->checkState(0), Qt::Unchecked);
    w.JvWizard1->NextButton()->click();
    ASSERT_EQ(w.JvWizard1->ActivePageIndex(), 2);
    w.JvWizard1->NextButton()->click();
    const QLabel* work = w.lbl_confirmTargets;
    EXPECT_EQ(work->text().count("nur dieser Bereich wird überschrieben, die Partitionstabelle "
                                 "bleibt."),
              disk->childCount())
        << work->text().toStdString();
    EXPECT_FALSE(work->text().contains("ganze Datenträger"));
    w.btn_confirmcancel->click();

    // The disk's own box chooses it whole and ticks its entries; an entry cleared unchooses it.
    disk->setCheckState(0, Qt::Checked);
    disk->child(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(disk->checkState(0), Qt::Unchecked);
    EXPECT_EQ(disk->child(1)->checkState(0), Qt::Checked);
    // Ticked whole once more, the confirmation says the whole disk and its table go.
    disk->setCheckState(0, Qt::Checked);
    w.JvWizard1->NextButton()->click();
    EXPECT_TRUE(work->text().contains("der ganze Datenträger wird überschrieben, seine "
                                      "Partitionstabelle gelöscht"))
        << work->text().toStdString();
    w.btn_confirmcancel->click();
}

// A disk with a mounted volume cannot be taken whole, though its idle entries can be chosen
// one by one; its reason is shown beside it.
TEST(MainWindow, ADiskWithAMountedVolumeIsNotTakenWhole) {
    WindowFixture f({.diskOnLoop = true});
    TfmMain& w = *f.window;
    // The first partition is formatted and mounted under the temporary directory before the list
    // is refilled.
    RunCommandChecked({"mkfs.ext4", "-q", "-F", f.loop->partitions()[0]});
    ASSERT_EQ(mkdir(f.dir.file("mnt").c_str(), 0700), 0);
    const ScopedMount mounted(f.loop->partitions()[0], f.dir.file("mnt"), "ext4");
    QTest::mouseClick(w.lbl_DeletePartition, Qt::LeftButton); // refills the list
    ASSERT_EQ(w.lst_drives->topLevelItemCount(), 1);
    QTreeWidgetItem* disk = w.lst_drives->topLevelItem(0);
    EXPECT_TRUE(disk->text(0).endsWith(" – ist eingehängt unter " +
                                       QString::fromStdString(f.dir.file("mnt"))))
        << disk->text(0).toStdString();
    // The tooltip repeats the mount point and says the disk cannot be deleted here.
    EXPECT_EQ(disk->toolTip(0), "Dieser Datenträger ist eingehängt unter " +
                                    QString::fromStdString(f.dir.file("mnt")) +
                                    " und kann hier nicht gelöscht werden.");
    // The disk row cannot be checked but stays enabled, unlike the system disk above.
    EXPECT_FALSE(disk->flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(disk->flags() & Qt::ItemIsEnabled);
    int open = 0;
    for (int i = 0; i < disk->childCount(); ++i)
        open += bool(disk->child(i)->flags() & Qt::ItemIsUserCheckable);
    // Every entry stays checkable, the mounted one included.
    EXPECT_EQ(open, disk->childCount()); // the mounted partition too: the job unmounts it
}

// One device under two numbers is chosen once: a second choice of its bytes is refused with the
// reason before anything is asked.
TEST(MainWindow, OneDeviceUnderTwoNumbersIsChosenOnce) {
    WindowFixture f;
    TfmMain& w = *f.window;
    // The link gives the same image a second path, listed as disk 8 beside disk 7.
    ASSERT_EQ(symlink(f.image.path().c_str(), f.dir.file("link.img").c_str()), 0);
    // The old drive map's scope is ended before the new map is built and installed.
    f.scoped.reset();
    f.map = std::make_unique<DriveMapFile>(
        f.dir,
        std::vector<DriveMapEntry>{
            {"T", f.volume.mountPoint()}, {"7", f.image.path()}, {"8", f.dir.file("link.img")}},
        "two.map");
    f.scoped = std::make_unique<ScopedDriveMap>(f.map->path());
    QTest::mouseClick(w.lbl_DeletePartition, Qt::LeftButton);
    ASSERT_EQ(w.lst_drives->topLevelItemCount(), 2);
    // Finds the "Partition 1" entry of a disk, or null if it has none.
    auto partitionOf = [&](int disk) {
        QTreeWidgetItem* group = w.lst_drives->topLevelItem(disk);
        for (int i = 0; i < group->childCount(); ++i)
            if (group->child(i)->text(0).startsWith("Partition 1"))
                return group->child(i);
        return static_cast<QTreeWidgetItem*>(nullptr);
    };
    ASSERT_NE(partitionOf(0), nullptr);
    ASSERT_NE(partitionOf(1), nullptr);
    const QString partition = partitionOf(0)->text(0);
    const struct {
        bool firstWhole, secondWhole;
        QString message;
    } cases[] = {
        {true, true, "Datenträger 8 ist dasselbe Gerät wie der schon gewählte Datenträger 7."},
        {false, false,
         partition + " auf Datenträger 8 überschneidet sich mit dem schon gewählten Eintrag " +
             partition + " auf Datenträger 7."},
        {true, false,
         partition + " auf Datenträger 8 liegt auf dem schon ganz gewählten "
                     "Datenträger 7."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // All checks are cleared first, so each case starts from no choice.
        for (QTreeWidgetItemIterator it(w.lst_drives); *it; ++it)
            (*it)->setCheckState(0, Qt::Unchecked);
        (c.firstWhole ? w.lst_drives->topLevelItem(0) : partitionOf(0))
            ->setCheckState(0, Qt::Checked);
        (c.secondWhole ? w.lst_drives->topLevelItem(1) : partitionOf(1))
            ->setCheckState(0, Qt::Checked);
        // Exactly one message per Next, and the wizard stays on page 1, so the clash is refused
        // before any question.
        const std::size_t before = f.messages.shown.size();
        w.JvWizard1->NextButton()->click();
        EXPECT_EQ(f.messages.shown.size(), before + 1);
        EXPECT_EQ(f.messages.last(), c.message);
        EXPECT_EQ(w.JvWizard1->ActivePageIndex(), 1);
    }
}

TEST(MainWindow, DiskLayoutBarShowsThePartitionsOfTheSelectedDisk) {
    WindowFixture f;
    TfmMain& w = *f.window;
    QTest::mouseClick(w.lbl_DeletePartition, Qt::LeftButton);
    // The bar draws only partitions; sizes are whole percent of the 32 MiB disk: 1/32 is 3.125 %
    // and draws at 3, 10/32 is 31.25 % and draws as 31.
    ASSERT_EQ(w.drivesections->Items().Count(), 1); // one partition; free areas are not drawn
    const TSectionItem* section = w.drivesections->Items().Items(0);
    EXPECT_EQ(section->Position(), 3); // 1 MiB of 32 MiB
    EXPECT_EQ(section->Size(), 31);    // 10 MiB of 32 MiB
    EXPECT_FALSE(section->Selected());
    // The disk shown in the bar is bold in the list.
    EXPECT_TRUE(w.lst_drives->topLevelItem(0)->font(0).bold());
    for (int i = 0; i < w.lst_drives->topLevelItem(0)->childCount(); ++i)
        if (w.lst_drives->topLevelItem(0)->child(i)->text(0).startsWith("Partition 1"))
            w.lst_drives->topLevelItem(0)->child(i)->setCheckState(0, Qt::Checked);
    // Checking the partition's entry selects its section in the bar.
    EXPECT_TRUE(w.drivesections->Items().Items(0)->Selected());
}

} // namespace
} // namespace purgix

namespace purgix {
namespace {

TEST(SuiteMenu, ActionsByTheirFileName) {
    WindowFixture f;
    TfmMain& w = *f.window;
    // The fixture's menu file provides four modules.
    ASSERT_EQ(w.Modules.size(), 4u);
    struct Case {
        QString exe;
        QString message; // empty: none
    };
    // An action is chosen by the file name alone, ignoring case and folder. The update and website
    // actions report why they cannot run here, and an unknown or empty name does nothing, so
    // last() stays empty.
    const Case cases[] = {
        {"/opt/purgix/GO_UPDATE",
         "Es konnte keine Verbindung zum Updateserver hergestellt werden!"},
        {"go_website", "Es ist keine Adresse der Webseite eingestellt."},
        {"go_nothing", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        f.messages.shown.clear();
        w.RunModuleAction(c.exe);
        EXPECT_EQ(f.messages.last(), c.message) << c.exe.toStdString();
    }
}

TEST(SuiteMenu, HelpContextsOpenTheirPages) {
    WindowFixture f;
    TfmMain& w = *f.window;
    // The start panel uses context 1, the free-space volume page 8 and its method page 9.
    EXPECT_EQ(w.CurrentHelpContext(), 1);
    QTest::mouseClick(w.lbl_DeleteFreeSpace, Qt::LeftButton);
    EXPECT_EQ(w.CurrentHelpContext(), 8);
    w.StartCommandLine({"/freespace", "T"});
    w.wiz_FreeSpace->NextButton()->click();
    EXPECT_EQ(w.CurrentHelpContext(), 9);
    // Help files are looked up under PURGIX_BIN_DIR, or the current folder if it is unset.
    const char* bin = std::getenv("PURGIX_BIN_DIR");
    for (int context = 0; context <= 11; ++context) {
        const QString topic = HelpTopic(context);
        EXPECT_TRUE(QFileInfo::exists(QString(bin ? bin : ".") + "/Help/" + topic))
            << context << " " << topic.toStdString();
        // Contexts 1 to 10 have their own pages, and 0 and 11 fall back to index.htm.
        EXPECT_EQ(topic == "index.htm", context < 1 || context > 10) << context;
    }
}

} // namespace
} // namespace purgix

namespace purgix {
namespace {

TEST(Desktop, QtsOwnTextsAreGerman) {
    // Qt's standard buttons and number formatting follow the German locale, such as the decimal
    // comma in 45,45.
    QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), "&Ja");
    EXPECT_EQ(box.button(QMessageBox::No)->text(), "&Nein");
    QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Close);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "Abbrechen");
    EXPECT_EQ(buttons.button(QDialogButtonBox::Close)->text(), "Schließen");
    EXPECT_EQ(QLocale().toString(45.45, 'f', 2), "45,45");
}

// Tab from the start panel reaches each task, with its focus shown; Enter starts it.
TEST(Desktop, EveryStartTaskIsReachedByTabAndStartedByEnter) {
    WindowFixture f;
    TfmMain& w = *f.window;
    // The window must be active for keyboard focus to move.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    struct Task {
        TOlanLabelGDIP* label;
        QWidget* panel;
        TWizard* wizard;
    };
    for (const Task& task : {Task{w.lbl_DeletePartition, w.pn_partitions, w.JvWizard1},
                             Task{w.lbl_DeleteFile, w.pn_deletefiles, w.wiz_Files},
                             Task{w.lbl_DeleteFreeSpace, w.pn_freespace, w.wiz_FreeSpace}}) {
        ASSERT_EQ(w.panels->currentWidget(), w.pn_start);
        w.pn_start->setFocus();
        // Up to ten Tabs are pressed until the label gets focus.
        for (int tab = 0; tab < 10 && QApplication::focusWidget() != task.label; ++tab)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), task.label) << task.label->Caption().toStdString();
        // Grabs with and without focus must differ, so the focus is drawn visibly.
        const QImage focused = task.label->grab().toImage();
        task.label->clearFocus();
        EXPECT_NE(task.label->grab().toImage(), focused) << "the focus is not shown";
        task.label->setFocus();
        // Return on the focused label opens its task on page 1.
        QTest::keyClick(task.label, Qt::Key_Return);
        EXPECT_EQ(w.panels->currentWidget(), task.panel);
        EXPECT_EQ(task.wizard->ActivePageIndex(), 1);
        // Cancel returns to the start panel, which the next task's assertion requires.
        task.wizard->CancelButton()->click();
    }
}

TEST(Desktop, MessageBoxesSitCentredOverTheWindowWhereverItIs) {
    WindowFixture f;
    TfmMain& w = *f.window;
    // The real service is installed, so actual boxes appear and their position can be measured.
    TMessageService real;
    ScopedMessageService shown(real);
    for (const QPoint at : {QPoint(137, 91), QPoint(20, 300)}) {
        w.move(at);
        // The window is given time to move before a box is placed over it.
        QTest::qWait(50);
        // The starting offset of -1000, -1000 fails the check if no box was found.
        QPoint offset(-1000, -1000);
        QTimer::singleShot(300, [&] {
            // The timer fires inside Show's modal loop, measures the box's centre against the
            // window's and closes the box.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                offset = box->frameGeometry().center() - w.frameGeometry().center();
                box->done(QMessageBox::Ok);
            }
        });
        Messages().Show(&w, QMessageBox::Information, "", "Eine Nachricht", QMessageBox::Ok);
        // A drift of up to 2 px in total is tolerated.
        EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
    }
}

TEST(SuiteMenu, TheMenuStaysUnderTheMouseAndIsWorkedByKeyboard) {
    WindowFixture f;
    TfmMain& w = *f.window;
    TOverlayRibbon& ribbon = *w.OverlayRibbon_MainMenu;
    // It hangs from the header: only leaving it downwards, for 200 ms, closes it.
    EXPECT_TRUE(ribbon.isTopRibbon);
    // Leaving the menu downwards closes it after this delay in milliseconds.
    EXPECT_EQ(ribbon.HideDelay, 200);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.img_Menu_HelpCenter->setFocus();
    // Return on the focused header image opens the menu and gives it focus.
    QTest::keyClick(w.img_Menu_HelpCenter, Qt::Key_Return);
    EXPECT_TRUE(ribbon.isVisible());
    EXPECT_TRUE(ribbon.hasFocus());
    // 800 ms is well past the 200 ms delay, and a menu opened by keyboard stays open.
    QTest::qWait(800); // worked by keyboard, wherever the mouse is
    EXPECT_TRUE(ribbon.isVisible());
    EXPECT_EQ(ribbon.HoveredIndex(), 0);
    // Right moves the hovered entry from 0 to 1.
    QTest::keyClick(&ribbon, Qt::Key_Right);
    EXPECT_EQ(ribbon.HoveredIndex(), 1);
    f.messages.shown.clear();
    QTest::keyClick(&ribbon, Qt::Key_Return); // the update entry, once the menu has gone
    EXPECT_FALSE(ribbon.isVisible());
    EXPECT_EQ(f.messages.last(), "Es konnte keine Verbindung zum Updateserver hergestellt werden!");
    w.img_Menu_HelpCenter->setFocus();
    // Space also opens the menu, and Escape closes it.
    QTest::keyClick(w.img_Menu_HelpCenter, Qt::Key_Space);
    ASSERT_TRUE(ribbon.isVisible());
    QTest::keyClick(&ribbon, Qt::Key_Escape);
    QTest::qWait(800);
    EXPECT_FALSE(ribbon.isVisible());
}

TEST(SuiteMenu, TheHeaderButtonFillsTheMenuWithItsCategoryOnly) {
    WindowFixture f;
    TfmMain& w = *f.window;
    auto stray = std::make_unique<TModule>();
    stray->name = "Fremd";
    // Categories match as text, so "010" is not 10 and this module is left out.
    stray->category = "010"; // compared as text: not category 10
    w.Modules.push_back(std::move(stray));
    w.img_Menu_HelpCenterMouseEnter();
    TRibbonCollection& items = *w.OverlayRibbon_MainMenu->Items();
    // Only the four modules of the header's category fill the menu.
    ASSERT_EQ(items.Count(), 4);
    EXPECT_EQ(items.Items(0)->Caption(), "Information");
    EXPECT_EQ(items.Items(0)->Icon(), "info.png");
    // The action path is the program's folder with the module's file name appended.
    EXPECT_EQ(items.Items(3)->ExeFile(), QString::fromStdString(f.program.path()) + "go_website");
    EXPECT_EQ(w.OverlayRibbon_MainMenu->ItemWidth, 120);
    EXPECT_TRUE(w.OverlayRibbon_MainMenu->isVisible());
    // A click on the update entry runs the update action once the menu has gone.
    f.messages.shown.clear();
    // Clicking entry 1, the update entry, runs its action.
    emit w.OverlayRibbon_MainMenu->OnItemClicked(w.OverlayRibbon_MainMenu, items.Items(1));
    EXPECT_EQ(f.messages.last(), "Es konnte keine Verbindung zum Updateserver hergestellt werden!");
    f.messages.shown.clear();
    // A click with no item does nothing.
    emit w.OverlayRibbon_MainMenu->OnItemClicked(w.OverlayRibbon_MainMenu, nullptr);
    EXPECT_TRUE(f.messages.shown.empty());
}

} // namespace
} // namespace purgix
