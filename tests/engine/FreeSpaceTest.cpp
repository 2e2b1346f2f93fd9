/*
 * Runs free-space jobs of the wiper against mounted ext4, NTFS, FAT16 and FAT32 images and then
 * checks the images, the report and the recorded progress. Each test maps a drive letter to a
 * mount point through a drive map file and builds a FreeSpaceJob, or a wiper directly. It calls
 * Prepare, Execute and Finish in that order, then inspects the outcome. Several tests install a
 * ForwardingPlatform subclass only for the run, to inject faults or record calls; the real
 * platform is back before the checks. Helpers build repeated marker contents, remember files that
 * must survive, and check that progress only moves forward to one total.
 */
#include "WiperFixture.h"
#include "engine/WipeLog.h"
#include "platform/ForwardingPlatform.h"
#include "storage/DeviceAccess.h"
#include "storage/FormatSize.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace purgix {
namespace {

using namespace testing;
using namespace test;

// Builds exactly size bytes of marker plus a slash, repeated and cut at the end. For example,
// repeat("AB", 5) grows "AB/" (3 bytes), then "AB/AB/" (6 bytes), and is resized to "AB/AB". Size
// 0 gives an empty string, and the loop ends even for an empty marker because the slash is always
// appended.
std::string repeat(const std::string& marker, std::size_t size) {
    std::string content;
    while (content.size() < size)
        content += marker + "/";
    content.resize(size);
    return content;
}

// A file that must survive the job: its path, the bytes it held, and its modification time when
// recorded, all compared after the run.
struct KeptFile {
    std::string path, content;
    struct timespec modified;
};

KeptFile keep(const std::string& path, const std::string& content) {
    // The temporary stream is destroyed at the end of this statement, so the file is closed before
    // stat reads its size and time.
    std::ofstream(path, std::ios::binary) << content;
    struct stat st {};
    // The stat result is not checked; if stat fails, the zero-initialised st leaves a zero time in
    // the record.
    stat(path.c_str(), &st);
    return {path, content, st.st_mtim};
}

// A free-space job on T: with a 1-pass method.
struct FreeSpaceJob {
    std::unique_ptr<TLxWiper> wiper;
    // Records every progress store the wiper makes; the callback decides whether a store should
    // cancel the job.
    std::unique_ptr<RecordingSink> sink;
    double lastPercent = 0; // what the job shows at its end
    TWipeResult result{-1}; // not run
    std::string report;

