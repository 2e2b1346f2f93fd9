/*
 * Carries out the wipe commands of purgix-cli. It checks the given drive letters, paths, disks or
 * DISK:ITEM entries, asks for confirmation unless --yes is given, builds a run with the job
 * builders and drives its worker threads to their end. An unknown, refused or twice-given target
 * ends the command with an exit code before any job is built. runJobs sets callbacks on every
 * thread, resumes them and serves the main-thread queue every 100 ms, cancelling all jobs at the
 * first interrupt. RunPresenter turns job changes into JSON events on stdout or live lines on
 * stderr, and the exit code tells interruption, errors or success.
 */
#include "RunCommands.h"

#include "TerminalLocale.h"
#include "jobs/JobBuilding.h"
#include "jobs/ProgramPaths.h"
#include "jobs/TargetCheck.h"
#include "platform/FormatSettings.h"
#include "platform/Path.h"
#include "platform/Platform.h"
#include "storage/DeviceAccess.h"
#include "storage/DriveInfos.h"
#include "storage/FormatSize.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

namespace purgix::cli {

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr int kNoEvent = -1;
std::atomic<int> interrupts{0};
std::atomic<int> firstEvent{kNoEvent}; // the exit status tells which one ended the run

// Touches only the two atomics. The compare-exchange stores the event only while firstEvent still
// holds kNoEvent, so a later event does not change the exit status; interrupts counts every event.
bool onInterrupt(std::uint32_t event) {
    int none = kNoEvent;
    firstEvent.compare_exchange_strong(none, static_cast<int>(event));
    interrupts.fetch_add(1);
    return true;
}

// Fixed English names for the JSON "kind" field, independent of the terminal's language. A value
// outside the four kinds gives "?".
const char* kindName(TWipeJobKind kind) {
    switch (kind) {
    case jk_disk:
        return "disk";
    case jk_partition:
        return "partition";
    case jk_files:
        return "files";
    case jk_freespace:
        return "freespace";
    }
    return "?";
}

// A job's state in the terminal's language (the window's words in German).
std::string stateText(const TWipeJob& job) {
    // A running job shows its percentage in the terminal's number format. A finished job is told
    // apart by HadErrors, and an unknown status gives an empty string.
    switch (job.Status()) {
    case js_running:
        return tr("running ({}) ...", {FormatPercent(job.Percent, TerminalFormat())});
    case js_done:
        return job.HadErrors ? tr("done with errors") : tr("done");
    case js_paused:
        return tr("paused");
    case js_cancelled:
        return tr("cancelled");
    case js_queued:
        return tr("queued");
    }
    return {};
}

// Keeps, per job, its number, the last status it saw and when it started running. All JSON goes
// through emit, which does nothing without --json. Live lines appear only when neither quiet nor
// json is set and stderr is a console.
class RunPresenter {
public:
    RunPresenter(TWipeRun& run, const GlobalOptions& options)
        : run_(run), options_(options),
          live_(!options.quiet && !options.json && platform().IsConsole(STD_ERROR_HANDLE)) {
        int number = 0;
        // Jobs are numbered from 1 in AllJobs order. The same numbers appear in the events, the
        // live lines and the summary.
        for (TWipeJob* job : run.AllJobs())
            jobs_[job] = {++number, js_queued, Clock::now()};
    }

    // One queued event per job, written before any thread is resumed. Each carries the report file
    // name, so a script knows every report's place from the start.
    void queued() {
        for (TWipeJob* job : run_.AllJobs())
            emit({{"event", "queued"},
                  {"job", jobs_[job].number},
                  {"kind", kindName(job->Kind)},
                  {"drive", job->DriveLetter ? std::string(1, job->DriveLetter) : ""},
                  {"targets", job->Targets.size()},
                  {"verify", VerifyModeName(job->Settings.Verify)},
                  {"report", job->LogFileName()}});
    }

