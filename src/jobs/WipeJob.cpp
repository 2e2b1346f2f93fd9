/*
 * Runs queued wipe jobs on one worker thread, one after another, and carries their progress, ended
 * items and results to the window through the UI dispatcher. TWipeThread owns its jobs. The first
 * Resume starts the thread, and execute passes each job through Gate and then RunWipeJob.
 * RunWipeJob builds one TLxWiper per job and hands it the job's settings, progress sink and stop
 * token. A TJobReports collects the items the wiper ends and passes them to the UI thread in
 * batches. Suspension is a flag under gateLock_ with a condition variable that Gate waits on, and
 * job fields the window reads are written inside UI-thread blocks.
 */
#include "WipeJob.h"

#include "platform/DriveMap.h"
#include "platform/FormatSettings.h"
#include "platform/Platform.h"
#include "storage/DriveInfos.h"

#include <algorithm>
#include <cstdio>

namespace purgix {

// Read inside UI-thread blocks by execute after each job, and by showItemDone and ShowProgress
// before they notify.
std::atomic<bool> ShuttingDown{false};

namespace {

// A window handler that throws must not end the worker: an exception leaving a thread ends
// the program, reports unwritten. False when the work did not complete.
bool guarded(const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        // The message goes only to the debug output; the caller learns of the failure only through
        // the false result.
        platform().OutputDebugString(error.what());
    } catch (...) {
        platform().OutputDebugString("Unbekannte Ausnahme in einer Fensterbehandlung");
    }
    return false;
}

bool runOnUi(UiDispatcher& ui, const std::function<void()>& block) {
    // False when the dispatcher or the block threw. RunWipeJob treats that as started, so its
    // start loop cannot spin on a broken dispatcher.
    return guarded([&] { ui.RunOnUiThread(block); });
}

// Why a job could not start, for its report: without it the report would be empty.
std::string prepareFailure(TWipeResult Result, const TWipeSettings& Settings) {
    // Only wrUnknownMethod names the GUID; every other failed Prepare result gets the text about a
    // missing or empty method file.
    if (Result == wrUnknownMethod)
        return "Die Löschmethode " + Settings.AlgorithmGUID + " ist in " + Settings.AlgorithmFile +
               " nicht bekannt";
    return "Die Datei der Löschmethoden " + Settings.AlgorithmFile +
           " fehlt oder enthält keine Löschmethode";
}

// On the user interface thread: what an ended item changes in the window.
void showItemDone(TWipeJob& job, const std::string& Item, TWipeResult Result) {
    // CurrentItem is set even while closing; only the handlers are skipped once ShuttingDown is
    // set or there is no owner.
    job.CurrentItem = Item;
    if (!ShuttingDown && job.Owner) {
        if (job.Owner->OnItemDone)
            job.Owner->OnItemDone(*job.Owner, job, Item, Result);
        job.Owner->NotifyJobChanged(job);
    }
}

} // namespace

TWipeJob::TWipeJob(TWipeThread* owner) : Owner(owner) {}

void TWipeJob::SetStatus(TWipeJobStatus Value) {
    // An unchanged value returns before notifying, so OnJobChanged fires only on real transitions.
    if (Value == status_)
        return;
    status_ = Value;
    if (Owner)
        Owner->NotifyJobChanged(*this);
}

void TWipeJob::SetCancel() {
    // The stop is requested before resuming, so a worker woken from Gate already sees Cancel as
    // true at its next check.
    stop_.request_stop();
    // Resuming a thread that never started would start every job on it.
    if (Owner && Owner->Started() && Owner->Suspended())
        Owner->Resume();
}

void TWipeJob::SetLogFileName(const std::string& Value) {
    logFileName_ = Value;
    // Share mode 0 and CREATE_ALWAYS create or truncate the file now, so a bad path raises when
    // the name is set rather than when the job runs.
    Handle file = platform().CreateFile(Value, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OWNER_ONLY);
    if (!file.valid())
        throw EngineError("Das Protokoll " + Value + " kann nicht angelegt werden: " +
                          platform().FormatMessage(GetLastError()));
}

