// The free-space wizard: the drives whose free space is wiped.
#include "Messages.h"
#include "WindowParts.h"
#include "frmmain.h"
#include "jobs/JobBuilding.h"
#include "jobs/TargetCheck.h"
#include "platform/DriveMap.h"
#include "platform/FormatSettings.h"
#include "storage/DeviceAccess.h"
#include "storage/DriveInfos.h"
#include "storage/FormatSize.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace purgix {

// Builds page 1 of the free-space wizard: a checkable drive list whose first column takes the
// spare width, a label and a usage bar for the highlighted drive, and two options that start
// ticked.
TShadowPanel* TfmMain::makeFreeSpacePanel() {
    auto* panel = new TShadowPanel(this);
    wiz_FreeSpace = makeWizard(
        panel, {"1. Laufwerk wählen", "2. Löschmethode wählen", "3. Operation durchführen"},
        freeSpaceSteps);
    auto* drives = new QWidget(wiz_FreeSpace);
    auto* layout = new QVBoxLayout(drives);
    layout->addWidget(title("Freien Speicherplatz überschreiben", drives));
    layout->addWidget(prose("Wählen Sie die Datenträger aus, deren freier Speicherplatz "
                            "überschrieben werden soll. Stellen Sie sicher, dass alle "
                            "Anwendungen, die Zugriff auf den Datenträger ausüben, geschlossen "
                            "sind.",
                            drives));
    lv_FreeSpace_Partitions = new TLxDriveListView(drives);
    lv_FreeSpace_Partitions->SetCheckBoxes(true);
    lv_FreeSpace_Partitions->SetRowSelect(true);
    lv_FreeSpace_Partitions->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lv_FreeSpace_Partitions->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(lv_FreeSpace_Partitions, 1);
    lbl_FreeSpace_DiskName = new QLabel("Wählen Sie einen Datenträger", drives);
    layout->addWidget(lbl_FreeSpace_DiskName);
    auto* usage = new QHBoxLayout;
    sb_FreeSpace_Size = new TSectionBar(drives);
    sb_FreeSpace_Size->setFixedHeight(22);
    LoadSectionBarShadows(*sb_FreeSpace_Size, graphicsPath());
    sb_FreeSpace_Size->SetDrawShadow(true);
    // lv_FreeSpace_PartitionsSelectItem sets Items(0), so this single item must exist before any
    // drive is highlighted.
    sb_FreeSpace_Size->Items().Add();
    usage->addWidget(sb_FreeSpace_Size, 1);
    usage->addWidget(new QLabel("belegt", drives));
    layout->addLayout(usage);
    chk_DoClusterTips = new QCheckBox("Datei-Überhangsbereiche überschreiben", drives);
    chk_DoClusterTips->setChecked(true);
    chk_DoClusterTips->setToolTip("Überschreibt den von einer Datei \n"
                                  "nicht belegten Speicherplatz des letzten Clusters.");
    chk_Freespace_DeleteFilenames = new QCheckBox("Gelöschte Dateinamen überschreiben", drives);
    chk_Freespace_DeleteFilenames->setChecked(true);
    chk_Freespace_DeleteFilenames->setToolTip(
        "Dateinamen von gelöschten Dateien werden überschrieben.\n"
        "Auf NTFS-Datenträgern geschieht das immer.");
    layout->addWidget(chk_DoClusterTips);
    layout->addWidget(chk_Freespace_DeleteFilenames);
    wiz_FreeSpace->AddPage(drives, 8);
    finishWizard(wiz_FreeSpace, freeSpaceMethod,
                 "Der freie Speicherplatz der gewählten Laufwerke wird überschrieben.",
                 freeSpaceRun, 9, &TfmMain::freeSpaceNext, &TfmMain::freeSpaceBack,
                 &TfmMain::freeSpaceCancel);
    // The drive list fills itself once, when its page is first shown.
    connect(wiz_FreeSpace, &TWizard::PageEntered, this, [this](int page) {
        // Any entry into page 1 runs the filtering in fillFreeSpaceList again.
        if (page == 1)
            fillFreeSpaceList();
    });
    // The label and usage bar follow the highlighted row, whether or not that row is ticked.
    connect(lv_FreeSpace_Partitions, &QTreeWidget::currentItemChanged, this,
            &TfmMain::lv_FreeSpace_PartitionsSelectItem);
    return panel;
}

// Removes rows that have no drive, a zero size, or a drive that CheckFreeSpaceTarget does not
// allow, then highlights the first remaining row.
void TfmMain::fillFreeSpaceList() {
    lv_FreeSpace_Partitions->SetActive(true); // fills itself once
    // Rows without a drive or without a size are of no use here, nor drives that may not be
    // filled.
    for (int i = 0; i < lv_FreeSpace_Partitions->topLevelItemCount();) {
        QTreeWidgetItem* row = lv_FreeSpace_Partitions->topLevelItem(i);
        const TDriveInfo* drive = TLxDriveListView::Drive(row);
        if (!drive || drive->TotalSize == 0 ||
            !CheckFreeSpaceTarget(drive->DriveLetter).Allowed()) {
            delete row;
            // Deleting an item takes it out of the tree and moves later rows up, so the scan
            // starts over from the top. Rows already kept are tested again on each restart.
            i = 0;
        } else {
            ++i;
        }
    }
    // Making the first row current fires currentItemChanged, which fills the name label and the
    // usage bar.
    if (lv_FreeSpace_Partitions->topLevelItemCount() > 0)
        lv_FreeSpace_Partitions->setCurrentItem(lv_FreeSpace_Partitions->topLevelItem(0));
}

