// Wipe jobs and the worker threads that run them, one job after another, each through its own
// wiper. Everything the window reads is written on the user interface thread.
#pragma once

#include "UiDispatcher.h"
#include "engine/LxWiper.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace purgix {

enum TWipeJobStatus : std::uint8_t {
    js_running = 0,
    js_done = 1,
    js_paused = 2,
    js_cancelled = 3,
    js_queued = 4
};

// Set when the program closes: threads stop after their current job and stop notifying.
extern std::atomic<bool> ShuttingDown;

class TWipeThread;

class TWipeJob {
public:
    explicit TWipeJob(TWipeThread* Owner);

    char DriveLetter = 0;
    std::vector<std::string> Targets;
    TWipeJobKind Kind = jk_files;
    TWipeSettings Settings;
    TWipeThread* Owner = nullptr;
    // What the window shows, taken from Progress on the user interface thread (ShowProgress).
    double Percent = 0;
    std::string CurrentItem;
    std::int32_t CurrentPass = 0;
    std::int32_t PassCount = 0;
    TWipePhase Phase = phFiles;
    bool HadErrors = false;
    std::vector<TDevicePartitionInformation*> Partitions; // not owned
    std::vector<TDeviceInfo*> Disks;                      // not owned
    // As last shown, for throughput figures.
    std::int64_t JobDoneBytes = 0;
    std::int64_t JobTotalBytes = 0;
    // The wiper stores here after every write.
    TProgressSink Progress;
    // Set when the job ends: what its report lists as not wiped, line by line, and the free
    // space its fills could not reach.
    std::vector<std::string> Failures;
    std::int64_t NotReachedBytes = 0;

    TWipeJobStatus Status() const { return status_; }
    // A new value is stored and the owner notified; the same value does nothing.
    void SetStatus(TWipeJobStatus Value);
    bool Cancel() const { return stop_.stop_requested(); }
    // Asks the job to stop; its wiper sees it after the write under way. A paused thread is
    // resumed so that the job reaches that point; a thread not yet started stays so.
    void SetCancel();
    std::stop_token StopToken() const { return stop_.get_token(); }
    const std::string& LogFileName() const { return logFileName_; }
    // Creates (or empties) the file at once; raises EngineError when it cannot.
    void SetLogFileName(const std::string& Value);

private:
    TWipeJobStatus status_ = js_queued;
    std::stop_source stop_;
    std::string logFileName_;
    std::uint64_t shownStores_ = 0;

    friend void ShowProgress(TWipeJob& Job);
};

// On the user interface thread: takes the job's latest progress into the values the window shows
// and tells the owner, when it moved since it was last shown (and the program is not closing).
void ShowProgress(TWipeJob& Job);

// The status text the program shows for a job; a running job with the percentage given (the
// free-space page shows an overall one).
std::string JobStatusText(const TWipeJob& Job, double Percent);
// Seconds as "hh:mm:ss", as the program shows times; negatives as 00:00:00.
std::string ClockText(std::int64_t Seconds);

class TWipeThread {
public:
    // Created suspended; Resume starts it.
    explicit TWipeThread(UiDispatcher& Ui);
    ~TWipeThread();
    TWipeThread(const TWipeThread&) = delete;
    TWipeThread& operator=(const TWipeThread&) = delete;

    std::vector<std::unique_ptr<TWipeJob>> Jobs;
    std::function<void(TWipeThread& Sender, TWipeJob& Job)> OnJobChanged;
    // After an item of a job ended, with its result code (the command line reports items).
    std::function<void(TWipeThread& Sender, TWipeJob& Job, const std::string& Item,
                       TWipeResult Result)>
        OnItemDone;
    // Runs on the user interface thread once the thread has run through its jobs.
    std::function<void(TWipeThread& Sender)> OnTerminate;
    bool Finished = false;

    TWipeJob& AddJob();
    void NotifyJobChanged(TWipeJob& Job);

    void Resume();
    // True once Resume has started the worker.
    bool Started() const;
    // The thread stops before its next write or item and writes nothing until resumed.
    void Suspend();
    bool Suspended() const;
    // True once the thread function has returned (OnTerminate included); then join with WaitFor.
    bool Terminated() const { return terminated_; }
    void WaitFor();

    UiDispatcher& Ui() { return ui_; }
    // ShowProgress of every job; the window and the terminal call it when they draw.
    void ShowProgress();
    // Worker side: returns when the thread is not suspended.
    void Gate();

private:
    void execute();

    UiDispatcher& ui_;
    std::thread thread_;
    mutable std::mutex gateLock_;
    std::condition_variable gateOpened_;
    bool suspended_ = true;
    bool started_ = false;
    std::atomic<bool> terminated_{false};
};

// The pause button of a job: resumes a suspended thread (a paused job runs again), else
// suspends it (a running job shows as paused; every job of the thread waits). UI thread only.
void TogglePause(TWipeJob& Job);

// The runner: one wiper for one job, on the job's worker thread.
void RunWipeJob(TWipeJob& Job);

// The items of a job that ended, told to the window together at most every HandOverMs of the
// platform's clock (the first at once): a hand-over stops the worker until the window has run
// it, which small files would pay for several times each. Nothing is lost and the order is kept.
class TJobReports {
public:
    static constexpr std::uint32_t HandOverMs = 100;

    explicit TJobReports(TWipeJob& Job);
    // The answer asks the wiper to cancel: the job's cancel, read without a hand-over.
    bool ItemDone(const std::string& Item, TWipeResult Result);
    // Hands over what waits now; an exception of a window handler is raised here.
    void HandOver();

private:
    struct Report {
        std::string item;
        TWipeResult result;
    };

    TWipeJob& job_;
    std::vector<Report> waiting_;
    std::uint32_t lastHandOver_ = 0;
    bool handedOver_ = false;
};

} // namespace purgix