    // A call whose status differs from the last one seen emits exactly one event and returns, so
    // progress events come only from calls where the job stays running. Example: queued, running,
    // paused, running, done gives started, paused, resumed, ended. A job cancelled while queued
    // gives only ended.
    void changed(TWipeJob& job) {
        State& state = jobs_[&job];
        if (job.Status() != state.status) {
            const TWipeJobStatus previous = state.status;
            state.status = job.Status();
            // started is set only on the first queued-to-running change. The rate and the estimate
            // in line() therefore include any time spent paused.
            if (state.status == js_running && previous == js_queued) {
                state.started = Clock::now();
                emit({{"event", "started"}, {"job", state.number}});
            } else if (state.status == js_paused) {
                emit({{"event", "paused"}, {"job", state.number}});
            } else if (state.status == js_running) {
                emit({{"event", "resumed"}, {"job", state.number}});
            } else if (state.status == js_done || state.status == js_cancelled) {
                Json ended{{"event", "ended"},
                           {"job", state.number},
                           {"status", state.status == js_done ? "done" : "cancelled"},
                           {"errors", job.HadErrors},
                           {"report", job.LogFileName()}};
                // notReachedBytes is added only to free-space jobs' ended events.
                if (job.Kind == jk_freespace)
                    ended["notReachedBytes"] = job.NotReachedBytes;
                emit(ended);
            }
            return;
        }
        // Progress events exist only with --json. They come as often as a thread reports an
        // unchanged running job.
        if (job.Status() == js_running && options_.json)
            emit({{"event", "progress"},
                  {"job", state.number},
                  {"percent", job.Percent},
                  {"pass", job.CurrentPass},
                  {"passes", job.PassCount},
                  {"phase", static_cast<std::int32_t>(job.Phase)},
                  {"item", job.CurrentItem},
                  {"doneBytes", job.JobDoneBytes},
                  {"totalBytes", job.JobTotalBytes}});
    }

    // The result is written as the integer value of TWipeResult.
    void itemDone(TWipeJob& job, const std::string& item, TWipeResult result) {
        emit({{"event", "item"},
              {"job", jobs_[&job].number},
              {"item", item},
              {"result", static_cast<std::int32_t>(result)}});
    }

    // One live line per job on a terminal, at most twice a second.
    void draw(bool force = false) {
        // Drawing happens at most every 500 ms unless forced. lastDraw_ starts at the clock's
        // epoch, so the first call always draws.
        if (!live_ || (!force && Clock::now() - lastDraw_ < std::chrono::milliseconds(500)))
            return;
        lastDraw_ = Clock::now();
        std::string screen;
        // ESC [ n F moves the cursor up over the block drawn last time. ESC [ 2 K clears each line
        // before it is rewritten, so a shorter line leaves no remains. The block keeps its height
        // because the run's job list does not change.
        if (drawnLines_ > 0)
            screen += "\x1b[" + std::to_string(drawnLines_) + "F";
        drawnLines_ = 0;
        for (TWipeJob* job : run_.AllJobs()) {
            screen += "\x1b[2K[" + std::to_string(jobs_[job].number) + "] " + line(*job) + "\n";
            ++drawnLines_;
        }
        std::fputs(screen.c_str(), stderr);
        std::fflush(stderr);
    }

    void summary() {
        // The forced draw shows the final states in the live block. The per-job report lines
        // follow only without -q and --json.
        draw(true);
        if (!options_.quiet && !options_.json)
            for (TWipeJob* job : run_.AllJobs())
                std::fprintf(stderr, "purgix-cli: %s\n",
                             tr("job {} {} - report: {}", {std::to_string(jobs_[job].number),
                                                           stateText(*job), job->LogFileName()})
                                 .c_str());
        // Results, not chatter: also with -q, and never into the events on stdout.
        for (TWipeJob* job : run_.AllJobs()) {
            const int number = jobs_[job].number;
            if (job->NotReachedBytes > 0)
                std::fprintf(
                    stderr, "purgix-cli: %s\n",
                    trn("warning: job {} ({}:): {} ({} byte) of free space could not be reached",
                        "warning: job {} ({}:): {} ({} bytes) of free space could not be reached",
                        job->NotReachedBytes,
                        {std::to_string(number), std::string(1, job->DriveLetter),
                         FormatSize(job->NotReachedBytes, TerminalFormat()),
                         std::to_string(job->NotReachedBytes)})
                        .c_str());
            // Why a disk or partition was refused, as its report says it.
            if (job->Kind == jk_disk || job->Kind == jk_partition)
                for (const std::string& failure : job->Failures)
                    std::fprintf(stderr, "purgix-cli: %s\n",
                                 tr("job {}: {}", {std::to_string(number), failure}).c_str());
        }
    }

private:
    struct State {
        int number = 0;
        TWipeJobStatus status = js_queued;
        Clock::time_point started;
    };

