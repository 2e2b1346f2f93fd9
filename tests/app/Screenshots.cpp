// Pictures of the desktop program as a person sees it, taken from the screen (run by
// scripts/screenshots under Xvfb with a window manager, against the drive map it made): the
// splash, the start panel, every page of the three wizards, the confirmation overlay, every
// message box and standard dialog on the way, the method editor, the report viewer, the menu, the
// information dialog and a help page.
#include "CutTexts.h"
#include "app/GlobalSettings.h"
#include "app/Help.h"
#include "app/Messages.h"
#include "app/MethodEditor.h"
#include "app/Splash.h"
#include "app/StartUp.h"
#include "app/frmmain.h"
#include "jobs/ProgramPaths.h"
#include "platform/ForwardingPlatform.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace purgix;

namespace {

// The window reads its data and pictures beside the program: it is shown as if it ran there.
class BesideTheProgram : public ForwardingPlatform {
public:
    std::string GetModuleFileName() override { return PURGIX_BIN_DIR "/purgix"; }
};

// The first disk taken for a SATA SSD that can discard and erase itself (ATA sanitize and an
// enhanced security erase), as the disk wizard shows such a drive.
class SataSsd : public ForwardingPlatform {
public:
    using ForwardingPlatform::ForwardingPlatform;
    bool GetStorageMediaInfo(const std::string& path, STORAGE_MEDIA_INFO& media) override {
        if (!ForwardingPlatform::GetStorageMediaInfo(path, media))
            return false;
        media.Kind = TMediaKind::mk_ssd;
        media.DiscardMaxBytes = 1u << 30;
        return true;
    }
    bool ScsiPassThrough(Handle&, const ScsiCommand& command, ScsiAnswer& answer) override {
        answer = ScsiAnswer{};
        answer.Data.assign(command.DataLength, 0);
        if (command.Cdb.size() == 16 && command.Cdb[14] == 0xEC && answer.Data.size() >= 512) {
            answer.Data[2 * 59 + 1] = 0xB0; // sanitize: block erase, crypto scramble
            answer.Data[2 * 82] = 0x02;
            answer.Data[2 * 128] = 0x21; // security supported, enhanced erase
        }
        return true;
    }
};

QDir folder;
int boxes = 0;
QStringList cutTexts; // every text a picture shows cut, with the picture's name

// What the screen shows where the widget's window lies, frame included; or the whole screen,
// to show where a box sits.
void shot(QWidget& widget, const QString& name, bool wholeScreen = false) {
    QTest::qWait(300);
    const QRect frame =
        wholeScreen ? widget.screen()->geometry() : widget.window()->frameGeometry();
    const QPixmap picture =
        widget.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const QString file = folder.filePath(name + ".png");
    if (!picture.save(file))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    else
        std::printf("%s\n", qPrintable(file));
    for (const QString& text : test::CutTexts(*widget.window()))
        cutTexts << name + ": " + text;
}

// Once the modal dialog that is about to open is up, it is pictured and closed.
void pictureNextModal(const QString& name) {
    QTimer::singleShot(700, [name] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            shot(*dialog, name, true);
            if (auto* asDialog = qobject_cast<QDialog*>(dialog))
                asDialog->reject();
        } else {
            std::fprintf(stderr, "no dialog for %s\n", qPrintable(name));
        }
    });
}

