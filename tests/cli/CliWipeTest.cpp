/*
 * Runs the purgix-cli binary against loop-mounted volumes, partitioned disk images and drive map
 * files, then checks its exit codes, JSON events on stdout, stderr lines, report files and the raw
 * bytes left behind. A test plants marker text with plant, runs a command through RunCommand or a
 * forked child, parses stdout with events, and then counts markers in the image or compares the
 * image byte for byte with a snapshot. MountedPartitionDisk builds a two-partition disk per test
 * and supplies run, bytes and secondPartition. ProcessInside keeps a mount busy so that refusals
 * can be checked.
 */
#include "engine/WipeLog.h"
#include "fixtures/Fixtures.h"
#include "storage/FormatSize.h"

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace purgix {
namespace {

using namespace test;

// The binary's folder comes from PURGIX_BIN_DIR, or is the current directory when that is unset.
std::string cliPath() {
    const char* bin = std::getenv("PURGIX_BIN_DIR");
    return std::string(bin ? bin : ".") + "/purgix-cli";
}

// Parses stdout line by line as one JSON object per line; a line that is not JSON throws, which is
// how a test that relies on stdout holding only events fails.
std::vector<nlohmann::json> events(const std::string& out) {
    std::vector<nlohmann::json> list;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        list.push_back(nlohmann::json::parse(line));
    return list;
}

// Fills exactly size bytes with marker plus '#', repeated and cut at the end: marker
// CLI-SINGLE-SECRET is 18 bytes with '#', so size 120 takes seven copies (126 bytes) and the
// seventh is cut to 12. Opening the stream truncates, so planting over a disk image replaces its
// whole contents.
std::string plant(const std::string& path, const std::string& marker, std::size_t size) {
    std::string content;
    while (content.size() < size)
        content += marker + "#";
    content.resize(size);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Parameterized by the volume's file system; instantiated below for ext4 and NTFS.
class CliWipe : public ::testing::TestWithParam<FsKind> {};

TEST_P(CliWipe, FilesAreGoneFromTheRawImageAndTheReportsVerify) {
    TempDir dir;
    MountedVolume volume(dir, GetParam(), 32 << 20);
    TempDir logs;
    // Binding letter T to the mount point is what lets the CLI place the planted paths on a drive.
    DriveMapFile map(logs, {{"T", volume.mountPoint()}});
    ASSERT_EQ(mkdir(volume.file("docs").c_str(), 0700), 0);
    plant(volume.file("docs/letter.txt"), "CLI-LETTER-SECRET", 7000);
    plant(volume.file("docs/photo.raw"), "CLI-PHOTO-SECRET", (1 << 20) + 77);
    plant(volume.file("single.txt"), "CLI-SINGLE-SECRET", 120);
    volume.remount();

    const auto result =
        RunCommand({cliPath(), "--drives", map.path(), "--log-dir", logs.path(), "--json", "-m",
                    "schneier", "files", volume.file("docs"), volume.file("single.txt")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto list = events(result.out);
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list.front()["event"], "queued");
    EXPECT_EQ(list.front()["kind"], "files");
    EXPECT_EQ(list.front()["targets"], 4); // two files, the folder, the single file
    // Items must come in this order: each file inside docs, then the folder itself with a trailing
    // slash, then single.txt, and every one with result 0.
    std::vector<std::string> items;
    for (const auto& event : list)
        if (event["event"] == "item") {
            items.push_back(event["item"]);
            EXPECT_EQ(event["result"], 0) << event.dump();
        }
    EXPECT_EQ(items, (std::vector<std::string>{volume.file("docs/letter.txt"),
                                               volume.file("docs/photo.raw"), volume.file("docs/"),
                                               volume.file("single.txt")}));
    const auto& ended = list.back();
    EXPECT_EQ(ended["event"], "ended");
    EXPECT_EQ(ended["status"], "done");
    EXPECT_EQ(ended["errors"], false);
    std::string problem;
    EXPECT_TRUE(VerifyReportFile(ended["report"], &problem)) << problem;

    // The folder must be gone, and after unmounting, the raw image must hold none of the three
    // markers anywhere.
    EXPECT_NE(access(volume.file("docs").c_str(), F_OK), 0);
    volume.unmount();
    for (const char* marker : {"CLI-LETTER-SECRET", "CLI-PHOTO-SECRET", "CLI-SINGLE-SECRET"})
        EXPECT_EQ(CountAscii(volume.image(), marker), 0u) << marker;
}

// Each instance is named after its file system, through Name.
INSTANTIATE_TEST_SUITE_P(Volumes, CliWipe, ::testing::Values(FsKind::Ext4, FsKind::Ntfs),
                         [](const auto& info) { return std::string(Name(info.param)); });

TEST(CliWipeInterrupt, CtrlCCancelsWritesTheReportAndExits130) {
    TempDir dir;
    MountedVolume volume(dir, FsKind::Ext4, 96 << 20);
    TempDir logs;
    DriveMapFile map(logs, {{"T", volume.mountPoint()}});
    // 48 MiB under the gutmann method makes the job long enough that it is still running when the
    // first progress event arrives.
    const std::string target = plant(volume.file("long.bin"), "LONG-JOB", 48 << 20);

    // Forked by hand rather than through RunCommand, because the test has to signal the child
    // while it is still reading the child's events.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's stdout becomes the pipe; closing both original ends, and the parent's write
        // end below, lets fgets see end of file once the child exits.
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        const std::string cli = cliPath();
        execl(cli.c_str(), cli.c_str(), "--drives", map.path().c_str(), "--log-dir",
              logs.path().c_str(), "--json", "-m", "gutmann", "files", target.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
    std::string report;
    bool interrupted = false;
    char line[4096];
    std::vector<nlohmann::json> seen;
    // Reads to end of file, so the ended event, which carries the report path, is seen after the
    // interrupt.
    while (fgets(line, sizeof line, stream)) {
        seen.push_back(nlohmann::json::parse(line));
        // Signals only on the first progress event; interrupted keeps later progress events from
        // sending more.
        if (seen.back()["event"] == "progress" && !interrupted) {
            kill(child, SIGINT);
            kill(child, SIGINT); // a second one must not end it before the report is written
            interrupted = true;
        }
        if (seen.back()["event"] == "ended")
            report = seen.back()["report"];
    }
    fclose(stream);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(interrupted);
    ASSERT_TRUE(WIFEXITED(status));
    // 130 is 128 plus SIGINT's number, 2.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(seen.back()["status"], "cancelled");
    std::string problem;
    // Even a cancelled job must leave a report that verifies, and that report names the target
    // with its cancellation text on a CRLF line.
    ASSERT_TRUE(VerifyReportFile(report, &problem)) << problem;
    std::ifstream in(report, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(text.find(target + " (Abbruch durch Anwender)\r\n"), std::string::npos) << text;
    EXPECT_EQ(access(target.c_str(), F_OK), 0); // still in place
}

// ext4 keeps a reserve from everyone: the job succeeds, and the summary line, a warning on
// stderr (also with -q) and the ended event name it. FAT leaves nothing: no words, field 0.
TEST(CliWipeFreeSpace, FillsCleansUpAndNamesWhatCouldNotBeReached) {
    // Each file system gets its own 40 MiB volume, logs and map; SCOPED_TRACE tells failures of
    // the two apart.
    for (const FsKind kind : {FsKind::Ext4, FsKind::Fat32}) {
        SCOPED_TRACE(Name(kind));
        TempDir dir;
        MountedVolume volume(dir, kind, 40 << 20);
        TempDir logs;
        DriveMapFile map(logs, {{"T", volume.mountPoint()}});
        // The 2 MiB file reaches the image through the remount and is then unlinked, so its marker
        // lies in free space for the freespace job to overwrite.
        plant(volume.file("gone.bin"), "CLI-FREESPACE-GONE", 2 << 20);
        const std::string kept = plant(volume.file("kept.txt"), "CLI-FREESPACE-KEPT", 3000);
        volume.remount();
        ASSERT_EQ(unlink(volume.file("gone.bin").c_str()), 0);

        // "t:" here and "T" in the quiet run below: both spellings must be accepted.
        const auto result = RunCommand({cliPath(), "--drives", map.path(), "--log-dir", logs.path(),
                                        "--json", "-m", "random", "freespace", "t:"});
        ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
        const auto list = events(result.out); // stdout holds events only
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.front()["kind"], "freespace");
        const auto& ended = list.back();
        EXPECT_EQ(ended["event"], "ended");
        EXPECT_EQ(ended["errors"], false);
        std::string problem;
        EXPECT_TRUE(VerifyReportFile(ended["report"], &problem)) << problem;
        // The expected warning is built from the ended event's count, both formatted by FormatSize
        // and as the exact number of bytes.
        const std::int64_t unreached = ended["notReachedBytes"];
        const std::string warning = "purgix-cli: warning: job 1 (T:): " + FormatSize(unreached) +
                                    " (" + std::to_string(unreached) +
                                    " bytes) of free space could not be reached\n";
        std::ifstream report(ended["report"].get<std::string>(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(report), {}};
        if (kind == FsKind::Ext4) {
            EXPECT_GT(unreached, 0);
            EXPECT_EQ(result.err, warning);
            EXPECT_NE(text.find("T:\\ => Freier Speicherplatz erfolgreich überschrieben (" +
                                FormatSize(unreached) + " nicht erreichbar)\r\n"),
                      std::string::npos)
                << text;
            // A second run with -q and no --json: stderr must still hold the warning, as its only
            // line.
            const auto quiet = RunCommand({cliPath(), "--drives", map.path(), "--log-dir",
                                           logs.path(), "-q", "-m", "random", "freespace", "T"});
            EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
            EXPECT_NE(quiet.err.find("purgix-cli: warning: job 1 (T:): "), std::string::npos)
                << quiet.err;
            EXPECT_EQ(std::count(quiet.err.begin(), quiet.err.end(), '\n'), 1) << quiet.err;
        } else {
            EXPECT_EQ(unreached, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_NE(text.find("T:\\ => Freier Speicherplatz erfolgreich überschrieben\r\n"),
                      std::string::npos)
                << text;
        }
        // kept.txt's first 18 bytes are exactly its marker, so the job left it intact, and a
        // missing ~WIPE0 shows the fill file was removed.
        std::ifstream in(kept, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).substr(0, 18),
                  "CLI-FREESPACE-KEPT");
        EXPECT_NE(access(volume.file("~WIPE0").c_str(), F_OK), 0);
    }
}

// A 24 MiB disk on a loop device whose partitions the kernel knows: partition 1 (5 MiB) and
// partition 2 (16 MiB, ext4, mounted), every byte planted so that a stray write shows.
struct MountedPartitionDisk {
    // 12288 sectors of 512 bytes put partition 2 at 6 MiB, and 32768 sectors make it 16 MiB long,
    // so it ends at 22 MiB and 2 MiB of the disk trail it.
    static constexpr std::int64_t kStart = 12288 * 512, kLength = 32768 * 512;
    TempDir dir;
    // Members are built in declaration order: the image needs dir, and the loop device needs the
    // image.
    DiskImage image{dir, "disk.img", 24 << 20};
    LoopDevice loop{image.path()};
    std::string mountPoint = dir.file("mnt");
    TempDir logs;
    // Made in the constructor body, where readOnly and mapImage are known.
    std::unique_ptr<DriveMapFile> map;

    // The map binds disk 7 to the loop device, or to the image it serves.
    explicit MountedPartitionDisk(bool readOnly, bool mapImage = false) {
        map = std::make_unique<DriveMapFile>(
            dir, std::vector<DriveMapEntry>{{"7", mapImage ? image.path() : loop.path()}});
        // The whole image is planted before the MBR is written, so any stray write outside
        // partition 2 changes bytes that the tests compare.
        plant(image.path(), "CLI-PART-PLANTED", 24 << 20);
        // Partition 1 covers sectors 2048 to 12288 (5 MiB), and partition 2 starts at kStart and
        // runs kLength bytes.
        WriteMbr(image.path(), {{2048, 10240, 0x83}, {12288, 32768, 0x83}});
        loop.addPartitions();
        RunCommandChecked({"mkfs.ext4", "-q", "-F", loop.partitions()[1]});
        if (mkdir(mountPoint.c_str(), 0700) != 0)
            throw std::runtime_error("cannot make " + mountPoint);
        std::vector<std::string> mount{"mount", loop.partitions()[1], mountPoint};
        if (readOnly) // the image then stays as it is, byte for byte
            mount.insert(mount.begin() + 1, {"-o", "ro"});
        RunCommandChecked(mount);
    }
    // Recursive, because a test may have mounted a tmpfs inside the partition.
    ~MountedPartitionDisk() {
        if (IsMountPoint(mountPoint))
            RunCommand({"umount", "-R", mountPoint});
    }
    // Taken by value so the prefix goes onto a copy; every command is given -y.
    CommandResult run(std::vector<std::string> args) const {
        args.insert(args.begin(),
                    {cliPath(), "--drives", map->path(), "--log-dir", logs.path(), "-y"});
        return RunCommand(args);
    }
    std::string bytes() const {
        std::ifstream in(image.path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // "7:N" of partition 2, as list disks numbers it.
    std::string secondPartition() const {
        // Looks up partition 2 by its byte offset in the JSON listing, because the CLI's index for
        // it is not known in advance.
        const auto listed = run({"--json", "list", "disks"});
        const auto disks = nlohmann::json::parse(listed.out);
        for (const auto& item : disks[0]["items"])
            if (item["offset"] == kStart)
                return "7:" + std::to_string(item["index"].get<int>());
        throw std::runtime_error("partition 2 is not listed: " + listed.out + listed.err);
    }
};

TEST(CliWipePartition, IdleMountedPartitionIsUnmountedAndWipedExactly) {
    // The wipe must work whether disk 7 names the loop device or the image file behind it.
    for (const bool mapImage : {false, true}) {
        SCOPED_TRACE(mapImage ? "image in the map" : "loop device in the map");
        MountedPartitionDisk disk(false, mapImage);
        plant(disk.mountPoint + "/secret.txt", "CLI-PART-SECRET", 100000);
        const std::string item = disk.secondPartition();
        // Snapshot taken before the wipe, for the comparisons below.
        const std::string before = disk.bytes();
        const auto result = disk.run({"-q", "-m", "vsitr", "partition", item});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_FALSE(IsMountPoint(disk.mountPoint));
        const std::string after = disk.bytes();
        ASSERT_EQ(after.size(), before.size());
        const auto start = static_cast<std::size_t>(MountedPartitionDisk::kStart);
        const auto end = start + static_cast<std::size_t>(MountedPartitionDisk::kLength);
        // After the wipe, every byte of partition 2 is 0xAA and the first byte that is not lies
        // exactly at its end; the bytes before and after it must match the snapshot.
        EXPECT_EQ(after.find_first_not_of('\xAA', start), end); // the last pass, to the end
        EXPECT_TRUE(after.compare(0, start, before, 0, start) == 0);
        EXPECT_TRUE(after.compare(end, std::string::npos, before, end, std::string::npos) == 0);
    }
}

// A process of the test works in the mounted partition.
struct ProcessInside {
    pid_t pid = -1;
    // The child stays in the folder until it is killed; if chdir fails it exits 1, and the wait
    // below never succeeds.
    explicit ProcessInside(const std::string& folder) {
        pid = fork();
        if (pid == 0) {
            if (chdir(folder.c_str()) == 0)
                pause();
            _exit(1);
        }
        // Polls /proc/<pid>/cwd until it names the folder; readlink does not terminate its output,
        // so the string is built with length n.
        WaitFor([&] {
            char cwd[4096];
            const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
            const ssize_t n = readlink(link.c_str(), cwd, sizeof cwd);
            return n > 0 && std::string(cwd, std::size_t(n)) == folder;
        });
    }
    // Kills and reaps the child, so no zombie outlives the test.
    ~ProcessInside() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

TEST(CliWipePartition, RefusalsKnownBeforehandNameTheReasonAndTouchNothing) {
    // The test's own process name: ProcessInside forks without exec, so its child carries the same
    // name, and the refusal message must show it.
    const std::string comm = [] {
        std::ifstream in("/proc/self/comm");
        std::string name;
        std::getline(in, name);
        return name;
    }();
    // Three cases run: busy partition, busy disk and idle disk; an idle mounted disk is refused
    // for its mount alone.
    for (const bool wholeDisk : {false, true})
        for (const bool busy : {true, false}) {
            if (!wholeDisk && !busy)
                continue; // an idle partition is unmounted and wiped (see above)
            // Mounted read-only so that the image stays byte for byte the same, and the before and
            // after comparison holds.
            MountedPartitionDisk disk(true);
            const std::string item = disk.secondPartition();
            std::unique_ptr<ProcessInside> inside;
            if (busy)
                inside = std::make_unique<ProcessInside>(disk.mountPoint);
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
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_EQ(result.err, "purgix-cli: " + what + reason + "; nothing was touched\n");
            EXPECT_TRUE(IsMountPoint(disk.mountPoint));
            EXPECT_TRUE(disk.bytes() == before);
            // Counts the entries of the log folder whose names do not begin with '.'; zero means
            // that no report was written.
            DIR* logs = opendir(disk.logs.path().c_str());
            int reports = 0;
            while (const dirent* entry = readdir(logs))
                reports += entry->d_name[0] != '.';
            closedir(logs);
            EXPECT_EQ(reports, 0); // no job started
        }
}

// An idle partition with another file system mounted inside it cannot be unmounted: the job
// refuses it, and the report and stderr say why.
TEST(CliWipePartition, RefusalDuringTheJobIsNamedInTheReportAndOnStderr) {
    MountedPartitionDisk disk(true);
    // A tmpfs over lost+found, which mkfs.ext4 creates, keeps the partition from being unmounted,
    // so the refusal comes only during the job.
    RunCommandChecked({"mount", "-t", "tmpfs", "tmpfs", disk.mountPoint + "/lost+found"});
    const std::string item = disk.secondPartition();
    const std::string before = disk.bytes();
    const auto result = disk.run({"--json", "partition", item});
    // Exit 1 with errors set marks a failure inside the job, unlike the 2 of the refusals above.
    EXPECT_EQ(result.exitCode, 1) << result.err;
    const auto list = events(result.out);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back()["errors"], true);
    // The same line must end in CRLF in the report and in LF on stderr.
    const std::string line =
        "=> Fehler beim Zugriff auf Gerät (eingehängt unter " + disk.mountPoint + ")";
    std::ifstream report(list.back()["report"].get<std::string>(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(report), {}};
    EXPECT_NE(text.find(line + "\r\n"), std::string::npos) << text;
    EXPECT_NE(result.err.find("purgix-cli: job 1: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(line + "\n"), std::string::npos) << result.err;
    EXPECT_TRUE(IsMountPoint(disk.mountPoint));
    EXPECT_TRUE(disk.bytes() == before);
}

TEST(CliWipeDisk, PartitionThenWholeDiskOfAnImage) {
    TempDir dir;
    DiskImage image(dir, "disk.img", 24 << 20);
    plant(image.path(), "CLI-DISK-PLANTED", 24 << 20);
    // Partition 2 spans 20480 sectors, which is 10 MiB of the 24 MiB image.
    WriteMbr(image.path(), {{2048, 10240, 0x83}, {12288, 20480, 0x07}});
    DriveMapFile map(dir, {{"7", image.path()}});
    const std::vector<std::string> base{cliPath(), "--drives", map.path(), "--log-dir", dir.path()};
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), base.begin(), base.end());
        return RunCommand(args);
    };
    auto count = [&] { return CountAscii(image.path(), "CLI-DISK-PLANTED"); };
    // Marker count before any wipe, the base for the checks below.
    const std::uint64_t planted = count();

    // Not confirmed: a script must say --yes.
    auto refused = run({"disk", "7"});
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find("--yes"), std::string::npos) << refused.err;
    EXPECT_EQ(count(), planted);

    const auto listed = run({"--json", "list", "disks"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // second stays 0 when no listed item starts at sector 12288, and the assertion then fails with
    // the listing.
    int second = 0;
    const auto disks = nlohmann::json::parse(listed.out);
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
    // After the partition wipe, about 14/24 of the markers must remain, within 1% of the planted
    // count.
    EXPECT_TRUE(VerifyReportFile(list.back()["report"], &problem)) << problem;
    // 10 of 24 MiB are gone, the rest is still there.
    EXPECT_NEAR(double(count()), double(planted) * 14 / 24, double(planted) / 100);

    // After the whole disk is wiped with --no-reinit, no marker may remain, and sfdisk must find
    // no table to dump.
    const auto disk = run({"-q", "-m", "random", "--yes", "disk", "7", "--no-reinit"});
    ASSERT_EQ(disk.exitCode, 0) << disk.err << disk.out;
    EXPECT_EQ(count(), 0u);
    EXPECT_NE(RunCommand({"sfdisk", "--dump", image.path()}).exitCode, 0);
}

// Every bad input must exit 2 with exactly one line on stderr, and keep.txt stays unchanged even
// when it is named next to a missing path.
TEST(CliWipeUsage, NothingIsTouchedOnBadInput) {
    TempDir dir;
    const std::string keep = dir.writeFile("keep.txt", "keep");
    DriveMapFile map(dir, {{"T", dir.path()}});
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"files", keep, dir.file("missing")}, "path does not exist"},
        {{"files", "/etc/hostname"}, "on no drive"},
        {{"-m", "nonsense", "files", keep}, "unknown method"},
        {{"freespace", "Q"}, "unknown drive letter: Q"},
        {{"freespace", "TT"}, "unknown drive letter: TT"},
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
        EXPECT_EQ(result.exitCode, 2) << Describe(args);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    std::ifstream in(keep);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep");
}

} // namespace
} // namespace purgix