    // Example: 30 s since start, 600,000,000 bytes done and 25 percent give a rate of 20 MB/s
    // (decimal megabytes) and 30 × 75 / 25 = 90 s left. Before the first percent, the time shows
    // as "--:--:--".
    std::string line(const TWipeJob& job) {
        if (job.Status() != js_running)
            return stateText(job);
        const double seconds =
            std::chrono::duration<double>(Clock::now() - jobs_[&job].started).count();
        const double rate = seconds > 0 ? job.JobDoneBytes / seconds / 1e6 : 0;
        const double left = job.Percent > 0 ? seconds * (100 - job.Percent) / job.Percent : -1;
        char text[128];
        std::snprintf(text, sizeof text, "%6s %%  %s %d/%d  %8s MB/s  %s  ",
                      FormatFloat2(job.Percent, TerminalFormat()).c_str(), tr("pass"),
                      job.CurrentPass, job.PassCount, FormatFloat2(rate, TerminalFormat()).c_str(),
                      left < 0 ? "--:--:--" : ClockText(std::llround(left)).c_str());
        std::string item = job.CurrentItem;
        // An item longer than 60 bytes keeps its last 57 bytes after "...", 60 in all.
        if (item.size() > 60)
            item = "..." + item.substr(item.size() - 57);
        return text + item;
    }

    // std::endl flushes each event, so a script reading stdout gets it at once.
    void emit(const Json& event) {
        if (!options_.json)
            return;
        std::cout << event.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
    }