    // Sets up a free-space job on drive T with the first built-in method; tips and names switch
    // the cluster-tip and deleted-name steps on or off.
    FreeSpaceJob(const TempDir& logs, bool tips, bool names,
                 std::function<bool(TWipePhase phase, const std::string& item)> cancelAt = {}) {
        wiper = fileWiper(logs, {"T:\\"}, kBuiltinMethodGUIDs[0]);
        wiper->JobKind = jk_freespace;
        wiper->Settings.WipeClusterTips = tips;
        wiper->Settings.WipeDeletedNames = names;
        sink = std::make_unique<RecordingSink>(*wiper, [cancelAt](const TProgress& progress) {
            // With no cancelAt the empty std::function tests false, so the callback answers false
            // for every store.
            return cancelAt && cancelAt(progress.Phase, progress.Item);
        });
    }
    void run() {
        // ASSERT_EQ in a void method returns only from run: the test goes on with result still -1,
        // an empty report and lastPercent 0.
        ASSERT_EQ(wiper->Prepare(), wrSuccess);
        result = wiper->Execute();
        wiper->Finish();
        report = test::ReadBytes(wiper->LogFileName);
        // Walks the stores from the last one backwards and takes the first with a positive total,
        // so a trailing store without a total causes no division by zero. For example, JobDone 750
        // of JobTotal 1000 gives 75. If no store has a total, lastPercent stays 0.
        for (auto stored = sink->stores.rbegin(); stored != sink->stores.rend(); ++stored)
            if (stored->JobTotal > 0) {
                lastPercent = 100.0 * double(stored->JobDone) / double(stored->JobTotal);
                break;
            }
    }
};

// The job's progress as a window sees it: one total from the first store on, a figure that only
// moves forward and, where the job succeeds, ends at that total.
void expectForwardToTheTotal(const std::vector<TProgress>& stores, bool ended) {
    // An empty record fails, and ASSERT_FALSE leaves the helper at once.
    ASSERT_FALSE(stores.empty());
    // The first store fixes the total. Every later store must carry that same total, never fall
    // below the previous done figure, and never exceed its total.
    const std::int64_t total = stores.front().JobTotal;
    EXPECT_GT(total, 0);
    std::int64_t done = 0;
    for (std::size_t i = 0; i < stores.size(); ++i) {
        const TProgress& p = stores[i];
        if (p.JobTotal != total || p.JobDone < done || p.JobDone > p.JobTotal) {
            ADD_FAILURE() << "store " << i << " (phase " << int(p.Phase) << ", " << p.Item
                          << "): " << p.JobDone << " of " << p.JobTotal << " after " << done
                          << " of " << total;
            return; // one broken store says enough
        }
        done = p.JobDone;
    }
    // Only a job that ran to its end must finish exactly at the total; a cancelled job may stop
    // short.
    if (ended) {
        EXPECT_EQ(stores.back().JobDone, total);
    }
}

// Any root entry whose name starts with ~WIPE counts, file or folder, whoever made it; rfind at
// position 0 tests only the prefix.
bool hasFillFolder(const std::string& root) {
    for (const std::string& name : entriesOf(root))
        if (name.rfind("~WIPE", 0) == 0)
            return true;
    return false;
}

// Runs once for each file-system kind listed in the instantiation below.
class FreeSpaceForensics : public ::testing::TestWithParam<FsKind> {};

// Plants deleted content, slack behind a kept file and deleted names, then runs the job with both
// extra steps. Afterwards the unmounted image must hold none of them, while kept files and folder
// times stay as they were.
TEST_P(FreeSpaceForensics, DeletedContentSlackAndNamesAreGoneAndKeptFilesStay) {
    const FsKind kind = GetParam();
    TempDir dir;
    MountedVolume volume(dir, kind, kind == FsKind::Fat32 ? 40 << 20 : 32 << 20);
    TempDir logs;
    // Maps drive letter T to the mount point; ScopedDriveMap keeps that map in effect until the
    // test ends.
    DriveMapFile map(logs, {{"T", volume.mountPoint()}});
    ScopedDriveMap scoped(map.path());

    ASSERT_EQ(mkdir(volume.file("kept").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(volume.file("names").c_str(), 0700), 0);
    // a.txt gets 5000 bytes and b.bin 70000 bytes of repeated markers; both are compared after the
    // job.
    std::vector<KeptFile> kept = {keep(volume.file("kept/a.txt"), repeat("KEEP-A", 5000)),
                                  keep(volume.file("kept/b.bin"), repeat("KEEP-B", 70000))};
    // Deleted content.
    std::ofstream(volume.file("gone.bin"), std::ios::binary)
        << repeat("DELETED-CONTENT-9q", 3 << 20);
    // A string in the slack of a kept file.
    std::ofstream(volume.file("kept/slack.txt"), std::ios::binary)
        << repeat("SLACK-STRING-4k", 8192);
    // Forty names that are deleted again. At most 13 characters: a longer name takes more than
    // two FAT entries and may run into a folder's next cluster, and deleting such a name makes
    // the FAT16 server write over whatever lies physically behind the first cluster.
    const auto name = [&](int i) {
        // Names run from Geheim100.txt to Geheim139.txt, 13 characters each, inside the limit the
        // comment above sets.
        return volume.file("names/Geheim" + std::to_string(100 + i) + ".txt");
    };
    for (int i = 0; i < 40; ++i)
        std::ofstream(name(i)) << "x";
    // Long names of deleted files in the root, three entries each on FAT. (NTFS is left to
    // its own steps.)
    const bool ntfs = kind == FsKind::Ntfs;
    // NTFS gets no root names; FAT and ext4 get twenty root files that are created and then
    // deleted.
    const int rootNames = ntfs ? 0 : 20;
    const auto rootName = [&](int i) {
        return volume.file("Wurzel-" + std::to_string(10 + i) + "-Geheim.txt");
    };
    for (int i = 0; i < rootNames; ++i)
        std::ofstream(rootName(i)) << "x";
    volume.remount();
    // Cutting slack.txt to 100 bytes leaves the rest of its 8192 bytes of SLACK-STRING-4k in the
    // cluster behind the file's end, which the tips step must clear. The assertion before the job
    // confirms those copies are on the image.
    ASSERT_EQ(truncate(volume.file("kept/slack.txt").c_str(), 100), 0);
    // Read back, not written again: the FAT16 server loses the cluster of a file that is
    // emptied and refilled, and the fill would then take it.
    struct stat slack {};
    ASSERT_EQ(stat(volume.file("kept/slack.txt").c_str(), &slack), 0);
    // The kept record holds the 100 bytes as read back, with the time after the truncate.
    kept.push_back({volume.file("kept/slack.txt"), test::ReadBytes(volume.file("kept/slack.txt")),
                    slack.st_mtim});
    // Everything is deleted after a remount, so content and names reach the image before they are
    // deleted; the next remount puts the deletions on the image too.
    ASSERT_EQ(unlink(volume.file("gone.bin").c_str()), 0);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(unlink(name(i).c_str()), 0);
    for (int i = 0; i < rootNames; ++i)
        ASSERT_EQ(unlink(rootName(i).c_str()), 0);
    volume.remount();
    // The folders the names step fills keep their times.
    std::vector<std::string> folders;
    // On FAT and ext4, the folders that held deleted names must keep their modification times;
    // ext4 adds lost+found, and NTFS checks none.
    if (!ntfs)
        folders = {volume.file("kept"), volume.file("names")};
    if (kind == FsKind::Ext4)
        folders.push_back(volume.file("lost+found"));
    std::vector<struct timespec> folderTimes;
    for (const std::string& folder : folders) {
        struct stat st {};
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        folderTimes.push_back(st.st_mtim);
    }
    // Taken before the job; after the job the reserve must be back at this figure.
    const std::uint64_t reserve = platform().ReservedVolumeBytes(volume.mountPoint());
    // Both markers must be on the image beforehand, so a zero count afterwards shows the job
    // removed them.
    ASSERT_GT(CountAscii(volume.image(), "DELETED-CONTENT-9q"), 0u);
    ASSERT_GT(CountAscii(volume.image(), "SLACK-STRING-4k"), 0u);

    // Both the tip step and the names step are switched on.
    FreeSpaceJob job(logs, true, true);
    job.run();
    EXPECT_EQ(job.result, wrSuccess) << job.report;
    EXPECT_TRUE(VerifyReport(job.report));
    // ext4's reserve, kept even from the administrator, is lowered for the fill and back
    // afterwards: every free byte is reached.
    EXPECT_EQ(job.wiper->NotReachedBytes, 0) << Name(kind);
    // The reserve read after the job must equal the one read before it.
    EXPECT_EQ(platform().ReservedVolumeBytes(volume.mountPoint()), reserve);
    if (kind == FsKind::Ext4) {
        EXPECT_GT(reserve, 0u);
    }
    EXPECT_NE(job.report.find("T:\\ => Freier Speicherplatz erfolgreich überschrieben\r\n"),
              std::string::npos)
        << job.report;
    // The last store that had a total must show the job at exactly 100 percent.
    EXPECT_DOUBLE_EQ(job.lastPercent, 100.0);
    expectForwardToTheTotal(job.sink->stores, true);
    EXPECT_FALSE(hasFillFolder(volume.mountPoint()));
    for (std::size_t i = 0; i < folders.size(); ++i) {
        struct stat st {};
        ASSERT_EQ(stat(folders[i].c_str(), &st), 0);
        // Folders are compared to the second; kept files below allow a 2-second difference.
        EXPECT_EQ(st.st_mtim.tv_sec, folderTimes[i].tv_sec) << folders[i];
    }
    for (const auto& file : kept) {
        EXPECT_EQ(test::ReadBytes(file.path), file.content) << file.path;
        struct stat st {};
        ASSERT_EQ(stat(file.path.c_str(), &st), 0);
        EXPECT_NEAR(double(st.st_mtim.tv_sec), double(file.modified.tv_sec), 2.0) << file.path;
    }

    // Counts are taken only after unmounting, so the image holds everything the job wrote.
    volume.unmount();
    // Each copy takes 19 bytes (18 characters plus the slash), so deleted counts bytes left rather
    // than copies; any copy makes the sum below nonzero.
    const std::uint64_t deleted = CountAscii(volume.image(), "DELETED-CONTENT-9q") * 19;
    // The 100 bytes the file keeps hold the string too.
    std::uint64_t inKeptData = 0;
    // Counts the copies inside the 100 bytes slack.txt keeps. With 16 bytes per copy, that is 6
    // whole markers (96 bytes) plus 4 bytes of a seventh, which find does not match, so inKeptData
    // is 6. kept.back() is the slack file because it was pushed last.
    for (auto at = kept.back().content.find("SLACK-STRING-4k"); at != std::string::npos;
         at = kept.back().content.find("SLACK-STRING-4k", at + 1))
        ++inKeptData;
    const std::uint64_t slackCopies = CountAscii(volume.image(), "SLACK-STRING-4k");
    // Guards the unsigned subtraction below from wrapping when fewer copies are found than the
    // file itself holds.
    ASSERT_GE(slackCopies, inKeptData);
    // Copies beyond those in the file's own data are leftover slack, 16 bytes each.
    const std::uint64_t slackLeft = (slackCopies - inKeptData) * 16;
    EXPECT_EQ(deleted + slackLeft, 0u) << Name(kind);
    // Names of deleted files, ext4's journal included. A FAT long name keeps its first five
    // characters in one piece.
    for (const char* piece : {"Geheim1", "Wurzel-"})
        EXPECT_EQ(CountAscii(volume.image(), piece), 0u) << Name(kind) << " " << piece;
    // ext4 is searched only for plain bytes; FAT and NTFS are also searched for the UTF-16LE
    // pieces of the long names.
    if (kind != FsKind::Ext4) {
        for (const char* piece : {"Gehei", "Wurze", "l-1"})
            EXPECT_EQ(CountUtf16le(volume.image(), piece), 0u) << Name(kind) << " " << piece;
    }
    // The journal line must appear on ext4 and on no other kind.
    EXPECT_EQ(job.report.find("T:\\ => Journal des Dateisystems überschrieben.\r\n") !=
                  std::string::npos,
              kind == FsKind::Ext4)
        << job.report;
    // ext4 images go to e2fsck -fn and FAT images to fsck.fat -n, both of which only check. NTFS
    // runs no command, so its default CommandResult must carry exit code 0 to pass.
    const auto check = kind == FsKind::Ext4   ? RunCommand({"e2fsck", "-fn", volume.image()})
                       : kind == FsKind::Ntfs ? CommandResult{}
                                              : RunCommand({"fsck.fat", "-n", volume.image()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

// Each instance is named after its file-system kind through Name.
INSTANTIATE_TEST_SUITE_P(Volumes, FreeSpaceForensics,
                         ::testing::Values(FsKind::Ext4, FsKind::Ntfs, FsKind::Fat16,
                                           FsKind::Fat32),
                         [](const auto& info) { return std::string(Name(info.param)); });

class FreeSpaceCancel : public ::testing::TestWithParam<FsKind> {};

TEST_P(FreeSpaceCancel, CancelDuringTheFillLeavesNothingBehind) {
    const FsKind kind = GetParam();
    TempDir dir;
    // ext4 gets a 160 MiB image; for the FAT kinds, 0 is passed as the size to MountedVolume.
    MountedVolume volume(dir, kind, kind == FsKind::Ext4 ? 160 << 20 : 0);
    TempDir logs;
    DriveMapFile map(logs, {{"T", volume.mountPoint()}});
    ScopedDriveMap scoped(map.path());
    const KeptFile kept = keep(volume.file("KEEP.TXT"), repeat("KEEP-CANCEL", 3000));
    const std::uint64_t reserve = platform().ReservedVolumeBytes(volume.mountPoint());
    // Tips off, names on; the callback cancels at the first progress store of the free-space
    // phase.
    FreeSpaceJob job(logs, false, true,
                     [](TWipePhase phase, const std::string&) { return phase == phFreeSpace; });
    job.run();
    EXPECT_EQ(job.result, wrCancelled);
    // Even when cancelled, the job must restore the reserve and remove its fill folder.
    EXPECT_EQ(platform().ReservedVolumeBytes(volume.mountPoint()), reserve);
    EXPECT_FALSE(hasFillFolder(volume.mountPoint()));
    EXPECT_NE(job.report.find("Vorgang wurde vom Benutzer abgebrochen\r\n"), std::string::npos);
    EXPECT_NE(job.report.find("VORGANG WURDE VOM BENUTZER ABGEBROCHEN\r\n"), std::string::npos);
    EXPECT_NE(job.report.find("T:\\ (Abbruch durch Anwender)\r\n"), std::string::npos);
    std::uint64_t total = 0, free = 0;
    // The first null leaves out the bytes available to the caller; only the total and free figures
    // are read.
    ASSERT_TRUE(platform().GetDiskFreeSpaceEx(volume.mountPoint(), nullptr, &total, &free));
    EXPECT_GT(free, total / 2); // the fill is gone again
    // Remounted so the kept file is read back from the image as it stands after the job.
    volume.remount();
    EXPECT_EQ(test::ReadBytes(kept.path), kept.content);
    std::vector<std::string> left = entriesOf(volume.mountPoint());
    // lost+found exists only on ext4; removing it lets all three kinds expect just KEEP.TXT.
    std::erase(left, "lost+found");
    EXPECT_EQ(left, std::vector<std::string>{"KEEP.TXT"});
}

INSTANTIATE_TEST_SUITE_P(Volumes, FreeSpaceCancel,
                         ::testing::Values(FsKind::Ext4, FsKind::Fat16, FsKind::Fat32),
                         [](const auto& info) { return std::string(Name(info.param)); });

// The folders of an NTFS volume come after the record step; they report themselves.
TEST(FreeSpace, CancelInTheFoldersOfNtfsEndsTheJobAsCancelled) {
    // A 32 MiB NTFS image holding one folder with one file that must survive the cancel.
    MappedVolume drive(FsKind::Ntfs, 32 << 20);
    drive.folder("Akten");
    drive.write("Akten/bleibt.txt", "bleibt");
    // Cancels at the first names-phase store with a non-empty item; stores with an empty item
    // pass.
    FreeSpaceJob job(drive.logs, false, true, [](TWipePhase phase, const std::string& item) {
        return phase == phDeletedNames && !item.empty();
    });
    job.run();
    EXPECT_EQ(job.result, wrCancelled);
    // The names step still reports its success before the cancel takes effect, and no free-space
    // success line follows.
    EXPECT_NE(job.report.find("T:\\ => Gelöschte Dateinamen erfolgreich überschrieben.\r\n"),
              std::string::npos)
        << job.report;
    EXPECT_NE(job.report.find("VORGANG WURDE VOM BENUTZER ABGEBROCHEN\r\n"), std::string::npos);
    EXPECT_EQ(job.report.find("Freier Speicherplatz erfolgreich"), std::string::npos);
    // Only the user's folder and its file remain, with the content unchanged.
    EXPECT_EQ(entriesOf(drive.root()), std::vector<std::string>{"Akten"});
    EXPECT_EQ(entriesOf(drive.file("Akten/")), std::vector<std::string>{"bleibt.txt"});
    EXPECT_EQ(test::ReadBytes(drive.file("Akten/bleibt.txt")), "bleibt");
}

TEST(FreeSpace, LeftoversOfAnInterruptedRunAreRemovedFirst) {
    TempDir dir;
    MountedVolume volume(dir, FsKind::Ext4);
    TempDir logs;
    DriveMapFile map(logs, {{"T", volume.mountPoint()}});
    ScopedDriveMap scoped(map.path());
    // ~WIPE0 holds only fill-style names, ~wipefile0.dat and ~wipefile0(1).dat, and must be
    // removed. ~WIPE1 holds a user's file and must be left alone.
    ASSERT_EQ(mkdir(volume.file("~WIPE0").c_str(), 0700), 0);
    std::ofstream(volume.file("~WIPE0/~wipefile0.dat")) << "old fill";
    std::ofstream(volume.file("~WIPE0/~wipefile0(1).dat")) << "old fill";
    ASSERT_EQ(mkdir(volume.file("~WIPE1").c_str(), 0700), 0);
    std::ofstream(volume.file("~WIPE1/mine.txt")) << "not ours"; // a folder of the user's
    // Neither tips nor names are on; only the free-space step and the clean-up run.
    FreeSpaceJob job(logs, false, false);
    job.run();
    EXPECT_EQ(job.result, wrSuccess);
    // The report names the removed folder by its full path with a trailing slash.
    EXPECT_NE(
        job.report.find("Reste eines unterbrochenen Vorgangs entfernt: " + volume.file("~WIPE0/")),
        std::string::npos)
        << job.report;
    // access returning -1 shows that ~WIPE0 no longer exists.
    EXPECT_EQ(access(volume.file("~WIPE0").c_str(), F_OK), -1);
    EXPECT_EQ(test::ReadBytes(volume.file("~WIPE1/mine.txt")), "not ours");
}

TEST(FreeSpace, UnknownClusterSizeFillsNothing) {
    TempDir drive;
    TempDir logs;
    DriveMapFile map(logs, {{"T", drive.path()}});
    ScopedDriveMap scoped(map.path());
    FreeSpaceJob job(logs, false, false);
    // Prepare runs first; the test then overwrites T's entry in the cluster-size table with "0"
    // before Execute reads it.
    ASSERT_EQ(job.wiper->Prepare(), wrSuccess);
    job.wiper->ClusterSizes[VolumeRootOf(DriveRoot('T'))] = "0";
    EXPECT_EQ(job.wiper->Execute(), wrNoClusterSize);
    EXPECT_NE(job.wiper->LogFailed.find("T:\\ (Clustergröße konnte nicht ermittelt werden)"),
              std::string::npos);
    // With no cluster size, nothing is created in the drive's folder.
    EXPECT_TRUE(entriesOf(drive.path()).empty());
}

// A fill file whose name the server could not delete again without damage is never made.
TEST(FreeSpace, NoFillFileWhereItsNameWouldCrossAFolderGap) {
    // Reports room for only two entries before a gap in any ~WIPE folder, and unlimited room
    // elsewhere. It also counts every CreateFile on a fill-file name.
    struct Gap : ForwardingPlatform {
        std::size_t fillFiles = 0;
        std::uint32_t FreeFolderEntriesBeforeGap(const std::string& folder) override {
            return folder.find("~WIPE") != std::string::npos ? 2 : UINT32_MAX;
        }
        Handle CreateFile(const std::string& path, std::uint32_t access, std::uint32_t share,
                          std::uint32_t disposition, std::uint32_t flags) override {
            // The bool adds 1 for each fill-file open and 0 for any other path.
            fillFiles += path.find("~wipefile") != std::string::npos;
            return ForwardingPlatform::CreateFile(path, access, share, disposition, flags);
        }
    } gap;
    TempDir dir;
    MountedVolume volume(dir, FsKind::Ext4);
    TempDir logs;
    DriveMapFile map(logs, {{"T", volume.mountPoint()}});
    ScopedDriveMap scoped(map.path());
    FreeSpaceJob job(logs, false, false);
    {
        // The platform is swapped only for the run; when the block ends, the checks below see the
        // real platform again.
        ScopedPlatform scopedPlatform(gap);
        job.run();
    }
    EXPECT_EQ(gap.fillFiles, 0u);
    EXPECT_FALSE(hasFillFolder(volume.mountPoint()));
    // Free space beyond the file system's reserve stayed as it was: not a success.
    EXPECT_EQ(job.result, wrFailed);
    // More than 20 MiB must be reported as not reached.
    EXPECT_GT(job.wiper->NotReachedBytes, std::int64_t(20) << 20);
    // The report line must carry the same figure, formatted by FormatSize.
    EXPECT_NE(job.report.find("T:\\ => Freier Speicherplatz nicht vollständig überschrieben (" +
                              FormatSize(job.wiper->NotReachedBytes) + " nicht erreichbar)\r\n"),
              std::string::npos)
        << job.report;
}

// One fault in one step of the job: what it leaves undone makes the job fail, the report says
// why and claims no success, and no fill folder stays behind.
TEST(FreeSpace, EveryStepThatFailsReachesTheResult) {
    // A platform with three switchable faults, each case turning on one of them.
    struct Faults : ForwardingPlatform {
        std::string refuseWrite; // a file that cannot be opened for writing
        bool failFill = false;   // fill files take 1 MiB, then their device fails
        bool keepFolder = false; // the fill folder cannot be removed
        std::set<std::intptr_t> fills;
        // The single 1 MiB budget that SpendWriteBudget draws on for every write to a recorded
        // fill handle.
        std::int64_t budget = 1 << 20;
        Handle CreateFile(const std::string& path, std::uint32_t access, std::uint32_t share,
                          std::uint32_t disposition, std::uint32_t flags) override {
            // Only opens that ask for GENERIC_WRITE on that one path are refused; reads pass
            // through.
            if (!refuseWrite.empty() && path == refuseWrite && (access & GENERIC_WRITE)) {
                SetLastError(ERROR_ACCESS_DENIED);
                return {};
            }
            Handle handle = ForwardingPlatform::CreateFile(path, access, share, disposition, flags);
            // Fill handles are recorded only when failFill is set, so only those writes draw on
            // the budget.
            if (failFill && path.find("~wipefile") != std::string::npos)
                fills.insert(handle.native());
            return handle;
        }
        bool WriteFile(Handle& file, std::span<const std::byte> buffer,
                       std::uint32_t& written) override {
            if (fills.count(file.native()) && !SpendWriteBudget(budget, buffer.size(), written))
                return false;
            return ForwardingPlatform::WriteFile(file, buffer, written);
        }
        bool RemoveDirectory(const std::string& path) override {
            // With keepFolder set, removing any path containing ~WIPE fails without reaching the
            // real platform.
            return !(keepFolder && path.find("~WIPE") != std::string::npos) &&
                   ForwardingPlatform::RemoveDirectory(path);
        }
    };
    struct Case {
        const char* what;
        FsKind kind;
        std::function<void(Faults&, MappedVolume&)> setUp;
        std::string line; // a pattern of the failed part, after the volume's root
        bool folderLeft = false;
    };
    const Case cases[] = {
        {"device fails during the fill", FsKind::Ext4,
         [](Faults& f, MappedVolume&) { f.failFill = true; },
         R"(~WIPE0/~wipefile0(\(\d+\))?\.dat \(Fehler beim Überschreiben\))"},
        {"slack of a file not reached", FsKind::Fat16,
         [](Faults& f, MappedVolume& v) {
             // The file is written before the platform is swapped in, so the refusal hits only the
             // job's own open for writing.
             f.refuseWrite = v.write("SLACK.TXT", repeat("SLACK", 1000));
         },
         R"(SLACK\.TXT \(Dateizugriff verweigert\))"},
        {"fill folder stays", FsKind::Ext4, [](Faults& f, MappedVolume&) { f.keepFolder = true; },
         R"(~WIPE0/:Temporärer Ordner konnte nicht entfernt werden\.)", true},
    };
    for (const Case& c : cases) {
        // Each case gets its own fresh volume and its own platform.
        MappedVolume volume(c.kind);
        Faults faults;
        c.setUp(faults, volume);
        FreeSpaceJob job(volume.logs, true, true);
        {
            ScopedPlatform scoped(faults);
            job.run();
        }
        EXPECT_NE(job.result, wrSuccess) << c.what << "\n" << job.report;
        const std::string& failed = job.wiper->LogFailed;
        // Escapes dots, plus signs and parentheses in the root so they match literally; for
        // example, /tmp/a.b becomes /tmp/a\.b.
        const std::string root =
            std::regex_replace(volume.root(), std::regex(R"([.+()])"), R"(\$&)");
        // The failed line must follow the escaped root directly and end in CRLF.
        EXPECT_TRUE(std::regex_search(failed, std::regex(root + c.line + "\r\n"))) << c.what << "\n"
                                                                                   << job.report;
        EXPECT_NE(failed.find("T:\\ => Freier Speicherplatz nicht vollständig überschrieben"),
                  std::string::npos)
            << c.what << "\n"
            << job.report;
        EXPECT_EQ(job.wiper->LogSucceeded.find("erfolgreich"), std::string::npos) << c.what << "\n"
                                                                                  << job.report;
        // Only the keepFolder case may leave a ~WIPE folder behind.
        EXPECT_EQ(hasFillFolder(volume.root()), c.folderLeft) << c.what;
    }
}

// Fill files are not flushed one by one: the volume is, once, after the last one is written
// and before the first one is deleted; a flush that fails fails the job.
TEST(FreeSpace, FillIsMadeDurableOnceBeforeItsFilesGo) {
    struct Recorder : ForwardingPlatform {
        bool failVolumeFlush = false;
        std::set<std::intptr_t> fills;
        std::vector<std::string> events; // "write", "flush file", "flush volume", "delete"
        Handle CreateFile(const std::string& path, std::uint32_t access, std::uint32_t share,
                          std::uint32_t disposition, std::uint32_t flags) override {
            Handle handle = ForwardingPlatform::CreateFile(path, access, share, disposition, flags);
            // A handle on any other path is dropped from the set, so a handle value reused after a
            // fill file is closed is no longer treated as a fill.
            if (path.find("~wipefile") != std::string::npos)
                fills.insert(handle.native());
            else
                fills.erase(handle.native());
            return handle;
        }
        // Repeated events collapse into one. Many writes, one volume flush and many deletes give
        // exactly three events; a flush of any single fill file would add "flush file".
        void note(const std::string& event) {
            if (events.empty() || events.back() != event)
                events.push_back(event);
        }
        bool WriteFile(Handle& file, std::span<const std::byte> buffer,
                       std::uint32_t& written) override {
            if (fills.count(file.native()))
                note("write");
            return ForwardingPlatform::WriteFile(file, buffer, written);
        }
        bool FlushFileBuffers(Handle& file) override {
            if (fills.count(file.native()))
                note("flush file");
            return ForwardingPlatform::FlushFileBuffers(file);
        }
        bool FlushVolume(const std::string& path) override {
            note("flush volume");
            if (failVolumeFlush) {
                SetLastError(ERROR_IO_DEVICE);
                return false;
            }
            return ForwardingPlatform::FlushVolume(path);
        }
        bool DeleteFile(const std::string& path) override {
            if (path.find("~wipefile") != std::string::npos)
                note("delete");
            return ForwardingPlatform::DeleteFile(path);
        }
    };
    // The event order is checked both with a working volume flush and with one that fails.
    for (bool failing : {false, true}) {
        MappedVolume volume(FsKind::Ext4);
        Recorder recorder;
        recorder.failVolumeFlush = failing;
        FreeSpaceJob job(volume.logs, false, false);
        {
            ScopedPlatform scoped(recorder);
            job.run();
        }
        // Both cases expect the same order, so fill files are deleted even after the volume flush
        // fails.
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"write", "flush volume", "delete"}))
            << failing;
        EXPECT_EQ(job.result == wrSuccess, !failing) << job.report;
        EXPECT_EQ(job.wiper->LogFailed.find(
                      "T:\\ => Fülldateien konnten nicht auf den Datenträger geschrieben werden") !=
                      std::string::npos,
                  failing)
            << job.report;
        EXPECT_FALSE(hasFillFolder(volume.root()));
    }
}

// The fill takes every free block of the image; a trim afterwards gives them back, so that a
// flash drive can erase its copies of them.
TEST(FreeSpace, TrimAfterTheFillFreesTheVolumesBlocks) {
    struct Case {
        TDiscardMode mode;
        bool trimmed;
    };
    // Only dm_on trims; dm_off and dm_default must leave the image's blocks allocated.
    for (const Case c : {Case{dm_on, true}, Case{dm_off, false}, Case{dm_default, false}}) {
        MappedVolume volume(FsKind::Ext4, 64 << 20);
        // Plants 8 MiB of the marker and deletes it, so the fill has freed content to overwrite.
        volume.plant("deleted.bin", "DELETED-CONTENT", 8 << 20);
        unlink(volume.file("deleted.bin").c_str());
        FreeSpaceJob job(volume.logs, false, false);
        job.wiper->Settings.Discard = c.mode;
        job.run();
        volume.volume.unmount();
        struct stat st {};
        ASSERT_EQ(stat(volume.volume.image().c_str(), &st), 0);
        // st_blocks counts 512-byte units, so this is the image file's allocated size in bytes.
        const std::int64_t allocated = std::int64_t(st.st_blocks) * 512;
        EXPECT_EQ(job.result, wrSuccess) << job.report;
        const std::string line = "T:\\ => Freier Speicherplatz verworfen (Trim, ";
        // The trim line must appear in the success log only when trimming was switched on.
        EXPECT_EQ(job.wiper->LogSucceeded.find(line) != std::string::npos, c.trimmed) << job.report;
        // A loop device is no flash drive: by default nothing is trimmed, and the filled image
        // keeps nearly all its blocks.
        if (c.trimmed)
            EXPECT_LT(allocated, 32 << 20) << job.report;
        else
            EXPECT_GT(allocated, 48 << 20) << job.report;
        // In every mode, the fill leaves no copy of the planted marker.
        EXPECT_EQ(CountAscii(volume.volume.image(), "DELETED-CONTENT"), 0u);
    }
}

// The window's bar and estimate rest on one figure for the whole job: every step of every
// volume counts in it from the start, and it only moves forward.
TEST(FreeSpace, JobProgressRunsOnceFromNothingToItsTotalOverEveryStep) {
    struct Case {
        const char* name;
        std::vector<FsKind> volumes; // mapped to T, U, …
    };
    // One ext4 volume, then two, mapped to T and U.
    const Case cases[] = {{"ext4", {FsKind::Ext4}}, {"two ext4", {FsKind::Ext4, FsKind::Ext4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir, logs;
        std::vector<std::unique_ptr<MountedVolume>> volumes;
        std::vector<DriveMapEntry> letters;
        std::vector<std::string> targets;
        for (std::size_t i = 0; i < c.volumes.size(); ++i) {
            volumes.push_back(std::make_unique<MountedVolume>(dir, c.volumes[i]));
            MountedVolume& volume = *volumes.back();
            const std::string letter(1, char('T' + i));
            letters.push_back({letter, volume.mountPoint()});
            targets.push_back(letter + ":\\");
            // Files with slack, and deleted names beside them.
            ASSERT_EQ(mkdir(volume.file("akten").c_str(), 0700), 0);
            const auto name = [&](int n) {
                return volume.file("akten/datei" + std::to_string(n) + ".txt");
            };
            // Twelve files of 3000 to 14000 bytes; the six even-numbered ones are deleted, leaving
            // deleted names beside kept files.
            for (int n = 0; n < 12; ++n)
                std::ofstream(name(n), std::ios::binary) << repeat("INHALT", 3000 + 1000 * n);
            for (int n = 0; n < 12; n += 2)
                ASSERT_EQ(unlink(name(n).c_str()), 0);
            volume.remount();
        }
        DriveMapFile map(logs, letters);
        ScopedDriveMap scoped(map.path());
        // Unlike FreeSpaceJob, which uses the first built-in method, this wiper uses fileWiper's
        // default method.
        auto wiper = fileWiper(logs, targets);
        wiper->JobKind = jk_freespace;
        wiper->Settings.WipeClusterTips = true;
        wiper->Settings.WipeDeletedNames = true;
        RecordingSink sink(*wiper);
        ASSERT_EQ(wiper->Prepare(), wrSuccess);
        // The method's Algorithm must count more than 1.
        ASSERT_GT(wiper->Algorithm->Count(), 1);
        ASSERT_EQ(wiper->Execute(), wrSuccess) << wiper->LogFailed;
        wiper->Finish();

        expectForwardToTheTotal(sink.stores, true);
        std::set<TWipePhase> phases;
        for (const TProgress& p : sink.stores)
            phases.insert(p.Phase);
        // Every store belongs to one of exactly these three phases, and each phase shows up at
        // least once.
        EXPECT_EQ(phases, (std::set<TWipePhase>{phClusterTips, phFreeSpace, phDeletedNames}));
    }
}

TEST(FreeSpace, DriveBoundToAFolderIsNeverFilled) {
    // No volume is mounted here; T points at a plain folder.
    TempDir drive; // a folder of the host's own volume
    TempDir logs;
    DriveMapFile map(logs, {{"T", drive.path()}});
    ScopedDriveMap scoped(map.path());
    FreeSpaceJob job(logs, false, false);
    job.run();
    // The job ends with wrNotFound and reports that the folder is not a drive of its own.
    EXPECT_EQ(job.result, wrNotFound);
    EXPECT_NE(job.report.find("T:\\ (" + drive.path() + " ist kein eigenes Laufwerk)"),
              std::string::npos)
        << job.report;
    // Nothing was written into the folder.
    EXPECT_TRUE(entriesOf(drive.path()).empty());
}

} // namespace
} // namespace purgix
