// Worker threads running wipe jobs one after another: pause, cancel and failures.
#include "JobsFixture.h"

namespace purgix::testing {
namespace {

// Three one-pass jobs share one thread. Each status change the handlers see is recorded, which
// proves that a job leaves the queued state only after the one before it is done.
TEST_F(JobsRunTest, QueuedJobsRunOneAfterAnother) {
    TWipeThread& thread = newThread();
    for (const char* name : {"first", "second", "third"})
        fileJob(thread, {drive.writeFile(name, distinctContent(10000, name[0]))}, kOnePass,
                std::string(name) + ".txt");
    using Statuses = std::array<int, 3>;
    // Takes a snapshot of the three statuses as plain ints, so that whole snapshots can be
    // compared and stored in seen.
    const auto statuses = [&] {
        return Statuses{thread.Jobs[0]->Status(), thread.Jobs[1]->Status(),
                        thread.Jobs[2]->Status()};
    };
    const auto uiThread = std::this_thread::get_id();
    // Starts with the state before Resume, so the first entry shows all three jobs queued.
    std::vector<Statuses> seen{statuses()};
    bool finishedEarly = false;
    int terminations = 0;
    // Runs on the test thread, through the queue. It records a snapshot only when one status
    // differs from the last snapshot, so repeated progress calls add nothing. Finished is latched,
    // so that one early moment is enough to fail.
    thread.OnJobChanged = [&](TWipeThread& sender, TWipeJob& job) {
        EXPECT_EQ(std::this_thread::get_id(), uiThread);
        EXPECT_EQ(&sender, &thread);
        EXPECT_EQ(job.Owner, &thread);
        finishedEarly = finishedEarly || thread.Finished;
        if (statuses() != seen.back())
            seen.push_back(statuses());
    };
    // Must come exactly once, after every job is done and Finished is set. The terminations
    // counter checks the once.
    thread.OnTerminate = [&](TWipeThread& sender) {
        EXPECT_EQ(std::this_thread::get_id(), uiThread);
        EXPECT_TRUE(sender.Finished);
        EXPECT_EQ(statuses(), (Statuses{js_done, js_done, js_done}));
        ++terminations;
    };
    thread.Resume();
    finishAll();
    // The numbers follow the order of the names in PrintTo: 0 running, 1 done, 4 queued. For
    // example {1, 0, 4} means the first job is done, the second is running and the third is still
    // queued.
    EXPECT_EQ(seen,
              (std::vector<Statuses>{
                  {4, 4, 4}, {0, 4, 4}, {1, 4, 4}, {1, 0, 4}, {1, 1, 4}, {1, 1, 0}, {1, 1, 1}}));
    // Finished may be set only at the end, never while a job still reports a change.
    EXPECT_FALSE(finishedEarly);
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(thread.Finished);
    for (const auto& job : thread.Jobs) {
        EXPECT_FALSE(job->HadErrors);
        EXPECT_DOUBLE_EQ(job->Percent, 100);
        EXPECT_TRUE(VerifyReportFile(job->LogFileName())) << job->LogFileName();
    }
    // Each target was wiped and removed, so the drive folder is left empty.
    EXPECT_EQ(namesIn(drive.path()), std::vector<std::string>{});
}

// Cancels the middle job of three at four points of the run. The first and third jobs must still
// finish, and the files of the middle job that were not wiped must stay untouched.
TEST_F(JobsRunTest, CancellingTheSecondJobLeavesItsFilesAndRunsTheThird) {
    enum class Point { BeforeTheRun, BeforeItsTurn, AsItStarts, WhileItRuns };
    struct Case {
        const char* name;
        Point point;
        // shownRunning says whether the handler sees the second job running before it is
        // cancelled. firstFileOverwritten says whether big already had a write when the cancel
        // took effect.
        bool shownRunning;
        bool firstFileOverwritten;
    };
    const Case cases[] = {
        {"before-the-run", Point::BeforeTheRun, false, false},
        {"before-its-turn", Point::BeforeItsTurn, false, false},
        {"as-it-starts", Point::AsItStarts, true, false},
        {"while-it-runs", Point::WhileItRuns, true, true},
    };
    // Each case gets its own subfolder, thread and report names. The fixture keeps every thread in
    // run.Groups, and finishAll waits for all of them, including threads from earlier cases that
    // have already ended.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = drive.file(c.name) + "/";
        makeFolder(folder);
        // Big uses kBigSize with 35 passes, so it has writes between its first progress and its
        // end. The small files are one write each.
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
        // Records only the consecutive distinct statuses of the second job. BeforeItsTurn cancels
        // while the first job runs, so the second is never shown running. AsItStarts cancels
        // before any byte is done. WhileItRuns cancels only after JobDoneBytes is above zero, by
        // which point big has been written.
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
        // The cancel is set before Resume, while the thread has not started yet.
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
        // The first and third jobs removed one and three. The cancelled job removed none of its
        // files.
        EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"big", "two-a", "two-b"}));
        EXPECT_TRUE(holds(twoA, smallContent));
        EXPECT_TRUE(holds(twoB, smallContent));
        // Big differs from its starting content only in the WhileItRuns case.
        EXPECT_EQ(test::ReadBytes(big) != bigContent, c.firstFileOverwritten);
        const std::string report = test::ReadBytes(second.LogFileName());
        EXPECT_TRUE(VerifyReport(report));
        EXPECT_NE(report.find(kCancelLine), std::string::npos);
        // What is left is listed: the file at hand, or all of them when none was begun.
        std::vector<std::string> listed{big};
        if (!c.firstFileOverwritten)
            listed.insert(listed.end(), {twoA, twoB});
        // Each listed file must be a whole line of the report, framed by CRLF and followed by the
        // cancel marker.
        for (const std::string& target : listed)
            EXPECT_NE(report.find("\r\n" + target + " (Abbruch durch Anwender)\r\n"),
                      std::string::npos)
                << target << "\n"
                << report;
    }
}

