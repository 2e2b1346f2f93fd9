// Worker threads running wipe jobs one after another, as the window sees them: status changes,
// pause, cancel and failures; and turning a selection into jobs.
#include "engine/WipeLog.h"
#include "fixtures/Fixtures.h"
#include "jobs/JobBuilding.h"
#include "jobs/UiDispatcher.h"
#include "jobs/WipeJob.h"
#include "methods/WipeAlgorithms.h"
#include "platform/DriveMap.h"
#include "platform/Platform.h"
#include "storage/DriveInfos.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace purgix {

// Lets gtest print a status by name in failed expectations. The table follows the values this file
// relies on: 4 for queued, 0 for running, 1 for done. Any value past the table prints "?".
void PrintTo(TWipeJobStatus status, std::ostream* out) {
    static const char* const names[] = {"js_running", "js_done", "js_paused", "js_cancelled",
                                        "js_queued"};
    *out << (status < std::size(names) ? names[status] : "?");
}

namespace {

using namespace std::chrono_literals;
using test::DiskImage;
using test::DriveMapEntry;
using test::DriveMapFile;
using test::ScopedVariable;
using test::TempDir;

// Generous: the ThreadSanitizer build runs many times slower.
constexpr auto kTimeout = std::chrono::milliseconds(30s);
// How long a stopped thread is watched for writes it must not make.
constexpr auto kQuietTime = std::chrono::milliseconds(300ms);

// Index 4 of the built-in list is the method whose pass count the progress test checks as 35.
const std::string kOnePass = kBuiltinMethodGUIDs[0];
const std::string kManyPasses = kBuiltinMethodGUIDs[4]; // 35 passes
// Below the pass writer's buffer: one write per pass.
constexpr std::int64_t kBigSize = 256 << 10;
// The line a report must hold when the user cancelled the job. The cancel tests search reports for
// it.
const std::string kCancelLine = "VORGANG WURDE VOM BENUTZER ABGEBROCHEN";

// Path of the method store shipped with the build. It is taken from PURGIX_BIN_DIR, or from the
// current folder when that variable is unset.
std::string shippedStore() {
    const char* bin = std::getenv("PURGIX_BIN_DIR");
    return std::string(bin ? bin : ".") + "/DATA/algorithm.xml";
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Uses lstat, so a symbolic link counts as existing even when its target does not.
bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Lists a folder's entries without "." and "..". They are sorted by name, so comparisons do not
// depend on readdir's order. A folder that cannot be opened gives an empty list.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.emplace_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Bytes that no pass pattern reproduces by chance.
std::string distinctContent(std::size_t size, char seed) {
    // Byte i is seed plus 131 times i plus i/257, cut to a char. For seed 'b', byte 0 is 'b' and
    // byte 1 is 'b' plus 131, wrapped. The i/257 term shifts the sequence every 257 bytes,
    // breaking the 256-byte cycle the 131 step alone would have.
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>(seed + i * 131 + i / 257);
    return content;
}

// Compares without printing megabytes of file content.
::testing::AssertionResult holds(const std::string& path, const std::string& content) {
    // On a mismatch only the two sizes are printed. Equal sizes with different bytes still fail.
    const std::string actual = readFile(path);
    if (actual == content)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << path << " holds " << actual.size() << " bytes other than the " << content.size()
           << " expected";
}

void makeFolder(const std::string& path) {
    // Fails the test when mkdir fails, for instance when the folder already exists. The folder
    // gets mode 0700.
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
}

// Counts finished writes. Its clock advances a second per reading, so that every ended item is
// handed to the window at once.
class CountingPlatform : public PosixPlatform {
public:
    // Counts every write passed to the real platform, whether it succeeded or not.
    std::atomic<int> writes{0};
    // Writes to the file given to Watch, under whatever name it has by then.
    std::atomic<int> watchedWrites{0};

    // Before any worker starts.
    void Watch(const std::string& path) {
        // Device and inode identify the file after a rename too. These plain fields are read by
        // the workers' writes, so they must be set before any worker starts.
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        watchedDevice_ = st.st_dev;
        watchedInode_ = st.st_ino;
    }

    bool WriteFile(Handle& file, std::span<const std::byte> buffer,
                   std::uint32_t& written) override {
        // The real write comes first. The counts rise only after it returns, so a reader of the
        // counts sees ended writes only.
        const bool ok = PosixPlatform::WriteFile(file, buffer, written);
        struct stat st {};
        // The handle's descriptor is checked by device and inode, not by path.
        if (fstat(static_cast<int>(file.native()), &st) == 0 && st.st_dev == watchedDevice_ &&
            st.st_ino == watchedInode_)
            watchedWrites.fetch_add(1);
        writes.fetch_add(1);
        return ok;
    }
    // Each reading adds a second and returns the new value: 1001000 first, then 1002000, and so
    // on.
    std::uint32_t GetTickCount() override { return ticks_.fetch_add(1000) + 1000; }

private:
    std::atomic<std::uint32_t> ticks_{1000000};
    dev_t watchedDevice_ = 0;
    ino_t watchedInode_ = 0;
};

// The test thread's queue. It can hold a worker before its n-th block enters the queue, so
// that the test acts at a known point of the worker's way.
class TestQueue : public UiDispatcher {
public:
    // Blocks sent from the user interface thread itself are neither counted nor held. A worker
    // whose block is the held one waits here, before the block enters the queue, until Release.
    void RunOnUiThread(const std::function<void()>& block) override {
        if (std::this_thread::get_id() != uiThread_) {
            std::unique_lock<std::mutex> lock(mutex_);
            // Counts the worker blocks sent so far. With holdAt_ at 0 nothing matches, since the
            // count is at least 1 after the increment. With HoldAt(2), the first worker block
            // passes and the second holds its worker.
            if (++submitted_ == holdAt_) {
                holding_ = true;
                changed_.wait(lock, [this] { return !holding_; });
            }
        }
        // ran_ rises only after the block returns, so Ran counts blocks that ran to their end.
        queue_.RunOnUiThread([&] {
            block();
            ++ran_;
        });
    }
    int ProcessPending(std::chrono::milliseconds timeout) { return queue_.ProcessPending(timeout); }

    // Sets which worker block, counted from the first, is held. 0 holds none.
    void HoldAt(int block) {
        std::lock_guard<std::mutex> lock(mutex_);
        holdAt_ = block;
    }
    bool Holding() {
        std::lock_guard<std::mutex> lock(mutex_);
        return holding_;
    }
    // Wakes a held worker and sets holdAt_ back to 0, so no later block is held again.
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        holdAt_ = 0;
        holding_ = false;
        changed_.notify_all();
    }
    // Blocks that have run; read on this thread only.
    int Ran() const { return ran_; }

private:
    TMainThreadQueue queue_;
    const std::thread::id uiThread_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable changed_;
    int submitted_ = 0;
    int holdAt_ = 0;
    bool holding_ = false;
    int ran_ = 0;
};

// Drives T and U are folders of the host. The test thread is the user interface thread; it
// works off the queue until every worker it started has ended, and only then joins them.
class JobsFixture : public ::testing::Test {
protected:
    // drive backs letter T and other backs letter U. logs takes the reports, the drive map file
    // and the other files the tests make.
    TempDir drive;
    TempDir other;
    TempDir logs;
    // Declared before scopedPlatform, so the platform outlives the scope that installs it.
    CountingPlatform counting;
    std::unique_ptr<ScopedPlatform> scopedPlatform;
    // The map file lies in logs. scopedMap, declared after it, is destroyed first.
    std::unique_ptr<DriveMapFile> map;
    std::unique_ptr<ScopedDriveMap> scopedMap;
    TestQueue ui;
    TWipeRun run; // after ui: the workers go first
    // Sums every value look reads, so those reads are really made. Nothing in this file reads it
    // back.
    double looked_ = 0;

