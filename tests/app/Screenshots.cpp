// Saves pictures of the window: the start panel, page 1 of each wizard, the method page and a
// running progress page (run by scripts/screenshots under Xvfb, against the drive map it made).
#include "app/GlobalSettings.h"
#include "app/Help.h"
#include "app/Messages.h"
#include "app/MethodEditor.h"
#include "app/frmmain.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTest>
#include <cstdio>
#include <memory>
#include <vector>

using namespace purgix;

// The window reads its data and pictures beside the program: it is shown as if it ran there.
class BesideTheProgram : public PosixPlatform {
public:
    std::string GetModuleFileName() override { return PURGIX_BIN_DIR "/purgix"; }
};

// Boxes would wait for a person: their texts go to stderr instead. Questions "are you sure"
// are answered yes, the others no.
class PrintedMessages : public TMessageService {
public:
    QMessageBox::StandardButton Show(QWidget*, QMessageBox::Icon, const QString& Caption,
                                     const QString& Text,
                                     QMessageBox::StandardButtons Buttons) override {
        std::fprintf(stderr, "message: %s: %s\n", qPrintable(Caption), qPrintable(Text));
        if (!(Buttons & QMessageBox::Yes))
            return QMessageBox::Ok;
        return Text.startsWith("Sind Sie sicher") ? QMessageBox::Yes : QMessageBox::No;
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    PrintedMessages printed;
    ScopedMessageService messages(printed);
    BesideTheProgram beside;
    ScopedPlatform besideScope(beside);
    TGlobalConfig config;
    config.ForceSave = false;
    config.LastDeletionFileDate = QDateTime::currentDateTime();
    config.LastDeletionFileCount = 42;
    config.LastDeletionFileSize = 123456789;
    TfmMain window(config);
    window.show();
    window.ShowUpdateResult(0);
    QTest::qWait(300);
    auto save = [&](const char* name) {
        QTest::qWait(200);
        const QString file = folder.filePath(name);
        if (!window.grab().save(file))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        else
            std::printf("%s\n", qPrintable(file));
    };
    save("start.png");
    for (auto [label, wizard, name] :
         {std::tuple{window.lbl_DeletePartition, window.JvWizard1, "disk-page1.png"},
          std::tuple{window.lbl_DeleteFile, window.wiz_Files, "files-page1.png"},
          std::tuple{window.lbl_DeleteFreeSpace, window.wiz_FreeSpace, "freespace-page1.png"}}) {
        window.panels->setCurrentWidget(window.pn_start);
        QTest::mouseClick(label, Qt::LeftButton);
        save(name);
        wizard->CancelButton()->click();
    }

    // The menu of the header, dropped down over the start panel.
    window.OverlayRibbon_MainMenu->AutoHideRibbon = false; // no mouse to keep it open
    window.img_Menu_HelpCenterMouseEnter();
    QTest::qWait(600);
    save("ribbon-menu.png");
    window.OverlayRibbon_MainMenu->HideRibbon();
    QTest::qWait(600);

    // The information dialog and a help page.
    auto grab = [&](QWidget& widget, const char* name) {
        widget.show();
        QTest::qWait(300);
        const QString file = folder.filePath(name);
        if (widget.grab().save(file))
            std::printf("%s\n", qPrintable(file));
    };
    const std::unique_ptr<QDialog> information(MakeInformationDialog(&window));
    grab(*information, "information.png");
    information->close();
    QWidget* help = ShowHelp(2, &window);
    grab(*help, "help-page.png");
    help->close();

    // The method editor as the method pages open it, on the 3-pass method.
    {
        const ScopedMethodEditorAnswer pictured([&](TfrmPatternEditorForm& form) {
            form.show();
            QTest::qWait(300);
            const QString file = folder.filePath("method-editor.png");
            if (form.grab().save(file))
                std::printf("%s\n", qPrintable(file));
            return int(QDialog::Rejected);
        });
        std::string guid = config.LastMethodGUID.toStdString();
        EditWipeMethods(window.Algorithms, guid);
    }

    // A file run with the slowest method, caught while it works.
    const std::string target = platform().DriveRootPath('T') + "Aufnahme.bin";
    if (FILE* file = std::fopen(target.c_str(), "wb")) {
        std::vector<char> block(1 << 20, 'x');
        for (int i = 0; i < 40; ++i)
            std::fwrite(block.data(), 1, block.size(), file);
        std::fclose(file);
    }
    config.LastMethodGUID = kBuiltinMethodGUIDs[4];
    window.StartCommandLine({"/file", QString::fromStdString(target)});
    window.wiz_Files->NextButton()->click();
    save("files-method.png");
    window.wiz_Files->NextButton()->click();
    QTest::qWait(700);
    if (QTreeWidgetItem* group = window.fileRun.list->topLevelItem(0))
        window.fileRun.list->setCurrentItem(group->child(0));
    save("files-progress.png");
    window.wiz_Files->CancelButton()->click(); // cancel all, answered yes
    while (window.HasActiveJobs())
        QTest::qWait(50);
    return 0;
}