// Pauses at the first progress of a 35-pass job. Then no write may happen and no byte may change,
// and after resuming every pass must still run exactly once.
TEST_F(JobsRunTest, PauseWritesNothingUntilResumed) {
    const std::string content = distinctContent(kBigSize, 'p');
    const std::string big = drive.writeFile("big", content);
    TWipeThread& thread = newThread();
    TWipeJob& job = fileJob(thread, {big}, kManyPasses, "big.txt");
    const int writes = pauseAtFirstProgress(thread, job);
    // A count above zero shows that a write happened before the pause, and that the pause did not
    // come before any work.
    ASSERT_GT(writes, 0);
    // The content at the pause is kept, to check that nothing is written during the quiet window
    // that follows.
    const std::string atPause = test::ReadBytes(big);
    const std::int64_t doneAtPause = job.JobDoneBytes;
    EXPECT_FALSE(holds(big, content));

    // A second quiet window. The write count, the file's bytes and the progress must all stay as
    // they were at the pause.
    pumpFor(kQuietTime);
    EXPECT_EQ(counting.writes, writes);
    EXPECT_TRUE(holds(big, atPause));
    EXPECT_EQ(job.JobDoneBytes, doneAtPause);
    EXPECT_EQ(job.Status(), js_paused);
    EXPECT_TRUE(thread.Suspended());

    // Toggling from the test thread changes the status and resumes the thread right away, as the
    // two checks below show.
    TogglePause(job);
    EXPECT_EQ(job.Status(), js_running);
    EXPECT_FALSE(thread.Suspended());
    finishAll();
    EXPECT_EQ(job.Status(), js_done);
    EXPECT_FALSE(job.HadErrors);
    EXPECT_FALSE(test::EntryExists(big));
    // Every pass exactly once: nothing was lost or repeated around the pause.
    const std::string report = test::ReadBytes(job.LogFileName());
    EXPECT_TRUE(VerifyReport(report));
    // One write per pass of 262144 bytes over 35 passes gives 9175040 bytes. If a pass were lost
    // or repeated around the pause, the total in the report would differ.
    EXPECT_NE(report.find(big + " (" + std::to_string(35 * kBigSize) + " Byte)\r\n"),
              std::string::npos)
        << report;
}