    void SetUp() override {
        // A test may leave ShuttingDown set, so each test starts with it cleared.
        ShuttingDown = false;
        ASSERT_TRUE(exists(shippedStore())) << "PURGIX_BIN_DIR must name the build's bin folder";
        scopedPlatform = std::make_unique<ScopedPlatform>(counting);
        // Maps drive letter T to drive's folder and U to other's folder.
        map = std::make_unique<DriveMapFile>(
            logs, std::vector<DriveMapEntry>{{"T", drive.path()}, {"U", other.path()}});
        scopedMap = std::make_unique<ScopedDriveMap>(map->path());
    }

    void TearDown() override {
        // A failed test may leave a worker paused or held: cancel and free everything, then
        // let the workers end. Joining a worker that waits for this thread would hang.
        ui.Release();
        for (auto& group : run.Groups) {
            TWipeThread& thread = *group.Thread;
            // Threads never started, or already ended, need nothing.
            if (!thread.Started() || thread.Terminated())
                continue;
            // Cancelling every job and then resuming ends a paused or suspended worker as well as
            // a running one.
            for (auto& job : thread.Jobs)
                job->SetCancel();
            thread.Resume();
        }
        // The queue is worked off while waiting, since a worker may wait for its blocks to run
        // before it can end.
        if (!pumpUntil([this] { return allEnded(); })) {
            std::cerr << "A worker did not end; stopping here rather than hanging.\n";
            std::abort();
        }
        for (auto& group : run.Groups)
            group.Thread->WaitFor();
        // Destroys the threads, now that all of them are joined.
        run.Groups.clear();
        ShuttingDown = false;
    }

    TWipeThread& newThread() {
        // A group's key is its index in Groups: 0 for the first thread made, 1 for the next.
        run.Groups.push_back(
            {static_cast<std::int32_t>(run.Groups.size()), std::make_unique<TWipeThread>(ui)});
        return *run.Groups.back().Thread;
    }

    TWipeJob& fileJob(TWipeThread& thread, const std::vector<std::string>& targets,
                      const std::string& guid, const std::string& report) {
        TWipeJob& job = thread.AddJob();
        job.Kind = jk_files;
        job.DriveLetter = 'T';
        job.Targets = targets;
        job.Settings.AlgorithmFile = shippedStore();
        job.Settings.AlgorithmGUID = guid;
        job.Settings.WriteLog = true;
        // Creates the report at once and throws if its folder is missing, as
        // LogFileIsCreatedAtOnceOrRefused checks. A bad report name therefore fails the test here.
        job.SetLogFileName(logs.file(report));
        return job;
    }

    bool allEnded() const {
        return std::all_of(run.Groups.begin(), run.Groups.end(), [](const auto& group) {
            // A thread never started counts as ended. A test that starts only some threads does
            // not wait for the rest.
            return !group.Thread->Started() || group.Thread->Terminated();
        });
    }

    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = kTimeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // done is checked before each round, so a condition already true returns at once. Each
        // round waits at most 5 ms for blocks, then reads like a window.
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            ui.ProcessPending(5ms);
            look();
        }
        return true;
    }

    void pumpFor(std::chrono::milliseconds time) {
        const auto deadline = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < deadline) {
            ui.ProcessPending(5ms);
            look();
        }
    }

    // Takes the progress and reads what a window shows, between blocks as a window's loop does:
    // a worker that wrote any of it outside its blocks would race with this.
    void look() {
        for (const auto& group : run.Groups) {
            TWipeThread& thread = *group.Thread;
            // A handler that throws here fails the window's own loop, which tests of the
            // worker's side look past.
            try {
                // ShowProgress is the window's timer step: it takes the stored progress into the
                // job's fields and may call OnJobChanged.
                thread.ShowProgress();
            } catch (const std::exception&) {
            }
            // Reads everything a window would show. This happens on the test thread between blocks
            // only.
            looked_ += thread.Finished + thread.Terminated() + thread.Suspended();
            for (const auto& job : thread.Jobs)
                looked_ += int(job->Status()) + job->Percent + double(job->CurrentItem.size()) +
                           job->CurrentPass + job->PassCount + int(job->Phase) +
                           double(job->JobDoneBytes) + double(job->JobTotalBytes) + job->HadErrors +
                           job->Cancel() + double(job->LogFileName().size());
        }
    }

    // As the program's loop: work off the queue until every started worker has ended.
    void finishAll() {
        ASSERT_TRUE(pumpUntil([this] { return allEnded(); })) << "the workers did not end";
        // Blocks sent just before a worker ended may still wait. One more pass without waiting
        // runs them before the threads are joined.
        ui.ProcessPending(0ms);
        for (auto& group : run.Groups)
            group.Thread->WaitFor();
    }

    // Pauses the job's thread from the job's first progress shown, then waits until the write
    // under way, if any, has ended and the worker stands at its gate. Returns the writes then.
    int pauseAtFirstProgress(TWipeThread& thread, TWipeJob& job) {
        // -1 means not paused yet. The handler sets it to the write count at the moment it pauses.
        int writesAtPause = -1;
        thread.OnJobChanged = [&, this](TWipeThread& sender, TWipeJob& changed) {
            // Skips every notification after the pause, those of other jobs, and those where the
            // job is not running or has no bytes done. The pause therefore falls at the first
            // progress shown.
            if (writesAtPause >= 0 || &changed != &job || changed.Status() != js_running ||
                changed.JobDoneBytes == 0)
                return;
            writesAtPause = counting.writes;
            TogglePause(changed);
            EXPECT_EQ(changed.Status(), js_paused);
            EXPECT_TRUE(sender.Suspended());
        };
        thread.Resume();
        EXPECT_TRUE(pumpUntil([&] { return writesAtPause >= 0; })) << "no progress to pause at";
        // The handler refers to writesAtPause in this frame. It is cleared before returning, so no
        // later notification can reach that variable.
        thread.OnJobChanged = nullptr;
        if (writesAtPause < 0)
            return -1;
        // A write under way at the pause may still end. After the quiet time, the count is where
        // the paused worker stands.
        pumpFor(kQuietTime);
        return counting.writes;
    }
};

class JobsStatusTest : public ::testing::Test {
protected:
    TMainThreadQueue ui;
    TWipeThread thread{ui}; // never started

    void TearDown() override {
        ShuttingDown = false;
        // Should a test start the thread after all, let it end instead of hanging in the join.
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        // Works off the queue for at most kTimeout, so a started worker can end before the join.
        while (thread.Started() && !thread.Terminated() &&
               std::chrono::steady_clock::now() < deadline)
            ui.ProcessPending(5ms);
        thread.WaitFor();
    }
};

class JobsRunTest : public JobsFixture {};
class JobsBuildTest : public JobsFixture {};

// Four of the eight SetStatus calls change the status, and only those reach OnJobChanged. The
// sender and job passed are the thread and the job it made.
TEST_F(JobsStatusTest, OnlyAChangedStatusReachesTheOwner) {
    TWipeJob& job = thread.AddJob();
    std::vector<TWipeJobStatus> notified;
    thread.OnJobChanged = [&](TWipeThread& sender, TWipeJob& changed) {
        EXPECT_EQ(&sender, &thread);
        EXPECT_EQ(&changed, &job);
        notified.push_back(changed.Status());
    };
    EXPECT_EQ(job.Status(), js_queued);
    for (TWipeJobStatus status : {js_queued, js_running, js_running, js_paused, js_paused,
                                  js_running, js_cancelled, js_cancelled})
        job.SetStatus(status);
    EXPECT_EQ(notified,
              (std::vector<TWipeJobStatus>{js_running, js_paused, js_running, js_cancelled}));

    // A job with a null owner keeps its status without anyone to tell.
    TWipeJob orphan(nullptr);
    orphan.SetStatus(js_done);
    EXPECT_EQ(orphan.Status(), js_done);
}