// The bar shows the used share rounded to a whole percent: with 500 GB in total and 125 GB free it
// gets (500 − 125) / 500 × 100 = 75. A zero total gives 0. When no drive is highlighted, the label
// and bar keep their last values.
void TfmMain::lv_FreeSpace_PartitionsSelectItem() {
    const TDriveInfo* drive = TLxDriveListView::Drive(lv_FreeSpace_Partitions->currentItem());
    if (!drive)
        return;
    lbl_FreeSpace_DiskName->setText(qs(drive->DisplayName));
    const double total = double(drive->TotalSize);
    sb_FreeSpace_Size->Items().Items(0)->SetSize(
        total > 0 ? int(std::lround((total - double(drive->FreeSize)) / total * 100)) : 0);
}

// Ticks every row whose drive letter, once upper-cased, equals Letter. Letter itself is not
// upper-cased, so a lower-case letter matches nothing. Other rows keep their state.
void TfmMain::checkFreeSpaceRow(QChar Letter) {
    for (int i = 0; i < lv_FreeSpace_Partitions->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lv_FreeSpace_Partitions->topLevelItem(i);
        const TDriveInfo* drive = TLxDriveListView::Drive(row);
        if (drive && QChar(drive->DriveLetter).toUpper() == Letter)
            row->setCheckState(0, Qt::Checked);
    }
}

void TfmMain::lbl_DeleteFreeSpaceClick() {
    raisePanel(pn_freespace);
    wiz_FreeSpace->SetActivePage(1);
    lv_FreeSpace_Partitions->setFocus();
}

void TfmMain::freeSpaceNext(int Page) {
    if (Page == 1) {
        bool any = false;
        // The loop stops at the first ticked row.
        for (int i = 0; i < lv_FreeSpace_Partitions->topLevelItemCount() && !any; ++i)
            any = lv_FreeSpace_Partitions->topLevelItem(i)->checkState(0) == Qt::Checked;
        if (!any) {
            // The warning has no parent and its own title, unlike the confirmation further down.
            Messages().Show(
                nullptr, QMessageBox::Warning, "Fehlende Auswahl",
                "Bitte wählen Sie mindestens einen Datenträger oder eine Partition aus!",
                QMessageBox::Ok);
            return;
        }
        wiz_FreeSpace->SetActivePage(2);
    } else if (Page == 2) {
        QString names;
        qint64 free = 0;
        for (int i = 0; i < lv_FreeSpace_Partitions->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = lv_FreeSpace_Partitions->topLevelItem(i);
            if (row->checkState(0) != Qt::Checked)
                continue;
            const TDriveInfo* drive = TLxDriveListView::Drive(row);
            if (!drive)
                continue;
            if (!names.isEmpty())
                names += ",";
            // With C and D ticked, the first pass gives "C:\" (trimmed drops the leading space)
            // and the second gives "C:\, D:\".
            names = (names + " " + QChar(drive->DriveLetter) + ":\\").trimmed();
            // free adds up the free bytes of the ticked drives only; it is stored as
            // LastFreeSpaceSize.
            free += drive->FreeSize;
        }
        if (Messages().Show(this, QMessageBox::Question, windowTitle(),
                            "Sind Sie sicher, dass Sie den freien Speicherplatz von " + names +
                                " überschreiben möchten?\r\n\r\nDer Vorgang füllt jedes "
                                "Laufwerk bis zum letzten Byte und kann lange dauern.",
                            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
        config_.LastFreeSpaceDeleteDate = QDateTime::currentDateTime();
        config_.LastFreeSpacePartitionName = names;
        config_.LastFreeSpaceSize = free;
        config_.LastFreeSpaceResult = lr_cancelled; // until the run has ended
        // The jobs start here, before page 3 is shown and only after the statistics have been
        // recorded.
        StartFreeSpaceJobs();
        wiz_FreeSpace->SetActivePage(3);
    }
}

// Apart from page 2, Back leaves for the start panel without resetting the wizard's page.
void TfmMain::freeSpaceBack(int Page) {
    if (Page == 2)
        wiz_FreeSpace->SetActivePage(1);
    else
        raisePanel(pn_start);
}

// Pages 1 and 2 only leave the wizard. Later pages cancel the free-space jobs and keep the wizard
// open.
void TfmMain::freeSpaceCancel(int Page) {
    if (Page <= 2)
        raisePanel(pn_start);
    else
        cancelAll(rkFreeSpace);
}

} // namespace purgix