void ShowProgress(TWipeJob& Job) {
    const TProgress progress = Job.Progress.Read();
    // Stores only counts writes. An unchanged count means nothing new, and neither the fields nor
    // the owner are touched.
    if (progress.Stores == Job.shownStores_)
        return;
    Job.shownStores_ = progress.Stores;
    // Nothing to measure against yet: 0 % until the job ends.
    const double percent =
        progress.JobTotal > 0 ? double(progress.JobDone) / double(progress.JobTotal) * 100.0 : 0.0;
    // Clamped for the case where JobDone exceeds JobTotal.
    Job.Percent = std::min(percent, 100.0);
    Job.CurrentItem = progress.Item;
    Job.CurrentPass = progress.Pass;
    Job.PassCount = progress.PassCount;
    Job.Phase = progress.Phase;
    Job.JobDoneBytes = progress.JobDone;
    Job.JobTotalBytes = progress.JobTotal;
    if (!ShuttingDown && Job.Owner)
        Job.Owner->NotifyJobChanged(Job);
}

std::string JobStatusText(const TWipeJob& Job, double Percent) {
    switch (Job.Status()) {
    case js_running:
        // Shows the Percent argument, not Job.Percent, so a caller can pass an overall figure.
        return "In Bearbeitung (" + FormatPercent(Percent) + ") ...";
    case js_done:
        return Job.HadErrors ? "Mit Fehlern abgeschlossen" : "Abgeschlossen";
    case js_paused:
        return "Pausiert";
    case js_cancelled:
        return "Abgebrochen";
    case js_queued:
        return "In Warteschlange";
    }
    // Reached only for a value outside the five enumerators.
    return "";
}

std::string ClockText(std::int64_t Seconds) {
    // Example: 3725 gives 01:02:05. Hours are not wrapped, so 360000 gives 100:00:00.
    const long long total = Seconds < 0 ? 0 : Seconds;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
    return text;
}

TWipeThread::TWipeThread(UiDispatcher& Ui) : ui_(Ui) {}

// Resume wakes a worker waiting in Gate, which could otherwise block the join forever. A thread
// never started is not joinable, so nothing is started here.
TWipeThread::~TWipeThread() {
    if (thread_.joinable()) {
        Resume();
        thread_.join();
    }
}

TWipeJob& TWipeThread::AddJob() {
    // Jobs are held by unique_ptr, so the returned reference stays valid as the vector grows.
    Jobs.push_back(std::make_unique<TWipeJob>(this));
    return *Jobs.back();
}

void TWipeThread::NotifyJobChanged(TWipeJob& Job) {
    if (OnJobChanged)
        OnJobChanged(*this, Job);
}

void TWipeThread::ShowProgress() {
    for (const auto& job : Jobs)
        purgix::ShowProgress(*job);
}

void TWipeThread::Resume() {
    std::lock_guard<std::mutex> lock(gateLock_);
    suspended_ = false;
    // started_ is checked and set under the lock, so a second Resume never creates a second
    // thread.
    if (!started_) {
        started_ = true;
        thread_ = std::thread([this] { execute(); });
    }
    // Wakes every Gate waiter. Each rechecks suspended_ under the lock.
    gateOpened_.notify_all();
}

void TWipeThread::Suspend() {
    std::lock_guard<std::mutex> lock(gateLock_);
    suspended_ = true;
}

bool TWipeThread::Started() const {
    std::lock_guard<std::mutex> lock(gateLock_);
    return started_;
}

bool TWipeThread::Suspended() const {
    std::lock_guard<std::mutex> lock(gateLock_);
    return suspended_;
}