    TWipeRun& run_;
    const GlobalOptions& options_;
    const bool live_;
    // Keyed by the job's address and filled in the constructor with every job of the run.
    std::map<const TWipeJob*, State> jobs_;
    Clock::time_point lastDraw_{};
    int drawnLines_ = 0;
};

// Runs every thread of the run to its end on this (the user interface) thread's queue.
int runJobs(TMainThreadQueue& queue, TWipeRun& run, const GlobalOptions& options) {
    // The callbacks capture these locals by reference, and each thread is waited for before
    // returning. They are set, and the queued events written, before any thread is resumed.
    RunPresenter presenter(run, options);
    // Counted on this thread as each worker says goodbye, so that the loop ends at once rather
    // than with its next poll.
    std::size_t ended = 0;
    for (auto& group : run.Groups) {
        group.Thread->OnTerminate = [&](TWipeThread&) { ++ended; };
        group.Thread->OnJobChanged = [&](TWipeThread&, TWipeJob& job) { presenter.changed(job); };
        group.Thread->OnItemDone = [&](TWipeThread&, TWipeJob& job, const std::string& item,
                                       TWipeResult result) {
            presenter.itemDone(job, item, result);
        };
    }
    presenter.queued();
    // Both counters live for the whole file, so they are reset before the handler is installed and
    // hold nothing from an earlier run.
    interrupts = 0;
    firstEvent = kNoEvent;
    // Ctrl-C and the system's request to end cancel the jobs; the process lives on until the
    // reports are written.
    platform().SetConsoleCtrlHandler(onInterrupt, true);
    for (auto& group : run.Groups)
        group.Thread->Resume();

    bool cancelled = false;
    auto allDone = [&] { return ended == run.Groups.size(); };
    // Each round waits up to 100 ms for queued callbacks. It then checks for an interrupt, lets
    // every thread publish its progress and redraws the live lines if due.
    while (!allDone()) {
        queue.ProcessPending(std::chrono::milliseconds(100));
        // Cancelling happens once. Later interrupts only raise the count, and the loop still waits
        // for every thread to end.
        if (interrupts > 0 && !cancelled) {
            cancelled = true;
            for (TWipeJob* job : run.AllJobs())
                job->SetCancel();
            if (!options.quiet && !options.json)
                std::fprintf(stderr, "\npurgix-cli: %s\n",
                             tr("cancelling, the reports are being written ..."));
        }
        for (auto& group : run.Groups)
            group.Thread->ShowProgress();
        presenter.draw();
    }
    // One last pass without waiting delivers callbacks still queued after the final goodbye, so
    // the presenter has every change before the threads are joined and the summary is printed.
    queue.ProcessPending(std::chrono::milliseconds(0));
    for (auto& group : run.Groups)
        group.Thread->WaitFor();
    presenter.summary();

    if (cancelled) // as a shell tells an end by SIGINT or SIGTERM
        return firstEvent == CTRL_C_EVENT ? 130 : 143;
    // Any job with errors, or one cancelled without an interrupt, makes the whole run fail with 1.
    for (TWipeJob* job : run.AllJobs())
        if (job->HadErrors || job->Status() == js_cancelled)
            return kExitFailure;
    return kExitOk;
}

// Nothing is overwritten on a guess: without --yes a person at a terminal confirms (disks with
// the word the window asks for, files with yes as the window's question), and a script must
// say --yes. The exit code of a refusal, or -1 to go on.
int refusal(const std::string& what, const std::string& heading,
            const std::vector<std::string>& lines, bool typedWord, const GlobalOptions& options) {
    // --yes skips everything. Without it, stdin that is not a terminal fails with the usage code
    // 2. Disks need exactly "LÖSCHEN", so case and surrounding spaces count, while files take any
    // of the listed yes answers. Any other answer, an empty line or end of input, returns 1.
    if (options.yes)
        return -1;
    if (!platform().IsConsole(STD_INPUT_HANDLE))
        return Fail(
            kExitUsage,
            tr("refusing to overwrite {} without --yes when not run at a terminal", {what}));
    std::cerr << "purgix-cli: " << heading << "\n";
    for (const std::string& line : lines)
        std::cerr << "  " << line << "\n";
    std::cerr << (typedWord ? tr("Type LÖSCHEN to go on: ") : tr("Destroy them? [y/N] "))
              << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    // Yes in either language, whichever the prompt offered.
    static const std::set<std::string> yes{"y", "Y", "yes", "Yes", "j", "J", "ja", "Ja"};
    if (typedWord ? answer == "LÖSCHEN" : yes.contains(answer))
        return -1;
    return Fail(kExitFailure, tr("not confirmed; nothing was touched"));
}

// Falls back to the path as given when the full path cannot be had.
std::string absolute(const std::string& path) {
    const std::string full = platform().GetFullPathName(path);
    return full.empty() ? path : full;
}

} // namespace

namespace {

// The settings every job of a run shares; an empty log folder means it does not exist.
TJobSettings jobSettings(const GlobalOptions& options) {
    // Verification falls back to "default" when --verify is not given. A log folder given or found
    // is resolved and must be an existing directory, otherwise it is cleared, and every caller
    // then stops with the usage code.
    TJobSettings settings;
    settings.AlgorithmFile = AlgorithmFile();
    settings.AlgorithmGUID = options.methodGUID;
    ParseVerifyMode(options.verify.empty() ? "default" : options.verify, settings.Verify);
    // --discard wins when both flags are given; with neither, dm_default leaves the choice to the
    // job.
    settings.Discard = options.discard ? dm_on : options.noDiscard ? dm_off : dm_default;
    settings.LogFolder = options.logDir.empty() ? LogPath() : options.logDir;
    settings.LogFolder = IncludeTrailingPathDelimiter(settings.LogFolder);
    // Reports are written without following links in the folder's path: resolve the ones given.
    settings.LogFolder = platform().GetFinalPathName(settings.LogFolder);
    if (!IsDirectory(settings.LogFolder))
        settings.LogFolder.clear();
    return settings;
}

} // namespace