// A cancel while paused must end the job with no further write to the file at hand. The second
// target must never be touched.
TEST_F(JobsRunTest, CancelWhilePausedEndsTheJobWithoutAnotherWrite) {
    const std::string content = distinctContent(kBigSize, 'c');
    const std::string big = drive.writeFile("big", content);
    const std::string after = drive.writeFile("after", content);
    // Only writes to big are watched, so writes to the report or to other files do not move
    // watchedWrites.
    counting.Watch(big);
    TWipeThread& thread = newThread();
    TWipeJob& job = fileJob(thread, {big, after}, kManyPasses, "big.txt");
    ASSERT_GT(pauseAtFirstProgress(thread, job), 0);
    const int writesAtPause = counting.watchedWrites;
    ASSERT_GT(writesAtPause, 0);

    // Cancelling a paused job resumes its thread at once, so that the thread can reach its end.
    job.SetCancel();
    EXPECT_FALSE(thread.Suspended());
    finishAll();
    EXPECT_EQ(job.Status(), js_cancelled);
    // The watched count is the same as at the pause, and after keeps its content because the job
    // ended before reaching it.
    EXPECT_EQ(counting.watchedWrites, writesAtPause);
    EXPECT_TRUE(test::EntryExists(big));
    EXPECT_TRUE(holds(after, content));
    EXPECT_TRUE(VerifyReportFile(job.LogFileName()));
    EXPECT_NE(test::ReadBytes(job.LogFileName()).find(kCancelLine), std::string::npos);
}

// A disk whose clock stands still and that may be slow: neither progress nor a cancel may wait
// for time to pass. AfterWatchedWrite runs on the worker once a write to the watched file ended.
class StillClock : public CountingPlatform {
public:
    // writeTime is slept before each write to make the disk slow. AfterWatchedWrite runs on the
    // worker thread, not on the test thread.
    std::chrono::milliseconds writeTime{0};
    std::function<void(int)> AfterWatchedWrite;

    bool WriteFile(Handle& file, std::span<const std::byte> buffer,
                   std::uint32_t& written) override {
        std::this_thread::sleep_for(writeTime);
        // Read before the write, so that the callback fires only when this very write was to the
        // watched file.
        const int before = watchedWrites;
        const bool ok = CountingPlatform::WriteFile(file, buffer, written);
        if (AfterWatchedWrite && watchedWrites != before)
            AfterWatchedWrite(watchedWrites);
        return ok;
    }
    // The clock never advances, so no behaviour can depend on time passing between writes.
    std::uint32_t GetTickCount() override { return 1000000; }
};

// The cancel is set on the worker right after the third write to big. The count must stay at 3,
// which shows the pass stops before its next write.
TEST_F(JobsRunTest, CancelEndsThePassAtTheWriteItCameIn) {
    const std::string content = distinctContent(kBigSize, 'w');
    const std::string big = drive.writeFile("big", content);
    StillClock still;
    // Replaces the fixture's counting platform while this test body runs. finishAll ends the
    // workers before the replacement goes out of scope.
    ScopedPlatform scoped(still);
    still.Watch(big);
    TWipeThread& thread = newThread();
    TWipeJob& job = fileJob(thread, {big}, kManyPasses, "big.txt");
    // Captures the job by reference and sets its cancel from the worker thread.
    still.AfterWatchedWrite = [&job](int writes) {
        if (writes == 3)
            job.SetCancel();
    };
    thread.Resume();
    finishAll();
    EXPECT_EQ(job.Status(), js_cancelled);
    EXPECT_EQ(still.watchedWrites, 3);
    EXPECT_TRUE(test::EntryExists(big)); // cut short: kept
    EXPECT_FALSE(holds(big, content));
    const std::string report = test::ReadBytes(job.LogFileName());
    EXPECT_TRUE(VerifyReport(report));
    EXPECT_NE(report.find(kCancelLine), std::string::npos);
    EXPECT_NE(report.find(big + " (Abbruch durch Anwender)"), std::string::npos) << report;
}

