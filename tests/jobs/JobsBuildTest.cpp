// Turning a selection into jobs on worker threads, and the names of their reports.
#include "JobsFixture.h"

namespace purgix::testing {
namespace {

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

// The result is the folder plus the safe form of the job name. The test creates each file itself
// before asking again. An existing file moves the name on to "(1)" and then "(2)", inserted before
// the extension.
TEST(JobsNamesTest, JobLogFileNameIsSafeAndUniqueInTheFolder) {
    TempDir logs;
    const std::string name = "Dateien-1/2/2025.txt";
    const std::string first = JobLogFileName(logs.path(), name);
    EXPECT_EQ(first, logs.file("Dateien-1_2_2025.txt"));
    logs.writeFile("Dateien-1_2_2025.txt", "");
    EXPECT_EQ(JobLogFileName(logs.path(), name), logs.file("Dateien-1_2_2025(1).txt"));
    logs.writeFile("Dateien-1_2_2025(1).txt", "");
    EXPECT_EQ(JobLogFileName(logs.path(), name), logs.file("Dateien-1_2_2025(2).txt"));
}

// Five files on two drives, given alternately, make one job per drive letter. Each job keeps its
// files in the order given, and both jobs go on one thread in group 0. Building already creates
// each report file, so the second job finds the first name taken and gets "(1)".
TEST_F(JobsBuildTest, FileJobsOnePerDriveInOrderOnOneThread) {
    const std::string content = distinctContent(3000, 'x');
    const std::string a = drive.writeFile("a", content);
    const std::string x = other.writeFile("x", content);
    const std::string b = drive.writeFile("b", content);
    const std::string y = other.writeFile("y", content);
    const std::string c = drive.writeFile("c", content);
    TJobSettings settings;
    settings.AlgorithmFile = test::ShippedStore();
    settings.AlgorithmGUID = kOnePass;
    settings.LogFolder = logs.path();
    run = BuildFileJobs(ui, {a, x, b, y, c}, settings);

    ASSERT_EQ(run.Groups.size(), 1u);
    EXPECT_EQ(run.Groups[0].Key, 0);
    TWipeThread& thread = *run.Groups[0].Thread;
    ASSERT_EQ(thread.Jobs.size(), 2u);
    // The second name is the first one minus its 4-character ".txt", plus "(1).txt".
    const std::string firstLog = logs.path() + MakeFileNameSafe("Dateien-" + TodayText() + ".txt");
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
        EXPECT_EQ(job.Targets, expected[i].targets);
        EXPECT_EQ(job.Kind, jk_files);
        EXPECT_EQ(job.Settings.AlgorithmFile, settings.AlgorithmFile);
        EXPECT_EQ(job.Settings.AlgorithmGUID, kOnePass);
        EXPECT_TRUE(job.Settings.WriteLog);
        EXPECT_EQ(job.Status(), js_queued);
        EXPECT_EQ(job.LogFileName(), expected[i].log);
        EXPECT_TRUE(test::EntryExists(job.LogFileName()));
    }
    // AllJobs lists the jobs in thread order.
    EXPECT_EQ(run.AllJobs(), (std::vector<TWipeJob*>{thread.Jobs[0].get(), thread.Jobs[1].get()}));

    // Jobs stay queued until the thread is resumed. Once they finish, every report must verify and
    // both drive folders must be empty, so the files were wiped and removed.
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
class VolumePlatform : public ForwardingPlatform {
public:
    // Maps a mount point to a device path or image; a point that is not listed has no volume.
    std::map<std::string, std::string> volumes; // mount point -> device or image

    // Answers only from the map; a mount point it does not hold fails with ERROR_FILE_NOT_FOUND
    // set.
    bool GetVolumeNameForVolumeMountPoint(const std::string& mountPoint,
                                          std::string& volumeName) override {
        const auto found = volumes.find(mountPoint);
        if (found == volumes.end()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        volumeName = found->second;
        return true;
    }
};

// Drives are grouped by the disk their volume lies on. T and U both lie on disk7.img, which the
// drive map lists as "7", so they share group 7 in that order although V came between them. V's
// image is not in the map and W has no volume. Each gets its own thread with a negative key, -1
// then -2, in the order first met.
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
    volumes.volumes = {
        {drive.path(), disk.path()}, {other.path(), disk.path()}, {v.path(), unmapped.path()}};
    ScopedPlatform scopedVolumes(volumes);
    // Confirms the drive map is in force, so letter T resolves to the drive fixture's folder.
    ASSERT_EQ(volumes.DriveRootPath('T'), drive.path());