int WipeFreeSpace(const std::vector<std::string>& letters, bool clusterTips, bool deletedNames,
                  const GlobalOptions& options) {
    // Accepts "c", "C" or "c:". A letter is upper-cased only after it passed the check, and the
    // first bad letter stops the command before any setting is read.
    std::vector<char> drives;
    for (const std::string& given : letters) {
        std::string letter = given;
        if (letter.size() == 2 && letter[1] == ':')
            letter.pop_back();
        const bool isLetter =
            letter.size() == 1 && std::isalpha(static_cast<unsigned char>(letter[0]));
        const TTargetVerdict verdict =
            isLetter ? CheckFreeSpaceTarget(letter[0]) : TTargetVerdict{};
        // A non-letter and a letter the check does not know get the same message. Any other
        // refusal names verdict.Root.
        if (!isLetter || verdict.Rule == tr_unknownDrive)
            return Fail(kExitUsage, tr("unknown drive letter: {}", {given}));
        if (!verdict.Allowed())
            return Fail(kExitUsage, tr("drive {}: is no volume: nothing is mounted at {}",
                                       {given.substr(0, 1), verdict.Root}));
        drives.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0]))));
    }
    try {
        // An EngineError thrown while reading settings, building the jobs or running them becomes
        // exit code 1 with its text.
        TJobSettings settings = jobSettings(options);
        if (settings.LogFolder.empty())
            return Fail(kExitUsage, tr("log folder does not exist: {}", {options.logDir}));
        settings.WipeClusterTips = clusterTips;
        settings.WipeDeletedNames = deletedNames;
        TMainThreadQueue queue;
        TWipeRun run = BuildFreeSpaceJobs(queue, drives, settings);
        return runJobs(queue, run, options);
    } catch (const EngineError& error) {
        return Fail(kExitFailure, error.what());
    }
}

int WipeFiles(const std::vector<std::string>& paths, const GlobalOptions& options) {
    std::vector<std::string> chosen;
    for (const std::string& given : paths) {
        // Each path is made absolute before it is checked. A missing path, a path on no mapped
        // drive and any other refusal each stop the command with the usage code.
        const std::string path = absolute(given);
        const TTargetVerdict verdict = CheckFileTarget(path);
        if (verdict.Rule == tr_missing)
            return Fail(kExitUsage, tr("path does not exist: {}", {given}));
        if (verdict.Rule == tr_noDrive)
            return Fail(kExitUsage, tr("path lies on no drive of the drive map: {}", {given}));
        if (!verdict.Allowed()) {
            std::string why = GermanMessages() ? verdict.PathUse.German : verdict.PathUse.English;
            // The trailing period goes because the message continues here, for example "Reason."
            // becomes "Reason; nothing was touched".
            if (why.ends_with('.')) // a sentence of its own in the window
                why.pop_back();
            return Fail(kExitUsage, tr("{}; nothing was touched", {why}));
        }
        chosen.push_back(path);
    }
    try {
        const TJobSettings settings = jobSettings(options);
        if (settings.LogFolder.empty())
            return Fail(kExitUsage, tr("log folder does not exist: {}", {options.logDir}));
        // The prompt counts and sizes the expanded targets, but lists the paths as they were
        // given.
        const std::vector<std::string> targets = ExpandFileTargets(chosen);
        if (targets.empty())
            return Fail(kExitUsage, tr("nothing to wipe"));
        std::int64_t size = 0;
        for (const std::string& target : targets)
            size += EntrySize(target);
        if (const int code = refusal(
                tr("files"),
                trn("{} file or folder ({}) will be destroyed beyond recovery:",
                    "{} files and folders ({}) will be destroyed beyond recovery:",
                    static_cast<std::int64_t>(targets.size()),
                    {FormatCount(static_cast<std::int64_t>(targets.size()), TerminalFormat()),
                     FormatSize(size, TerminalFormat())}),
                paths, false, options);
            code >= 0)
            return code;
        TMainThreadQueue queue;
        TWipeRun run = BuildFileJobs(queue, targets, settings);
        return runJobs(queue, run, options);
    } catch (const EngineError& error) {
        return Fail(kExitFailure, error.what());
    }
}

} // namespace purgix::cli