// The test thread reads the job's progress as a window's timer does, without any handler.
TEST_F(JobsRunTest, ProgressIsReadWhileTheWorkerWritesAndCancelEndsItWithinAWrite) {
    // At 20ms per write over 35 passes the job takes long enough that the test thread can read its
    // progress while writes are under way.
    const std::string big = drive.writeFile("big", distinctContent(kBigSize, 's'));
    StillClock slow;
    slow.writeTime = 20ms;
    ScopedPlatform scoped(slow);
    slow.Watch(big);
    TWipeThread& thread = newThread();
    TWipeJob& job = fileJob(thread, {big}, kManyPasses, "big.txt");
    thread.Resume();
    TProgress seen;
    // Reads the progress snapshot each turn, with no handler set, until the worker reports the
    // third pass.
    ASSERT_TRUE(pumpUntil([&] {
        seen = job.Progress.Read();
        return seen.Pass >= 3;
    }));
    EXPECT_EQ(seen.Item, big);
    EXPECT_EQ(seen.Phase, phFiles);
    EXPECT_EQ(seen.PassCount, 35);
    // PassTotal is one file's size. JobTotal covers all 35 passes, and at pass 3 at least two
    // passes (524288 bytes) are done.
    EXPECT_EQ(seen.PassTotal, kBigSize);
    EXPECT_EQ(seen.JobTotal, 35 * kBigSize);
    EXPECT_GE(seen.JobDone, 2 * kBigSize);
    EXPECT_GE(seen.Stores, 3u);
    const int writesAtCancel = slow.watchedWrites;
    job.SetCancel();
    finishAll();
    EXPECT_EQ(job.Status(), js_cancelled);
    // Allows at most one more watched write, the one in progress when SetCancel was called.
    EXPECT_LE(slow.watchedWrites, writesAtCancel + 1); // the write under way, no other
    EXPECT_TRUE(test::EntryExists(big));
    // A pass below 35 shows the job was cut short rather than allowed to run out.
    EXPECT_LT(job.Progress.Read().Pass, 35);
}

// Pausing a queued job once the job before it is done suspends the thread before that job starts.
// The job itself stays queued, not paused.
TEST_F(JobsRunTest, PausingAQueuedJobStopsTheThreadBeforeIt) {
    const std::string content = distinctContent(5000, 'q');
    TWipeThread& thread = newThread();
    TWipeJob& first = fileJob(thread, {drive.writeFile("first", content)}, kOnePass, "1.txt");
    const std::string waiting = drive.writeFile("waiting", content);
    TWipeJob& second = fileJob(thread, {waiting}, kOnePass, "2.txt");
    int writesAtPause = -1;
    thread.OnJobChanged = [&](TWipeThread&, TWipeJob& job) {
        // The guard makes the handler act only once, on the first job's done change.
        if (writesAtPause < 0 && &job == &first && job.Status() == js_done) {
            TogglePause(second);
            writesAtPause = counting.writes;
        }
    };
    thread.Resume();
    ASSERT_TRUE(pumpUntil([&] { return writesAtPause >= 0; }));
    // The job is not started, so it stays queued while its thread is suspended.
    EXPECT_EQ(second.Status(), js_queued);
    EXPECT_TRUE(thread.Suspended());

    pumpFor(kQuietTime);
    EXPECT_EQ(second.Status(), js_queued);
    EXPECT_EQ(counting.writes, writesAtPause);
    EXPECT_TRUE(holds(waiting, content));
    EXPECT_FALSE(thread.Terminated());
    EXPECT_FALSE(thread.Finished);

    // Toggling again keeps the status queued and only lets the thread go on. The status becomes
    // running only when the worker starts the job.
    TogglePause(second);
    EXPECT_EQ(second.Status(), js_queued);
    finishAll();
    EXPECT_EQ(second.Status(), js_done);
    EXPECT_FALSE(second.HadErrors);
    EXPECT_EQ(namesIn(drive.path()), std::vector<std::string>{});
}