TEST_F(JobsStatusTest, ProgressShownIsCappedAndZeroWithoutATotal) {
    TWipeJob& job = thread.AddJob();
    int notifications = 0;
    thread.OnJobChanged = [&](TWipeThread&, TWipeJob& changed) {
        EXPECT_EQ(&changed, &job);
        ++notifications;
    };
    struct Case {
        std::int64_t done, total;
        double percent;
    };
    // Percent is done over total times 100, capped at 100, and 0 when total is 0 or negative. For
    // example, 1 of 3 gives 33.3 recurring, and 2 to the 40th of 1 gives 100.
    const Case cases[] = {{0, 0, 0},         {4096, 0, 0},      {0, 8192, 0},
                          {2048, 8192, 25},  {8192, 8192, 100}, {12288, 8192, 100},
                          {1, 3, 100.0 / 3}, {5, -1, 0},        {1LL << 40, 1, 100}};
    int expectedNotifications = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
        // Every case changes item and done, so each ShowProgress is one change and one
        // notification.
        const std::string item = "/t/item" + std::to_string(c.done);
        job.Progress.Store({item, phClusterTips, 2, 3, 7, 9, c.done, c.total});
        ShowProgress(job);
        EXPECT_DOUBLE_EQ(job.Percent, c.percent);
        EXPECT_EQ(job.JobDoneBytes, c.done);
        EXPECT_EQ(job.JobTotalBytes, c.total);
        EXPECT_EQ(job.CurrentItem, item);
        EXPECT_EQ(job.CurrentPass, 2);
        EXPECT_EQ(job.PassCount, 3);
        EXPECT_EQ(job.Phase, phClusterTips);
        EXPECT_EQ(notifications, ++expectedNotifications);
    }
    // What did not move is not told again.
    thread.ShowProgress();
    EXPECT_EQ(notifications, expectedNotifications);

    // While the program closes, the values are taken but the window hears nothing.
    ShuttingDown = true;
    // 1 of 4 is stored as 25 even though, with ShuttingDown set, nobody is told.
    job.Progress.Store({"/t/closing", phFiles, 1, 1, 1, 4, 1, 4});
    thread.ShowProgress();
    EXPECT_EQ(notifications, expectedNotifications);
    EXPECT_DOUBLE_EQ(job.Percent, 25);
    EXPECT_EQ(job.CurrentItem, "/t/closing");
}

TEST_F(JobsStatusTest, ItemDoneReachesTheWindowAndAnswersCancel) {
    TWipeJob& job = thread.AddJob();
    std::vector<std::pair<std::string, TWipeResult>> items;
    int changes = 0;
    thread.OnItemDone = [&](TWipeThread& sender, TWipeJob& done, const std::string& item,
                            TWipeResult result) {
        EXPECT_EQ(&sender, &thread);
        EXPECT_EQ(&done, &job);
        items.emplace_back(item, result);
    };
    thread.OnJobChanged = [&](TWipeThread&, TWipeJob&) { ++changes; };
    TJobReports reports(job);
    // ItemDone answers whether the job is cancelled, here false.
    EXPECT_FALSE(reports.ItemDone("/t/a", wrFailed));
    reports.HandOver();
    EXPECT_EQ(job.CurrentItem, "/t/a");
    job.SetCancel();
    EXPECT_TRUE(reports.ItemDone("/t/b", wrCancelled));
    reports.HandOver();
    ShuttingDown = true;
    // With ShuttingDown set, the answer still reflects the cancel, but the report never reaches
    // the handlers.
    EXPECT_TRUE(reports.ItemDone("/t/c", wrSuccess));
    reports.HandOver();
    EXPECT_EQ(items, (std::vector<std::pair<std::string, TWipeResult>>{{"/t/a", wrFailed},
                                                                       {"/t/b", wrCancelled}}));
    EXPECT_EQ(changes, 2);
    // The handlers ran without the thread being started.
    EXPECT_FALSE(thread.Started());
}

// A clock that moves only when the test moves it.
class SteppedClock : public PosixPlatform {
public:
    // Starts at 5000 and moves only when the test adds to it.
    std::uint32_t now = 5000;
    std::uint32_t GetTickCount() override { return now; }
};

TEST_F(JobsStatusTest, ReportsWaitForTheNextHandOverAndKeepTheirOrder) {
    SteppedClock clock;
    ScopedPlatform scoped(clock);
    TWipeJob& job = thread.AddJob();
    std::vector<std::string> seen;
    thread.OnJobChanged = [&](TWipeThread&, TWipeJob& changed) {
        seen.push_back("changed " + changed.CurrentItem);
    };
    thread.OnItemDone = [&](TWipeThread&, TWipeJob&, const std::string& item, TWipeResult result) {
        seen.push_back("ended " + item + " " + std::to_string(static_cast<int>(result)));
    };
    TJobReports reports(job);
    // The first report is handed over at once, inside ItemDone.
    EXPECT_FALSE(reports.ItemDone("/t/a", wrSuccess));
    EXPECT_EQ(seen, (std::vector<std::string>{"ended /t/a 0", "changed /t/a"}))
        << "the first goes at once";
    seen.clear();

    // One tick short of HandOverMs since the last hand-over: b and c wait.
    clock.now += TJobReports::HandOverMs - 1;
    reports.ItemDone("/t/b", wrFailed);
    reports.ItemDone("/t/c", wrSuccess);
    EXPECT_TRUE(seen.empty());
    // A cancel is answered without waiting for the window.
    job.SetCancel();
    // The cancel is answered at once, while the reports still wait.
    EXPECT_TRUE(reports.ItemDone("/t/d", wrCancelled));
    EXPECT_TRUE(seen.empty());

    clock.now += 1;
    // At HandOverMs all four waiting reports go in order, each item's end before its change. The
    // numbers are the results as ints: wrFailed 1, wrSuccess 0, wrCancelled 5.
    EXPECT_TRUE(reports.ItemDone("/t/e", wrCancelled));
    EXPECT_EQ(seen, (std::vector<std::string>{"ended /t/b 1", "changed /t/b", "ended /t/c 0",
                                              "changed /t/c", "ended /t/d 5", "changed /t/d",
                                              "ended /t/e 5", "changed /t/e"}));
    seen.clear();
    // Nothing is pending, so this hand-over tells nothing.
    reports.HandOver();
    EXPECT_TRUE(seen.empty()) << "nothing is told twice";
}

TEST_F(JobsStatusTest, LogFileIsCreatedAtOnceOrRefused) {
    TempDir logs;
    TWipeJob& job = thread.AddJob();
    // The missing folder makes SetLogFileName throw, and it does not create the folder.
    EXPECT_THROW(job.SetLogFileName(logs.file("missing/report.txt")), EngineError);
    EXPECT_FALSE(exists(logs.file("missing")));
    const std::string old = logs.writeFile("report.txt", "an old report");
    job.SetLogFileName(old);
    EXPECT_EQ(job.LogFileName(), old);
    // Choosing an existing file as report empties it.
    EXPECT_EQ(readFile(old), "");
}