void TWipeThread::Gate() {
    std::unique_lock<std::mutex> lock(gateLock_);
    // The predicate form absorbs spurious wakeups; Gate returns only once suspended_ is false.
    gateOpened_.wait(lock, [this] { return !suspended_; });
}

void TWipeThread::WaitFor() {
    // A no-op when the thread never started or was already joined.
    if (thread_.joinable())
        thread_.join();
}

void TWipeThread::execute() {
    runOnUi(ui_, [this] { Finished = false; });
    for (const auto& job : Jobs) {
        // Jobs queued behind a paused one wait here and keep their queued status.
        Gate(); // a paused queued job does not start
        RunWipeJob(*job);
        bool stop = false;
        // ShuttingDown is read on the UI thread. When it is set, the jobs after the current one
        // are never run.
        runOnUi(ui_, [&] { stop = ShuttingDown; });
        if (stop)
            break;
    }
    runOnUi(ui_, [this] {
        Finished = true;
        if (OnTerminate)
            OnTerminate(*this);
    });
    // Set only after OnTerminate has run, so Terminated being true means the handler is done.
    terminated_ = true;
}

// Only a paused job becomes running, and only a running job becomes paused; a queued or ended job
// keeps its status while the whole thread is toggled.
void TogglePause(TWipeJob& Job) {
    TWipeThread& thread = *Job.Owner;
    if (thread.Suspended()) {
        thread.Resume();
        if (Job.Status() == js_paused)
            Job.SetStatus(js_running);
    } else {
        thread.Suspend();
        if (Job.Status() == js_running)
            Job.SetStatus(js_paused);
    }
}

