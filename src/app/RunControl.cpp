// The runs of the three wizards: building and starting the jobs, what their third pages show
// while they work, pause and cancel, and the end of a run.
#include "Messages.h"
#include "WindowParts.h"
#include "engine/LxWiper.h"
#include "frmmain.h"
#include "jobs/ProgramPaths.h"
#include "platform/Platform.h"
#include "storage/DeviceAccess.h"
#include "storage/DriveInfos.h"
#include "storage/FormatSize.h"

#include <QApplication>
#include <QTimer>
#include <QUrl>
#include <cmath>

namespace purgix {

namespace {

const QString kQueued = "In Warteschlange";
const QString kClickForDetails = "Klicken Sie auf einen Auftrag, um hier Details anzuzeigen";
const QString kEstimating = "Wird berechnet ...";

// Each job row carries a raw pointer to its job under kJobRole. Group rows store none, so they
// yield null, and so does a null row.
TWipeJob* jobOf(const QTreeWidgetItem* row) {
    return row ? static_cast<TWipeJob*>(row->data(0, kJobRole).value<void*>()) : nullptr;
}

// Trailing slashes are dropped before the last component is taken, but a lone "/" is kept. For
// example, "/home/a/dir/" gives "dir". If there is no slash, rfind gives npos and npos + 1 wraps
// to 0, so the whole name is returned.
QString fileNamePart(const std::string& path) {
    std::string name = path;
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    return qs(name.substr(name.rfind('/') + 1));
}

bool active(const TWipeJob& job) {
    return job.Status() == js_queued || job.Status() == js_running || job.Status() == js_paused;
}

// A volume as the user knows it: its letter and where it is mounted ("T: (/mnt/daten)").
QString volumeName(char letter) {
    // Only one trailing slash is stripped, and a root of "/" keeps it. An empty root leaves just
    // "T:".
    std::string root = platform().DriveRootPath(letter);
    if (root.size() > 1 && root.back() == '/')
        root.pop_back();
    const QString name = QString(QChar(letter)) + ":";
    return root.empty() ? name : name + " (" + qs(root) + ")";
}

// An entry of a disk's layout: its volume, else its device, else its place on the disk.
QString areaName(const TDevicePartitionInformation& area) {
    if (area.DriveLetter)
        return volumeName(area.DriveLetter);
    const TDeviceInfo& disk = *area.Device;
    // A partition without a device path, and every entry that is not a partition, fall back to its
    // caption and the disk's name.
    if (area.IsPartition) {
        const std::string device = platform().PartitionDevicePath(
            disk.DiskNumber, area.PartitionNumber, area.StartingOffset, area.PartitionLength);
        if (!device.empty())
            return qs(device);
    }
    return qs(DiskItemCaption(area)) + " – " + qs(DiskName(disk));
}

} // namespace

TfmMain::~TfmMain() {
    // Workers hand their last notices to this thread: it keeps turning until every one ended.
    std::vector<TWipeThread*> threads;
    // Threads of current runs and those kept by retireRun are all cancelled first. Otherwise the
    // waits below could go on until the work ends by itself.
    for (auto& run : runs_)
        if (run)
            for (auto& group : run->Groups)
                threads.push_back(group.Thread.get());
    for (auto& thread : retired_)
        threads.push_back(thread.get());
    for (TWipeThread* thread : threads)
        for (auto& job : thread->Jobs)
            job->SetCancel();
    // Only threads that were started are waited for. A thread that never ran would never report
    // Terminated.
    for (TWipeThread* thread : threads)
        while (thread->Started() && !thread->Terminated())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
}

TRunPage& TfmMain::runPage(TRunKind Kind) {
    // Every kind other than rkDisk and rkFiles maps to the free-space page.
    return Kind == rkDisk ? diskRun : Kind == rkFiles ? fileRun : freeSpaceRun;
}

TJobSettings TfmMain::jobSettings() const {
    TJobSettings settings;
    settings.AlgorithmFile = AlgorithmFile();
    settings.AlgorithmGUID = config_.LastMethodGUID.toStdString();
    settings.LogFolder = LogPath();
    settings.WipeClusterTips = chk_DoClusterTips->isChecked();
    settings.WipeDeletedNames = chk_Freespace_DeleteFilenames->isChecked();
    settings.ReinitDisk = chk_ReinitDrive->isChecked();
    // The verify mode is kept as text in the configuration and parsed into the settings here.
    ParseVerifyMode(config_.VerifyMode.toStdString(), settings.Verify);
    return settings;
}

TJobSettings TfmMain::diskJobSettings() const {
    TJobSettings settings = jobSettings();
    // Options the user cannot see keep the default settings. Sanitize is only switched on, while
    // discard is set either on or off whenever its box is shown.
    if (!chk_Sanitize->isHidden() && chk_Sanitize->isChecked())
        settings.Sanitize = sm_auto;
    if (!chk_Discard->isHidden())
        settings.Discard = chk_Discard->isChecked() ? dm_on : dm_off;
    return settings;
}

// The disk a group's thread works on; the file thread, and a drive whose disk is unknown,
// are named by their volumes.
QString TfmMain::groupCaption(TRunKind Kind, const TWipeRun::Group& Group) const {
    // For other kinds a non-negative Key is taken as a disk number. A key that names no valid disk
    // falls back to the volumes. Example: jobs on T and U give "Laufwerke T: (…), U: (…)", and a
    // repeated volume is listed once.
    if (Kind != rkFiles && Group.Key >= 0) {
        const TDeviceInfo disk(Group.Key);
        if (disk.Valid)
            return qs(DiskCaption(disk));
    }
    QStringList volumes;
    for (const auto& job : Group.Thread->Jobs)
        if (job->DriveLetter && !volumes.contains(volumeName(job->DriveLetter)))
            volumes.push_back(volumeName(job->DriveLetter));
    if (volumes.isEmpty())
        return "Dateien und Verzeichnisse";
    return (volumes.size() == 1 ? "Laufwerk " : "Laufwerke ") + volumes.join(", ");
}

// A new run of a list first lets go of the last one: finished threads go, running ones are
// kept until they end.
void TfmMain::retireRun(TRunKind Kind) {
    // Rows hold raw pointers into the old run's jobs, so they go before the run is freed.
    runPage(Kind).list->clear();
    if (auto& run = runs_[Kind]) {
        for (auto& group : run->Groups) {
            // Detached so that a thread still running can no longer change this page, which now
            // belongs to the new run.
            group.Thread->OnJobChanged = nullptr;
            group.Thread->OnTerminate = nullptr;
            // A running thread is moved to retired_ so it outlives its run. Finished and
            // never-started threads are destroyed by run.reset().
            if (group.Thread->Started() && !group.Thread->Terminated())
                retired_.push_back(std::move(group.Thread));
        }
        run.reset();
    }
}

void TfmMain::startRun(TRunKind Kind, const std::function<TWipeRun()>& Build,
                       const TJobCaption& Caption, const TGroupCaption& GroupCaption) {
    TWipeRun built;
    try {
        // Build runs before anything is retired. If it fails, the previous run and its page stay
        // as they were.
        built = Build();
    } catch (const EngineError& error) { // a report that cannot be created: nothing starts
        Messages().Show(this, QMessageBox::Critical, windowTitle(), QString::fromUtf8(error.what()),
                        QMessageBox::Ok);
        return;
    }
    retireRun(Kind);
    // Starts the new run's worked time and remaining-time estimate from zero.
    timing_[Kind] = {};
    TRunPage& page = runPage(Kind);
    page.detail->setText(kClickForDetails);
    page.status->setText("Statusmeldung");
    page.elapsed->setText("00:00:00");
    page.remaining->setText(kEstimating);
    page.progress->Items().Items(0)->SetSize(0);
    page.round->clear();
    // The run is stored before any thread resumes, so callbacks that arrive find runs_[Kind] set.
    runs_[Kind] = std::make_unique<TWipeRun>(std::move(built));
    for (auto& run : runs_[Kind]->Groups) {
        TWipeThread& thread = *run.Thread;
        auto* group = new QTreeWidgetItem(page.list, {GroupCaption(run), ""});
        group->setExpanded(true);
        // Both callbacks are set before Resume below, so no notice from the thread is missed.
        thread.OnJobChanged = [this, Kind](TWipeThread&, TWipeJob& job) { jobChanged(Kind, job); };
        thread.OnTerminate = [this, Kind](TWipeThread&) { threadDone(Kind); };
        for (auto& job : thread.Jobs) {
            auto* item = new QTreeWidgetItem(group, {Caption(*job), kQueued});
            // The pointer stays valid while runs_[Kind] owns the job, and retireRun clears these
            // rows before freeing it.
            item->setData(0, kJobRole, QVariant::fromValue(static_cast<void*>(job.get())));
        }
    }
    // Threads start only after every row exists, so jobChanged can find each job's row.
    for (auto& group : runs_[Kind]->Groups)
        group.Thread->Resume();
    updateClock(Kind);
    // Selecting the first job row fires currentItemChanged, which wireRunPages connects to
    // showDetails.
    if (QTreeWidgetItem* first =
            page.list->topLevelItemCount() > 0 ? page.list->topLevelItem(0)->child(0) : nullptr)
        page.list->setCurrentItem(first);
}

void TfmMain::StartDiskJobs() {
    std::vector<TDeviceInfo*> wholeDisks;
    std::vector<TDevicePartitionInformation*> areas;
    // List groups are paired with disks_ by index, and the loop stops at the shorter of the two. A
    // checked disk row stands for the whole disk, and its partition rows are then not looked at.
    for (int g = 0; g < lst_drives->topLevelItemCount() && g < int(disks_.size()); ++g) {
        const QTreeWidgetItem* group = lst_drives->topLevelItem(g);
        TDeviceInfo& disk = *disks_[static_cast<std::size_t>(g)];
        if (group->checkState(0) == Qt::Checked) {
            wholeDisks.push_back(&disk);
            config_.LastPartitionDeleteDate = QDateTime::currentDateTime();
            config_.LastPartitionName = qs(DiskName(disk));
            config_.LastPartitionSize = disk.DiskSize;
            config_.LastPartitionResult = lr_cancelled; // until the run has ended
            continue;
        }
        // Partition rows are likewise paired by index with the disk's partitions. The Last* fields
        // end up describing the last checked entry in list order.
        for (int i = 0; i < group->childCount() && i < disk.PartitionCount(); ++i) {
            if (group->child(i)->checkState(0) != Qt::Checked)
                continue;
            TDevicePartitionInformation& area = disk.Partition(i);
            areas.push_back(&area);
            config_.LastPartitionDeleteDate = QDateTime::currentDateTime();
            config_.LastPartitionName = areaName(area);
            config_.LastPartitionSize = area.PartitionLength;
            config_.LastPartitionResult = lr_cancelled; // until the run has ended
        }
    }
    const TJobSettings settings = diskJobSettings();
    // The build lambda captures these locals by reference. startRun calls it before returning, so
    // they are still alive.
    startRun(
        rkDisk, [&] { return BuildDiskJobs(ui_, wholeDisks, areas, settings); },
        [](const TWipeJob& job) {
            // A partition job is named after its first partition.
            return job.Kind == jk_disk ? QString("Kompletter Datenträger")
                                       : qs(DiskItemCaption(*job.Partitions[0]));
        },
        [](const TWipeRun::Group& group) {
            const TWipeJob& first = *group.Thread->Jobs.front();
            return qs(DiskCaption(first.Kind == jk_disk ? *first.Disks[0]
                                                        : *first.Partitions[0]->Device));
        });
}

void TfmMain::StartFreeSpaceJobs() {
    std::vector<char> letters;
    // Rows without drive information are skipped even when checked.
    for (int i = 0; i < lv_FreeSpace_Partitions->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = lv_FreeSpace_Partitions->topLevelItem(i);
        if (const TDriveInfo* drive = TLxDriveListView::Drive(row);
            drive && row->checkState(0) == Qt::Checked)
            letters.push_back(drive->DriveLetter);
    }
    startRun(
        rkFreeSpace, [&] { return BuildFreeSpaceJobs(ui_, letters, jobSettings()); },
        [](const TWipeJob& job) {
            return QString("Freien Speicherplatz auf Laufwerk %1:\\ säubern")
                .arg(QChar(job.DriveLetter));
        },
        [this](const TWipeRun::Group& group) { return groupCaption(rkFreeSpace, group); });
}

void TfmMain::StartFileJobs() {
    std::vector<std::string> targets;
    // Column 2 holds the full path of each listed file or directory.
    for (int i = 0; i < lv_DeleteFiles->topLevelItemCount(); ++i)
        targets.push_back(lv_DeleteFiles->topLevelItem(i)->text(2).toStdString());
    startRun(
        rkFiles, [&] { return BuildFileJobs(ui_, targets, jobSettings()); },
        [](const TWipeJob& job) {
            // Example: three targets on drive T are captioned "3 Dateien auf Laufwerk T:\".
            return job.Targets.size() == 1
                       ? QString("1 Datei auf Laufwerk %1:\\").arg(QChar(job.DriveLetter))
                       : QString("%1 Dateien auf Laufwerk %2:\\")
                             .arg(job.Targets.size())
                             .arg(QChar(job.DriveLetter));
        },
        [this](const TWipeRun::Group& group) { return groupCaption(rkFiles, group); });
}

void TfmMain::jobChanged(TRunKind Kind, TWipeJob& Job) {
    TRunPage& page = runPage(Kind);
    // Walks every row of the page until the row of this job is found. Only the first match is
    // updated.
    for (QTreeWidgetItemIterator it(page.list); *it; ++it) {
        if (jobOf(*it) != &Job)
            continue;
        (*it)->setText(1, qs(JobStatusText(Job, Job.Percent)));
        (*it)->setForeground(1, Job.Status() == js_done && Job.HadErrors
                                    ? QBrush(QColor(0xc0, 0, 0))
                                    : (*it)->foreground(0));
        // Details are rebuilt only for the selected row. Other rows change just their status text.
        if (page.list->currentItem() == *it)
            showDetails(Kind, Job);
        break;
    }
    updateClock(Kind);
    updateRemaining(Kind);
}

void TfmMain::showDetails(TRunKind Kind, TWipeJob& Job) {
    TRunPage& page = runPage(Kind);
    // Percent is capped at 100 and rounded, so 99.6 shows as 100.
    int bar = int(std::lround(std::min(100.0, Job.Percent)));
    QString detail, status, round;
    bool cancel = false, pause = false;
    switch (Job.Status()) {
    case js_running:
        detail = "Dieser Auftrag wird derzeit bearbeitet.";
        if (Kind == rkFiles)
            status = "Überschreibe " + fileNamePart(Job.CurrentItem);
        else if (Kind == rkDisk)
            status = "Lösche Speicherplatz ...";
        else if (Job.Phase == phClusterTips)
            status = "Überschreibe Dateiüberhänge: " + fileNamePart(Job.CurrentItem);
        else if (Job.Phase == phFreeSpace)
            status = "Überschreibe freien Speicherplatz ...";
        else if (Job.Phase == phDeletedNames)
            status = "Überschreibe gelöschte Dateinamen: " + fileNamePart(Job.CurrentItem);
        else
            status = page.status->text();
        cancel = pause = true;
        break;
    case js_done:
        detail = QString("Die Bearbeitung dieses Auftrags ist abgeschlossen! Klicken Sie <a "
                         "href=\"%1\">hier</a>, um die Protokolldatei zu öffnen.")
                     .arg(QUrl::fromLocalFile(qs(Job.LogFileName())).toString());
        // A refused or failed job shows why, and no more progress than it made.
        if (Job.HadErrors) {
            QString reasons;
            for (const std::string& failure : Job.Failures)
                reasons += "<br>" + qs(failure).toHtmlEscaped();
            detail = "<span style=\"color:#c00000\">Dieser Auftrag wurde mit Fehlern beendet:" +
                     reasons + "</span><br>" + detail;
        } else
            bar = 100;
        break;
    case js_paused:
        detail = "Dieser Auftrag ist derzeit pausiert.";
        cancel = pause = true;
        break;
    case js_cancelled:
        detail = "Die Bearbeitung dieses Auftrags wurde abgebrochen!";
        bar = 0;
        break;
    case js_queued:
        detail = "Dieser Auftrag befindet sich in der Warteschlange, da bereits ein anderer "
                 "Auftrag auf dem Datenträger ausgeführt wird.";
        bar = 0;
        cancel = true;
        break;
    }
    // A paused job still tells where it stands.
    if ((Job.Status() == js_running || Job.Status() == js_paused) && Job.PassCount > 0)
        round = QString("Durchgang %1 von %2").arg(Job.CurrentPass).arg(Job.PassCount);
    page.detail->setText(detail);
    page.status->setText(status);
    page.round->setText(round);
    page.progress->Items().Items(0)->SetSize(bar);
    page.pause->SetCaption(Job.Status() == js_paused ? "Auftrag fortsetzen" : "Auftrag pausieren");
    // The disk page keeps its labels enabled.
    page.cancel->setEnabled(Kind == rkDisk || cancel);
    page.pause->setEnabled(Kind == rkDisk || pause);
}

void TfmMain::updateRemaining(TRunKind Kind) {
    TRunPage& page = runPage(Kind);
    // The run's progress is the mean over all job rows. Done and cancelled jobs count as 100,
    // queued ones as 0. Example: one done, one at 40 and one queued give (100 + 40 + 0) / 3 ≈ 46.7
    // percent.
    double sum = 0;
    int rows = 0;
    for (QTreeWidgetItemIterator it(page.list); *it; ++it) {
        const TWipeJob* job = jobOf(*it);
        if (!job)
            continue;
        ++rows;
        if (job->Status() == js_done || job->Status() == js_cancelled)
            sum += 100;
        else if (job->Status() == js_running || job->Status() == js_paused)
            sum += job->Percent;
    }
    const double p = rows > 0 ? sum / rows : 0;
    TRunTiming& timing = timing_[Kind];
    const qint64 worked = timing.Ms();
    if (p >= 100) {
        page.remaining->setText("-");
        return;
    }
    // A few seconds of work, or a few percent after one, are a sound basis; the estimate is
    // renewed every ten seconds of work and counts down in between.
    if (p < 0.01 || worked < 1000 || (worked < 3000 && p < 2)) {
        page.remaining->setText(kEstimating);
        return;
    }
    if (timing.estimatedAtMs < 0 || worked - timing.estimatedAtMs >= 10000) {
        // Linear extrapolation from the work done so far: 60000 ms worked at 25 percent gives
        // 60000 × 75 / 25 = 180000 ms left.
        timing.estimateMs = std::llround(double(worked) * (100 - p) / p);
        timing.estimatedAtMs = worked;
    }
    const qint64 left = timing.estimateMs - (worked - timing.estimatedAtMs);
    // The time left is never shown as negative and is rounded up to whole seconds, so 1 ms left
    // shows as one second.
    page.remaining->setText(qs(ClockText((std::max<qint64>(left, 0) + 999) / 1000)));
}

void TfmMain::updateClock(TRunKind Kind) {
    // The run counts as working while any of its threads is started, not suspended and not
    // finished. Time is summed only while working, so paused time is left out.
    bool working = false;
    if (const auto& run = runs_[Kind])
        for (const auto& group : run->Groups)
            working = working || (group.Thread->Started() && !group.Thread->Suspended() &&
                                  !group.Thread->Finished);
    TRunTiming& timing = timing_[Kind];
    // The interval starts when work begins and is added to workedMs when work stops, so each
    // stretch is counted once.
    if (working && !timing.since.isValid())
        timing.since.start();
    else if (!working && timing.since.isValid()) {
        timing.workedMs += timing.since.elapsed();
        timing.since.invalidate();
    }
    runPage(Kind).elapsed->setText(qs(ClockText(timing.Ms() / 1000)));
}

// Called each time one thread of the run terminates. The state of the whole run is taken from all
// job rows, not from that thread.
void TfmMain::threadDone(TRunKind Kind) {
    updateClock(Kind);
    bool busy = false, errors = false, cancelled = false;
    for (QTreeWidgetItemIterator it(runPage(Kind).list); *it; ++it)
        if (const TWipeJob* job = jobOf(*it)) {
            busy = busy || active(*job);
            // A cancelled job counts its cancel as an error: it is told as cancelled.
            errors = errors || (job->Status() == js_done && job->HadErrors);
            cancelled = cancelled || job->Status() == js_cancelled;
        }
    if (!busy) {
        // Errors outrank cancelling, which outranks success. One job with errors and one cancelled
        // give lr_errors.
        const int result = errors ? lr_errors : cancelled ? lr_cancelled : lr_done;
        (Kind == rkDisk    ? config_.LastPartitionResult
         : Kind == rkFiles ? config_.LastDeletionFileResult
                           : config_.LastFreeSpaceResult) = result;
    }
    // When the program is shutting down, the end of the run is recorded but not shown or asked
    // about.
    if (!busy && !purgix::ShuttingDown) {
        // Questions about the run (cancel all?) have lost their object.
        Messages().CloseOpenBoxes();
        ShowLastRun();
        const QString ended =
            errors      ? "Nicht alle Operationen konnten ausgeführt werden: Einzelheiten nennen "
                          "die Aufträge und ihre Protokolle."
            : cancelled ? "Die Operationen wurden abgebrochen."
                        : "Alle Operationen wurden abgeschlossen!";
        const auto answer = Messages().Show(
            this, errors || cancelled ? QMessageBox::Warning : QMessageBox::Information,
            windowTitle(), ended + "\r\nMöchten Sie jetzt die Log-Dateien einsehen?",
            QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes)
            ShowReports(runReports(Kind));
        raisePanel(pn_start);
    }
    // The disk kind calls ShowLastRun after every thread's end, also while other threads still
    // work, and so twice at the end of its run.
    if (Kind == rkDisk)
        ShowLastRun();
}

QStringList TfmMain::runReports(TRunKind Kind) {
    // Reports are listed in row order. Rows without a job or without a log file name are skipped.
    QStringList files;
    for (QTreeWidgetItemIterator it(runPage(Kind).list); *it; ++it)
        if (const TWipeJob* job = jobOf(*it); job && !job->LogFileName().empty())
            files << qs(job->LogFileName());
    return files;
}

void TfmMain::ShowReports(const QStringList& Files) {
    Messages().ShowReports(this, Files);
}

void TfmMain::pauseSelected(TRunKind Kind) {
    // Null when a group row or no row is current, and then only the clock and estimate are
    // refreshed.
    TWipeJob* job = jobOf(runPage(Kind).list->currentItem());
    if (job)
        TogglePause(*job);
    updateClock(Kind);
    updateRemaining(Kind);
}

void TfmMain::cancelSelected(TRunKind Kind) {
    if (TWipeJob* job = jobOf(runPage(Kind).list->currentItem()))
        job->SetCancel();
    updateClock(Kind);
}

void TfmMain::cancelAll(TRunKind Kind) {
    if (Messages().Show(this, QMessageBox::Question, windowTitle(),
                        "Sind Sie sicher, dass Sie alle Aufträge abbrechen möchten?",
                        QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    for (QTreeWidgetItemIterator it(runPage(Kind).list); *it; ++it) {
        TWipeJob* job = jobOf(*it);
        if (!job)
            continue;
        // A started but suspended owner thread is resumed before its jobs are cancelled, so the
        // cancel is not left waiting behind the suspension. This is done for every row of that
        // thread, whatever the job's state.
        if (job->Owner && job->Owner->Started() && job->Owner->Suspended())
            job->Owner->Resume();
        if (active(*job))
            job->SetCancel();
    }
    updateClock(Kind);
}

void TfmMain::wireRunPages() {
    // Every 500 ms each thread is asked to show its progress, and each page's clock and estimate
    // are renewed even when no job reports anything.
    connect(&progressTimer_, &QTimer::timeout, this, [this] {
        for (TRunKind kind : {rkDisk, rkFiles, rkFreeSpace}) {
            if (!runs_[kind])
                continue;
            for (auto& group : runs_[kind]->Groups)
                group.Thread->ShowProgress();
            // The clocks go on while the progress stands.
            updateClock(kind);
            updateRemaining(kind);
        }
    });
    progressTimer_.start(500);
    for (TRunKind kind : {rkDisk, rkFiles, rkFreeSpace}) {
        TRunPage& page = runPage(kind);
        connect(page.pause, &TOlanLabelGDIP::OnClick, this, [this, kind] { pauseSelected(kind); });
        connect(page.cancel, &TOlanLabelGDIP::OnClick, this,
                [this, kind] { cancelSelected(kind); });
        connect(page.list, &QTreeWidget::currentItemChanged, this, [this, kind] {
            if (TWipeJob* job = jobOf(runPage(kind).list->currentItem()))
                showDetails(kind, *job);
        });
    }
    // The page shows before the work begins.
    connect(wiz_Files, &TWizard::PageEntered, this, [this](int page) {
        // Only the files wizard starts its run here, when it enters page 3. singleShot(0) delays
        // the start until the current event has been handled.
        if (page == 3)
            QTimer::singleShot(0, this, &TfmMain::StartFileJobs);
    });
}

} // namespace purgix