TEST_F(JobsRunTest, QueuedJobsRunOneAfterAnother) {
    TWipeThread& thread = newThread();
    // Three one-pass jobs, each with one file whose bytes differ by job.
    for (const char* name : {"first", "second", "third"})
        fileJob(thread, {drive.writeFile(name, distinctContent(10000, name[0]))}, kOnePass,
                std::string(name) + ".txt");
    using Statuses = std::array<int, 3>;
    const auto statuses = [&] {
        return Statuses{thread.Jobs[0]->Status(), thread.Jobs[1]->Status(),
                        thread.Jobs[2]->Status()};
    };
    const auto uiThread = std::this_thread::get_id();
    // seen starts with the statuses before the run and takes each new combination the handler
    // meets.
    std::vector<Statuses> seen{statuses()};
    bool finishedEarly = false;
    int terminations = 0;
    thread.OnJobChanged = [&](TWipeThread& sender, TWipeJob& job) {
        EXPECT_EQ(std::this_thread::get_id(), uiThread);
        EXPECT_EQ(&sender, &thread);
        EXPECT_EQ(job.Owner, &thread);
        // Finished must not yet be set while any job change is still being told.
        finishedEarly = finishedEarly || thread.Finished;
        if (statuses() != seen.back())
            seen.push_back(statuses());
    };
    thread.OnTerminate = [&](TWipeThread& sender) {
        EXPECT_EQ(std::this_thread::get_id(), uiThread);
        EXPECT_TRUE(sender.Finished);
        EXPECT_EQ(statuses(), (Statuses{js_done, js_done, js_done}));
        ++terminations;
    };
    thread.Resume();
    finishAll();
    // Read as statuses, 4 is queued, 0 running and 1 done. Each job runs and ends before the next
    // one starts.
    EXPECT_EQ(seen,
              (std::vector<Statuses>{
                  {4, 4, 4}, {0, 4, 4}, {1, 4, 4}, {1, 0, 4}, {1, 1, 4}, {1, 1, 0}, {1, 1, 1}}));
    EXPECT_FALSE(finishedEarly);
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(thread.Finished);
    for (const auto& job : thread.Jobs) {
        EXPECT_FALSE(job->HadErrors);
        EXPECT_DOUBLE_EQ(job->Percent, 100);
        EXPECT_TRUE(VerifyReportFile(job->LogFileName())) << job->LogFileName();
    }
    // Every file was wiped and removed, leaving the drive folder empty.
    EXPECT_EQ(namesIn(drive.path()), std::vector<std::string>{});
}

TEST_F(JobsRunTest, CancellingTheSecondJobLeavesItsFilesAndRunsTheThird) {
    enum class Point { BeforeTheRun, BeforeItsTurn, AsItStarts, WhileItRuns };
    struct Case {
        const char* name;
        Point point;
        bool shownRunning;
        bool firstFileOverwritten;
    };
    // Four moments to cancel the second job. Only while-it-runs waits for bytes done, so only
    // there is big overwritten. Before-the-run and before-its-turn never show the job running.
    const Case cases[] = {
        {"before-the-run", Point::BeforeTheRun, false, false},
        {"before-its-turn", Point::BeforeItsTurn, false, false},
        {"as-it-starts", Point::AsItStarts, true, false},
        {"while-it-runs", Point::WhileItRuns, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works in its own folder on T.
        const std::string folder = drive.file(c.name) + "/";
        makeFolder(folder);
        // big is the second job's first target, and with 35 passes it stays in work long enough to
        // be cancelled during it.
        const std::string bigContent = distinctContent(kBigSize, 'b');
        const std::string smallContent = distinctContent(5000, 's');
        const std::string one = drive.writeFile(std::string(c.name) + "/one", smallContent);
        const std::string big = drive.writeFile(std::string(c.name) + "/big", bigContent);
        const std::string twoA = drive.writeFile(std::string(c.name) + "/two-a", smallContent);
        const std::string twoB = drive.writeFile(std::string(c.name) + "/two-b", smallContent);
        const std::string three = drive.writeFile(std::string(c.name) + "/three", smallContent);

        TWipeThread& thread = newThread();
        TWipeJob& first = fileJob(thread, {one}, kOnePass, std::string(c.name) + "-1.txt");
        TWipeJob& second =
            fileJob(thread, {big, twoA, twoB}, kManyPasses, std::string(c.name) + "-2.txt");
        TWipeJob& third = fileJob(thread, {three}, kOnePass, std::string(c.name) + "-3.txt");
        std::vector<TWipeJobStatus> secondShown;
        // Records the second job's status only when it differs from the last one recorded.
        thread.OnJobChanged = [&](TWipeThread&, TWipeJob& job) {
            if (&job == &second && (secondShown.empty() || secondShown.back() != job.Status()))
                secondShown.push_back(job.Status());
            const bool cancelNow =
                (c.point == Point::BeforeItsTurn && &job == &first && job.Status() == js_running) ||
                (c.point == Point::AsItStarts && &job == &second && job.Status() == js_running) ||
                (c.point == Point::WhileItRuns && &job == &second && job.Status() == js_running &&
                 job.JobDoneBytes > 0);
            if (cancelNow)
                second.SetCancel();
        };
        // Cancelled before Resume, while the thread has not started yet.
        if (c.point == Point::BeforeTheRun) {
            second.SetCancel();
            EXPECT_FALSE(thread.Started());
        }
        thread.Resume();
        finishAll();

        EXPECT_EQ(first.Status(), js_done);
        EXPECT_EQ(second.Status(), js_cancelled);
        EXPECT_EQ(third.Status(), js_done);
        EXPECT_FALSE(first.HadErrors);
        EXPECT_FALSE(third.HadErrors);
        const std::vector<TWipeJobStatus> shown =
            c.shownRunning ? std::vector<TWipeJobStatus>{js_running, js_cancelled}
                           : std::vector<TWipeJobStatus>{js_cancelled};
        EXPECT_EQ(secondShown, shown);
        // The first and third jobs removed their files, while all three of the second job's stay.
        EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"big", "two-a", "two-b"}));
        EXPECT_TRUE(holds(twoA, smallContent));
        EXPECT_TRUE(holds(twoB, smallContent));
        // big differs from its content only when bytes were written before the cancel.
        EXPECT_EQ(readFile(big) != bigContent, c.firstFileOverwritten);
        const std::string report = readFile(second.LogFileName());
        EXPECT_TRUE(VerifyReport(report));
        EXPECT_NE(report.find(kCancelLine), std::string::npos);
        // What is left is listed: the file at hand, or all of them when none was begun.
        std::vector<std::string> listed{big};
        if (!c.firstFileOverwritten)
            listed.insert(listed.end(), {twoA, twoB});
        // Each left file appears on its own CRLF-ended line, marked "(Abbruch durch Anwender)".
        for (const std::string& target : listed)
            EXPECT_NE(report.find("\r\n" + target + " (Abbruch durch Anwender)\r\n"),
                      std::string::npos)
                << target << "\n"
                << report;
    }
}

TEST_F(JobsRunTest, PauseWritesNothingUntilResumed) {
    const std::string content = distinctContent(kBigSize, 'p');
    const std::string big = drive.writeFile("big", content);
    TWipeThread& thread = newThread();
    TWipeJob& job = fileJob(thread, {big}, kManyPasses, "big.txt");
    // The helper returns -1 if no progress came to pause at, which the assertion turns into a
    // failure.
    const int writes = pauseAtFirstProgress(thread, job);
    ASSERT_GT(writes, 0);
    const std::string atPause = readFile(big);
    const std::int64_t doneAtPause = job.JobDoneBytes;
    EXPECT_FALSE(holds(big, content));

    // While paused, the write count, the file's bytes and the bytes done all stay as they were.
    pumpFor(kQuietTime);
    EXPECT_EQ(counting.writes, writes);
    EXPECT_TRUE(holds(big, atPause));
    EXPECT_EQ(job.JobDoneBytes, doneAtPause);
    EXPECT_EQ(job.Status(), js_paused);
    EXPECT_TRUE(thread.Suspended());

    // Toggling a paused job resumes it and its thread.
    TogglePause(job);
    EXPECT_EQ(job.Status(), js_running);
    EXPECT_FALSE(thread.Suspended());
    finishAll();
    EXPECT_EQ(job.Status(), js_done);
    EXPECT_FALSE(job.HadErrors);
    EXPECT_FALSE(exists(big));
    // Every pass exactly once: nothing was lost or repeated around the pause.
    const std::string report = readFile(job.LogFileName());
    EXPECT_TRUE(VerifyReport(report));
    // Each of the 35 passes writes 262144 bytes, so the report lists 9175040 bytes for big.
    EXPECT_NE(report.find(big + " (" + std::to_string(35 * kBigSize) + " Byte)\r\n"),
              std::string::npos)
        << report;
}