void RunWipeJob(TWipeJob& Job) {
    TWipeThread& thread = *Job.Owner;
    UiDispatcher& ui = thread.Ui();
    // The job starts as the window sees it: a pause that came after the gate keeps it queued,
    // and a job cancelled before or as it starts writes nothing.
    bool started = false;
    bool cancelled = false;
    // Example: if the thread is suspended when the block runs, started stays false and the worker
    // waits in Gate, then tries again. If Cancel is set, the loop ends without the job ever
    // showing as running.
    while (!started && !cancelled) {
        const bool ran = runOnUi(ui, [&] {
            cancelled = Job.Cancel();
            if (cancelled || thread.Suspended())
                return;
            started = true;
            Job.SetStatus(js_running);
            // Read again after SetStatus, whose OnJobChanged handler may have cancelled the job.
            cancelled = Job.Cancel();
        });
        if (!ran)
            started = true;
        else if (!started && !cancelled)
            thread.Gate();
    }
    bool errors = false;
    // Read once for the job: what was attached since the last job is seen.
    ReloadDriveMap();
    // reports is declared before wiper, so it is destroyed after the wiper whose callbacks hold
    // references to it.
    TJobReports reports(Job);
    TLxWiper wiper;
    try {
        wiper.JobKind = Job.Kind;
        wiper.Settings = Job.Settings;
        wiper.LogFileName = Job.LogFileName();
        wiper.Targets = Job.Targets;
        wiper.Disks = Job.Disks;
        wiper.Partitions = Job.Partitions;
        wiper.Sink = &Job.Progress;
        wiper.Stop = Job.StopToken();
        // The value returned is the job's cancel flag, which the wiper takes as a request to stop.
        wiper.OnItemDone = [&reports](TLxWiper&, const std::string& item, TWipeResult result,
                                      void*) { return reports.ItemDone(item, result); };
        // A paused job shows the items it ended.
        wiper.PauseGate = [&thread, &reports] {
            // Pending items are handed over only when pausing, so the window shows them before the
            // worker blocks in Gate.
            if (thread.Suspended())
                reports.HandOver();
            thread.Gate();
        };
        // A failed Prepare logs its reason and skips both the cancelled report and Execute.
        if (const TWipeResult prepared = wiper.Prepare(); prepared != wrSuccess) {
            wiper.LogError(prepareFailure(prepared, Job.Settings));
            errors = true;
        } else if (cancelled) {
            // Nothing was touched; the report lists what was left, as a cancelled wipe does.
            const std::string why = " (Abbruch durch Anwender)";
            wiper.LogHeaderLine("Vorgang wurde vom Benutzer abgebrochen");
            wiper.LogSuccess("VORGANG WURDE VOM BENUTZER ABGEBROCHEN");
            for (const std::string& target : wiper.Targets)
                wiper.LogError(target + why);
            for (const TDeviceInfo* disk : wiper.Disks)
                wiper.LogError(disk->Caption + why);
            for (const TDevicePartitionInformation* partition : wiper.Partitions)
                wiper.LogError((partition->Device ? partition->Device->Caption : "") +
                               " Partition " + std::to_string(partition->PartitionNumber) + " =>" +
                               why);
        } else {
            // Any result other than wrSuccess counts as an error.
            errors = wiper.Execute() != wrSuccess;
        }
        // Finish runs on the prepare-failure, cancelled and executed paths alike.
        wiper.Finish();
    } catch (...) {
        errors = true;
        std::string reason = "Unbekannter Fehler";
        try {
            // Rethrown only to read what() when the exception is a std::exception; other types
            // keep "Unbekannter Fehler".
            throw;
        } catch (const std::exception& error) {
            reason = error.what();
        } catch (...) {
        }
        platform().OutputDebugString(reason);
        // What was destroyed before the failure still needs its signed report.
        try {
            wiper.LogError(reason);
            wiper.Finish();
        } catch (...) {
            // A second failure while logging reaches only the debug output.
            platform().OutputDebugString("Das Protokoll kann nicht geschrieben werden");
        }
    }
    // Hands over the items still waiting. guarded keeps a handler exception from skipping the
    // status block below.
    guarded([&] { reports.HandOver(); });
    runOnUi(ui, [&] {
        Job.HadErrors = errors;
        Job.Failures.clear();
        // Splits LogFailed at CRLF. "a\r\nb" gives "a" and "b"; a trailing "\r\n" adds no empty
        // entry, and an empty log adds none.
        for (std::size_t start = 0, end; start < wiper.LogFailed.size(); start = end + 2) {
            end = std::min(wiper.LogFailed.find("\r\n", start), wiper.LogFailed.size());
            Job.Failures.push_back(wiper.LogFailed.substr(start, end - start));
        }
        Job.NotReachedBytes = wiper.NotReachedBytes;
        // Where the job ended, before it is told that it did.
        ShowProgress(Job);
        // A stop requested at any time, even after the wipe completed, ends the job as cancelled.
        Job.SetStatus(Job.Cancel() ? js_cancelled : js_done);
    });
}

TJobReports::TJobReports(TWipeJob& Job) : job_(Job) {}

bool TJobReports::ItemDone(const std::string& Item, TWipeResult Result) {
    waiting_.push_back({Item, Result});
    // The first item is handed over at once. The cast takes the difference modulo 2^32, so a
    // counter wrap from 4294967290 to 10 still reads as 16 ms.
    if (!handedOver_ ||
        static_cast<std::uint32_t>(platform().GetTickCount() - lastHandOver_) >= HandOverMs)
        HandOver();
    return job_.Cancel();
}

void TJobReports::HandOver() {
    handedOver_ = true;
    // The clock restarts even when nothing waits, so a pause hand-over also delays the next batch.
    lastHandOver_ = platform().GetTickCount();
    if (waiting_.empty())
        return;
    std::vector<Report> reports;
    // waiting_ is emptied before the UI block runs. The block captures the local vector by
    // reference, which relies on RunOnUiThread having run it before it returns.
    reports.swap(waiting_);
    job_.Owner->Ui().RunOnUiThread([&] {
        for (const Report& r : reports)
            showItemDone(job_, r.item, r.result);
    });
}

} // namespace purgix
