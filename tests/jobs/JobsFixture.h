// What the tests of the jobs share: drives T and U in temporary folders, a platform that counts
// writes, the test thread as the user interface thread with its queue, and jobs made by hand.
#pragma once

#include "engine/WipeLog.h"
#include "fixtures/Fixtures.h"
#include "jobs/JobBuilding.h"
#include "jobs/UiDispatcher.h"
#include "jobs/WipeJob.h"
#include "methods/WipeAlgorithms.h"
#include "platform/DriveMap.h"
#include "platform/ForwardingPlatform.h"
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

inline void PrintTo(TWipeJobStatus status, std::ostream* out) {
    static const char* const names[] = {"js_running", "js_done", "js_paused", "js_cancelled",
                                        "js_queued"};
    *out << (status < std::size(names) ? names[status] : "?");
}

namespace testing {

using namespace std::chrono_literals;
using test::DiskImage;
using test::DriveMapEntry;
using test::DriveMapFile;
using test::ScopedVariable;
using test::TempDir;

// Generous: the ThreadSanitizer build runs many times slower.
inline constexpr auto kTimeout = std::chrono::milliseconds(30s);
// How long a stopped thread is watched for writes it must not make.
inline constexpr auto kQuietTime = std::chrono::milliseconds(300ms);

inline const std::string kOnePass = kBuiltinMethodGUIDs[0];
inline const std::string kManyPasses = kBuiltinMethodGUIDs[4]; // 35 passes
// Below the pass writer's buffer: one write per pass.
inline constexpr std::int64_t kBigSize = 256 << 10;
inline const std::string kCancelLine = "VORGANG WURDE VOM BENUTZER ABGEBROCHEN";

inline std::vector<std::string> namesIn(const std::string& folder) {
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
inline std::string distinctContent(std::size_t size, char seed) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>(seed + i * 131 + i / 257);
    return content;
}

// Compares without printing megabytes of file content.
inline ::testing::AssertionResult holds(const std::string& path, const std::string& content) {
    const std::string actual = test::ReadBytes(path);
    if (actual == content)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << path << " holds " << actual.size() << " bytes other than the " << content.size()
           << " expected";
}

inline void makeFolder(const std::string& path) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
}

// Counts finished writes. Its clock advances a second per reading, so that every ended item is
// handed to the window at once.
class CountingPlatform : public ForwardingPlatform {
public:
    std::atomic<int> writes{0};
    // Writes to the file given to Watch, under whatever name it has by then.
    std::atomic<int> watchedWrites{0};

    // Before any worker starts.
    void Watch(const std::string& path) {
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        watchedDevice_ = st.st_dev;
        watchedInode_ = st.st_ino;
    }

    bool WriteFile(Handle& file, std::span<const std::byte> buffer,
                   std::uint32_t& written) override {
        const bool ok = ForwardingPlatform::WriteFile(file, buffer, written);
        struct stat st {};
        if (fstat(static_cast<int>(file.native()), &st) == 0 && st.st_dev == watchedDevice_ &&
            st.st_ino == watchedInode_)
            watchedWrites.fetch_add(1);
        writes.fetch_add(1);
        return ok;
    }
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
    void RunOnUiThread(const std::function<void()>& block) override {
        if (std::this_thread::get_id() != uiThread_) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (++submitted_ == holdAt_) {
                holding_ = true;
                changed_.wait(lock, [this] { return !holding_; });
            }
        }
        queue_.RunOnUiThread([&] {
            block();
            ++ran_;
        });
    }
    int ProcessPending(std::chrono::milliseconds timeout) { return queue_.ProcessPending(timeout); }

    void HoldAt(int block) {
        std::lock_guard<std::mutex> lock(mutex_);
        holdAt_ = block;
    }
    bool Holding() {
        std::lock_guard<std::mutex> lock(mutex_);
        return holding_;
    }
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
    TempDir drive;
    TempDir other;
    TempDir logs;
    CountingPlatform counting;
    std::unique_ptr<ScopedPlatform> scopedPlatform;
    std::unique_ptr<DriveMapFile> map;
    std::unique_ptr<ScopedDriveMap> scopedMap;
    TestQueue ui;
    TWipeRun run; // after ui: the workers go first
    double looked_ = 0;

    void SetUp() override {
        ShuttingDown = false;
        ASSERT_TRUE(test::EntryExists(test::ShippedStore()))
            << "PURGIX_BIN_DIR must name the build's bin folder";
        scopedPlatform = std::make_unique<ScopedPlatform>(counting);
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
            if (!thread.Started() || thread.Terminated())
                continue;
            for (auto& job : thread.Jobs)
                job->SetCancel();
            thread.Resume();
        }
        if (!pumpUntil([this] { return allEnded(); })) {
            std::cerr << "A worker did not end; stopping here rather than hanging.\n";
            std::abort();
        }
        for (auto& group : run.Groups)
            group.Thread->WaitFor();
        run.Groups.clear();
        ShuttingDown = false;
    }

    TWipeThread& newThread() {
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
        job.Settings.AlgorithmFile = test::ShippedStore();
        job.Settings.AlgorithmGUID = guid;
        job.Settings.WriteLog = true;
        job.SetLogFileName(logs.file(report));
        return job;
    }

    bool allEnded() const {
        return std::all_of(run.Groups.begin(), run.Groups.end(), [](const auto& group) {
            return !group.Thread->Started() || group.Thread->Terminated();
        });
    }

    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = kTimeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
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
                thread.ShowProgress();
            } catch (const std::exception&) {
            }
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
        ui.ProcessPending(0ms);
        for (auto& group : run.Groups)
            group.Thread->WaitFor();
    }

    // Pauses the job's thread from the job's first progress shown, then waits until the write
    // under way, if any, has ended and the worker stands at its gate. Returns the writes then.
    int pauseAtFirstProgress(TWipeThread& thread, TWipeJob& job) {
        int writesAtPause = -1;
        thread.OnJobChanged = [&, this](TWipeThread& sender, TWipeJob& changed) {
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
        thread.OnJobChanged = nullptr;
        if (writesAtPause < 0)
            return -1;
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
        while (thread.Started() && !thread.Terminated() &&
               std::chrono::steady_clock::now() < deadline)
            ui.ProcessPending(5ms);
        thread.WaitFor();
    }
};

class JobsRunTest : public JobsFixture {};
class JobsBuildTest : public JobsFixture {};

} // namespace testing
} // namespace purgix