// Holds the worker just before its second block enters the queue, which is the block that starts
// the job. This lets the test pause the job in that gap.
TEST_F(JobsRunTest, APauseAsTheJobIsAboutToStartKeepsItQueued) {
    const std::string content = distinctContent(5000, 'r');
    const std::string target = drive.writeFile("target", content);
    TWipeThread& thread = newThread();
    TWipeJob& job = fileJob(thread, {target}, kOnePass, "job.txt");
    // Block 1 opens the thread; block 2 starts the job, sent after the thread's gate.
    ui.HoldAt(2);
    thread.Resume();
    // Holding turns true once the worker is waiting inside RunOnUiThread for the second block.
    ASSERT_TRUE(pumpUntil([&] { return ui.Holding(); }));
    TogglePause(job);
    EXPECT_EQ(job.Status(), js_queued);
    ui.Release();
    // Ran of at least 2 shows that the held block, the one that starts the job, ran after the
    // pause was set.
    ASSERT_TRUE(pumpUntil([&] { return ui.Ran() >= 2; }));

    pumpFor(kQuietTime);
    EXPECT_EQ(job.Status(), js_queued);
    // No write at all is counted during the whole test, so the job never began.
    EXPECT_EQ(counting.writes, 0);
    EXPECT_TRUE(holds(target, content));

    TogglePause(job);
    finishAll();
    EXPECT_EQ(job.Status(), js_done);
    EXPECT_FALSE(test::EntryExists(target));
}

// Each case spoils the job before Resume. report says whether a report file is expected, and line
// names a line it must hold.
TEST_F(JobsRunTest, RunnerFailuresEndTheJobWithErrors) {
    struct Case {
        const char* name;
        std::function<void(TWipeJob&)> spoil;
        bool report;
        std::string line = {}; // a line the report must hold
    };
    const Case cases[] = {
        {"unknown method",
         [](TWipeJob& job) {
             job.Settings.AlgorithmGUID = "{00000000-0000-0000-0000-000000000000}";
         },
         true,
         "Die Löschmethode {00000000-0000-0000-0000-000000000000} ist in " + test::ShippedStore() +
             " nicht bekannt"},
        {"method store missing",
         [&](TWipeJob& job) { job.Settings.AlgorithmFile = logs.file("missing.xml"); }, true,
         "Die Datei der Löschmethoden " + logs.file("missing.xml") +
             " fehlt oder enthält keine Löschmethode"},
        {"broken method store",
         [&](TWipeJob& job) {
             // The method store file is cut off in the middle of an element.
             job.Settings.AlgorithmFile =
                 logs.writeFile("broken.xml", "<wiperalgorithms><algorithm");
         },
         true},
        {"method without a pass",
         [&](TWipeJob& job) {
             // The method has no pass element at all.
             job.Settings.AlgorithmFile = logs.writeFile(
                 "empty.xml", "<wiperalgorithms><algorithm name=\"Leer\" guid=\"{E0}\"/>"
                              "</wiperalgorithms>");
             // The case differs from the guid in the store. The expected line names the method, so
             // it was still found.
             job.Settings.AlgorithmGUID = "{e0}";
         },
         true,
         "Die Löschmethode \"Leer\" kann nicht verwendet werden: Das Verfahren hat keinen "
         "Durchlauf."},
        // Found only once the pass is due, the first pass would have been written already.
        {"second pass without a byte",
         [&](TWipeJob& job) {
             job.Settings.AlgorithmFile = logs.writeFile(
                 "nobyte.xml", "<wiperalgorithms><algorithm name=\"Kaputt\" guid=\"{E1}\">"
                               "<pass type=\"pattern\">00</pass><pass type=\"pattern\">F</pass>"
                               "</algorithm></wiperalgorithms>");
             job.Settings.AlgorithmGUID = "{E1}";
         },
         true,
         "Die Löschmethode \"Kaputt\" kann nicht verwendet werden: Durchlauf 2: Der feste Wert "
         "braucht mindestens zwei Hex-Ziffern (ein Byte)."},
        {"invert after invert",
         [&](TWipeJob& job) {
             // Two invert passes in a row. The error names the third pass.
             job.Settings.AlgorithmFile = logs.writeFile(
                 "invert.xml", "<wiperalgorithms><algorithm name=\"Kaputt\" guid=\"{E2}\">"
                               "<pass type=\"pattern\">00</pass><pass type=\"invert\"/>"
                               "<pass type=\"invert\"/></algorithm></wiperalgorithms>");
             job.Settings.AlgorithmGUID = "{E2}";
         },
         true,
         "Die Löschmethode \"Kaputt\" kann nicht verwendet werden: Durchlauf 3: Ein invertierter "
         "Durchlauf kann nicht auf einen invertierten folgen."},
        {"report folder gone",
         [&](TWipeJob& job) {
             // Setting the log name in the folder creates the report file, as the unlink below
             // shows. Removing the file and then the folder leaves no place to write the report.
             makeFolder(logs.file("gone"));
             job.SetLogFileName(logs.file("gone/report.txt"));
             ASSERT_EQ(unlink(job.LogFileName().c_str()), 0);
             ASSERT_EQ(rmdir(logs.file("gone").c_str()), 0);
         },
         false},
    };
    // Gives each case its own target and report name, because all cases share the drive and logs
    // folders.
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = distinctContent(5000, 'f');
        const std::string target = drive.writeFile("keep" + std::to_string(++number), content);
        TWipeThread& thread = newThread();
        TWipeJob& job =
            fileJob(thread, {target}, kOnePass, "report" + std::to_string(number) + ".txt");
        c.spoil(job);
        thread.Resume();
        finishAll();
        // Every failure still ends the thread normally. The job counts as done with errors, and
        // its target keeps its content.
        EXPECT_TRUE(thread.Finished);
        EXPECT_EQ(job.Status(), js_done);
        EXPECT_TRUE(job.HadErrors);
        EXPECT_TRUE(holds(target, content));
        if (c.report) {
            std::string problem;
            EXPECT_TRUE(VerifyReportFile(job.LogFileName(), &problem)) << problem;
            if (!c.line.empty()) {
                // The expected text must be a whole line of the report, framed by CRLF.
                EXPECT_NE(test::ReadBytes(job.LogFileName()).find("\r\n" + c.line + "\r\n"),
                          std::string::npos)
                    << test::ReadBytes(job.LogFileName());
            }
        } else {
            EXPECT_FALSE(test::EntryExists(job.LogFileName()));
        }
    }
}

