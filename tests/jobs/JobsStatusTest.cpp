// What the window hears of a job: status changes, the progress it reads, the items handed over.
#include "JobsFixture.h"

namespace purgix::testing {
namespace {

// Eight SetStatus calls bring four notifications. A call notifies only when it moves the job to a
// status other than its current one: queued to queued and each repeat stay silent. The handler
// checks that the sender is the thread the job was added to.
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

    // A job made with a null owner still keeps the status it is given. There is just no thread to
    // notify.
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
    // Percent is done over total times 100, capped at 100, and 0 when total is not above zero. For
    // example, 2048 of 8192 gives 25, 12288 of 8192 shows 100 instead of 150, and 5 of -1 shows 0.
    const Case cases[] = {{0, 0, 0},         {4096, 0, 0},      {0, 8192, 0},
                          {2048, 8192, 25},  {8192, 8192, 100}, {12288, 8192, 100},
                          {1, 3, 100.0 / 3}, {5, -1, 0},        {1LL << 40, 1, 100}};
    int expectedNotifications = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
        // The item carries done in its name, so every case differs from the one before. Each
        // ShowProgress call is then one change and one notification, the first case included.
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
    // One of four gives 25. The values are taken over while ShuttingDown is set, but no handler
    // hears of them.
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
    // ItemDone returns whether the job is cancelled: false before SetCancel, true after it.
    TJobReports reports(job);
    EXPECT_FALSE(reports.ItemDone("/t/a", wrFailed));
    reports.HandOver();
    EXPECT_EQ(job.CurrentItem, "/t/a");
    job.SetCancel();
    EXPECT_TRUE(reports.ItemDone("/t/b", wrCancelled));
    reports.HandOver();
    ShuttingDown = true;
    // With ShuttingDown set, /t/c is still answered but never handed to the window. So items keeps
    // only a and b, and changes stays at 2.
    EXPECT_TRUE(reports.ItemDone("/t/c", wrSuccess));
    reports.HandOver();
    EXPECT_EQ(items, (std::vector<std::pair<std::string, TWipeResult>>{{"/t/a", wrFailed},
                                                                       {"/t/b", wrCancelled}}));
    EXPECT_EQ(changes, 2);
    // Both handlers ran although the thread never started.
    EXPECT_FALSE(thread.Started());
}

// A clock that moves only when the test moves it.
class SteppedClock : public ForwardingPlatform {
public:
    // Public, so the test moves the clock by hand. Nothing else changes it.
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
    // The first report is handed over inside ItemDone, its end before its change.
    EXPECT_FALSE(reports.ItemDone("/t/a", wrSuccess));
    EXPECT_EQ(seen, (std::vector<std::string>{"ended /t/a 0", "changed /t/a"}))
        << "the first goes at once";
    seen.clear();

    // One tick short of HandOverMs after the first hand-over, so b and c are kept back.
    clock.now += TJobReports::HandOverMs - 1;
    reports.ItemDone("/t/b", wrFailed);
    reports.ItemDone("/t/c", wrSuccess);
    EXPECT_TRUE(seen.empty());
    // A cancel is answered without waiting for the window.
    job.SetCancel();
    EXPECT_TRUE(reports.ItemDone("/t/d", wrCancelled));
    EXPECT_TRUE(seen.empty());

    // Reaching HandOverMs hands over all four held reports, each end before its change. The
    // printed results show wrFailed as 1, wrSuccess as 0 and wrCancelled as 5.
    clock.now += 1;
    EXPECT_TRUE(reports.ItemDone("/t/e", wrCancelled));
    EXPECT_EQ(seen, (std::vector<std::string>{"ended /t/b 1", "changed /t/b", "ended /t/c 0",
                                              "changed /t/c", "ended /t/d 5", "changed /t/d",
                                              "ended /t/e 5", "changed /t/e"}));
    seen.clear();
    reports.HandOver();
    EXPECT_TRUE(seen.empty()) << "nothing is told twice";
}

TEST_F(JobsStatusTest, LogFileIsCreatedAtOnceOrRefused) {
    TempDir logs;
    TWipeJob& job = thread.AddJob();
    // A report in a missing folder throws, and the folder is not made for it.
    EXPECT_THROW(job.SetLogFileName(logs.file("missing/report.txt")), EngineError);
    EXPECT_FALSE(test::EntryExists(logs.file("missing")));
    const std::string old = logs.writeFile("report.txt", "an old report");
    job.SetLogFileName(old);
    EXPECT_EQ(job.LogFileName(), old);
    // An existing file chosen as report is emptied at once.
    EXPECT_EQ(test::ReadBytes(old), "");
}

} // namespace
} // namespace purgix::testing