TEST_F(JobsRunTest, CancelWhilePausedEndsTheJobWithoutAnotherWrite) {
    const std::string content = distinctContent(kBigSize, 'c');
    const std::string big = drive.writeFile("big", content);
    const std::string after = drive.writeFile("after", content);
    // Watched before the worker starts, as Watch requires.
    counting.Watch(big);
    TWipeThread& thread = newThread();
    TWipeJob& job = fileJob(thread, {big, after}, kManyPasses, "big.txt");
    ASSERT_GT(pauseAtFirstProgress(thread, job), 0);
    const int writesAtPause = counting.watchedWrites;
    ASSERT_GT(writesAtPause, 0);

    job.SetCancel();
    // Cancelling a paused job wakes its thread.
    EXPECT_FALSE(thread.Suspended());
    finishAll();
    EXPECT_EQ(job.Status(), js_cancelled);
    // No write reached big after the pause, and the second target was never begun.
    EXPECT_EQ(counting.watchedWrites, writesAtPause);
    EXPECT_TRUE(exists(big));
    EXPECT_TRUE(holds(after, content));
    EXPECT_TRUE(VerifyReportFile(job.LogFileName()));
    EXPECT_NE(readFile(job.LogFileName()).find(kCancelLine), std::string::npos);
}

// A disk whose clock stands still and that may be slow: neither progress nor a cancel may wait
// for time to pass. AfterWatchedWrite runs on the worker once a write to the watched file ended.
class StillClock : public CountingPlatform {
public:
    // Each write sleeps this long before it starts. It is 0 unless a test sets it.
    std::chrono::milliseconds writeTime{0};
    std::function<void(int)> AfterWatchedWrite;

    bool WriteFile(Handle& file, std::span<const std::byte> buffer,
                   std::uint32_t& written) override {
        std::this_thread::sleep_for(writeTime);
        const int before = watchedWrites;
        const bool ok = CountingPlatform::WriteFile(file, buffer, written);
        // Called on the worker with the new count of watched writes, only after a write that went
        // to the watched file.
        if (AfterWatchedWrite && watchedWrites != before)
            AfterWatchedWrite(watchedWrites);
        return ok;
    }
    // The reading never changes, so anything that waited for time to pass would wait forever.
    std::uint32_t GetTickCount() override { return 1000000; }
};

TEST_F(JobsRunTest, CancelEndsThePassAtTheWriteItCameIn) {
    const std::string content = distinctContent(kBigSize, 'w');
    const std::string big = drive.writeFile("big", content);
    StillClock still;
    ScopedPlatform scoped(still);
    still.Watch(big);
    TWipeThread& thread = newThread();
    TWipeJob& job = fileJob(thread, {big}, kManyPasses, "big.txt");
    // Sets the cancel from the worker right after the third write to big. Since each pass is one
    // write, that is at the end of the third pass's write.
    still.AfterWatchedWrite = [&job](int writes) {
        if (writes == 3)
            job.SetCancel();
    };
    thread.Resume();
    finishAll();
    EXPECT_EQ(job.Status(), js_cancelled);
    // Exactly three writes: no further write follows the one the cancel came in with.
    EXPECT_EQ(still.watchedWrites, 3);
    EXPECT_TRUE(exists(big)); // cut short: kept
    EXPECT_FALSE(holds(big, content));
    const std::string report = readFile(job.LogFileName());
    EXPECT_TRUE(VerifyReport(report));
    EXPECT_NE(report.find(kCancelLine), std::string::npos);
    EXPECT_NE(report.find(big + " (Abbruch durch Anwender)"), std::string::npos) << report;
}

// The test thread reads the job's progress as a window's timer does, without any handler.
TEST_F(JobsRunTest, ProgressIsReadWhileTheWorkerWritesAndCancelEndsItWithinAWrite) {
    const std::string big = drive.writeFile("big", distinctContent(kBigSize, 's'));
    StillClock slow;
    // At 20 ms per write, the test can read progress while the worker is writing.
    slow.writeTime = 20ms;
    ScopedPlatform scoped(slow);
    slow.Watch(big);
    TWipeThread& thread = newThread();
    TWipeJob& job = fileJob(thread, {big}, kManyPasses, "big.txt");
    thread.Resume();
    TProgress seen;
    // Reads the stored progress directly, without ShowProgress or a handler, until the worker is
    // in its third pass.
    ASSERT_TRUE(pumpUntil([&] {
        seen = job.Progress.Read();
        return seen.Pass >= 3;
    }));
    EXPECT_EQ(seen.Item, big);
    EXPECT_EQ(seen.Phase, phFiles);
    EXPECT_EQ(seen.PassCount, 35);
    EXPECT_EQ(seen.PassTotal, kBigSize);
    EXPECT_EQ(seen.JobTotal, 35 * kBigSize);
    // In pass 3 at least two passes of 262144 bytes are done, so at least 524288 bytes.
    EXPECT_GE(seen.JobDone, 2 * kBigSize);
    EXPECT_GE(seen.Stores, 3u);
    const int writesAtCancel = slow.watchedWrites;
    job.SetCancel();
    finishAll();
    EXPECT_EQ(job.Status(), js_cancelled);
    // At most the write under way when the cancel came.
    EXPECT_LE(slow.watchedWrites, writesAtCancel + 1); // the write under way, no other
    EXPECT_TRUE(exists(big));
    // The cancel cut the job short before its 35th pass.
    EXPECT_LT(job.Progress.Read().Pass, 35);
}

TEST_F(JobsRunTest, PausingAQueuedJobStopsTheThreadBeforeIt) {
    const std::string content = distinctContent(5000, 'q');
    TWipeThread& thread = newThread();
    TWipeJob& first = fileJob(thread, {drive.writeFile("first", content)}, kOnePass, "1.txt");
    const std::string waiting = drive.writeFile("waiting", content);
    TWipeJob& second = fileJob(thread, {waiting}, kOnePass, "2.txt");
    int writesAtPause = -1;
    // Pauses the second job as the first is shown done, and counts the writes at that moment.
    thread.OnJobChanged = [&](TWipeThread&, TWipeJob& job) {
        if (writesAtPause < 0 && &job == &first && job.Status() == js_done) {
            TogglePause(second);
            writesAtPause = counting.writes;
        }
    };
    thread.Resume();
    ASSERT_TRUE(pumpUntil([&] { return writesAtPause >= 0; }));
    // A queued job toggled to pause keeps its status, and the thread stops before starting it.
    EXPECT_EQ(second.Status(), js_queued);
    EXPECT_TRUE(thread.Suspended());

    pumpFor(kQuietTime);
    EXPECT_EQ(second.Status(), js_queued);
    EXPECT_EQ(counting.writes, writesAtPause);
    EXPECT_TRUE(holds(waiting, content));
    // The stopped thread has not ended and is not finished.
    EXPECT_FALSE(thread.Terminated());
    EXPECT_FALSE(thread.Finished);

    // The second toggle resumes the thread, and the job stays queued until it actually starts.
    TogglePause(second);
    EXPECT_EQ(second.Status(), js_queued);
    finishAll();
    EXPECT_EQ(second.Status(), js_done);
    EXPECT_FALSE(second.HadErrors);
    EXPECT_EQ(namesIn(drive.path()), std::vector<std::string>{});
}