// Both window handlers throw. The worker must still end, the files must still be wiped, and the
// message must reach the report.
TEST_F(JobsRunTest, ThrowingWindowHandlersNeitherEndTheProgramNorLoseTheReport) {
    const std::string content = distinctContent(5000, 'h');
    const std::string first = drive.writeFile("first", content);
    const std::string second = drive.writeFile("second", content);
    TWipeThread& thread = newThread();
    TWipeJob& job = fileJob(thread, {first, second}, kOnePass, "job.txt");
    bool terminateCalled = false;
    // Throws on every call, including the first hand-over.
    thread.OnJobChanged = [](TWipeThread&, TWipeJob&) {
        throw std::runtime_error("Anzeige fehlgeschlagen");
    };
    // Records that the handler was called before it throws, because its exception is not seen by
    // the test.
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
    EXPECT_FALSE(test::EntryExists(first));
    EXPECT_FALSE(test::EntryExists(second));
    const std::string report = test::ReadBytes(job.LogFileName());
    EXPECT_TRUE(VerifyReport(report));
    // The exception message from the job handler appears in the report.
    EXPECT_NE(report.find("Anzeige fehlgeschlagen"), std::string::npos) << report;
}

// OnItemDone throws after the first folder is done. The job ends with errors before the second
// folder, but the report still lists the first deletion.
TEST_F(JobsRunTest, AFailureAfterADeletionStillReportsTheDeletion) {
    const std::string content = distinctContent(5000, 'd');
    const std::string first = drive.writeFile("first", content);
    // An item is told once its folder is done: the second waits in another folder.
    makeFolder(drive.file("later"));
    const std::string second = drive.writeFile("later/second", content);
    TWipeThread& thread = newThread();
    TWipeJob& job = fileJob(thread, {first, second}, kOnePass, "job.txt");
    thread.OnItemDone = [](TWipeThread&, TWipeJob&, const std::string&, TWipeResult) {
        throw std::runtime_error("Liste voll");
    };
    thread.Resume();
    finishAll();
    EXPECT_EQ(job.Status(), js_done);
    EXPECT_TRUE(job.HadErrors);
    EXPECT_FALSE(test::EntryExists(first));
    EXPECT_TRUE(holds(second, content));
    // The report counts whole clusters. For example, with 4096-byte clusters a 5000-byte file
    // gives (5000 + 4095) / 4096 * 4096 = 8192 bytes.
    const std::uint32_t cluster = TDriveInfo('T').ClusterSize;
    ASSERT_GT(cluster, 0u);
    const std::int64_t written = (5000 + cluster - 1) / cluster * cluster;
    const std::string report = test::ReadBytes(job.LogFileName());
    EXPECT_TRUE(VerifyReport(report));
    EXPECT_NE(report.find(first + " (" + std::to_string(written) + " Byte)\r\n"), std::string::npos)
        << report;
    // The handler's message is recorded in the report as well.
    EXPECT_NE(report.find("Liste voll"), std::string::npos) << report;
}

