// purgix-cli freespace, partition and disk, and the refusals of bad input.
#include "CliWipeFixture.h"
#include "methods/WipeAlgorithms.h"

namespace purgix::testing {
namespace {

// ext4's reserve, kept from everyone, is lowered for the fill and restored: like FAT, it leaves
// nothing, no words and the field 0.
TEST(CliWipeFreeSpace, FillsCleansUpAndReachesEveryFreeByte) {
    // Runs the same checks on an ext4 and a FAT32 volume of 40 MiB each.
    for (const FsKind kind : {FsKind::Ext4, FsKind::Fat32}) {
        SCOPED_TRACE(Name(kind));
        TempDir dir;
        MountedVolume volume(dir, kind, 40 << 20);
        TempDir logs;
        // Maps drive letter T to the volume's mount point, so the command line can be given "t:".
        DriveMapFile map(logs, {{"T", volume.mountPoint()}});
        // 2 MiB of marker bytes in a file that is deleted before the fill, so its blocks become
        // free space.
        plant(volume.file("gone.bin"), "CLI-FREESPACE-GONE", 2 << 20);
        const std::string kept = plant(volume.file("kept.txt"), "CLI-FREESPACE-KEPT", 3000);
        volume.remount();
        ASSERT_EQ(unlink(volume.file("gone.bin").c_str()), 0);

        // Lower case with a colon, "t:", is accepted as drive T.
        const auto result = RunCommand({cliPath(), "--drives", map.path(), "--log-dir", logs.path(),
                                        "--json", "-m", "random", "freespace", "t:"});
        ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
        // With --json, stdout is parsed as one event per line. The first event names the job kind
        // and the last is "ended".
        const auto list = events(result.out); // stdout holds events only
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.front()["kind"], "freespace");
        const auto& ended = list.back();
        EXPECT_EQ(ended["event"], "ended");
        EXPECT_EQ(ended["errors"], false);
        std::string problem;
        EXPECT_TRUE(VerifyReportFile(ended["report"], &problem)) << problem;
        // The number of free bytes the fill could not reach must be 0, reserve blocks included.
        const std::int64_t unreached = ended["notReachedBytes"];
        std::ifstream report(ended["report"].get<std::string>(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(report), {}};
        EXPECT_EQ(unreached, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_NE(text.find("T:\\ => Freier Speicherplatz erfolgreich überschrieben\r\n"),
                  std::string::npos)
            << text;
        std::ifstream in(kept, std::ios::binary);
        // "CLI-FREESPACE-KEPT" has 18 characters, so the kept file must still begin with its
        // marker after the fill.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).substr(0, 18),
                  "CLI-FREESPACE-KEPT");
        // The fill file ~WIPE0 must be gone after the job.
        EXPECT_NE(access(volume.file("~WIPE0").c_str(), F_OK), 0);
    }
}

// A tmpfs of its own, so that what lies on it can run out of room.
struct SmallTmpfs {
    std::string path;
    // The size is a mount option string such as "40m". Failing either mkdir or mount throws with
    // errno's text.
    SmallTmpfs(const TempDir& dir, const std::string& size) : path(dir.file("tmpfs")) {
        if (mkdir(path.c_str(), 0700) != 0 ||
            mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
            throw std::runtime_error("cannot mount a tmpfs on " + path + ": " + strerror(errno));
    }
    ~SmallTmpfs() {
        // MNT_DETACH detaches the mount even while it is still busy, so the destructor does not
        // fail on a lingering user.
        umount2(path.c_str(), MNT_DETACH);
        rmdir(path.c_str());
    }
};

// The device under the volume fails half-way through the fill: its image lies on a tmpfs that
// fills up. The job must not call that a success, and it takes its fill folder away again.
TEST(CliWipeFreeSpace, DeviceFailingDuringTheFillEndsWithErrors) {
    TempDir dir;
    SmallTmpfs tmpfs(dir, "40m");
    const std::string image = tmpfs.path + "/volume.img";
    std::ofstream(image).close();
    // A 96 MiB sparse image on a 40 MiB tmpfs: the fill's writes run out of room in the tmpfs long
    // before the volume looks full.
    ASSERT_EQ(truncate(image.c_str(), 96 << 20), 0);
    // Without a journal, whose failing writes would turn the volume read-only: the device
    // failure is the fill's alone.
    RunCommandChecked({"mkfs.ext4", "-q", "-F", "-O", "^has_journal", "-E",
                       "lazy_itable_init=0,lazy_journal_init=0", image});
    MountedVolume volume(dir, FsKind::Ext4, image);
    TempDir logs;
    DriveMapFile map(logs, {{"T", volume.mountPoint()}});

    const auto result = RunCommand({cliPath(), "--drives", map.path(), "--log-dir", logs.path(),
                                    "-m", "random", "freespace", "T"});
    // Exit code 1 marks a job that ran but ended with errors.
    EXPECT_EQ(result.exitCode, 1) << result.err << result.out;
    EXPECT_NE(result.err.find("done with errors"), std::string::npos) << result.err;
    const auto reportAt = result.err.find("report: ");
    ASSERT_NE(reportAt, std::string::npos) << result.err;
    const std::string reportPath =
        result.err.substr(reportAt + 8, result.err.find('\n', reportAt) - reportAt - 8);
    std::ifstream in(reportPath, std::ios::binary);
    const std::string report{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(report.find(" (Fehler beim Überschreiben)\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("T:\\ => Freier Speicherplatz nicht vollständig überschrieben"),
              std::string::npos)
        << report;
    // No success line may appear anywhere in the report.
    EXPECT_EQ(report.find("erfolgreich überschrieben"), std::string::npos) << report;
    // The fill folder is removed even though the fill failed.
    EXPECT_NE(access(volume.file("~WIPE0").c_str(), F_OK), 0) << report;
}

// A 24 MiB disk image on a loop device, the drive map that names it, the folder of the reports
// and the command line run over them.
struct LoopDisk {
    // Members are built in this order: the folder, then the image in it, then the loop device over
    // the image. The order matters.
    TempDir dir;
    DiskImage image{dir, "disk.img", 24 << 20};
    LoopDevice loop{image.path()};
    std::string mountPoint = dir.file("mnt");
    TempDir logs;
    // Empty until a derived constructor fills it; run() dereferences it, so a derived class must
    // set it first.
    std::unique_ptr<DriveMapFile> map;

    CommandResult run(std::vector<std::string> args) const {
        // Every run gets the drive map, the report folder and -y, so disk and partition jobs need
        // no confirmation.
        args.insert(args.begin(),
                    {cliPath(), "--drives", map->path(), "--log-dir", logs.path(), "-y"});
        return RunCommand(args);
    }
    // The whole image is read at once, so tests can compare it before and after a run.
    std::string bytes() const { return test::ReadBytes(image.path()); }
};

// A disk whose partitions the kernel knows: partition 1 (5 MiB) and partition 2 (16 MiB, ext4,
// mounted), every byte planted so that a stray write shows.
struct MountedPartitionDisk : LoopDisk {
    // Partition 2 in bytes: it starts at 6291456 (6 MiB) and is 16777216 long (16 MiB).
    static constexpr std::int64_t kStart = 12288 * 512, kLength = 32768 * 512;

    // The map binds disk 7 to the loop device, or to the image it serves.
    explicit MountedPartitionDisk(bool readOnly, bool mapImage = false) {
        map = std::make_unique<DriveMapFile>(
            dir, std::vector<DriveMapEntry>{{"7", mapImage ? image.path() : loop.path()}});
        // The image is planted first and the table written over it afterwards, so every byte but
        // the table holds marker data.
        plant(image.path(), "CLI-PART-PLANTED", 24 << 20);
        // Partition 1 covers sectors 2048 to 12288 (5 MiB) and partition 2 sectors 12288 to 45056
        // (16 MiB), leaving 2 MiB at the end.
        WriteMbr(image.path(), {{2048, 10240, 0x83}, {12288, 32768, 0x83}});
        // Makes the kernel create the partition devices, so partitions()[1], partition 2, can be
        // formatted and mounted.
        loop.addPartitions();
        RunCommandChecked({"mkfs.ext4", "-q", "-F", loop.partitions()[1]});
        if (mkdir(mountPoint.c_str(), 0700) != 0)
            throw std::runtime_error("cannot make " + mountPoint);
        std::vector<std::string> mount{"mount", loop.partitions()[1], mountPoint};
        // "-o ro" goes right after "mount", before the device and the mount point.
        if (readOnly) // the image then stays as it is, byte for byte
            mount.insert(mount.begin() + 1, {"-o", "ro"});
        RunCommandChecked(mount);
    }
    ~MountedPartitionDisk() {
        // -R also unmounts anything mounted beneath, such as the tmpfs a later test puts inside.
        if (IsMountPoint(mountPoint))
            RunCommand({"umount", "-R", mountPoint});
    }
    // "7:N" of partition 2, as list disks numbers it.
    std::string secondPartition() const {
        const auto listed = run({"--json", "list", "disks"});
        const auto disks = test::JsonLines(listed.out);
        // The listing is matched by byte offset, because a listed item's index need not equal the
        // partition's number in the table.
        for (const auto& item : disks[0]["items"])
            if (item["offset"] == kStart)
                return "7:" + std::to_string(item["index"].get<int>());
        // Throws with the listing's stdout and stderr when no item starts at kStart.
        throw std::runtime_error("partition 2 is not listed: " + listed.out + listed.err);
    }
};

// Runs once with the loop device in the map and once with the image behind it: either way
// partition 2 must be unmounted first, since it is mounted read-write, and the bytes written must
// fall exactly within it.
TEST(CliWipePartition, IdleMountedPartitionIsUnmountedAndWipedExactly) {
    for (const bool mapImage : {false, true}) {
        SCOPED_TRACE(mapImage ? "image in the map" : "loop device in the map");
        MountedPartitionDisk disk(false, mapImage);
        // Files written through the mounted file system, so partition 2 holds live data when the
        // wipe starts.
        plant(disk.mountPoint + "/secret.txt", "CLI-PART-SECRET", 100000);
        const std::string item = disk.secondPartition();
        const std::string before = disk.bytes();
        // The partition is named as "7:N", with N taken from the listing, and the run has no
        // --discard, so the range ends as the last pass wrote it.
        const auto result = disk.run({"-q", "-m", "vsitr", "partition", item});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // A partition that no process uses is unmounted by the job and stays unmounted afterwards.
        EXPECT_FALSE(IsMountPoint(disk.mountPoint));
        const std::string after = disk.bytes();
        ASSERT_EQ(after.size(), before.size());
        // kStart is 12288 sectors of 512 bytes, 6291456 bytes (6 MiB); adding kLength, 16 MiB,
        // puts end at 22 MiB of the 24 MiB image.
        const auto start = static_cast<std::size_t>(MountedPartitionDisk::kStart);
        const auto end = start + static_cast<std::size_t>(MountedPartitionDisk::kLength);
        // Holds only if every byte from start up to end is 0xAA and the byte at end is not; the
        // planted marker there stops the search.
        EXPECT_EQ(after.find_first_not_of('\xAA', start), end); // the last pass, to the end
        // Partition 1 and the table before kStart, and the 2 MiB after end, must match the
        // snapshot byte for byte.
        EXPECT_TRUE(after.compare(0, start, before, 0, start) == 0);
        EXPECT_TRUE(after.compare(end, std::string::npos, before, end, std::string::npos) == 0);
    }
}

// The loop device is no flash drive: only --discard discards; the range then reads as zeros and
// holds no block of the image, and nothing outside it changed.
TEST(CliWipePartition, DiscardOptionDiscardsExactlyTheWipedPartition) {
    for (const std::string option : {"--discard", "--no-discard"}) {
        SCOPED_TRACE(option);
        MountedPartitionDisk disk(false);
        const std::string item = disk.secondPartition();
        const std::string before = disk.bytes();
        const auto result = disk.run({"-q", "-m", "vsitr", option, "partition", item});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string after = disk.bytes();
        ASSERT_EQ(after.size(), before.size());
        const auto start = static_cast<std::size_t>(MountedPartitionDisk::kStart);
        const auto end = start + static_cast<std::size_t>(MountedPartitionDisk::kLength);
        const bool discarded = option == "--discard";
        // With --discard the wiped range must read as zeros, without it as the 0xAA of the last
        // vsitr pass; either way only up to end.
        EXPECT_EQ(after.find_first_not_of(discarded ? '\0' : '\xAA', start), end);
        const int fd = open(disk.image.path().c_str(), O_RDONLY);
        // SEEK_DATA finds the first allocated byte at or after start in the sparse image file, so
        // a discard shows as holes punched in it.
        const off_t data = lseek(fd, static_cast<off_t>(start), SEEK_DATA);
        close(fd);
        // A discard leaves no data from start to end: lseek then either fails or lands at or
        // beyond end, where planted bytes still lie. Without a discard, the data lies right at
        // start.
        EXPECT_EQ(data < 0 || data >= static_cast<off_t>(end), discarded) << data;
        EXPECT_TRUE(after.compare(0, start, before, 0, start) == 0);
        EXPECT_TRUE(after.compare(end, std::string::npos, before, end, std::string::npos) == 0);
    }
}

TEST(CliWipePartition, RefusalsKnownBeforehandNameTheReasonAndTouchNothing) {
    // The command name of this test process, which the refusal is expected to give for the busy
    // process.
    const std::string comm = [] {
        std::ifstream in("/proc/self/comm");
        std::string name;
        std::getline(in, name);
        return name;
    }();
    for (const bool wholeDisk : {false, true})
        for (const bool busy : {true, false}) {
            // A partition that is only mounted, with no process in it, is not refused: it is
            // unmounted and wiped, as the test above shows.
            if (!wholeDisk && !busy)
                continue; // an idle partition is unmounted and wiped (see above)
            // Mounted read-only, so any change to the image can come only from the command line
            // under test.
            MountedPartitionDisk disk(true);
            const std::string item = disk.secondPartition();
            std::unique_ptr<ProcessWorkingIn> inside;
            if (busy)
                inside = std::make_unique<ProcessWorkingIn>(disk.mountPoint);
            const std::string what =
                wholeDisk ? "disk 7 refused: " : "partition " + item + " refused: ";
            const std::string reason = busy ? "in use by process " + std::to_string(inside->pid) +
                                                  " " + comm + " (mounted at " + disk.mountPoint +
                                                  ")"
                                            : "mounted at " + disk.mountPoint;
            SCOPED_TRACE(what + reason);
            const std::string before = disk.bytes();
            const auto result = disk.run(wholeDisk ? std::vector<std::string>{"disk", "7"}
                                                   : std::vector<std::string>{"partition", item});
            // Exit code 2 marks a refusal made before any job starts, unlike the 1 of a job that
            // ran with errors.
            EXPECT_EQ(result.exitCode, 2);
            // The message must match in full, reason and mount point included, with one line on
            // stderr.
            EXPECT_EQ(result.err, "purgix-cli: " + what + reason + "; nothing was touched\n");
            EXPECT_TRUE(IsMountPoint(disk.mountPoint));
            EXPECT_TRUE(disk.bytes() == before);
            DIR* logs = opendir(disk.logs.path().c_str());
            int reports = 0;
            // Names starting with '.' are skipped, which leaves out "." and ".."; any other entry
            // counts as a report.
            while (const dirent* entry = readdir(logs))
                reports += entry->d_name[0] != '.';
            closedir(logs);
            EXPECT_EQ(reports, 0); // no job started
        }
}

// Nothing on a disk whose volumes are at work is taken entry by entry either, as the window
// greys such a disk with its entries: the refusal names the use of the disk.
TEST(CliWipePartition, AnIdlePartitionOfADiskAtWorkIsRefused) {
    MountedPartitionDisk disk(true);
    const std::string second = disk.secondPartition();
    // Partitions 1 and 2 are adjacent, sectors 2048 to 12288 and 12288 onward, so the item listed
    // just before partition 2 is partition 1.
    const std::string first = "7:" + std::to_string(std::stoi(second.substr(2)) - 1);
    // A process is kept working inside partition 2's mount point, so the disk is in use while
    // partition 1 itself is idle.
    const ProcessWorkingIn inside(disk.mountPoint);
    const std::string before = disk.bytes();
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        // LANG picks the language of the message, and LC_ALL is unset so that it cannot override
        // LANG.
        const ScopedVariable lang("LANG", locale);
        const ScopedVariable all("LC_ALL", std::nullopt);
        const auto result = disk.run({"partition", first});
        EXPECT_EQ(result.exitCode, 2);
        const std::string use =
            std::string(locale) == "C"
                ? "partition " + first + " refused: its disk is in use by process "
                : "Partition " + first +
                      " abgelehnt: ihr Datenträger ist in Gebrauch durch Prozess ";
        // rfind at position 0 is a prefix test. The text after the process number is not checked
        // here.
        EXPECT_EQ(result.err.rfind("purgix-cli: " + use + std::to_string(inside.pid) + " ", 0), 0u)
            << result.err;
    }
    EXPECT_TRUE(disk.bytes() == before);
}

// An idle partition with another file system mounted inside it cannot be unmounted: the job
// refuses it, and the report and stderr say why.
TEST(CliWipePartition, RefusalDuringTheJobIsNamedInTheReportAndOnStderr) {
    MountedPartitionDisk disk(true);
    // A tmpfs mounted inside the ext4 of partition 2 makes that ext4 impossible to unmount. The
    // checks made before the job find no process there, so the refusal comes only once the job
    // runs.
    RunCommandChecked({"mount", "-t", "tmpfs", "tmpfs", disk.mountPoint + "/lost+found"});
    const std::string item = disk.secondPartition();
    const std::string before = disk.bytes();
    const auto result = disk.run({"--json", "partition", item});
    // Exit code 1, not 2: a job started and ended with errors, so the report exists as well.
    EXPECT_EQ(result.exitCode, 1) << result.err;
    const auto list = events(result.out);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back()["errors"], true);
    const std::string line =
        "=> Fehler beim Zugriff auf Gerät (eingehängt unter " + disk.mountPoint + ")";
    std::ifstream report(list.back()["report"].get<std::string>(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(report), {}};
    EXPECT_NE(text.find(line + "\r\n"), std::string::npos) << text;
    EXPECT_NE(result.err.find("purgix-cli: job 1: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(line + "\n"), std::string::npos) << result.err;
    // After the refusal the partition must still be mounted and the image unchanged.
    EXPECT_TRUE(IsMountPoint(disk.mountPoint));
    EXPECT_TRUE(disk.bytes() == before);
}

TEST(CliWipeDisk, PartitionThenWholeDiskOfAnImage) {
    TempDir dir;
    DiskImage image(dir, "disk.img", 24 << 20);
    plant(image.path(), "CLI-DISK-PLANTED", 24 << 20);
    // Two partitions: 1 MiB to 6 MiB, and 12288 sectors (6 MiB) for 20480 sectors (10 MiB). The
    // rest of the image stays as planted.
    WriteMbr(image.path(), {{2048, 10240, 0x83}, {12288, 20480, 0x07}});
    DriveMapFile map(dir, {{"7", image.path()}});
    // The reports go to the same scratch folder as the image and the map.
    const std::vector<std::string> base{cliPath(), "--drives", map.path(), "--log-dir", dir.path()};
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), base.begin(), base.end());
        return RunCommand(args);
    };
    // Counts the marker's occurrences in the image, so the share of bytes still planted can be
    // measured.
    auto count = [&] { return CountAscii(image.path(), "CLI-DISK-PLANTED"); };
    const std::uint64_t planted = count();

    // Not confirmed: a script must say --yes.
    auto refused = run({"disk", "7"});
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find("--yes"), std::string::npos) << refused.err;
    EXPECT_EQ(count(), planted);