TEST_F(JobsRunTest, APauseAsTheJobIsAboutToStartKeepsItQueued) {
    const std::string content = distinctContent(5000, 'r');
    const std::string target = drive.writeFile("target", content);
    TWipeThread& thread = newThread();
    TWipeJob& job = fileJob(thread, {target}, kOnePass, "job.txt");
    // Block 1 opens the thread; block 2 starts the job, sent after the thread's gate.
    ui.HoldAt(2);
    thread.Resume();
    // The worker has sent block 1 and holds before block 2 enters the queue.
    ASSERT_TRUE(pumpUntil([&] { return ui.Holding(); }));
    TogglePause(job);
    EXPECT_EQ(job.Status(), js_queued);
    ui.Release();
    // Block 2 has run; the pause set before it keeps the job queued and nothing is written.
    ASSERT_TRUE(pumpUntil([&] { return ui.Ran() >= 2; }));

    pumpFor(kQuietTime);
    EXPECT_EQ(job.Status(), js_queued);
    EXPECT_EQ(counting.writes, 0);
    EXPECT_TRUE(holds(target, content));

    // Toggling again releases the job, which then runs to its end.
    TogglePause(job);
    finishAll();
    EXPECT_EQ(job.Status(), js_done);
    EXPECT_FALSE(exists(target));
}

TEST_F(JobsRunTest, RunnerFailuresEndTheJobWithErrors) {
    struct Case {
        const char* name;
        std::function<void(TWipeJob&)> spoil;
        bool report;
        // An empty line means the report only has to be valid.
        std::string line = {}; // a line the report must hold
    };
    // Five ways the wipe cannot go ahead: an unknown method, a missing store, a malformed store, a
    // method without a pass, and a report folder removed after the report was made. In each case
    // the job still ends done, with errors and the target untouched.
    const Case cases[] = {
        {"unknown method",
         [](TWipeJob& job) {
             job.Settings.AlgorithmGUID = "{00000000-0000-0000-0000-000000000000}";
         },
         true,
         "Die Löschmethode {00000000-0000-0000-0000-000000000000} ist in " + shippedStore() +
             " nicht bekannt"},
        {"method store missing",
         [&](TWipeJob& job) { job.Settings.AlgorithmFile = logs.file("missing.xml"); }, true,
         "Die Datei der Löschmethoden " + logs.file("missing.xml") +
             " fehlt oder enthält keine Löschmethode"},
        {"broken method store",
         [&](TWipeJob& job) {
             job.Settings.AlgorithmFile =
                 logs.writeFile("broken.xml", "<wiperalgorithms><algorithm");
         },
         true},
        {"method without a pass",
         [&](TWipeJob& job) {
             // The store names the method in upper case and the job asks for it in lower case. The
             // expected line appears only if the method was found regardless of case.
             job.Settings.AlgorithmFile = logs.writeFile(
                 "empty.xml", "<wiperalgorithms><algorithm name=\"Leer\" guid=\"{E0}\"/>"
                              "</wiperalgorithms>");
             job.Settings.AlgorithmGUID = "{e0}";
         },
         true, "Die Löschmethode \"Leer\" hat keinen Durchlauf und kann nicht verwendet werden"},
        {"report folder gone",
         [&](TWipeJob& job) {
             // SetLogFileName creates the report. Deleting it and its folder leaves nowhere to
             // write, and no report is expected afterwards.
             makeFolder(logs.file("gone"));
             job.SetLogFileName(logs.file("gone/report.txt"));
             ASSERT_EQ(unlink(job.LogFileName().c_str()), 0);
             ASSERT_EQ(rmdir(logs.file("gone").c_str()), 0);
         },
         false},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = distinctContent(5000, 'f');
        // Numbered names keep each case's target and report apart in the shared folders.
        const std::string target = drive.writeFile("keep" + std::to_string(++number), content);
        TWipeThread& thread = newThread();
        TWipeJob& job =
            fileJob(thread, {target}, kOnePass, "report" + std::to_string(number) + ".txt");
        c.spoil(job);
        thread.Resume();
        finishAll();
        EXPECT_TRUE(thread.Finished);
        EXPECT_EQ(job.Status(), js_done);
        EXPECT_TRUE(job.HadErrors);
        EXPECT_TRUE(holds(target, content));
        if (c.report) {
            std::string problem;
            EXPECT_TRUE(VerifyReportFile(job.LogFileName(), &problem)) << problem;
            if (!c.line.empty()) {
                EXPECT_NE(readFile(job.LogFileName()).find("\r\n" + c.line + "\r\n"),
                          std::string::npos)
                    << readFile(job.LogFileName());
            }
        } else {
            EXPECT_FALSE(exists(job.LogFileName()));
        }
    }
}

TEST_F(JobsRunTest, ThrowingWindowHandlersNeitherEndTheProgramNorLoseTheReport) {
    const std::string content = distinctContent(5000, 'h');
    const std::string first = drive.writeFile("first", content);
    const std::string second = drive.writeFile("second", content);
    TWipeThread& thread = newThread();
    TWipeJob& job = fileJob(thread, {first, second}, kOnePass, "job.txt");
    bool terminateCalled = false;
    // Throws on every change told to the window.
    thread.OnJobChanged = [](TWipeThread&, TWipeJob&) {
        throw std::runtime_error("Anzeige fehlgeschlagen");
    };
    // Throws too, yet the thread still counts as terminated and finished.
    thread.OnTerminate = [&](TWipeThread&) {
        terminateCalled = true;
        throw std::runtime_error("Fenster geschlossen");
    };
    thread.Resume();
    finishAll();
    EXPECT_TRUE(thread.Terminated());
    EXPECT_TRUE(thread.Finished);
    EXPECT_TRUE(terminateCalled);
    EXPECT_EQ(job.Status(), js_done);
    EXPECT_TRUE(job.HadErrors);
    // The worker hands over no progress: the first hand-over that failed it was the ended
    // items', once both files were wiped.
    EXPECT_FALSE(exists(first));
    EXPECT_FALSE(exists(second));
    const std::string report = readFile(job.LogFileName());
    EXPECT_TRUE(VerifyReport(report));
    // The handler's message is written into the report.
    EXPECT_NE(report.find("Anzeige fehlgeschlagen"), std::string::npos) << report;
}

