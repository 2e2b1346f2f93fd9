// The disk wizard: disks, partitions and free areas to wipe, the typed confirmation.
#include "Messages.h"
#include "WindowParts.h"
#include "frmmain.h"
#include "jobs/JobBuilding.h"
#include "jobs/TargetCheck.h"
#include "platform/DriveMap.h"
#include "platform/FormatSettings.h"
#include "storage/DriveInfos.h"
#include "storage/FormatSize.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

namespace purgix {

namespace {

// What the chosen entries of the disk list will undergo, one line each, for the typed
// confirmation: a disk chosen whole loses its table, chosen entries alone keep it.
QString diskWork(const QTreeWidget& List, const std::vector<std::unique_ptr<TDeviceInfo>>& Disks,
                 bool Reinit) {
    QStringList lines;
    // Top-level item g stands for Disks[g], as FillDiskList builds them in the same order. The
    // bound on both keeps a list and a vector of different lengths from reading past either.
    for (int g = 0; g < List.topLevelItemCount() && g < int(Disks.size()); ++g) {
        const QTreeWidgetItem* group = List.topLevelItem(g);
        const TDeviceInfo& disk = *Disks[static_cast<std::size_t>(g)];
        // A disk chosen whole gives one line and skips its entries, which the itemChanged handler
        // ticked along with it.
        if (group->checkState(0) == Qt::Checked) {
            lines << "• " + qs(DiskCaption(disk)) +
                         ": der ganze Datenträger wird überschrieben, seine Partitionstabelle "
                         "gelöscht" +
                         (Reinit ? " und eine neue Standardpartition angelegt." : ".");
            continue;
        }
        // Child i matches Partition(i), since FillDiskList added the children in partition order.
        for (int i = 0; i < group->childCount() && i < disk.PartitionCount(); ++i)
            if (group->child(i)->checkState(0) == Qt::Checked)
                lines << "• " + qs(DiskItemCaption(disk.Partition(i))) + ", " +
                             qs(FormatSize(disk.Partition(i).PartitionLength)) + " auf " +
                             qs(DiskName(disk)) +
                             ": nur dieser Bereich wird überschrieben, die Partitionstabelle "
                             "bleibt.";
    }
    return lines.join('\n');
}

// Why a disk or an entry of the disk list cannot be chosen, as a sentence of its own.
QString refusalText(const TTargetVerdict& Verdict, bool WholeDisk) {
    // A duplicate choice carries its own full sentence and is returned unchanged.
    if (Verdict.Rule == tr_givenTwice)
        return qs(Verdict.German);
    // An entry's use is named in the list without its verb.
    const bool entryInUse =
        !WholeDisk && (Verdict.Rule == tr_inUse || Verdict.Rule == tr_volumeOnArea);
    // A system-disk verdict names the disk even for an entry, as FillDiskList names that need on
    // the disk alone.
    return (WholeDisk || Verdict.Rule == tr_systemDisk ? "Dieser Datenträger "
                                                       : "Dieser Bereich ") +
           qs(entryInUse ? UsePhrase(Verdict.Use) : Verdict.German) +
           " und kann hier nicht gelöscht werden.";
}

// Why the chosen entries of the disk list cannot be taken as they are; empty when they can. Asked
// again for the whole choice: one device under two numbers is chosen once, and what came into
// use since the list was filled is not taken.
QString choiceRefusal(const QTreeWidget& List,
                      const std::vector<std::unique_ptr<TDeviceInfo>>& Disks) {
    // chosen grows as entries pass, so each check sees the earlier choices and can refuse one
    // already taken.
    TDiskChoice chosen;
    for (int g = 0; g < List.topLevelItemCount() && g < int(Disks.size()); ++g) {
        const QTreeWidgetItem* group = List.topLevelItem(g);
        const TDeviceInfo& disk = *Disks[static_cast<std::size_t>(g)];
        if (group->checkState(0) == Qt::Checked) {
            // The first refusal ends the walk, and later entries are not checked.
            if (const TTargetVerdict verdict = CheckDiskTarget(disk, chosen); !verdict.Allowed())
                return refusalText(verdict, true);
            chosen.Disks.push_back(&disk);
            continue;
        }
        for (int i = 0; i < group->childCount() && i < disk.PartitionCount(); ++i) {
            if (group->child(i)->checkState(0) != Qt::Checked)
                continue;
            const TDevicePartitionInformation& area = disk.Partition(i);
            if (const TTargetVerdict verdict = CheckDiskItemTarget(area, chosen);
                !verdict.Allowed())
                return refusalText(verdict, false);
            chosen.Items.push_back(&area);
        }
    }
    return {};
}

} // namespace

TShadowPanel* TfmMain::makeDiskPanel() {
    auto* panel = new TShadowPanel(this);
    // The captions name pages 1 to 3, the numbers diskNext, diskBack and diskCancel switch on.
    // Page 1 is the disk list, 2 the method and 3 the run.
    JvWizard1 = makeWizard(
        panel, {"1. Datenträger wählen", "2. Löschmethode wählen", "3. Operation durchführen"},
        diskSteps);
    auto* drives = new QWidget(JvWizard1);
    auto* layout = new QVBoxLayout(drives);
    layout->addWidget(title("Kompletten Datenträger löschen", drives));
    layout->addWidget(prose("Wählen Sie die Datenträger oder Partitionen aus, deren Daten "
                            "unwiderruflich gelöscht werden sollen. Stellen Sie sicher, dass "
                            "alle Anwendungen, die Zugriff auf den Datenträger ausüben, "
                            "geschlossen sind.",
                            drives));
    lst_drives = listWith({"Bezeichnung", "Größe"}, drives);
    lst_drives->setRootIsDecorated(true);
    layout->addWidget(lst_drives, 1);
    lbl_model = new QLabel(drives);
    lbl_model->setWordWrap(true); // a drive's own erase commands make a long line
    layout->addWidget(lbl_model);
    drivesections = new TSectionBar(drives);
    drivesections->setFixedHeight(22);
    LoadSectionBarShadows(*drivesections, graphicsPath());
    drivesections->SetDrawShadow(true);
    layout->addWidget(drivesections);
    // Maps an entry to its disk item, so selecting or ticking a partition still shows its whole
    // disk. A null item stays null, and ShowDiskLayout ignores it.
    auto groupOf = [](QTreeWidgetItem* item) {
        return item && item->parent() ? item->parent() : item;
    };
    connect(lst_drives, &QTreeWidget::currentItemChanged, this,
            [this, groupOf](QTreeWidgetItem* item) { ShowDiskLayout(groupOf(item)); });
    // A disk is chosen by its own box alone: it ticks and clears its entries, while every entry
    // ticked one by one still wipes only them. An entry cleared no longer leaves its disk chosen.
    connect(lst_drives, &QTreeWidget::itemChanged, this,
            [this, groupOf](QTreeWidgetItem* item, int column) {
                QTreeWidgetItem* group = item->parent();
                if (column == 0) {
                    // Without the blocker, each setCheckState below would run this handler again
                    // for every child and for the group.
                    const QSignalBlocker quiet(lst_drives);
                    if (!group) {
                        // Only checkable children follow the disk, so entries greyed as refused
                        // stay unticked when the disk is ticked.
                        for (int i = 0; i < item->childCount(); ++i)
                            if (item->child(i)->flags() & Qt::ItemIsUserCheckable)
                                item->child(i)->setCheckState(0, item->checkState(0));
                    } else if (item->checkState(0) == Qt::Unchecked &&
                               group->checkState(0) == Qt::Checked) {
                        group->setCheckState(0, Qt::Unchecked);
                    }
                }
                // Redraws the bar so its selected sections follow the ticks.
                ShowDiskLayout(groupOf(item));
            });
    // Each entry of the legend beside a piece of the bar drawn as the bar draws it.
    auto* legend = new QHBoxLayout;
    legend->setSpacing(6);
    struct Entry {
        const char* caption;
        bool section, selected;
    };
    // The middle entry adds no section, so its swatch shows the bar's bare background, the look of
    // space without a partition.
    for (const Entry& entry :
         {Entry{"Partition", true, false}, Entry{"nicht partitioniert", false, false},
          Entry{"ausgewählt", true, true}}) {
        auto* swatch = new TSectionBar(drives);
        swatch->setFixedSize(28, 14);
        if (entry.section) {
            TSectionItem* section = swatch->Items().Add();
            section->CurrentStyler()->SetStyle(sbs_green);
            section->SetSelected(entry.selected);
            section->SetPosition(0);
            // Position 0 and size 100 fill the swatch, because the bar works in percent, as
            // ShowDiskLayout computes.
            section->SetSize(100);
        }
        legend->addWidget(swatch);
        legend->addWidget(new QLabel(entry.caption, drives));
        legend->addSpacing(14);
    }
    legend->addStretch(1);
    layout->addLayout(legend);
    chk_ReinitDrive =
        new QCheckBox("Vollständig gelöschte Datenträger für Wiederverwendung vorbereiten", drives);
    // On by default, and diskWork reads it for the wording of the confirmation.
    chk_ReinitDrive->setChecked(true);
    chk_ReinitDrive->setToolTip("Falls Sie einen kompletten Datenträger löschen, \n"
                                "werden ebenfalls alle Partitionsinformationen gelöscht. \n"
                                "Sie können auf Wunsch eine neue Standardpartition erstellen,\n"
                                "um den Datenträger anschließend weiterverwenden zu können.");
    layout->addWidget(chk_ReinitDrive);
    JvWizard1->AddPage(drives, 2);
    finishWizard(JvWizard1, diskMethod, "Die gewählten Datenträger werden überschrieben.", diskRun,
                 3, &TfmMain::diskNext, &TfmMain::diskBack, &TfmMain::diskCancel);
    chk_Sanitize = new QCheckBox("Laufwerk sich selbst löschen lassen (Bereinigung durch das "
                                 "Laufwerk) statt es zu überschreiben",
                                 diskMethod.page);
    chk_Sanitize->setToolTip("Flash-Speicher behält überschriebene Blöcke in Reserve, die kein "
                             "Überschreiben erreicht.\nDer Bereinigungsbefehl des Laufwerks "
                             "löscht auch diese; das Laufwerk bestätigt sein Ende.");
    // Stays hidden until offerDriveChoices finds that every disk chosen whole can erase itself.
    chk_Sanitize->hide();
    chk_Discard =
        new QCheckBox("Überschriebenen Bereich danach verwerfen (Discard)", diskMethod.page);
    chk_Discard->setToolTip("Das Laufwerk gibt verworfene Blöcke frei; Flash-Speicher löscht "
                            "dann auch ihre Kopien in Reserve.\nAuf Flash-Speicher "
                            "voreingestellt, nach dem letzten Durchgang und seiner Prüfung.");
    chk_Discard->hide();
    // A drive that erases itself is not overwritten: nothing to discard.
    connect(chk_Sanitize, &QCheckBox::toggled, chk_Discard, [this](bool Sanitize) {
        // While the sanitize box is hidden its state does not count, so discard stays enabled.
        chk_Discard->setEnabled(!Sanitize || chk_Sanitize->isHidden());
    });
    auto* methodLayout = static_cast<QVBoxLayout*>(diskMethod.page->layout());
    // count() - 1 places each box before the layout's last item, the stretch. chk_Discard lands
    // below chk_Sanitize because the count has grown by one.
    methodLayout->insertWidget(methodLayout->count() - 1, chk_Sanitize); // above the stretch
    methodLayout->insertWidget(methodLayout->count() - 1, chk_Discard);
    return panel;
}

void TfmMain::FillDiskList() {
    // The list and disks_ are emptied together, so index g of one keeps matching index g of the
    // other.
    lst_drives->clear();
    disks_.clear();
    ReloadDriveMap(); // disks come and go without a change of the mount table
    const auto map = CurrentDriveMap();
    for (const auto& [number, path] : map->disks) {
        auto disk = std::make_unique<TDeviceInfo>(number);
        // A skipped disk adds no item, which keeps the list parallel to disks_.
        if (!disk->Valid)
            continue;
        // What keeps a disk or an entry from being written is shown before it is chosen: the
        // disk the running system needs greyed with its reason, so that two clicks cannot
        // destroy the system.
        const TTargetVerdict whole = CheckDiskTarget(*disk);
        const QString reason = qs(whole.German);
        auto* group = new QTreeWidgetItem(
            lst_drives,
            {qs(DiskCaption(*disk)) + (reason.isEmpty() ? QString() : " – " + reason), ""});
        group->setFlags(group->flags() | Qt::ItemIsUserCheckable);
        group->setCheckState(0, Qt::Unchecked);
        bool entryOpen = false;
        for (std::int32_t i = 0; i < disk->PartitionCount(); ++i) {
            const TDevicePartitionInformation& area = disk->Partition(i);
            const TTargetVerdict verdict = CheckDiskItemTarget(area);
            // Records whether any entry may be chosen on its own, which decides below whether a
            // refused disk stays enabled.
            entryOpen = entryOpen || verdict.Allowed();
            // The need of the system is named once, on its disk.
            const QString used = verdict.Rule == tr_systemDisk ? QString() : qs(verdict.German);
            auto* entry = new QTreeWidgetItem(
                group, {qs(DiskItemCaption(area)) + (used.isEmpty() ? QString() : " – " + used),
                        qs(FormatSize(area.PartitionLength))});
            entry->setCheckState(0, Qt::Unchecked);
            // A refused entry loses both enabled and checkable, and checkDiskEntry tests
            // ItemIsEnabled to pass it by.
            entry->setFlags(verdict.Allowed()
                                ? entry->flags() | Qt::ItemIsUserCheckable
                                : entry->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
            if (!verdict.Allowed())
                entry->setToolTip(0, refusalText(verdict, false));
            // The drive letter, or a space when there is none, lets checkDiskEntry tick an entry
            // by letter.
            entry->setData(0, kLetterRole, QChar(area.DriveLetter ? area.DriveLetter : ' '));
        }
        if (!whole.Allowed()) {
            // Entries that may still be chosen one by one keep the disk open.
            group->setFlags(group->flags() &
                            ~(entryOpen ? Qt::ItemIsUserCheckable
                                        : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
            group->setToolTip(0, refusalText(whole, true));
        }
        group->setExpanded(true);
        disks_.push_back(std::move(disk));
    }
    if (lst_drives->topLevelItemCount() > 0)
        ShowDiskLayout(lst_drives->topLevelItem(0));
}

void TfmMain::ShowDiskLayout(QTreeWidgetItem* Group) {
    // Group may be null or a child. Only a top-level item that has a disk at its index is drawn.
    const int index = lst_drives->indexOfTopLevelItem(Group);
    if (index < 0 || index >= int(disks_.size()))
        return;
    const QSignalBlocker quiet(lst_drives); // the fonts below are changes of the list too
    for (int g = 0; g < lst_drives->topLevelItemCount(); ++g) {
        QFont font = lst_drives->topLevelItem(g)->font(0);
        // Bold marks the disk whose layout the bar currently shows.
        font.setBold(g == index);
        lst_drives->topLevelItem(g)->setFont(0, font);
    }
    const TDeviceInfo& disk = *disks_[static_cast<std::size_t>(index)];
    // Flash keeps copies no overwrite reaches: what the disk is tells what a wipe can promise.
    lbl_model->setText(qs(disk.Caption + " – " + MediaText(disk.Media) +
                          (disk.Erase ? "; Löschbefehle: " + DriveEraseText(*disk.Erase) : "")));
    drivesections->Items().Clear();
    // A size of 0 is taken as 1, so the division below stays defined.
    const double size = disk.DiskSize > 0 ? double(disk.DiskSize) : 1;
    // Entries that are not partitions get no section and leave gaps, which the legend calls not
    // partitioned.
    for (int i = 0; i < Group->childCount() && i < disk.PartitionCount(); ++i) {
        const TDevicePartitionInformation& area = disk.Partition(i);
        if (!area.IsPartition)
            continue;
        TSectionItem* section = drivesections->Items().Add();
        section->CurrentStyler()->SetStyle(sbs_green);
        section->SetSelected(Group->child(i)->checkState(0) == Qt::Checked);
        // Offsets become percent of the disk. A 2 GB partition starting at 1 GB on a 4 GB disk
        // sits at 25 with size 50.
        section->SetPosition(int(std::lround(double(area.StartingOffset) / size * 100)));
        section->SetSize(int(std::lround(double(area.PartitionLength) / size * 100)));
    }
}

void TfmMain::checkDiskEntry(QChar Letter) {
    // Ticks every enabled entry, never a disk, whose stored letter matches. No blocker is set, so
    // the itemChanged handler runs as it does for a click.
    for (QTreeWidgetItemIterator it(lst_drives); *it; ++it)
        if ((*it)->parent() && ((*it)->flags() & Qt::ItemIsEnabled) &&
            (*it)->data(0, kLetterRole).toChar() == Letter)
            (*it)->setCheckState(0, Qt::Checked);
}

void TfmMain::lbl_DeletePartitionClick() {
    // Refilled each time the panel opens, so disks attached since then are listed and verdicts are
    // fresh.
    FillDiskList();
    raisePanel(pn_partitions);
    JvWizard1->SetActivePage(1);
    lst_drives->setFocus();
}

void TfmMain::diskNext(int Page) {
    if (Page == 1) {
        bool any = false;
        // Any ticked item counts, whether a disk or an entry.
        for (QTreeWidgetItemIterator it(lst_drives); *it && !any; ++it)
            any = (*it)->checkState(0) == Qt::Checked;
        if (!any) {
            Messages().Show(nullptr, QMessageBox::Warning, "Fehlende Auswahl",
                            "Bitte wählen Sie mindestens einen Datenträger oder eine Partition aus!",
                            QMessageBox::Ok);
            return;
        }
        // The whole choice is checked again, since the list may have been filled before a device
        // came into use.
        if (const QString refusal = choiceRefusal(*lst_drives, disks_); !refusal.isEmpty()) {
            Messages().Show(nullptr, QMessageBox::Warning, windowTitle(), refusal, QMessageBox::Ok);
            return;
        }
        // The drive options depend on the ticks, so they are set each time page 2 is entered.
        offerDriveChoices();
        JvWizard1->SetActivePage(2);
    } else if (Page == 2) {
        lbl_confirmTargets->setText(diskWork(*lst_drives, disks_, chk_ReinitDrive->isChecked()));
        // The box grows to fit the listed targets at its current width and never shrinks.
        innerbox->resize(innerbox->width(),
                         std::max(innerbox->height(),
                                  innerbox->layout()->totalHeightForWidth(innerbox->width())));
        // Never on by itself: the typed word decides, with what it destroys in view.
        msgbox1->ShowMessageBox();
        msgbox1->raise();
        innerbox->move(msgbox1->width() / 2 - innerbox->width() / 2,
                       msgbox1->height() / 2 - innerbox->height() / 2);
        innerbox->ShowPanel();
        // The word must be typed anew for every confirmation.
        edt_confirm->clear();
        edt_confirm->setFocus();
    }
}

void TfmMain::offerDriveChoices() {
    // Starts false for an empty list, so sanitize is not offered when no disks are listed.
    bool every = lst_drives->topLevelItemCount() > 0;
    bool chosen = false, discards = false, flash = false;
    for (int g = 0; g < lst_drives->topLevelItemCount() && g < int(disks_.size()); ++g) {
        const QTreeWidgetItem* group = lst_drives->topLevelItem(g);
        const bool whole = group->checkState(0) == Qt::Checked;
        bool entries = false;
        for (int i = 0; i < group->childCount(); ++i)
            entries = entries || group->child(i)->checkState(0) == Qt::Checked;
        const TDeviceInfo& disk = *disks_[static_cast<std::size_t>(g)];
        std::string refusal;
        // A disk chosen whole counts only if it reports erase commands and ChooseDriveErase
        // accepts them with no preset. The refusal text is not used here.
        if (whole)
            every = every && disk.Erase && ChooseDriveErase(*disk.Erase, std::nullopt, refusal);
        // A disk with entries ticked but not chosen whole rules sanitize out for the entire
        // choice.
        every = every && (whole || !entries);
        chosen = chosen || whole;
        if (whole || entries) {
            // Discard is offered when any touched disk reports a nonzero DiscardMaxBytes, and it
            // is preset only when one of them is flash.
            discards = discards || disk.Media.DiscardMaxBytes > 0;
            flash = flash || IsFlashMedia(disk.Media);
        }
    }
    chk_Sanitize->setVisible(every && chosen);
    // A hidden sanitize box is cleared, so an earlier tick cannot carry into the jobs.
    if (chk_Sanitize->isHidden())
        chk_Sanitize->setChecked(false);
    chk_Discard->setVisible(discards);
    chk_Discard->setChecked(discards && flash);
}

void TfmMain::diskBack(int Page) {
    if (Page == 2)
        JvWizard1->SetActivePage(1);
    else
        raisePanel(pn_start);
}

void TfmMain::diskCancel(int Page) {
    // Up to the method page nothing has started. From page 3 on, the disk jobs are cancelled.
    if (Page <= 2)
        raisePanel(pn_start);
    else
        cancelAll(rkDisk);
}

void TfmMain::btn_confirmokClick() {
    // The comparison is exact and case-sensitive.
    if (edt_confirm->text() != QString("LÖSCHEN")) {
        Messages().Show(innerbox, QMessageBox::Warning, "",
                        "Bitte geben Sie \"LÖSCHEN\" in das Eingabefeld ein. Um den Vorgang "
                        "abzubrechen, klicken Sie auf \"Abbrechen\". Die Daten werden dann "
                        "nicht gelöscht.",
                        QMessageBox::Ok);
        return;
    }
    // The box is hidden before the run page is shown and the jobs start.
    msgbox1->HideMessageBox();
    JvWizard1->SetActivePage(3);
    StartDiskJobs();
}

void TfmMain::btn_confirmcancelClick() {
    msgbox1->HideMessageBox();
}

} // namespace purgix