    const auto listed = run({"--json", "list", "disks"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    int second = 0;
    const auto disks = test::JsonLines(listed.out);
    // Partition 2 is found by its byte offset, 6291456, because its listed index may differ from
    // its number in the table.
    for (const auto& item : disks[0]["items"])
        if (item["offset"] == 12288 * 512)
            second = item["index"];
    ASSERT_GT(second, 0) << listed.out;

    const auto partition =
        run({"--json", "-m", "random", "-y", "partition", "7:" + std::to_string(second)});
    ASSERT_EQ(partition.exitCode, 0) << partition.err << partition.out;
    const auto list = events(partition.out);
    EXPECT_EQ(list.front()["kind"], "partition");
    std::string problem;
    EXPECT_TRUE(VerifyReportFile(list.back()["report"], &problem)) << problem;
    // 10 of 24 MiB are gone, the rest is still there.
    EXPECT_NEAR(double(count()), double(planted) * 14 / 24, double(planted) / 100);

    // --no-reinit leaves the wiped disk without a new table, so afterwards sfdisk --dump must fail
    // for want of one.
    const auto disk = run({"-q", "-m", "random", "--yes", "disk", "7", "--no-reinit"});
    ASSERT_EQ(disk.exitCode, 0) << disk.err << disk.out;
    // Zero markers left: every byte of the image was overwritten, the table sector included.
    EXPECT_EQ(count(), 0u);
    EXPECT_NE(RunCommand({"sfdisk", "--dump", image.path()}).exitCode, 0);
}

// Runs the command line with --json until it reports its first progress, that is while it
// writes, and kills it there without a chance to finish its report.
void killWhileWriting(const std::vector<std::string>& args) {
    bool killed = false;
    // The callback receives each JSON event with the child's pid; returning false stops following.
    // Once the kill has succeeded, the remaining events are ignored.
    const int status = followEvents(args, [&](pid_t child, const nlohmann::json& event) {
        if (event["event"] == "progress")
            killed = kill(child, SIGKILL) == 0;
        return !killed;
    });
    // If the run ended before any progress event arrived, nothing was killed and the test fails
    // here.
    ASSERT_TRUE(killed);
    // The child must have died of SIGKILL itself, not exited, so it had no chance to finish its
    // report.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// The only report in a folder.
std::string onlyReport(const std::string& folder) {
    // Only .txt files count as reports; other entries in the folder are ignored.
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".txt")
            found.push_back(entry.path());
    EXPECT_EQ(found.size(), 1u);
    // An empty path is returned when no report exists, so the caller's later checks fail instead
    // of front() being called on an empty vector.
    return found.empty() ? "" : found.front();
}

// Killed while it writes: the report that was begun names what was under way, a disk's deleted
// table too, verifies as interrupted and only root reads it.
TEST(CliWipeKilled, TheReportNamesWhatWasUnderWay) {
    for (const bool disk : {false, true}) {
        SCOPED_TRACE(disk ? "disk" : "files");
        TempDir dir;
        TempDir logs;
        std::unique_ptr<MountedVolume> volume;
        std::unique_ptr<DiskImage> image;
        std::unique_ptr<LoopDevice> loop;
        std::string target, underWay;
        if (disk) {
            // A 32 MiB image with one partition of 20480 sectors, served by a loop device. In this
            // case the map names the loop device as disk 7.
            image = std::make_unique<DiskImage>(dir, "disk.img", 32 << 20);
            WriteMbr(image->path(), {{2048, 20480, 0x83}});
            loop = std::make_unique<LoopDevice>(image->path());
            target = "7";
            // The report names the disk under way by its device path in parentheses. The search
            // below looks for that text.
            underWay = "(" + loop->path() + ")";
        } else {
            volume = std::make_unique<MountedVolume>(dir, FsKind::Ext4, 96 << 20);
            // A 48 MiB file under the gutmann method, so the job is still writing when the first
            // progress event comes.
            target = plant(volume->file("long.bin"), "KILLED-JOB", 48 << 20);
            underWay = target;
        }
        DriveMapFile map(logs, {disk ? DriveMapEntry{"7", loop->path()}
                                     : DriveMapEntry{"T", volume->mountPoint()}});
        // --json is needed because killWhileWriting waits for the progress event on stdout.
        killWhileWriting({cliPath(), "--drives", map.path(), "--log-dir", logs.path(), "--json",
                          "-y", "-m", "gutmann", disk ? "disk" : "files", target});

        const std::string report = onlyReport(logs.path());
        const ReportCheck check = CheckReportFile(report);
        EXPECT_TRUE(check.Valid) << check.Problem;
        // A report begun but not finished must still check as valid and be marked as interrupted.
        EXPECT_TRUE(check.Interrupted);
        EXPECT_NE(check.UnderWay.find(underWay), std::string::npos) << check.UnderWay;
        // A partition table is recorded as deleted only for the disk. The file job records none.
        EXPECT_EQ(check.TablesDeleted.size(), disk ? 1u : 0u);
        if (disk && !check.TablesDeleted.empty()) {
            EXPECT_NE(check.TablesDeleted[0].find(underWay), std::string::npos);
        }
        struct stat st {};
        ASSERT_EQ(stat(report.c_str(), &st), 0);
        // The permission bits of the interim report must be 0600: read and write for its owner
        // alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        const auto verified = RunCommand({cliPath(), "verify", report});
        // verify ends with 1 for an interrupted report even though its signature is valid.
        EXPECT_EQ(verified.exitCode, 1);
        EXPECT_NE(verified.out.find(": interrupted (interim report, signature valid)"),
                  std::string::npos)
            << verified.out;
        EXPECT_NE(verified.out.find(" - last under way: "), std::string::npos) << verified.out;
        // The deleted-table note appears in verify's output exactly when a disk was under way.
        EXPECT_EQ(verified.out.find("; partition table deleted: ") != std::string::npos, disk)
            << verified.out;
    }
}

// A job that runs to its end leaves its finished report in place of the interim one, readable
// by root alone.
TEST(CliWipeKilled, AFinishedReportReplacesTheInterimOne) {
    TempDir dir;
    const std::string keep = plant(dir.file("gone.bin"), "FINISHED-JOB", 5000);
    // The map names the scratch folder itself as drive T, so the file to delete lies on a known
    // drive.
    DriveMapFile map(dir, {{"T", dir.path()}});
    TempDir logs;
    const auto result = RunCommand(
        {cliPath(), "--drives", map.path(), "--log-dir", logs.path(), "-y", "-q", "files", keep});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string report = onlyReport(logs.path());
    std::string problem;
    EXPECT_TRUE(VerifyReportFile(report, &problem)) << problem;
    struct stat st {};
    ASSERT_EQ(stat(report.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // One entry in the log folder: the finished report took the place of the interim one rather
    // than lying beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(logs.path()), {}), 1);
}

TEST(CliWipeUsage, NothingIsTouchedOnBadInput) {
    TempDir dir;
    // A file that must keep its content "keep" after every refused run below.
    const std::string keep = dir.writeFile("keep.txt", "keep");
    // A scratch folder as the system drive C:, with a system folder.
    ASSERT_EQ(mkdir(dir.file("c").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("c/etc").c_str(), 0700), 0);
    const std::string config = dir.writeFile("c/etc/config", "keep");
    // Drive C is mapped to the scratch folder "c", so the system-drive checks apply to a folder
    // the test owns.
    DriveMapFile map(dir, {{"T", dir.path()}, {"C", dir.file("c")}});
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each case pairs the arguments with a part of the expected message. "7" is unknown because
    // the map holds only T and C. "7:0" is malformed as DISK:ITEM, as is a bare "7". "t:" is
    // refused because the scratch folder is no mount point.
    const Case cases[] = {
        {{"files", keep}, "refusing to overwrite files without --yes"},
        {{"-y", "files", keep, dir.file("c")}, " is the root of the system drive C:"},
        {{"-y", "files", dir.file("c/etc/")}, "/c/etc is a system folder of the system drive C:"},
        {{"files", keep, dir.file("missing")}, "path does not exist"},
        {{"files", "/etc/hostname"}, "on no drive"},
        {{"-m", "nonsense", "files", keep}, "unknown method"},
        {{"freespace", "Q"}, "unknown drive letter: Q"},
        {{"freespace", "TT"}, "unknown drive letter: TT"},
        {{"freespace", "t:"}, "drive t: is no volume: nothing is mounted at " + dir.path()},
        {{"disk", "7"}, "unknown disk number: 7"},
        {{"partition", "7:2"}, "unknown disk number: 7"},
        {{"partition", "7"}, "not DISK:ITEM: 7"},
        {{"partition", "7:0"}, "not DISK:ITEM: 7:0"},
        {{"files"}, "paths is required"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{cliPath(), "--drives", map.path(), "--log-dir", dir.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = RunCommand(args);
        // Every case must end with the usage exit code 2, and the full command line is printed on
        // failure.
        EXPECT_EQ(result.exitCode, 2) << Describe(args);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // A refusal is one line on stderr, no more.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    // Neither the file named in the cases nor the config file in the system folder may have
    // changed.
    for (const std::string& file : {keep, config}) {
        std::ifstream in(file);
        std::string content;
        std::getline(in, content);
        EXPECT_EQ(content, "keep") << file;
    }
}

// The command line installed in a folder of its own, with the given store.
struct InstalledCli {
    TempDir program;
    // The copy of the binary is placed in its own folder, beside the locale and DATA folders set
    // up below.
    std::string cli = program.file("purgix-cli");

    explicit InstalledCli(const std::string& store) {
        // The copy reads its method store from DATA/algorithm.xml beside itself, so each test can
        // give it a store of its own.
        std::filesystem::copy_file(cliPath(), cli);
        // The translations are copied as well, so the copy can speak German in the test that needs
        // it.
        std::filesystem::copy(std::string(std::getenv("PURGIX_BIN_DIR")) + "/locale",
                              program.file("locale"), std::filesystem::copy_options::recursive);
        std::filesystem::create_directory(program.file("DATA"));
        program.writeFile("DATA/algorithm.xml", store);
    }
};

std::string shippedStoreWith(const std::string& methods) {
    std::ifstream shipped(std::string(std::getenv("PURGIX_BIN_DIR")) + "/DATA/algorithm.xml");
    std::string store{std::istreambuf_iterator<char>(shipped), {}};
    const std::string end = "</wiperalgorithms>";
    // The added methods go right before the closing tag, so they follow all shipped methods in the
    // store.
    store.insert(store.find(end), methods);
    return store;
}

// Methods whose passes cannot all be written are listed with the reason and refused before
// anything is touched: the files keep their bytes, the disk image its table.
TEST(CliWipeUsage, UnusableMethodsAreListedWithTheirReasonAndRefused) {
    std::string many;
    // 1001 passes of pattern 00, one pass over the limit of 1000 that the expected reason names.
    for (int i = 0; i < 1001; ++i)
        many += "<pass type=\"pattern\">00</pass>";
    const InstalledCli installed(shippedStoreWith(
        "<algorithm name=\"Leer\" guid=\"{E0}\" readonly=\"0\"/>"
        "<algorithm name=\"Kaputt\" guid=\"{E1}\" readonly=\"0\"><pass type=\"pattern\">00</pass>"
        "<pass type=\"pattern\">ZZ</pass></algorithm>"
        "<algorithm name=\"Nullbyte\" guid=\"{E2}\" readonly=\"0\"><pass type=\"pattern\">00</pass>"
        "<pass type=\"Pattern\">FF</pass></algorithm>"
        "<algorithm name=\"Viele\" guid=\"{E3}\" readonly=\"0\">" +
        many + "</algorithm>"));
    struct Case {
        std::string name, guid, reason;
    };
    // The four added methods, with the exact reason each one is expected to be unusable for.
    const Case cases[] = {
        {"Leer", "{E0}", "the method has no pass"},
        {"Kaputt", "{E1}", "pass 2: the fixed pattern may hold hexadecimal digits (0-9, A-F) only"},
        {"Nullbyte", "{E2}",
         "pass 2: the fixed pattern needs at least two hexadecimal digits (one byte)"},
        {"Viele", "{E3}", "the method has 1001 passes, at most 1000 are possible"},
    };
    TempDir dir;
    const std::string keep = dir.writeFile("keep.txt", "keep");
    DiskImage image(dir, "disk.img", 4 << 20);
    WriteMbr(image.path(), {{2048, 4096, 0x83}});
    const std::string table = test::ReadBytes(image.path());
    DriveMapFile map(dir, {{"T", dir.path()}, {"7", image.path()}});
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {installed.cli, "--drives", map.path(), "--log-dir", dir.path()});
        return RunCommand(args);
    };

    const auto listed = run({"list", "methods"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // The JSON listing has one line for each of the 9 entries the assertion below expects. The
    // four added methods are the last four, json[5] to json[8], in the order they were added.
    const auto json = JsonLines(run({"--json", "list", "methods"}).out);
    ASSERT_EQ(json.size(), 9u);
    // json[1] is expected to be usable, with a null problem, in contrast to the added ones.
    EXPECT_EQ(json[1]["usable"], true);
    EXPECT_TRUE(json[1]["problem"].is_null());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_NE(listed.out.find(c.name + " (unusable: " + c.reason + ")"), std::string::npos)
            << listed.out;
        EXPECT_EQ(json[5 + i]["usable"], false) << c.name;
        EXPECT_EQ(json[5 + i]["problem"], c.reason) << c.name;
        // Each unusable method is tried by name and by GUID, with files, disk and partition: 24
        // runs, each refused with the same single line.
        for (const std::string& method : {c.name, c.guid})
            for (const std::vector<std::string>& command :
                 {std::vector<std::string>{"files", keep}, {"disk", "7"}, {"partition", "7:1"}}) {
                std::vector<std::string> args{"-m", method, "--yes"};
                args.insert(args.end(), command.begin(), command.end());
                const auto result = run(args);
                EXPECT_EQ(result.exitCode, 2) << Describe(args);
                EXPECT_EQ(result.err,
                          "purgix-cli: method '" + c.name + "' cannot be used: " + c.reason + "\n");
            }
    }
    // After all refusals the file keeps its bytes and the image its table, compared with the copy
    // taken before any run.
    EXPECT_EQ(test::ReadBytes(keep), "keep");
    EXPECT_TRUE(test::ReadBytes(image.path()) == table);

    // In German, as the window says it.
    const auto german = RunCommand({"env", "-u", "LC_ALL", "-u", "LC_MESSAGES", "-u", "LANGUAGE",
                                    "LANG=de_DE.UTF-8", installed.cli, "--drives", map.path(), "-m",
                                    "Kaputt", "--yes", "files", keep});
    EXPECT_EQ(german.exitCode, 2);
    EXPECT_EQ(german.err, "purgix-cli: die Löschmethode „Kaputt“ kann nicht verwendet werden: "
                          "Durchlauf 2: Der feste Wert darf nur Hex-Ziffern (0-9, A-F) "
                          "enthalten.\n");
}

// Without its default method a store still lists what it holds and serves a method named with
// -m; a job that would need the default ends before it starts. So does a store that cannot be
// read.
TEST(CliWipeUsage, AStoreWithoutTheDefaultMethodOrUnreadableIsAUsageError) {
    TempDir dir;
    const std::string keep = dir.writeFile("keep.txt", "keep");
    DriveMapFile map(dir, {{"T", dir.path()}});
    // A store with the single method "Eigen" and not the default method that a job without -m
    // needs.
    const InstalledCli withoutDefault(
        "<wiperalgorithms><algorithm name=\"Eigen\" guid=\"{E5}\"><pass type=\"pattern\">00</pass>"
        "</algorithm></wiperalgorithms>");
    auto run = [&](const InstalledCli& installed, std::vector<std::string> args) {
        args.insert(args.begin(), {installed.cli, "--drives", map.path(), "--log-dir", dir.path()});
        return RunCommand(args);
    };
    const auto refused = run(withoutDefault, {"--yes", "files", keep});
    EXPECT_EQ(refused.exitCode, 2);
    // The message names the store's full path and the GUID of the default method, taken from the
    // built-in list.
    EXPECT_EQ(refused.err, "purgix-cli: the method store " + withoutDefault.program.file("DATA/") +
                               "algorithm.xml lacks the default method " +
                               kBuiltinMethodGUIDs[kDefaultMethodPosition] +
                               "; name another with -m\n");
    EXPECT_EQ(test::ReadBytes(keep), "keep");
    // Listing methods needs no default, so it succeeds and shows "Eigen".
    const auto listed = run(withoutDefault, {"list", "methods"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("Eigen"), std::string::npos);

    // Truncated XML that cannot be parsed: every job is refused, even one that names a method with
    // -m.
    const InstalledCli broken("<wiperalgorithms><algorithm");
    const auto unreadable = run(broken, {"--yes", "-m", "random", "files", keep});
    EXPECT_EQ(unreadable.exitCode, 2);
    EXPECT_EQ(unreadable.err.rfind("purgix-cli: cannot read the method store: ", 0), 0u)
        << unreadable.err;
    EXPECT_EQ(test::ReadBytes(keep), "keep");

    // Named with -m, the custom method is served and the job runs, so the file is gone afterwards.
    const auto chosen = run(withoutDefault, {"--yes", "-q", "-m", "Eigen", "files", keep});
    EXPECT_EQ(chosen.exitCode, 0) << chosen.err;
    EXPECT_FALSE(std::filesystem::exists(keep));
}

// A disk without a partition table, every byte planted; the map names it as the case says: the
// loop device, the image behind it, a node of our own for it, or a link to it.
struct PartitionlessDisk : LoopDisk {
    enum Name { nm_loop, nm_image, nm_node, nm_link };
    // The path where the constructor creates a block device node with the loop device's device
    // number.
    std::string node = dir.file("node");

    explicit PartitionlessDisk(Name name, std::optional<Name> second = std::nullopt) {
        plant(image.path(), "PARTITIONLESS-PLANTED", 24 << 20);
        struct stat st {};
        // The node is made with the loop device's st_rdev, so it names the same device under
        // another path. The link points at the loop device's path.
        if (stat(loop.path().c_str(), &st) != 0 ||
            mknod(node.c_str(), S_IFBLK | 0600, st.st_rdev) != 0 ||
            symlink(loop.path().c_str(), dir.file("link").c_str()) != 0)
            throw std::runtime_error("cannot make a node or link for " + loop.path());
        // The order here must follow the enum Name: named[name] picks the path for each value.
        const std::string named[] = {loop.path(), image.path(), node, dir.file("link")};
        std::vector<DriveMapEntry> entries{{"7", named[name]}};
        // With a second name, disk 8 is mapped as well, to the same device under the name that
        // second picks.
        if (second)
            entries.push_back({"8", named[*second]});
        map = std::make_unique<DriveMapFile>(dir, entries);
    }
    ~PartitionlessDisk() {
        // Unmounted only if the test mounted it, via mount().
        if (IsMountPoint(mountPoint))
            RunCommand({"umount", mountPoint});
    }
    // Read-only, so that the image stays as it is, byte for byte, unless the wipe writes.
    void mount() {
        if (mkdir(mountPoint.c_str(), 0700) != 0)
            throw std::runtime_error("cannot make " + mountPoint);
        RunCommandChecked({"mount", "-o", "ro", loop.path(), mountPoint});
    }
    int reports() const {
        int count = 0;
        DIR* folder = opendir(logs.path().c_str());
        // Counts the reports as in the partition tests: names not starting with '.'.
        while (const dirent* entry = readdir(folder))
            count += entry->d_name[0] != '.';
        closedir(folder);
        return count;
    }
};

// A device without a table is listed as one area; that area is the whole device and is taken as
// a disk is: not while mounted or used, and not while a file system lies on it, however the map
// names the device.
TEST(CliWipePartition, AreaOfADeviceWithoutTableIsRefusedWhileAVolumeIsOnIt) {
    // st_busy has a process working inside the mounted device, st_mounted only mounts it, and
    // st_unmounted leaves the file system on the device but not mounted.
    enum State { st_busy, st_mounted, st_unmounted };
    const struct Case {
        PartitionlessDisk::Name name;
        State state;
    } cases[] = {
        {PartitionlessDisk::nm_loop, st_busy},     {PartitionlessDisk::nm_image, st_busy},
        {PartitionlessDisk::nm_node, st_busy},     {PartitionlessDisk::nm_loop, st_mounted},
        {PartitionlessDisk::nm_image, st_mounted}, {PartitionlessDisk::nm_loop, st_unmounted},
        {PartitionlessDisk::nm_node, st_unmounted}};
    for (const Case& c : cases) {
        SCOPED_TRACE("name " + std::to_string(c.name) + ", state " + std::to_string(c.state));
        PartitionlessDisk disk(c.name);
        // The file system goes straight onto the whole loop device, with no table. This overwrites
        // the planted bytes at the places ext4 writes.
        RunCommandChecked({"mkfs.ext4", "-q", "-F", disk.loop.path()});
        std::unique_ptr<ProcessWorkingIn> inside;
        if (c.state != st_unmounted)
            disk.mount();
        if (c.state == st_busy)
            inside = std::make_unique<ProcessWorkingIn>(disk.mountPoint);
        const auto listed = disk.run({"--json", "list", "disks"});
        const auto items = test::JsonLines(listed.out)[0]["items"];
        // Without a table the whole device is listed as a single item starting at offset 0.
        ASSERT_EQ(items.size(), 1u) << listed.out;
        EXPECT_EQ(items[0]["offset"], 0);

        const std::string before = disk.bytes();
        // Item 1 is that single area. It is refused in each state, with no --yes needed to get
        // that far.
        const auto result = disk.run({"-m", "vsitr", "partition", "7:1"});
        EXPECT_EQ(result.exitCode, 2) << result.err;
        // A busy device is refused for the process, a mounted one for its mount point. An
        // unmounted one is still refused because ext4 lies on it, with the hint to wipe it as disk
        // 7.
        const std::string reason =
            c.state == st_busy      ? "in use by process " + std::to_string(inside->pid)
            : c.state == st_mounted ? "mounted at " + disk.mountPoint
                                    : "holds a file system or volume (ext4), no free area; the "
                                      "whole disk is wiped with: disk 7";
        EXPECT_NE(result.err.find("purgix-cli: partition 7:1 refused: " + reason),
                  std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find("nothing was touched"), std::string::npos) << result.err;
        EXPECT_TRUE(disk.bytes() == before);
        EXPECT_EQ(disk.reports(), 0);
        // The refusal leaves the device mounted in the states that mounted it.
        EXPECT_EQ(IsMountPoint(disk.mountPoint), c.state != st_unmounted);
    }
}

// The same device under two numbers is one disk, as a disk and as the bytes of its items.
TEST(CliWipeUsage, TwoNumbersOfOneDeviceAreGivenTwice) {
    using D = PartitionlessDisk;
    // Each pair maps disks 7 and 8 to one device under two paths, or twice the same path: loop
    // device, image file, own node or link.
    for (const auto& [first, second] : {std::pair{D::nm_loop, D::nm_loop},
                                        {D::nm_image, D::nm_loop},
                                        {D::nm_loop, D::nm_node},
                                        {D::nm_link, D::nm_image}}) {
        SCOPED_TRACE(std::to_string(first) + " and " + std::to_string(second));
        PartitionlessDisk disk(first, second);
        const std::string before = disk.bytes();
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"disk", "7", "8"}, {"partition", "7:1", "8:1"}}) {
            const auto result = disk.run(args);
            EXPECT_EQ(result.exitCode, 2) << result.err;
            EXPECT_NE(result.err.find("given twice"), std::string::npos) << result.err;
        }
        EXPECT_TRUE(disk.bytes() == before);
        EXPECT_EQ(disk.reports(), 0);
    }
}

// A link to a disk (as /dev/disk/by-id holds them) names the device it leads to; an entry that
// names no usable disk ends the run before any job.
TEST(CliWipeDisk, MapEntriesAreTheDevicesTheyFinallyName) {
    PartitionlessDisk disk(PartitionlessDisk::nm_link);
    // The map names disk 7 by a link, and the wipe reaches the loop device behind it.
    const auto wiped = disk.run({"-q", "-m", "vsitr", "disk", "7", "--no-reinit"});
    ASSERT_EQ(wiped.exitCode, 0) << wiped.err;
    // --no-reinit leaves no new table, so all 24 MiB must read as 0xAA, the first sector included.
    EXPECT_EQ(disk.bytes().find_first_not_of('\xAA'), std::string::npos);

    TempDir dir;
    const std::string empty = dir.writeFile("empty.img", "");
    ASSERT_EQ(symlink(dir.file("gone").c_str(), dir.file("dangling").c_str()), 0);
    // Three entries that name no usable disk: an empty image file, a link to nothing, and
    // /dev/null.
    for (const std::string& target : {empty, dir.file("dangling"), std::string("/dev/null")}) {
        SCOPED_TRACE(target);
        // The map file is rewritten on each pass, so each run sees only its one entry.
        std::ofstream(dir.file("map")) << "7=" << target << "\n";
        const auto result = RunCommand(
            {cliPath(), "--drives", dir.file("map"), "--log-dir", dir.path(), "-y", "disk", "7"});
        EXPECT_EQ(result.exitCode, 2) << result.err;
        // Each of these fails with a purgix-cli message and exit code 2; the text after the prefix
        // is not checked.
        EXPECT_EQ(result.err.rfind("purgix-cli: ", 0), 0u) << result.err;
    }
}

// A GPT disk's areas lie between its first and last usable LBA: both are wiped to their ends,
// and neither the table at the start nor its copy at the end is touched.
TEST(CliWipePartition, GptAreasLeaveBothTablesAsTheyWere) {
    TempDir dir;
    DiskImage image(dir, "disk.img", 24 << 20);
    plant(image.path(), "GPT-AREA-PLANTED", 24 << 20);
    // Writes a GPT with its first usable LBA at 34 and one partition from sector 4096 to 12288,
    // leaving free areas on both sides.
    RunCommandChecked({"sh", "-c",
                       "printf 'label: gpt\\nfirst-lba: 34\\nstart=4096, size=8192, type=L\\n' | "
                       "sfdisk -q " +
                           image.path()});
    DriveMapFile map(dir, {{"7", image.path()}});
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {cliPath(), "--drives", map.path(), "--log-dir", dir.path()});
        return RunCommand(args);
    };
    const auto listed = run({"--json", "list", "disks"});
    const auto items = test::JsonLines(listed.out)[0]["items"];
    // Three items: the free area before the partition, the partition, and the free area after it.
    ASSERT_EQ(items.size(), 3u) << listed.out;
    // The image has 49152 sectors. The backup table at the end takes the last 33 (32 entry sectors
    // and its header), so the last usable LBA is 49118 and the area ends before sector 49119. head
    // is 17408 bytes.
    const std::int64_t head = 34 * 512, tail = 49119 * 512;
    EXPECT_EQ(items[0]["offset"], head);
    // The first area runs from byte 17408 to 2097152, 2079744 bytes.
    EXPECT_EQ(items[0]["length"], 4096 * 512 - head);
    EXPECT_EQ(items[2]["offset"], 12288 * 512);
    // The third area runs from 6291456 to 25148928, 18857472 bytes.
    EXPECT_EQ(items[2]["length"], tail - 12288 * 512);

    std::ifstream in(image.path(), std::ios::binary);
    const std::string before{std::istreambuf_iterator<char>(in), {}};
    // Items 1 and 3 are the two free areas, wiped in one run. The partition between them must be
    // left alone.
    const auto result = run({"-q", "-y", "-m", "vsitr", "partition", "7:1", "7:3"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::ifstream again(image.path(), std::ios::binary);
    const std::string after{std::istreambuf_iterator<char>(again), {}};
    ASSERT_EQ(after.size(), before.size());
    auto same = [&](std::size_t from, std::size_t to) {
        return after.compare(from, to - from, before, from, to - from) == 0;
    };
    // The protective MBR, the primary header and its entries, all before LBA 34, are unchanged.
    EXPECT_TRUE(same(0, head));
    // The first area is 0xAA up to exactly the start of the partition.
    EXPECT_EQ(after.find_first_not_of('\xAA', head), std::size_t(4096 * 512));
    EXPECT_TRUE(same(4096 * 512, 12288 * 512));
    // The second area is 0xAA up to exactly the end of the last usable LBA, where the backup table
    // begins.
    EXPECT_EQ(after.find_first_not_of('\xAA', 12288 * 512), std::size_t(tail));
    EXPECT_TRUE(same(tail, after.size()));
    // sfdisk must find both tables still consistent after the wipe.
    const auto verified = RunCommand({"sfdisk", "--verify", image.path()});
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
}

} // namespace
} // namespace purgix::testing