TEST_F(JobsRunTest, AFailureAfterADeletionStillReportsTheDeletion) {
    const std::string content = distinctContent(5000, 'd');
    const std::string first = drive.writeFile("first", content);
    // An item is told once its folder is done: the second waits in another folder.
    makeFolder(drive.file("later"));
    const std::string second = drive.writeFile("later/second", content);
    TWipeThread& thread = newThread();
    TWipeJob& job = fileJob(thread, {first, second}, kOnePass, "job.txt");
    // Throws at the first hand-over of an ended item.
    thread.OnItemDone = [](TWipeThread&, TWipeJob&, const std::string&, TWipeResult) {
        throw std::runtime_error("Liste voll");
    };
    thread.Resume();
    finishAll();
    EXPECT_EQ(job.Status(), js_done);
    EXPECT_TRUE(job.HadErrors);
    EXPECT_FALSE(exists(first));
    // The failed hand-over ended the job before the second folder was done.
    EXPECT_TRUE(holds(second, content));
    const std::uint32_t cluster = TDriveInfo('T').ClusterSize;
    ASSERT_GT(cluster, 0u);
    // The file's size rounded up to whole clusters: with 4096-byte clusters, 5000 bytes become
    // 8192.
    const std::int64_t written = (5000 + cluster - 1) / cluster * cluster;
    const std::string report = readFile(job.LogFileName());
    EXPECT_TRUE(VerifyReport(report));
    EXPECT_NE(report.find(first + " (" + std::to_string(written) + " Byte)\r\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("Liste voll"), std::string::npos) << report;
}

TEST_F(JobsRunTest, AJobReadsTheDriveMapFileOnce) {
    // As users name a map: by the variable, not installed.
    scopedMap.reset();
    // The variable names the map file for the run.
    ScopedVariable named("PURGIX_DRIVES", map->path());
    makeFolder(drive.file("tree"));
    std::vector<std::string> targets;
    // Twenty files plus their folder: a map read per target would show as many readings.
    for (int i = 0; i < 20; ++i)
        targets.push_back(drive.writeFile("tree/" + std::to_string(i), "small"));
    targets.push_back(drive.file("tree/"));
    TWipeThread& thread = newThread();
    TWipeJob& job = fileJob(thread, targets, kOnePass, "job.txt");
    // DriveMapReadings counts readings in the process, so the difference is this job's.
    const std::uint64_t before = DriveMapReadings();
    thread.Resume();
    finishAll();
    EXPECT_EQ(DriveMapReadings(), before + 1);
    EXPECT_FALSE(job.HadErrors) << readFile(job.LogFileName());
    EXPECT_FALSE(exists(drive.file("tree")));
}

TEST_F(JobsRunTest, ShuttingDownEndsTheThreadAfterItsCurrentJob) {
    const std::string content = distinctContent(5000, 'z');
    TWipeThread& thread = newThread();
    std::vector<std::string> files;
    for (const char* name : {"first", "second", "third"}) {
        files.push_back(drive.writeFile(name, content));
        fileJob(thread, {files.back()}, kOnePass, std::string(name) + ".txt");
    }
    bool terminateCalled = false;
    // ShuttingDown is set as soon as the first job is shown done.
    thread.OnJobChanged = [&](TWipeThread&, TWipeJob& job) {
        if (&job == thread.Jobs[0].get() && job.Status() == js_done)
            ShuttingDown = true;
    };
    thread.OnTerminate = [&](TWipeThread&) { terminateCalled = true; };
    thread.Resume();
    finishAll();
    EXPECT_EQ(thread.Jobs[0]->Status(), js_done);
    // The later jobs are never started and stay queued, with their files intact.
    EXPECT_EQ(thread.Jobs[1]->Status(), js_queued);
    EXPECT_EQ(thread.Jobs[2]->Status(), js_queued);
    EXPECT_FALSE(exists(files[0]));
    EXPECT_TRUE(holds(files[1], content));
    EXPECT_TRUE(holds(files[2], content));
    // The thread still ends and tells the window.
    EXPECT_TRUE(thread.Finished);
    EXPECT_TRUE(terminateCalled);
}

// Each '/' and '\' becomes '_', and * : ? " < > | are dropped; everything else is kept, dots
// included. An empty name stays empty, and so does one made only of dropped characters.
TEST(JobsNamesTest, MakeFileNameSafe) {
    const std::pair<std::string, std::string> cases[] = {
        {"a/b\\c*d:e?f\"g<h>i|j", "a_b_cdefghij"},
        {"", ""},
        {"Dateien-05.03.2025.txt", "Dateien-05.03.2025.txt"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"C:\\Logs\\x.txt", "C_Logs_x.txt"},
        {"*?:|<>\"", ""},
        {"Datenträger 1: 8,00 GB", "Datenträger 1 8,00 GB"},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(MakeFileNameSafe(name), safe) << name;
}

TEST(JobsNamesTest, JobLogFileNameIsSafeAndUniqueInTheFolder) {
    TempDir logs;
    const std::string name = "Dateien-1/2/2025.txt";
    // Slashes in the name become '_', so the report lands inside the folder.
    const std::string first = JobLogFileName(logs.path(), name);
    EXPECT_EQ(first, logs.file("Dateien-1_2_2025.txt"));
    logs.writeFile("Dateien-1_2_2025.txt", "");
    // When the name is taken, a number in brackets goes before the extension and counts up: (1),
    // then (2).
    EXPECT_EQ(JobLogFileName(logs.path(), name), logs.file("Dateien-1_2_2025(1).txt"));
    logs.writeFile("Dateien-1_2_2025(1).txt", "");
    EXPECT_EQ(JobLogFileName(logs.path(), name), logs.file("Dateien-1_2_2025(2).txt"));
}

TEST_F(JobsBuildTest, FileJobsOnePerDriveInOrderOnOneThread) {
    const std::string content = distinctContent(3000, 'x');
    const std::string a = drive.writeFile("a", content);
    const std::string x = other.writeFile("x", content);
    const std::string b = drive.writeFile("b", content);
    const std::string y = other.writeFile("y", content);
    const std::string c = drive.writeFile("c", content);
    TJobSettings settings;
    settings.AlgorithmFile = shippedStore();
    settings.AlgorithmGUID = kOnePass;
    settings.LogFolder = logs.path();
    // Five files on drives T and U, given alternately.
    run = BuildFileJobs(ui, {a, x, b, y, c}, settings);

    // All file jobs share one thread keyed 0, with one job per drive in order of first appearance.
    ASSERT_EQ(run.Groups.size(), 1u);
    EXPECT_EQ(run.Groups[0].Key, 0);
    TWipeThread& thread = *run.Groups[0].Thread;
    ASSERT_EQ(thread.Jobs.size(), 2u);
    const std::string firstLog = logs.path() + MakeFileNameSafe("Dateien-" + TodayText() + ".txt");
    // Both jobs get the same base name. The second, created once the first exists, gets "(1)".
    const std::string secondLog = firstLog.substr(0, firstLog.size() - 4) + "(1).txt";
    struct Expected {
        char letter;
        std::vector<std::string> targets;
        std::string log;
    };
    const Expected expected[] = {{'T', {a, b, c}, firstLog}, {'U', {x, y}, secondLog}};
    for (std::size_t i = 0; i < 2; ++i) {
        const TWipeJob& job = *thread.Jobs[i];
        EXPECT_EQ(job.Owner, &thread);
        EXPECT_EQ(job.DriveLetter, expected[i].letter);
        // Within each drive, targets keep the order they were given in.
        EXPECT_EQ(job.Targets, expected[i].targets);
        EXPECT_EQ(job.Kind, jk_files);
        EXPECT_EQ(job.Settings.AlgorithmFile, settings.AlgorithmFile);
        EXPECT_EQ(job.Settings.AlgorithmGUID, kOnePass);
        EXPECT_TRUE(job.Settings.WriteLog);
        EXPECT_EQ(job.Status(), js_queued);
        EXPECT_EQ(job.LogFileName(), expected[i].log);
        EXPECT_TRUE(exists(job.LogFileName()));
    }
    // AllJobs lists the jobs in thread order.
    EXPECT_EQ(run.AllJobs(), (std::vector<TWipeJob*>{thread.Jobs[0].get(), thread.Jobs[1].get()}));

    thread.Resume();
    finishAll();
    for (const auto& job : thread.Jobs) {
        EXPECT_EQ(job->Status(), js_done);
        EXPECT_FALSE(job->HadErrors);
        EXPECT_TRUE(VerifyReportFile(job->LogFileName()));
    }
    EXPECT_EQ(namesIn(drive.path()), std::vector<std::string>{});
    EXPECT_EQ(namesIn(other.path()), std::vector<std::string>{});
}

// Names the device behind each mount point as the test says.
class VolumePlatform : public PosixPlatform {
public:
    std::map<std::string, std::string> volumes; // mount point -> device or image

    bool GetVolumeNameForVolumeMountPoint(const std::string& mountPoint,
                                          std::string& volumeName) override {
        const auto found = volumes.find(mountPoint);
        // An unknown mount point fails, with ERROR_FILE_NOT_FOUND set through SetLastError.
        if (found == volumes.end()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        volumeName = found->second;
        return true;
    }
};

TEST_F(JobsBuildTest, FreeSpaceJobsShareAThreadPerDisk) {
    TempDir v, w;
    DiskImage disk(logs, "disk7.img", 1 << 20);
    DiskImage unmapped(logs, "other.img", 1 << 20);
    DriveMapFile disks(logs,
                       {{"T", drive.path()},
                        {"U", other.path()},
                        {"V", v.path()},
                        {"W", w.path()},
                        {"7", disk.path()}},
                       "disks.map");
    ScopedDriveMap scopedDisks(disks.path());
    VolumePlatform volumes;
    // T and U lie on the image mapped under "7". V lies on an image with no map entry, and W has
    // no volume at all.
    volumes.volumes = {
        {drive.path(), disk.path()}, {other.path(), disk.path()}, {v.path(), unmapped.path()}};
    ScopedPlatform scopedVolumes(volumes);
    ASSERT_EQ(volumes.DriveRootPath('T'), drive.path());

    TJobSettings settings;
    settings.AlgorithmFile = shippedStore();
    settings.AlgorithmGUID = kOnePass;
    settings.LogFolder = logs.path();
    // Jobs default to false: true shows that the settings were taken over.
    settings.WipeClusterTips = true;
    settings.WipeDeletedNames = true;
    // Built only: running them would fill the host's disk.
    TWipeRun built = BuildFreeSpaceJobs(ui, {'T', 'V', 'U', 'W'}, settings);

    struct Expected {
        std::int32_t key;
        std::string letters;
    };
    // T and U share the thread keyed 7. V, whose disk is not mapped, gets -1, and W, with no
    // volume, gets -2. Groups follow first appearance, T then V then W, with U joining T's group.
    const Expected expected[] = {{7, "TU"}, {-1, "V"}, {-2, "W"}};
    ASSERT_EQ(built.Groups.size(), std::size(expected));
    for (std::size_t g = 0; g < std::size(expected); ++g) {
        SCOPED_TRACE(expected[g].letters);
        EXPECT_EQ(built.Groups[g].Key, expected[g].key);
        const auto& jobs = built.Groups[g].Thread->Jobs;
        ASSERT_EQ(jobs.size(), expected[g].letters.size());
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            const char letter = expected[g].letters[j];
            const TWipeJob& job = *jobs[j];
            EXPECT_EQ(job.Kind, jk_freespace);
            EXPECT_EQ(job.DriveLetter, letter);
            // A free-space job's target is its drive root: the letter, a colon and a backslash.
            EXPECT_EQ(job.Targets, std::vector<std::string>{std::string(1, letter) + ":\\"});
            EXPECT_TRUE(job.Settings.WipeClusterTips);
            EXPECT_TRUE(job.Settings.WipeDeletedNames);
            EXPECT_EQ(job.LogFileName(),
                      logs.path() + MakeFileNameSafe(std::string("Freier_Speicher@") + letter +
                                                     "-" + TodayText() + ".txt"));
            EXPECT_TRUE(exists(job.LogFileName()));
        }
    }
}

TEST_F(JobsBuildTest, DiskJobsShareAThreadPerDisk) {
    TDeviceInfo seven(7), eight(8);
    seven.Caption = "Platte A";
    seven.DiskSize = 1 << 30;
    eight.Caption = "Platte B";
    eight.DiskSize = 1 << 20;
    TDevicePartitionInformation area(&seven);
    area.PartitionNumber = 2;
    area.IsPartition = true;
    TJobSettings settings;
    settings.AlgorithmFile = shippedStore();
    settings.AlgorithmGUID = kOnePass;
    settings.LogFolder = logs.path();
    settings.ReinitDisk = false; // jobs default to true
    // Disks are given eight first, and the groups follow that order. Seven's partition joins
    // seven's thread after the whole-disk job.
    TWipeRun built = BuildDiskJobs(ui, {&eight, &seven}, {&area}, settings);

    ASSERT_EQ(built.Groups.size(), 2u);
    EXPECT_EQ(built.Groups[0].Key, 8);
    EXPECT_EQ(built.Groups[1].Key, 7);
    const auto& onEight = built.Groups[0].Thread->Jobs;
    const auto& onSeven = built.Groups[1].Thread->Jobs;
    ASSERT_EQ(onEight.size(), 1u);
    ASSERT_EQ(onSeven.size(), 2u);
    EXPECT_EQ(onEight[0]->Kind, jk_disk);
    EXPECT_EQ(onEight[0]->Disks, std::vector<TDeviceInfo*>{&eight});
    EXPECT_FALSE(onEight[0]->Settings.ReinitDisk);
    EXPECT_EQ(onSeven[0]->Kind, jk_disk);
    EXPECT_EQ(onSeven[0]->Disks, std::vector<TDeviceInfo*>{&seven});
    EXPECT_EQ(onSeven[1]->Kind, jk_partition);
    EXPECT_EQ(onSeven[1]->Partitions, std::vector<TDevicePartitionInformation*>{&area});
    EXPECT_EQ(onEight[0]->LogFileName(),
              logs.path() + MakeFileNameSafe(DiskCaption(eight) + "-" + TodayText() + ".txt"));
    // A partition's report is named after its disk number and partition number: disk 7, partition
    // 2.
    EXPECT_EQ(onSeven[1]->LogFileName(),
              logs.path() + MakeFileNameSafe("Datenträger7_2-" + TodayText() + ".txt"));
    for (TWipeJob* job : built.AllJobs())
        EXPECT_TRUE(exists(job->LogFileName()));
}

TEST_F(JobsBuildTest, ExpandFileTargetsListsContentsBeforeTheirFolder) {
    const std::string root = drive.path();
    makeFolder(root + "dir");
    makeFolder(root + "dir/sub");
    makeFolder(root + "elsewhere");
    drive.writeFile("dir/a.txt", "a");
    drive.writeFile("dir/.hidden", "h");
    drive.writeFile("dir/sub/b.txt", "b");
    drive.writeFile("elsewhere/inside.txt", "i");
    const std::string top = drive.writeFile("top.txt", "t");
    // inner-link is a relative link from dir to elsewhere. link and dangling sit at the root, and
    // dangling points to nothing.
    ASSERT_EQ(symlink("../elsewhere", (root + "dir/inner-link").c_str()), 0);
    ASSERT_EQ(symlink((root + "elsewhere").c_str(), (root + "link").c_str()), 0);
    ASSERT_EQ(symlink((root + "nowhere").c_str(), (root + "dangling").c_str()), 0);

    // Mounted inside: another file system, and a folder of this one bound there.
    makeFolder(root + "dir/mnt");
    makeFolder(root + "dir/bound");
    const test::ScopedMount tmpfs = test::TmpfsOn(root + "dir/mnt");
    drive.writeFile("dir/mnt/inner.txt", "m");
    const test::ScopedMount bound(root + "elsewhere", root + "dir/bound", "", MS_BIND);

    // The targets hold top twice, a file already inside dir, dir again with a trailing slash, and
    // a missing path.
    const std::vector<std::string> expanded =
        ExpandFileTargets({root + "dir", top, root + "dir/a.txt", root + "missing", root + "link",
                           top, root + "dir/", root + "dangling"});
    // Contents come before their folder, sorted by name within each folder, and folders end in
    // "/". Links are listed, not followed. Mounts inside dir are listed as folders but not
    // entered. Duplicates appear once, the missing path not at all, and the dangling link is kept.
    EXPECT_EQ(expanded, (std::vector<std::string>{root + "dir/.hidden", root + "dir/a.txt",
                                                  root + "dir/bound/", root + "dir/inner-link",
                                                  root + "dir/mnt/", root + "dir/sub/b.txt",
                                                  root + "dir/sub/", root + "dir/", top,
                                                  root + "link", root + "dangling"}));
    // A missing path alone gives an empty list, not an error.
    EXPECT_EQ(ExpandFileTargets({root + "missing"}), std::vector<std::string>{});
    // A mount chosen itself is walked.
    EXPECT_EQ(ExpandFileTargets({root + "dir/mnt"}),
              (std::vector<std::string>{root + "dir/mnt/inner.txt", root + "dir/mnt/"}));
}

} // namespace
} // namespace purgix