    TJobSettings settings;
    settings.AlgorithmFile = test::ShippedStore();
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
            // Each free-space job targets its drive's root, such as "T:\".
            EXPECT_EQ(job.Targets, std::vector<std::string>{std::string(1, letter) + ":\\"});
            EXPECT_TRUE(job.Settings.WipeClusterTips);
            EXPECT_TRUE(job.Settings.WipeDeletedNames);
            // Free-space reports are named "Freier_Speicher@<letter>-<today>.txt" after the
            // safe-name rule.
            EXPECT_EQ(job.LogFileName(),
                      logs.path() + MakeFileNameSafe(std::string("Freier_Speicher@") + letter +
                                                     "-" + TodayText() + ".txt"));
            EXPECT_TRUE(test::EntryExists(job.LogFileName()));
        }
    }
}

// Disk jobs are grouped by disk number in the order the disks are given, so disk 8 comes first. A
// partition joins its own disk's thread after that disk's whole-disk job.
TEST_F(JobsBuildTest, DiskJobsShareAThreadPerDisk) {
    TDeviceInfo seven(7), eight(8);
    seven.Caption = "Platte A";
    seven.DiskSize = 1 << 30;
    eight.Caption = "Platte B, extern";
    eight.DiskSize = 1 << 30;
    TDevicePartitionInformation area(&seven);
    area.PartitionNumber = 2;
    area.IsPartition = true;
    TJobSettings settings;
    settings.AlgorithmFile = test::ShippedStore();
    settings.AlgorithmGUID = kOnePass;
    settings.LogFolder = logs.path();
    settings.ReinitDisk = false; // jobs default to true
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
    // A disk report takes the caption with blanks turned into underscores and the comma dropped,
    // then the size in MB with two decimals: 1 << 30 bytes is 1024.00 MB.
    EXPECT_EQ(onEight[0]->LogFileName(),
              logs.path() + "Platte_B_extern_1024.00_MB-" + TodayText() + ".txt");
    // A partition report is named from the disk number and the partition number, here 7 and 2.
    EXPECT_EQ(onSeven[1]->LogFileName(),
              logs.path() + MakeFileNameSafe("Datenträger7_2-" + TodayText() + ".txt"));
    for (TWipeJob* job : built.AllJobs())
        EXPECT_TRUE(test::EntryExists(job->LogFileName()));
}

// Each folder is walked depth first in name order, its contents listed before the folder itself,
// which gets a trailing slash. Symbolic links, dangling or not, are listed as entries and not
// followed. A mount inside a folder, tmpfs or bound, is listed but not entered. Missing paths are
// dropped. Repeats (top.txt twice, dir/a.txt inside dir, "dir/" after "dir") appear once, at their
// first place.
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
    ASSERT_EQ(symlink("../elsewhere", (root + "dir/inner-link").c_str()), 0);
    ASSERT_EQ(symlink((root + "elsewhere").c_str(), (root + "link").c_str()), 0);
    ASSERT_EQ(symlink((root + "nowhere").c_str(), (root + "dangling").c_str()), 0);

    // Mounted inside: another file system, and a folder of this one bound there.
    makeFolder(root + "dir/mnt");
    makeFolder(root + "dir/bound");
    const test::ScopedMount tmpfs = test::TmpfsOn(root + "dir/mnt");
    drive.writeFile("dir/mnt/inner.txt", "m");
    const test::ScopedMount bound(root + "elsewhere", root + "dir/bound", "", MS_BIND);

    const std::vector<std::string> expanded =
        ExpandFileTargets({root + "dir", top, root + "dir/a.txt", root + "missing", root + "link",
                           top, root + "dir/", root + "dangling"});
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
} // namespace purgix::testing