TEST_F(JobsRunTest, AJobReadsTheDriveMapFileOnce) {
    // As users name a map: by the variable, not installed.
    scopedMap.reset();
    // Only the variable names the map file for the rest of this test.
    ScopedVariable named("PURGIX_DRIVES", map->path());
    // Twenty files plus the folder itself give 21 targets, yet the map file is read just once.
    makeFolder(drive.file("tree"));
    std::vector<std::string> targets;
    for (int i = 0; i < 20; ++i)
        targets.push_back(drive.writeFile("tree/" + std::to_string(i), "small"));
    targets.push_back(drive.file("tree/"));
    TWipeThread& thread = newThread();
    TWipeJob& job = fileJob(thread, targets, kOnePass, "job.txt");
    // DriveMapReadings is a running count. Only the difference across the run is checked.
    const std::uint64_t before = DriveMapReadings();
    thread.Resume();
    finishAll();
    EXPECT_EQ(DriveMapReadings(), before + 1);
    EXPECT_FALSE(job.HadErrors) << test::ReadBytes(job.LogFileName());
    EXPECT_FALSE(test::EntryExists(drive.file("tree")));
}

// ShuttingDown is set once the first job is done. The thread ends without starting the other two,
// which stay queued, and it still sets Finished and calls OnTerminate.
TEST_F(JobsRunTest, ShuttingDownEndsTheThreadAfterItsCurrentJob) {
    const std::string content = distinctContent(5000, 'z');
    TWipeThread& thread = newThread();
    std::vector<std::string> files;
    for (const char* name : {"first", "second", "third"}) {
        files.push_back(drive.writeFile(name, content));
        fileJob(thread, {files.back()}, kOnePass, std::string(name) + ".txt");
    }
    bool terminateCalled = false;
    thread.OnJobChanged = [&](TWipeThread&, TWipeJob& job) {
        if (&job == thread.Jobs[0].get() && job.Status() == js_done)
            ShuttingDown = true;
    };
    thread.OnTerminate = [&](TWipeThread&) { terminateCalled = true; };
    thread.Resume();
    finishAll();
    EXPECT_EQ(thread.Jobs[0]->Status(), js_done);
    EXPECT_EQ(thread.Jobs[1]->Status(), js_queued);
    EXPECT_EQ(thread.Jobs[2]->Status(), js_queued);
    EXPECT_FALSE(test::EntryExists(files[0]));
    EXPECT_TRUE(holds(files[1], content));
    EXPECT_TRUE(holds(files[2], content));
    EXPECT_TRUE(thread.Finished);
    EXPECT_TRUE(terminateCalled);
}

} // namespace
} // namespace purgix::testing