namespace purgix::cli {

namespace {

int runDiskJobs(std::vector<TDeviceInfo*> disks, std::vector<TDevicePartitionInformation*> areas,
                bool reinit, TSanitizeMode sanitize, const std::vector<std::string>& what,
                const GlobalOptions& options) {
    try {
        // The tail shared by WipeDisks and WipePartitions. Reinitialising and sanitizing are set
        // only once the log folder exists, and the typed word is asked before the jobs are built.
        TJobSettings settings = jobSettings(options);
        if (settings.LogFolder.empty())
            return Fail(kExitUsage, tr("log folder does not exist: {}", {options.logDir}));
        settings.ReinitDisk = reinit;
        settings.Sanitize = sanitize;
        if (const int code =
                refusal(tr("disks"), tr("everything on these will be destroyed beyond recovery:"),
                        what, true, options);
            code >= 0)
            return code;
        TMainThreadQueue queue;
        TWipeRun run = BuildDiskJobs(queue, disks, areas, settings);
        return runJobs(queue, run, options);
    } catch (const EngineError& error) {
        return Fail(kExitFailure, error.what());
    }
}

// Who keeps a device from being taken, as the command line says it.
std::string useText(const DeviceUse& use) {
    // du_none gives an empty text. A process or swap use adds the mount point when one is known.
    const std::string at = use.mountPoint.empty() ? "" : tr(" (mounted at {})", {use.mountPoint});
    switch (use.kind) {
    case DeviceUse::du_none:
        break;
    case DeviceUse::du_process:
        return tr("in use by process {} {}", {std::to_string(use.processId), use.processName}) + at;
    case DeviceUse::du_swap:
        return tr("used as swap") + at;
    case DeviceUse::du_mounted:
        return tr("mounted at {}", {use.mountPoint});
    case DeviceUse::du_claimed:
        return tr("claimed by another program") +
               (use.holder.empty() ? "" : " (" + use.holder + ")");
    case DeviceUse::du_signature:
        return tr("holds a file system or volume ({}), no free area", {use.signature});
    }
    return {};
}

// Refusals known before any job starts: each is named, and nothing is touched.
int refuseUsed(const std::vector<std::string>& refusals) {
    // Expects at least one refusal. All but the last are printed as plain lines, and the last goes
    // through Fail with exit code 2.
    for (std::size_t i = 0; i + 1 < refusals.size(); ++i)
        std::cerr << "purgix-cli: " << refusals[i] << "\n";
    return Fail(kExitUsage, tr("{}; nothing was touched", {refusals.back()}));
}

// Why a disk or an entry may not be written: who uses it, else that the system needs its disk.
std::string refusedUse(const TTargetVerdict& verdict) {
    // A program or mount using the device is named first. Only without one is the running system's
    // need given as the reason.
    if (verdict.Use.kind != DeviceUse::du_none)
        return useText(verdict.Use);
    return tr("needed by the running system: {}", {verdict.German});
}

std::string describe(const TDeviceInfo& disk) {
    return tr("disk {}: {} ({})",
              {std::to_string(disk.DiskNumber), TerminalDiskCaption(disk), disk.DevicePath});
}

} // namespace

int WipeDisks(const std::vector<int>& numbers, bool reinit, const std::string& sanitize,
              const GlobalOptions& options) {
    // Hard errors (unknown number, disk not opened, given twice, no sanitize commands) stop at
    // once. Refusals by the target check are collected, so that every refused disk is named
    // together before anything is touched.
    std::vector<std::unique_ptr<TDeviceInfo>> owned;
    std::vector<TDeviceInfo*> disks;
    std::vector<std::string> what;
    TDiskChoice chosen;
    std::vector<std::string> refusals;
    for (int number : numbers) {
        if (platform().PhysicalDrivePath(number).empty())
            return Fail(kExitUsage, tr("unknown disk number: {}", {std::to_string(number)}));
        owned.push_back(std::make_unique<TDeviceInfo>(number));
        if (!owned.back()->Valid)
            return Fail(kExitUsage, tr("cannot open disk {} ({})",
                                       {std::to_string(number), DiskAccessDenial()}));
        // The check compares against the disks chosen so far, so it must come before this disk
        // joins chosen. A second number for the same device is caught as given twice.
        const TTargetVerdict verdict = CheckDiskTarget(*owned.back(), chosen);
        if (verdict.Rule == tr_givenTwice)
            return Fail(kExitUsage, verdict.SameDisk->DiskNumber == number
                                        ? tr("disk given twice: {}", {std::to_string(number)})
                                        : tr("disk given twice: {} is the same device as disk {}",
                                             {std::to_string(number),
                                              std::to_string(verdict.SameDisk->DiskNumber)}));
        disks.push_back(owned.back().get());
        chosen.Disks.push_back(disks.back());
        what.push_back(describe(*disks.back()));
        if (!sanitize.empty() && !SanitizeCommandsReach(disks.back()->Media.Kind))
            return Fail(kExitUsage,
                        tr("disk {} cannot erase itself: only NVMe, ATA and SCSI drives are sent "
                           "sanitize commands; nothing was touched",
                           {std::to_string(number)}));
        if (!verdict.Allowed())
            refusals.push_back(
                tr("disk {} refused: {}", {std::to_string(number), refusedUse(verdict)}));
    }
    if (!refusals.empty())
        return refuseUsed(refusals);
    // The sanitize text is mapped to its mode; an empty text means no sanitizing.
    const std::map<std::string, TSanitizeMode> modes{{"", sm_none},
                                                     {"auto", sm_auto},
                                                     {"block", sm_block},
                                                     {"crypto", sm_crypto},
                                                     {"overwrite", sm_overwrite}};
    return runDiskJobs(disks, {}, reinit, modes.at(sanitize), what, options);
}

int WipePartitions(const std::vector<std::string>& items, const GlobalOptions& options) {
    std::map<int, std::unique_ptr<TDeviceInfo>> owned;
    std::vector<TDevicePartitionInformation*> areas;
    std::vector<std::string> what;
    std::vector<std::string> refusals;
    TDiskChoice chosen;
    for (const std::string& item : items) {
        int number = -1, index = -1;
        char rest = 0;
        // The trailing %c catches extra characters. "1:2" scans 2 values and passes, "1:2x" scans
        // 3 and "1" scans 1, and both of those fail. Entries count from 1, as list disks prints
        // them.
        if (std::sscanf(item.c_str(), "%d:%d%c", &number, &index, &rest) != 2 || number < 0 ||
            index < 1)
            return Fail(kExitUsage, tr("not DISK:ITEM: {}", {item}));
        if (platform().PhysicalDrivePath(number).empty())
            return Fail(kExitUsage, tr("unknown disk number: {}", {std::to_string(number)}));
        // Each disk is opened once. All entries of the same disk point into one TDeviceInfo, which
        // lives in owned until the run ends.
        auto& disk = owned[number];
        if (!disk)
            disk = std::make_unique<TDeviceInfo>(number);
        if (!disk->Valid)
            return Fail(kExitUsage, tr("cannot open disk {} ({})",
                                       {std::to_string(number), DiskAccessDenial()}));
        if (index > disk->PartitionCount())
            return Fail(kExitUsage, tr("disk {} has no item {} (see list disks)",
                                       {std::to_string(number), std::to_string(index)}));
        TDevicePartitionInformation* area = &disk->Partition(index - 1);
        const TTargetVerdict verdict = CheckDiskItemTarget(*area, chosen);
        if (verdict.Rule == tr_givenTwice)
            return Fail(kExitUsage, tr("item given twice: {}", {item}));
        areas.push_back(area);
        chosen.Items.push_back(area);
        what.push_back(tr("{} {}, {} on {}",
                          {item, TerminalItemCaption(*area),
                           FormatSize(area->PartitionLength, TerminalFormat()), describe(*disk)}));
        // Three refusal texts: a volume on a free area points to the whole-disk command, a system
        // disk in use names that use, and every other refusal gives the check's reason.
        if (verdict.Rule == tr_volumeOnArea)
            refusals.push_back(tr("partition {} refused: {}; the whole disk is wiped with: disk {}",
                                  {item, refusedUse(verdict), std::to_string(number)}));
        else if (verdict.Rule == tr_systemDisk && verdict.Use.kind != DeviceUse::du_none)
            refusals.push_back(
                tr("partition {} refused: its disk is {}", {item, refusedUse(verdict)}));
        else if (!verdict.Allowed())
            refusals.push_back(tr("partition {} refused: {}", {item, refusedUse(verdict)}));
    }
    if (!refusals.empty())
        return refuseUsed(refusals);
    // Partitions are never reinitialised or sanitized; only their areas are overwritten.
    return runDiskJobs({}, areas, false, sm_none, what, options);
}

} // namespace purgix::cli