// Every box is shown for real by the program's service and pictured; questions "are you
// sure" are answered yes, the others no.
class PicturedMessages : public TMessageService {
public:
    QMessageBox::StandardButton Show(QWidget* Owner, QMessageBox::Icon Icon, const QString& Caption,
                                     const QString& Text,
                                     QMessageBox::StandardButtons Buttons) override {
        const QMessageBox::StandardButton answer = !(Buttons & QMessageBox::Yes) ? QMessageBox::Ok
                                                   : Text.startsWith("Sind Sie sicher")
                                                       ? QMessageBox::Yes
                                                       : QMessageBox::No;
        const QString name = QString("message-%1").arg(++boxes, 2, 10, QChar('0'));
        std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(Text));
        // A box the program closed itself (a question its run outlived) is not pictured.
        QTimer::singleShot(600, [name, answer, Text] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && box->text() == Text) {
                shot(*box, name, true);
                box->done(answer);
            }
        });
        return TMessageService::Show(Owner, Icon, Caption, Text, Buttons);
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Veltrano 2009 - Purgix");
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    InstallGermanTranslations();
    folder = QDir(QString::fromLocal8Bit(argv[1]));
    PicturedMessages pictured;
    ScopedMessageService messages(pictured);
    BesideTheProgram beside;
    ScopedPlatform besideScope(beside);

    {
        TfrmSplash splash(QString::fromStdString(DataFolder()) + "Graphics/Splash.png");
        splash.show();
        splash.ShowSearching(true);
        shot(splash, "splash");
    }

    TGlobalConfig config;
    config.ForceSave = false;
    config.LastDeletionFileDate = QDateTime::currentDateTime();
    config.LastDeletionFileCount = 42;
    config.LastDeletionFileSize = 123456789;
    TfmMain window(config);
    window.show();
    // Away from the screen's corner, as a person places it, and whole on a 1366×768 screen.
    const QRect screen = window.screen()->availableGeometry();
    window.move(137, std::max(0, (screen.height() - window.frameGeometry().height()) / 2));
    window.ShowUpdateResult(0);
    QTest::qWait(500);
    shot(window, "start");
    // The keyboard reaches the tasks.
    window.pn_start->setFocus();
    QTest::keyClick(&window, Qt::Key_Tab);
    shot(window, "start-keyboard");

    // The menu of the header: opened by the mouse, it stays while the mouse rests on it.
    const QPoint button =
        window.img_Menu_HelpCenter->mapToGlobal(window.img_Menu_HelpCenter->rect().center());
    QCursor::setPos(button);
    QTest::qWait(300);
    QCursor::setPos(window.OverlayRibbon_MainMenu->mapToGlobal(QPoint(60, 60)));
    QTest::qWait(2000);
    shot(window, "menu");
    QCursor::setPos(window.mapToGlobal(QPoint(500, 600)));
    QTest::qWait(1500);
    // By keyboard: the button opens it, the arrows choose.
    window.img_Menu_HelpCenter->setFocus();
    QTest::keyClick(window.img_Menu_HelpCenter, Qt::Key_Return);
    QTest::qWait(600);
    QTest::keyClick(window.OverlayRibbon_MainMenu, Qt::Key_Right);
    shot(window, "menu-keyboard");
    QTest::keyClick(window.OverlayRibbon_MainMenu, Qt::Key_Escape);
    QTest::qWait(800);

    // Disk wizard: the disks, the method, the overlay and its refusal of a wrong word.
    QTest::mouseClick(window.lbl_DeletePartition, Qt::LeftButton);
    shot(window, "disk-1");
    window.JvWizard1->NextButton()->click(); // nothing checked: the refusal
    if (QTreeWidgetItem* disk = window.lst_drives->topLevelItem(0))
        if (disk->childCount() > 0)
            disk->child(0)->setCheckState(0, Qt::Checked);
    shot(window, "disk-1-checked");
    window.JvWizard1->NextButton()->click();
    shot(window, "disk-2");
    window.JvWizard1->NextButton()->click();
    window.edt_confirm->setText("löschen"); // not the word: refused
    shot(window, "disk-overlay");
    window.btn_confirmok->click();
    window.btn_confirmcancel->click();
    window.JvWizard1->CancelButton()->click();
    {
        // A drive that can erase itself: its commands on the first page, the choices on the
        // second.
        SataSsd ssd(platform());
        ScopedPlatform scoped(ssd);
        QTest::mouseClick(window.lbl_DeletePartition, Qt::LeftButton);
        if (QTreeWidgetItem* disk = window.lst_drives->topLevelItem(0))
            disk->setCheckState(0, Qt::Checked);
        shot(window, "disk-1-ssd");
        window.JvWizard1->NextButton()->click();
        shot(window, "disk-2-ssd");
        window.JvWizard1->CancelButton()->click();
    }

    // Free-space wizard.
    QTest::mouseClick(window.lbl_DeleteFreeSpace, Qt::LeftButton);
    shot(window, "freespace-1");
    window.wiz_FreeSpace->NextButton()->click();
    if (QTreeWidgetItem* row = window.lv_FreeSpace_Partitions->topLevelItem(0))
        row->setCheckState(0, Qt::Checked);
    window.wiz_FreeSpace->NextButton()->click();
    shot(window, "freespace-2");
    window.wiz_FreeSpace->CancelButton()->click();

    // File wizard: its standard dialogs, the method page, the editor, the run.
    QTest::mouseClick(window.lbl_DeleteFile, Qt::LeftButton);
    shot(window, "files-1-empty");
    window.wiz_Files->NextButton()->click(); // empty list: the refusal
    pictureNextModal("file-dialog");
    emit window.lbl_AddFile->OnClick();
    pictureNextModal("folder-dialog");
    emit window.lbl_AddDirectory->OnClick();
    const std::string target =
        platform().DriveRootPath('T') + "Aufnahme mit einem langen Namen.bin";
    if (FILE* file = std::fopen(target.c_str(), "wb")) {
        std::vector<char> block(1 << 20, 'x');
        for (int i = 0; i < 40; ++i)
            std::fwrite(block.data(), 1, block.size(), file);
        std::fclose(file);
    }
    config.LastMethodGUID = kBuiltinMethodGUIDs[4];
    window.StartCommandLine({"/file", QString::fromStdString(target)});
    shot(window, "files-1");
    window.wiz_Files->NextButton()->click();
    shot(window, "files-2");
    {
        const ScopedMethodEditorAnswer editor([&](TfrmPatternEditorForm& form) {
            form.show();
            shot(form, "method-editor");
            return int(QDialog::Rejected);
        });
        std::string guid = config.LastMethodGUID.toStdString();
        EditWipeMethods(window.Algorithms, guid, &window);
    }
    window.wiz_Files->NextButton()->click(); // the question, answered yes
    QTest::qWait(1500);
    if (QTreeWidgetItem* group = window.fileRun.list->topLevelItem(0))
        window.fileRun.list->setCurrentItem(group->child(0));
    shot(window, "files-3");
    window.wiz_Files->CancelButton()->click(); // cancel all, answered yes; then the end notice
    while (window.HasActiveJobs())
        QTest::qWait(50);
    QTest::qWait(500);
    shot(window, "start-after-run");
    // The run's report in the program's own viewer.
    {
        const QDir logs(QString::fromStdString(LogPath()));
        QStringList reports;
        for (const QString& name : logs.entryList({"*.txt"}, QDir::Files, QDir::Time))
            reports << logs.filePath(name);
        pictureNextModal("reports");
        window.ShowReports(reports);
    }

    // The information dialog (through the menu's entry) and a help page.
    pictureNextModal("information");
    window.RunModuleAction("go_info");
    QWidget* help = ShowHelp(2, &window);
    shot(*help, "help");
    help->close();
    for (const QString& text : cutTexts)
        std::fprintf(stderr, "cut text: %s\n", qPrintable(text));
    return cutTexts.isEmpty() ? 0 : 1;
}
