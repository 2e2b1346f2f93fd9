// The file wizard: files and folders to wipe.
#include "Messages.h"
#include "WindowParts.h"
#include "frmmain.h"
#include "jobs/JobBuilding.h"
#include "platform/DriveMap.h"
#include "platform/FormatSettings.h"
#include "storage/DeviceAccess.h"
#include "storage/DriveInfos.h"
#include "storage/FormatSize.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

namespace purgix {

// Builds page 1 of the file wizard: the file list, four action labels beside it, a totals box and
// a section bar. It then hands the list, both total labels and the bar to a TFileList, which does
// all adding, removing and counting. The click of each action label goes straight to the matching
// TFileList handler.
TShadowPanel* TfmMain::makeFilePanel() {
    auto* panel = new TShadowPanel(this);
    wiz_Files = makeWizard(
        panel, {"1. Dateien wählen", "2. Löschmethode wählen", "3. Operation durchführen"},
        fileSteps);
    auto* files = new QWidget(wiz_Files);
    auto* layout = new QVBoxLayout(files);
    layout->addWidget(title("Dateien und Verzeichnisse wählen", files));
    layout->addWidget(prose("Wählen Sie, welche Dateien und Verzeichnisse Sie vernichten "
                            "möchten. Nutzen Sie dazu auch \"Drag & Drop\".",
                            files));
    // fileNext reads column 2 of each row as the path to name in the confirmation.
    lv_DeleteFiles = listWith({"Name", "Ursprungsordner", "Pfad"}, files);
    // Paths are shown whole: the list scrolls sideways rather than cut them.
    lv_DeleteFiles->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Several rows can be selected at once, so lbl_RemoveSelectedClick can drop them together.
    lv_DeleteFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lv_DeleteFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* body = new QHBoxLayout;
    body->addWidget(lv_DeleteFiles, 1);
    auto* side = new QVBoxLayout;
    lbl_AddFile = actionLabel("Datei hinzufügen", 13, files);
    lbl_AddDirectory = actionLabel("Ordner hinzufügen", 13, files);
    lbl_AddRecycler = actionLabel("Papierkorb hinzufügen", 13, files);
    lbl_RemoveSelected = actionLabel("Selektierte Einträge entfernen", 13, files);
    for (TOlanLabelGDIP* action :
         {lbl_AddFile, lbl_AddDirectory, lbl_AddRecycler, lbl_RemoveSelected})
        side->addWidget(action);
    LxInfoBox2 = new TLxInfoBox(files);
    auto* totals = new QGridLayout(LxInfoBox2);
    totals->setContentsMargins(16, 12, 16, 12);
    totals->addWidget(title("Statistiken", LxInfoBox2), 0, 0, 1, 2);
    totals->addWidget(new QLabel("Anzahl:", LxInfoBox2), 1, 0);
    lbl_TotalFileCount = new QLabel("0", LxInfoBox2);
    totals->addWidget(lbl_TotalFileCount, 1, 1);
    totals->addWidget(new QLabel("Gesamtgröße:", LxInfoBox2), 2, 0);
    lbl_TotalFileSize = new QLabel("0,0 MB", LxInfoBox2);
    totals->addWidget(lbl_TotalFileSize, 2, 1);
    side->addWidget(LxInfoBox2);
    side->addStretch(1);
    body->addLayout(side);
    layout->addLayout(body, 1);
    SectionBar1 = new TSectionBar(files);
    SectionBar1->setFixedHeight(22);
    LoadSectionBarShadows(*SectionBar1, graphicsPath());
    SectionBar1->SetDrawShadow(true);
    layout->addWidget(SectionBar1);
    // The TFileList is a child of the window, so the window deletes it.
    FileList =
        new TFileList(lv_DeleteFiles, lbl_TotalFileCount, lbl_TotalFileSize, SectionBar1, this);
    connect(lbl_AddFile, &TOlanLabelGDIP::OnClick, FileList, &TFileList::lbl_AddFileClick);
    connect(lbl_AddDirectory, &TOlanLabelGDIP::OnClick, FileList,
            &TFileList::lbl_AddDirectoryClick);
    connect(lbl_AddRecycler, &TOlanLabelGDIP::OnClick, FileList, &TFileList::lbl_AddRecyclerClick);
    connect(lbl_RemoveSelected, &TOlanLabelGDIP::OnClick, FileList,
            &TFileList::lbl_RemoveSelectedClick);
    wiz_Files->AddPage(files, 5);
    finishWizard(wiz_Files, fileMethod,
                 "Die gewählten Dateien und Verzeichnisse werden überschrieben.", fileRun, 6,
                 &TfmMain::fileNext, &TfmMain::fileBack, &TfmMain::fileCancel);
    return panel;
}

// Each start of the wizard empties the list, so files chosen on an earlier visit are not carried
// over.
void TfmMain::lbl_DeleteFileClick() {
    wiz_Files->SetActivePage(1);
    FileList->Clear();
    raisePanel(pn_deletefiles);
    lv_DeleteFiles->setFocus();
}

// Page 1 moves on only when the list has at least one row. Page 2 asks for confirmation and names
// at most five paths: with 7 rows it lists the first 5, then "… und 2 weitere". Only after a Yes
// does it record date, count, total size and result, then switch to page 3.
void TfmMain::fileNext(int Page) {
    if (Page == 1) {
        if (lv_DeleteFiles->topLevelItemCount() == 0) {
            Messages().Show(this, QMessageBox::Critical, windowTitle(),
                            "Bitte fügen Sie mindestens eine Datei hinzu, damit der Vorgang "
                            "fortgesetzt werden kann.",
                            QMessageBox::Ok);
            return;
        }
        wiz_Files->SetActivePage(2);
    } else if (Page == 2) {
        // The count is read once and used for the message text and for the stored statistics
        // alike.
        const int count = lv_DeleteFiles->topLevelItemCount();
        constexpr int kNamed = 5;
        QString named;
        for (int i = 0; i < std::min(count, kNamed); ++i)
            named += "\r\n" + lv_DeleteFiles->topLevelItem(i)->text(2);
        if (count > kNamed)
            named += QString("\r\n… und %1 weitere").arg(count - kNamed);
        const auto answer = Messages().Show(
            this, QMessageBox::Question, windowTitle(),
            QString("Sind Sie sicher, dass Sie %1 löschen möchten?%2\r\n\r\nDie Wiederherstellung "
                    "der Daten ist selbst mit Spezialprogrammen nicht mehr möglich.")
                .arg(count == 1 ? QString("die gewählte Datei bzw. das gewählte Verzeichnis")
                                : QString("die gewählten %1 Dateien und Verzeichnisse").arg(count))
                .arg(named),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        config_.LastDeletionFileDate = QDateTime::currentDateTime();
        config_.LastDeletionFileCount = count;
        config_.LastDeletionFileSize = FileList->TotalSize();
        config_.LastDeletionFileResult = lr_cancelled; // until the run has ended
        wiz_Files->SetActivePage(3);
    }
}

// From page 2 it goes back to page 1. From any other page it returns to the start panel and resets
// the wizard to page 0.
void TfmMain::fileBack(int Page) {
    if (Page == 2) {
        wiz_Files->SetActivePage(1);
        return;
    }
    raisePanel(pn_start);
    wiz_Files->SetActivePage(0);
}

// Past page 2 the file jobs are cancelled and the wizard stays where it is. Earlier pages simply
// leave for the start panel.
void TfmMain::fileCancel(int Page) {
    if (Page > 2) {
        cancelAll(rkFiles);
        return;
    }
    raisePanel(pn_start);
    wiz_Files->SetActivePage(0);
}

} // namespace purgix
