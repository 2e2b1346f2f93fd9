// purgix-cli files: what is destroyed, what is left, interrupts, terminals and races.
#include "CliWipeFixture.h"

namespace purgix::testing {
namespace {

// Parameterised by file system kind; the instantiation below runs each test once on an ext4 and
// once on an NTFS volume.
class CliWipe : public ::testing::TestWithParam<FsKind> {};

TEST_P(CliWipe, FilesAreGoneFromTheRawImageAndTheReportsVerify) {
    TempDir dir;
    // 32 << 20 is a 32 MiB volume, large enough for the 1 MiB plus 77 byte photo and the smaller
    // files.
    MountedVolume volume(dir, GetParam(), 32 << 20);
    TempDir logs;
    // Maps the drive name T to the volume's mount point; the CLI receives this file through
    // --drives.
    DriveMapFile map(logs, {{"T", volume.mountPoint()}});
    ASSERT_EQ(mkdir(volume.file("docs").c_str(), 0700), 0);
    plant(volume.file("docs/letter.txt"), "CLI-LETTER-SECRET", 7000);
    plant(volume.file("docs/photo.raw"), "CLI-PHOTO-SECRET", (1 << 20) + 77);
    plant(volume.file("single.txt"), "CLI-SINGLE-SECRET", 120);
    // Remounted before the job, as in the interrupt test, so the planted blocks are allocated and
    // not merely reserved when the wipe starts.
    volume.remount();

    // --json makes the CLI print the events that events() parses, -m picks the schneier method and
    // --yes skips the confirmation prompt. One folder and one loose file are given as targets.
    const auto result =
        RunCommand({cliPath(), "--drives", map.path(), "--log-dir", logs.path(), "--json", "-m",
                    "schneier", "--yes", "files", volume.file("docs"), volume.file("single.txt")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto list = events(result.out);
    // At least a queued event, one item event and an ended event.
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list.front()["event"], "queued");
    EXPECT_EQ(list.front()["kind"], "files");
    // The count is traced: letter.txt and photo.raw give 2, the docs folder itself gives 3 and
    // single.txt gives 4, so a folder counts as a target of its own.
    EXPECT_EQ(list.front()["targets"], 4); // two files, the folder, the single file
    std::vector<std::string> items;
    for (const auto& event : list)
        if (event["event"] == "item") {
            items.push_back(event["item"]);
            EXPECT_EQ(event["result"], 0) << event.dump();
        }
    // Order matters: a folder's files come before the folder, and the folder is named with a
    // trailing slash once its contents are gone.
    EXPECT_EQ(items, (std::vector<std::string>{volume.file("docs/letter.txt"),
                                               volume.file("docs/photo.raw"), volume.file("docs/"),
                                               volume.file("single.txt")}));
    const auto& ended = list.back();
    EXPECT_EQ(ended["event"], "ended");
    EXPECT_EQ(ended["status"], "done");
    EXPECT_EQ(ended["errors"], false);
    std::string problem;
    // The report path comes from the ended event; on failure problem holds the reason and is
    // printed.
    EXPECT_TRUE(VerifyReportFile(ended["report"], &problem)) << problem;

    // The folder itself must be gone, not only its files.
    EXPECT_NE(access(volume.file("docs").c_str(), F_OK), 0);
    // Unmounted first so the scan below reads the image at rest, including free blocks and
    // metadata.
    volume.unmount();
    // Each marker must occur zero times anywhere in the raw image, not merely be unreachable
    // through the file system.
    for (const char* marker : {"CLI-LETTER-SECRET", "CLI-PHOTO-SECRET", "CLI-SINGLE-SECRET"})
        EXPECT_EQ(CountAscii(volume.image(), marker), 0u) << marker;
}

// Test names come from Name() of the kind, so each instance is labelled by its file system.
INSTANTIATE_TEST_SUITE_P(Volumes, CliWipe, ::testing::Values(FsKind::Ext4, FsKind::Ntfs),
                         [](const auto& info) { return std::string(Name(info.param)); });

// The signal and the exit status it must give.
class CliWipeInterrupt : public ::testing::TestWithParam<std::pair<int, int>> {};

// The pair gives the signal and the exit status it must give: 130 is 128 plus SIGINT (2) and 143
// is 128 plus SIGTERM (15).
TEST_P(CliWipeInterrupt, CancelsKeepsTheFileWritesTheReportAndExitsBySignal) {
    const auto [signal, exitCode] = GetParam();
    TempDir dir;
    // A 96 MiB volume holds a file of 48 MiB plus 1000 bytes, so a gutmann run is still writing it
    // when the first progress event arrives.
    MountedVolume volume(dir, FsKind::Ext4, 96 << 20);
    TempDir logs;
    DriveMapFile map(logs, {{"T", volume.mountPoint()}});
    const std::string target = plant(volume.file("long.bin"), "LONG-JOB", (48 << 20) + 1000);
    volume.remount(); // blocks allocated, not merely reserved
    // Size and block count before the run, compared with those after the cancelled job.
    struct stat before {};
    ASSERT_EQ(stat(target.c_str(), &before), 0);

    std::string report;
    bool interrupted = false;
    std::vector<nlohmann::json> seen;
    // Called with the child's pid for each event and always returns true. Only the first progress
    // event sends signals, guarded by interrupted; two in a row check that a repeated signal does
    // not cut the job short before its report is written.
    const auto onEvent = [&](pid_t child, const nlohmann::json& event) {
        seen.push_back(event);
        if (event["event"] == "progress" && !interrupted) {
            kill(child, signal);
            kill(child, signal); // a second one must not end it before the report is written
            interrupted = true;
        }
        // If no ended event arrives, report stays empty and VerifyReportFile below has to fail.
        if (event["event"] == "ended")
            report = event["report"];
        return true;
    };
    // followEvents returns a raw wait status, hence the WIFEXITED and WEXITSTATUS checks.
    const int status = followEvents({cliPath(), "--drives", map.path(), "--log-dir", logs.path(),
                                     "--json", "-y", "-m", "gutmann", "files", target},
                                    onEvent);
    ASSERT_TRUE(interrupted);
    // The CLI must exit on its own with the shell-style status rather than be killed by the
    // signal, which would make WIFEXITED false.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), exitCode);
    EXPECT_EQ(seen.back()["status"], "cancelled");
    std::string problem;
    ASSERT_TRUE(VerifyReportFile(report, &problem)) << problem;
    const std::string text = ReadBytes(report);
    // The report is German with CRLF line ends. The same target must appear twice: once marked as
    // cancelled by the user and partly overwritten, once marked only as cancelled.
    EXPECT_NE(text.find(target + " (Abbruch durch Anwender, teilweise überschrieben)\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(target + " (Abbruch durch Anwender)\r\n"), std::string::npos) << text;
    // Still in place with its size and blocks: neither the user's data nor its unwritten rest
    // went back to free space.
    struct stat after {};
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    // Same size and block count: the cancelled file was neither truncated nor had blocks returned
    // to free space.
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_blocks, before.st_blocks);
}

// Instances are labelled Int or Term by their signal.
INSTANTIATE_TEST_SUITE_P(Signals, CliWipeInterrupt,
                         ::testing::Values(std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}),
                         [](const auto& info) {
                             return std::string(info.param.first == SIGINT ? "Int" : "Term");
                         });

// A process that keeps a file open for writing, or mapped writable, fills it again after the
// passes: the file is left as it is, named with the process, and the job ends with errors.
TEST(CliWipeFiles, AFileAnotherProcessWritesIsNamedAndNotDeleted) {
    // The case name doubles as the process name set with prctl, which the report must quote next
    // to the pid.
    struct Case {
        const char* name;
        bool mapped; // else appended to through an open descriptor
    };
    // Both cases build their own volume, so one cannot leave a writer or mapping behind for the
    // other.
    for (const Case c : {Case{"appender", false}, Case{"mapper", true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        MountedVolume volume(dir, FsKind::Ext4, 32 << 20);
        TempDir logs;
        DriveMapFile map(logs, {{"T", volume.mountPoint()}});
        const std::string target = plant(volume.file("log.txt"), "APPENDED-MARK", 8192);
        // The pipe makes the parent wait until the child has opened, and if mapped, mapped the
        // file before the CLI starts.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            prctl(PR_SET_NAME, c.name);
            // A shared writable mapping needs O_RDWR; the appender opens with O_APPEND so each
            // write lands at the end.
            const int fd = open(target.c_str(), c.mapped ? O_RDWR : O_WRONLY | O_APPEND);
            void* mapping =
                c.mapped ? mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : nullptr;
            // Closing after mmap leaves the mapped case with no open descriptor at all, only the
            // writable mapping.
            if (c.mapped)
                close(fd);
            (void)!write(ready[1], "r", 1);
            // The child never leaves this loop; it rewrites the mark every 2 ms until the SIGKILL
            // below.
            for (;;) {
                if (mapping)
                    std::memcpy(mapping, "APPENDED-MARK", 13);
                else
                    (void)!write(fd, "APPENDED-MARK\n", 14);
                usleep(2000);
            }
        }
        // The parent closes its write end so that, if the child dies before signalling, read
        // returns 0 and the assertion fails instead of hanging.
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);

        const auto result = RunCommand({cliPath(), "--drives", map.path(), "--log-dir", logs.path(),
                                        "--json", "-y", "files", target});
        // The writer is killed and reaped before the assertions, so a failing ASSERT cannot leave
        // it running.
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        // Exit status 1 marks a job that ended with errors; the file must still exist.
        EXPECT_EQ(result.exitCode, 1) << result.err << result.out;
        EXPECT_EQ(access(target.c_str(), F_OK), 0);
        const auto list = events(result.out);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.back()["errors"], true);
        std::ifstream in(std::string(list.back()["report"]), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        // The expected line gives the pid and the process name and says the file was open for
        // writing and not deleted.
        EXPECT_NE(text.find(target + " (von Prozess " + std::to_string(writer) + " " + c.name +
                            " zum Schreiben geöffnet; nicht gelöscht)\r\n"),
                  std::string::npos)
            << text;
    }
}

// A folder holding what was not chosen along with what was: only the chosen is destroyed, and
// the report says what was left and why.
struct HostileScene {
    // Declaration order is construction order: dir before the volume made in it, and the volume
    // before map, which reads its mount point in the initialiser list.
    TempDir dir;
    MountedVolume volume;
    TempDir logs;
    DriveMapFile map;
    std::vector<std::unique_ptr<DiskImage>> images;
    std::vector<std::unique_ptr<LoopDevice>> loops;
    // Members are destroyed in reverse order, so mounts go before loops and loops before images:
    // an inner file system is unmounted before its loop device and image are released.
    std::vector<std::unique_ptr<ScopedMount>> mounts; // released first
    // Both paths end in a slash, so names are appended directly, as in chosen + "sub".
    std::string chosen;
    std::string outside;

    explicit HostileScene(FsKind kind)
        : volume(dir, kind, 32 << 20), map(logs, {{"T", volume.mountPoint()}}),
          chosen(volume.file("chosen/")), outside(volume.file("outside/")) {
        // outside mirrors chosen with a sub folder and files of its own; it is the control whose
        // bytes must not change.
        for (const std::string& folder : {chosen, chosen + "sub", outside, outside + "sub"})
            EXPECT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
        plant(chosen + "plain.txt", "CHOSEN-PLAIN", 5000);
        plant(chosen + "sub/deep.txt", "CHOSEN-DEEP", 300);
        plant(outside + "one.txt", "OUTSIDE-ONE", 7000);
        plant(outside + "sub/two.txt", "OUTSIDE-TWO", 100);
    }
    // A loop device holding known bytes.
    const LoopDevice& device(const std::string& marker) {
        // A 4 MiB image filled with the marker and attached as a loop device. The returned
        // reference stays valid as the vector grows because each LoopDevice lives on the heap.
        images.push_back(std::make_unique<DiskImage>(dir, marker + ".img", 4 << 20));
        plant(images.back()->path(), marker, 4 << 20);
        loops.push_back(std::make_unique<LoopDevice>(images.back()->path()));
        return *loops.back();
    }
};

// What a case planted: what the report must say, what must still exist, and what lies outside
// the volume's own files and must keep every byte.
struct HostileExpectation {
    // 0 when every entry was dealt with, 1 when something had to be left.
    int exitCode = 0;
    // Report lines that must appear, each matched as a whole line between CRLFs.
    std::vector<std::string> lines;
    // Paths that must still exist after the job.
    std::vector<std::string> kept;
    // Extra paths whose bytes must not change, compared along with everything in outside.
    std::vector<std::string> watched;
};

struct HostileCase {
    const char* name;
    // When false, hostileParams leaves the case out of the NTFS run.
    bool ntfs; // whether the NTFS driver can hold it
    // Builds the case inside the scene and returns what the job must then do.
    std::function<HostileExpectation(HostileScene&)> plant;
};

// st_rdev is the device number a device node refers to, which mknod needs to make a second node
// for the same device.
dev_t deviceNumber(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_rdev;
}

const HostileCase kHostile[] = {
    {"BlockDevice", true,
     [](HostileScene& s) {
         const LoopDevice& loop = s.device("BEHIND-THE-NODE");
         // A block device node inside the selection that refers to a loop device full of marker
         // bytes. The node must go as a 0 byte entry while the loop device, being watched, keeps
         // every byte.
         EXPECT_EQ(mknod((s.chosen + "blk").c_str(), S_IFBLK | 0600, deviceNumber(loop.path())), 0);
         return HostileExpectation{0, {s.chosen + "blk (0 Byte)"}, {}, {loop.path()}};
     }},
    {"CharacterDevice", true,
     [](HostileScene& s) {
         // A character device node inside the selection; only the node may go, listed with 0
         // bytes.
         EXPECT_EQ(mknod((s.chosen + "chr").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
         return HostileExpectation{0, {s.chosen + "chr (0 Byte)"}, {}, {}};
     }},
    {"Fifo", true,
     [](HostileScene& s) {
         // A FIFO has no bytes of its own to overwrite; the report must list it with 0 bytes.
         EXPECT_EQ(mkfifo((s.chosen + "fifo").c_str(), 0600), 0);
         return HostileExpectation{0, {s.chosen + "fifo (0 Byte)"}, {}, {}};
     }},
    {"Socket", true,
     [](HostileScene& s) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = s.chosen + "sock";
         // The path must fit with its terminating zero; copy leaves the last byte as the zero from
         // value-initialisation.
         EXPECT_LT(path.size(), sizeof address.sun_path);
         path.copy(address.sun_path, sizeof address.sun_path - 1);
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         // Binding creates the socket file; closing the descriptor leaves that file in place.
         EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         close(fd);
         return HostileExpectation{0, {path + " (0 Byte)"}, {}, {}};
     }},
    {"LinksOutOfTheSelection", true,
     [](HostileScene& s) {
         // Symbolic links to a file and a folder outside: the links go as 0 byte entries while
         // their targets stay intact, which the comparison of outside checks.
         EXPECT_EQ(symlink((s.outside + "one.txt").c_str(), (s.chosen + "to-file").c_str()), 0);
         EXPECT_EQ(symlink((s.outside + "sub").c_str(), (s.chosen + "to-folder").c_str()), 0);
         return HostileExpectation{
             0, {s.chosen + "to-file (0 Byte)", s.chosen + "to-folder (0 Byte)"}, {}, {}};
     }},
    {"MountedFileSystem", true,
     [](HostileScene& s) {
         // A 16 MiB ext4 image mounted on chosen/inner. The mount point must stay and its files
         // are watched; since chosen cannot then be removed, the report also says deleting it
         // failed and the job exits 1.
         s.images.push_back(std::make_unique<DiskImage>(s.dir, "inner.img", 16 << 20));
         Format(s.images.back()->path(), FsKind::Ext4);
         s.loops.push_back(std::make_unique<LoopDevice>(s.images.back()->path()));
         const std::string inner = s.chosen + "inner/";
         EXPECT_EQ(mkdir(inner.c_str(), 0700), 0);
         // Mounted before deeper and the files are created, so they land in the inner file system
         // and not on the outer volume.
         s.mounts.push_back(std::make_unique<ScopedMount>(s.loops.back()->path(), inner, "ext4"));
         EXPECT_EQ(mkdir((inner + "deeper").c_str(), 0700), 0);
         plant(inner + "a.txt", "INNER-A", 9000);
         plant(inner + "deeper/b.txt", "INNER-B", 200);
         return HostileExpectation{1,
                                   {inner + " (eingehängtes Dateisystem, nicht angetastet)",
                                    s.chosen + " (Löschvorgang fehlgeschlagen)"},
                                   {inner},
                                   {inner + "a.txt", inner + "deeper/b.txt"}};
     }},
    {"HardLinkOutside", true,
     [](HostileScene& s) {
         // The inode also carries the name outside/one.txt; overwriting it would change that file,
         // so the name must stay, the report must say it has other names outside the selection,
         // and chosen cannot be removed.
         EXPECT_EQ(link((s.outside + "one.txt").c_str(), (s.chosen + "hard").c_str()), 0);
         return HostileExpectation{1,
                                   {s.chosen + "hard (weitere Namen außerhalb der Auswahl)",
                                    s.chosen + " (Löschvorgang fehlgeschlagen)"},
                                   {s.chosen + "hard"},
                                   {}};
     }},
    {"ImmutableFile", false, // no inode flags through the NTFS driver
     [](HostileScene& s) {
         // The file is set immutable through the inode flags; it must stay with its bytes, be
         // reported as access denied, and keep chosen from being removed.
         const std::string locked = plant(s.chosen + "locked.txt", "IMMUTABLE", 3000);
         const int fd = open(locked.c_str(), O_RDONLY);
         int flags = 0;
         EXPECT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
         flags |= FS_IMMUTABLE_FL;
         EXPECT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
         close(fd);
         return HostileExpectation{
             1,
             {locked + " (Dateizugriff verweigert)", s.chosen + " (Löschvorgang fehlgeschlagen)"},
             {locked},
             {locked}};
     }},
};

// Every byte of every regular file below folder, and of the other paths given, by path.
std::map<std::string, std::string> contents(const std::string& folder,
                                            const std::vector<std::string>& others) {
    // Maps each path to all its bytes. A path that cannot be opened maps to an empty string, so a
    // watched file that vanished compares unequal if it had bytes before.
    std::map<std::string, std::string> all;
    auto read = [&](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        all[path] = std::string(std::istreambuf_iterator<char>(in), {});
    };
    // is_regular_file follows links, so !is_symlink keeps links to files out; the recursive
    // iterator does not descend through linked folders by default.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink())
            read(entry.path());
    for (const std::string& path : others)
        read(path);
    return all;
}

using HostileParam = std::pair<FsKind, std::size_t>;
// The parameter pairs a file system kind with an index into kHostile.
class CliWipeHostile : public ::testing::TestWithParam<HostileParam> {};

TEST_P(CliWipeHostile, OnlyTheChosenIsDestroyedAndTheReportSaysWhatWasLeft) {
    const auto [kind, index] = GetParam();
    HostileScene scene(kind);
    const HostileExpectation expected = kHostile[index].plant(scene);
    // Planting reports through EXPECT; stops here before running the job on a half-built scene.
    ASSERT_FALSE(::testing::Test::HasFailure());
    // Taken before the run and compared with the same read after it.
    const auto before = contents(scene.outside, expected.watched);

    const auto result =
        RunCommand({cliPath(), "--drives", scene.map.path(), "--log-dir", scene.logs.path(),
                    "--json", "-y", "-m", "random", "files", scene.volume.file("chosen")});
    EXPECT_EQ(result.exitCode, expected.exitCode) << result.err << result.out;
    EXPECT_EQ(contents(scene.outside, expected.watched), before);
    for (const std::string& path : expected.kept)
        EXPECT_EQ(access(path.c_str(), F_OK), 0) << path;
    // Whatever the case, the plain file and the sub folder must be destroyed.
    for (const std::string& gone : {scene.chosen + "plain.txt", scene.chosen + "sub/"})
        EXPECT_NE(access(gone.c_str(), F_OK), 0) << gone;
    struct stat st {};
    // With nothing kept the chosen folder itself must be gone, checked with lstat so even a link
    // in its place counts. Otherwise it holds exactly the kept entries; for MountedFileSystem that
    // is inner/ alone, a count of 1.
    if (expected.kept.empty())
        EXPECT_NE(lstat(scene.volume.file("chosen").c_str(), &st), 0);
    else
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scene.chosen), {}),
                  std::ptrdiff_t(expected.kept.size()));

    const auto list = events(result.out);
    ASSERT_FALSE(list.empty());
    const std::string report = list.back()["report"];
    std::string problem;
    EXPECT_TRUE(VerifyReportFile(report, &problem)) << problem;
    std::ifstream in(report, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    for (const std::string& line : expected.lines)
        EXPECT_NE(text.find("\r\n" + line + "\r\n"), std::string::npos) << line << "\n" << text;
}

// Ext4 takes all 8 cases and NTFS the 7 marked for it, giving 15 instances.
std::vector<HostileParam> hostileParams() {
    std::vector<HostileParam> params;
    for (FsKind kind : {FsKind::Ext4, FsKind::Ntfs})
        for (std::size_t i = 0; i < std::size(kHostile); ++i)
            if (kind == FsKind::Ext4 || kHostile[i].ntfs)
                params.emplace_back(kind, i);
    return params;
}

// Each instance is named by its file system followed by the case name.
INSTANTIATE_TEST_SUITE_P(Folders, CliWipeHostile, ::testing::ValuesIn(hostileParams()),
                         [](const auto& info) {
                             return std::string(Name(info.param.first)) +
                                    kHostile[info.param.second].name;
                         });

// All bytes of the file, or an empty string if it cannot be opened.
std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Copies of a name in UTF-16 that lie in file records of the MFT (1 KiB, starting "FILE"), and
// elsewhere.
std::pair<int, int> utf16Copies(const std::string& image, const std::string& ascii) {
    // UTF-16LE of ASCII text: each character followed by a zero byte, so "Ab" becomes 'A', 0, 'b',
    // 0.
    std::string needle;
    for (char c : ascii)
        needle += {c, '\0'};
    std::pair<int, int> copies{0, 0};
    // Searching again from at + 1 counts overlapping matches as well.
    for (auto at = image.find(needle); at != std::string::npos; at = image.find(needle, at + 1))
        ++(image.compare(at & ~std::size_t(1023), 4, "FILE") == 0 ? copies.first : copies.second);
    return copies;
}

// Small files live inside their NTFS record, a file written in small pieces leaves its first
// bytes there, and a stream's name is an attribute of the record. A wipe of the files, or of
// the free space after they were deleted, leaves none of it; the file kept stays as it was.
TEST(CliWipeNtfs, NothingOfTheFilesStaysInTheirRecords) {
    // One planted file: its path below the volume, the marker filling it, its size and an optional
    // stream name.
    struct Planted {
        std::string name, marker;
        std::size_t size;
        std::string stream; // a named stream of 120 bytes besides the main one
    };
    // Five files of 28 to 600 bytes are planted whole; the 3000 byte one is written in pieces.
    const std::vector<Planted> planted{
        {"Akte-Dreihundert-Bytes.txt", "NTFS-RES-300", 300, ""},
        {"Akten/Akte-Sechshundert-Bytes-mit-langem-Namen.txt", "NTFS-RES-600", 600, ""},
        {"Kurz28.txt", "NTFS-RES-28", 28, ""},
        {"Kurz60.txt", "NTFS-RES-60", 60, ""},
        {"Mit-Strom.txt", "NTFS-MAIN-40", 40, "GeheimerStromName"},
        {"Gewachsen.txt", "NTFS-GROWN-3000", 3000, ""},
    };
    struct Case {
        const char* what;
        bool deletedBefore; // deleted without remount, then the free space is wiped
    };
    // The same planted set is wiped once by the files job and once by deletion followed by the
    // free-space job.
    for (const Case c : {Case{"files", false}, Case{"freespace after deletion", true}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        MountedVolume volume(dir, FsKind::Ntfs);
        TempDir logs;
        DriveMapFile map(logs, {{"T", volume.mountPoint()}});
        ASSERT_EQ(mkdir(volume.file("Akten").c_str(), 0700), 0);
        const std::string kept = plant(volume.file("Bleibt.txt"), "NTFS-KEPT", 700);
        const std::string keptBefore = contentOf(kept);
        std::vector<std::string> targets, markers{"NTFS-STREAM-120"}, names;
        for (const Planted& p : planted) {
            const std::string path = volume.file(p.name);
            // 3000 bytes as 30 flushed writes of 100: each piece is the marker, a # and dots cut
            // to 100 bytes.
            if (p.size > 1000) { // in pieces: the record keeps the first ones
                std::ofstream out(path, std::ios::binary);
                for (std::size_t at = 0; at < p.size; at += 100)
                    out << (p.marker + "#" + std::string(100, '.')).substr(0, 100) << std::flush;
            } else {
                plant(path, p.marker, p.size);
            }
            if (!p.stream.empty()) {
                plant(path + ":" + p.stream, "NTFS-STREAM-120", 120);
                // A stream's name lives only in the record, so it too must vanish from the image.
                markers.push_back(p.stream); // kept in the record alone
            }
            markers.push_back(p.marker);
            // rfind returns npos for a name without a slash, and npos + 1 is 0, so the whole name
            // is kept. Cut to 20 characters, Akten/Akte-Sechshundert-Bytes-mit-langem-Namen.txt
            // becomes Akte-Sechshundert-By.
            names.push_back(p.name.substr(p.name.rfind('/') + 1, 20));
            targets.push_back(path);
        }
        std::vector<std::string> args{cliPath(), "--drives", map.path(), "--log-dir", logs.path(),
                                      "--json",  "-m",       "random",   "-y"};
        // Unlinked without a remount, then only the free-space job runs on drive T.
        if (c.deletedBefore) {
            for (const std::string& path : targets)
                ASSERT_EQ(unlink(path.c_str()), 0) << path;
            args.insert(args.end(), {"freespace", "T"});
        } else {
            args.insert(args.end(), {"files", volume.file("Akten")});
            // Files below Akten go with the folder; only the others are named.
            for (const std::string& path : targets) // those in the folder go with it
                if (path.rfind(volume.file("Akten/"), 0) != 0)
                    args.push_back(path);
        }
        const auto result = RunCommand(args);
        EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
        const auto list = events(result.out);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.back()["errors"], false);
        // The file left alone must read exactly as before.
        EXPECT_EQ(contentOf(kept), keptBefore);
        volume.unmount();

        // ntfsfix with -n only checks; exit 0 requires the image to be consistent after the wipe.
        EXPECT_EQ(RunCommand({"ntfsfix", "-n", volume.image()}).exitCode, 0);
        for (const std::string& marker : markers) {
            EXPECT_EQ(CountAscii(volume.image(), marker), 0u) << marker;
            EXPECT_EQ(CountUtf16le(volume.image(), marker), 0u) << marker;
        }
        // The files job renames each file before it goes, but the folder's index may keep the
        // name it had where the entries moved: the job fills what the index left over.
        const std::string image = contentOf(volume.image());
        for (const std::string& name : names) {
            EXPECT_EQ(CountAscii(volume.image(), name), 0u) << name;
            const auto [inRecords, elsewhere] = utf16Copies(image, name);
            EXPECT_EQ(inRecords, 0) << name;
            EXPECT_EQ(elsewhere, 0) << name;
        }
        // The kept file's marker must still be found, or zero counts above could mean the scan saw
        // nothing.
        EXPECT_GT(CountAscii(volume.image(), "NTFS-KEPT"), 0u);
    }
}

// Runs the command line on a terminal of its own and types answer once it asks.
CommandResult atTerminal(const std::vector<std::string>& args, const std::string& answer) {
    // forkpty gives the child a terminal of its own as its controlling terminal, so the CLI sees
    // an interactive session.
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        throw std::runtime_error("no terminal to be had");
    if (child == 0) {
        execArgs(args);
    }
    CommandResult result;
    bool answered = false;
    // poll waits at most a second each time, so the 60 second deadline is checked even when
    // nothing is printed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, 1000) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        // Once the command has closed its side, read returns 0 or fails, and both end the loop.
        if (n <= 0)
            break; // the command has ended and closed the terminal
        result.out.append(buffer, static_cast<std::size_t>(n));
        // The answer is sent once, when "/N] " appears; that matches both [y/N] and [j/N].
        if (!answered && result.out.find("/N] ") != std::string::npos) {
            answered = write(terminal, answer.data(), answer.size()) ==
                       static_cast<ssize_t>(answer.size());
        }
    }
    kill(child, SIGKILL); // only if it hangs: it has ended otherwise
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);
    // Death by a signal is reported as 128 plus its number, so the SIGKILL above gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TEST(CliWipeFiles, AtATerminalTheCountAndSizeAreShownAndYesIsAsked) {
    TempDir dir;
    TempDir logs;
    DriveMapFile map(logs, {{"T", dir.path()}});
    ASSERT_EQ(mkdir(dir.file("docs").c_str(), 0700), 0);
    // 1500 bytes over 1024 is 1.4648, shown as 1.46 KB; the count of 2 is the file and the docs
    // folder.
    const std::string letter = dir.writeFile("docs/letter.txt", std::string(1500, 'x'));
    const std::vector<std::string> args{cliPath(),   "--drives",  map.path(),
                                        "--log-dir", logs.path(), "-m",
                                        "random",    "files",     dir.file("docs")};

    // Refused first, so the same folder is still there for the confirmed run.
    const auto refused = atTerminal(args, "n\n");
    EXPECT_EQ(refused.exitCode, 1) << refused.out;
    EXPECT_NE(refused.out.find("2 files and folders (1.46 KB) will be destroyed beyond recovery"),
              std::string::npos)
        << refused.out;
    EXPECT_NE(refused.out.find("not confirmed; nothing was touched"), std::string::npos)
        << refused.out;
    EXPECT_EQ(access(letter.c_str(), F_OK), 0);

    const auto confirmed = atTerminal(args, "y\n");
    EXPECT_EQ(confirmed.exitCode, 0) << confirmed.out;
    EXPECT_NE(access(dir.file("docs").c_str(), F_OK), 0);
}

// In German the count takes its form, the size German separators, and j/ja are yes.
TEST(CliWipeFiles, AtAGermanTerminalOneFileIsAskedForInGerman) {
    TempDir dir;
    TempDir logs;
    DriveMapFile map(logs, {{"T", dir.path()}});
    const struct {
        const char* answer;
        bool destroyed;
    } cases[] = {{"nein\n", false}, {"j\n", true}, {"ja\n", true}, {"y\n", true}};
    for (const auto& c : cases) {
        // Rewritten each round because every accepting case destroys it.
        const std::string letter = dir.writeFile("brief.txt", std::string(1500, 'x'));
        // env removes LC_ALL and LANGUAGE so that LANG alone picks the German locale.
        const auto result = atTerminal({"/usr/bin/env", "-u", "LC_ALL", "-u", "LANGUAGE",
                                        "LANG=de_DE.UTF-8", cliPath(), "--drives", map.path(),
                                        "--log-dir", logs.path(), "-m", "random", "files", letter},
                                       c.answer);
        // Singular form and a comma separator: 1500 bytes again give 1,46 KB.
        EXPECT_NE(result.out.find("1 Datei oder Ordner (1,46 KB) wird unwiederbringlich "
                                  "vernichtet:"),
                  std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find("Unwiederbringlich vernichten? [j/N]"), std::string::npos)
            << result.out;
        EXPECT_EQ(result.exitCode, c.destroyed ? 0 : 1) << c.answer << result.out;
        EXPECT_EQ(access(letter.c_str(), F_OK) != 0, c.destroyed) << c.answer;
        if (c.destroyed) {
            EXPECT_NE(result.out.find("Abgeschlossen"), std::string::npos) << result.out;
        }
    }
}

// An adversary beside the job: while purgix-cli works, another process keeps swapping a folder
// inside the job's reach for a link to a folder elsewhere that holds files of the same names.

// Every entry below folder (links not followed): a checksum of a file's bytes and its last
// write time in the 100 ns the job restores times with.
std::map<std::string, std::pair<std::uint64_t, std::int64_t>> snapshot(const std::string& folder) {
    // A non-regular entry, or one lstat fails on, is stored with checksum 0 and its mode in place
    // of a time.
    std::map<std::string, std::pair<std::uint64_t, std::int64_t>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat st {};
        if (lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            files[entry.path()] = {0, st.st_mode};
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        // FNV-1a's 64-bit offset basis; each byte is XORed in and then multiplied by the FNV
        // prime.
        std::uint64_t sum = 14695981039346656037ull; // FNV-1a
        for (char c; in.get(c);)
            sum = (sum ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        // Nanoseconds divided by 100: a time of 1 s and 250 ns gives (1000000000 + 250) / 100 =
        // 10000002.
        files[entry.path()] = {sum, (st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec) / 100};
    }
    return files;
}

// Files of the same names in each folder: a.txt, b.bin, deep/c.dat.
void plantNames(const std::string& folder, const std::string& marker) {
    // Each file is at least 9000 bytes of marker, name and bar repeated: "CHOSEN/a.txt|" is 13
    // characters, so 693 repeats give 9009 bytes.
    std::filesystem::create_directories(folder + "/deep");
    for (const char* name : {"/a.txt", "/b.bin", "/deep/c.dat"}) {
        std::string content;
        while (content.size() < 9000)
            content += marker + name + "|";
        std::ofstream(folder + name, std::ios::binary) << content;
    }
}

// A forked child that swaps folder for a link to one of elsewhere and back until stopped.
class Swapper {
public:
    // stop_ carries the stop request to the child and count_ carries its swap count back.
    Swapper(const std::string& folder, const std::vector<std::string>& elsewhere) {
        if (pipe(stop_) != 0 || pipe(count_) != 0)
            throw std::runtime_error("no pipe for the swapper");
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("cannot fork the swapper");
        if (pid_ == 0) {
            const long swaps = run(folder, elsewhere);
            (void)!write(count_[1], &swaps, sizeof swaps);
            // _exit skips the exit handlers and static destructors the child inherited from the
            // test process.
            _exit(0);
        }
    }
    // Kills the child only if stop was not called, since stop sets pid_ to -1 once the child is
    // reaped.
    ~Swapper() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {stop_[0], stop_[1], count_[0], count_[1]})
            close(fd);
    }
    // A copy would kill and reap the same child and close the same descriptors twice.
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;

    // Stops it; how often the link stood in the folder's place.
    long stop() {
        // The child sees the byte at its next poll and answers with its count; a short read gives
        // -1.
        long swaps = 0;
        (void)!write(stop_[1], "x", 1);
        if (read(count_[0], &swaps, sizeof swaps) != sizeof swaps)
            swaps = -1;
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return swaps;
    }

private:
    // Busy for a few microseconds: sleeping would hand the timing to the scheduler.
    static void spin(long nanoseconds) {
        // Elapsed nanoseconds add the tv_nsec difference to a billion per second of difference,
        // which stays right when tv_nsec wraps.
        timespec start{}, now{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        do
            clock_gettime(CLOCK_MONOTONIC, &now);
        while (now.tv_nsec - start.tv_nsec + 1000000000L * (now.tv_sec - start.tv_sec) <
               nanoseconds);
    }

    long run(const std::string& folder, const std::vector<std::string>& elsewhere) {
        // The real folder waits beside its own name while the link stands in.
        const std::string parked = folder + ".parked";
        long swaps = 0;
        // The folder stands for round % 5 times 20 µs and the link for round % 7 times 10 µs; as 5
        // and 7 are coprime, the pairs repeat only every 35 rounds.
        for (std::size_t round = 0;; ++round) {
            pollfd stop{stop_[0], POLLIN, 0};
            if (poll(&stop, 1, 0) > 0)
                return swaps;
            // The real folder stands long enough to be listed, the link long enough to be met;
            // both for varying times so that every step of the job meets each.
            spin(long(round % 5) * 20000);
            // Nothing is swapped in a round where the folder cannot be moved; the loop keeps
            // trying until stopped.
            if (rename(folder.c_str(), parked.c_str()) != 0)
                continue; // the job renamed or removed it
            // Even rounds point the link at the folder on the volume, odd rounds at the one off
            // it.
            if (symlink(elsewhere[round % elsewhere.size()].c_str(), folder.c_str()) == 0) {
                ++swaps;
                spin(long(round % 7) * 10000);
                unlink(folder.c_str());
            }
            // Put back whether or not the link was made, so the job otherwise finds its own
            // folder.
            rename(parked.c_str(), folder.c_str());
        }
    }

    // Both pipes stay -1 until the constructor creates them.
    int stop_[2] = {-1, -1};
    int count_[2] = {-1, -1};
    pid_t pid_ = -1;
};

struct JobOutcome {
    int exitCode;
    std::string report;
};

// The report is taken from the ended event; a run without one fails the check below.
JobOutcome runCli(const std::vector<std::string>& arguments) {
    const CommandResult result = RunCommand(arguments);
    JobOutcome outcome{result.exitCode, ""};
    for (const auto& event : events(result.out))
        if (event["event"] == "ended")
            outcome.report = event["report"];
    EXPECT_FALSE(outcome.report.empty()) << result.err << result.out;
    return outcome;
}

// Report lines of entries found swapped.
int swappedLines(const std::string& report) {
    std::ifstream in(report, std::ios::binary);
    int count = 0;
    for (std::string line; std::getline(in, line);)
        count +=
            line.find("(während des Vorgangs ausgetauscht, nicht angetastet)") != std::string::npos;
    return count;
}

class CliWipeRace : public ::testing::TestWithParam<FsKind> {};

TEST_P(CliWipeRace, AFolderSwappedForALinkNeverLeadsTheJobsElsewhere) {
    TempDir dir;
    MountedVolume volume(dir, GetParam(), 64 << 20);
    TempDir logs;
    // A link to this folder leads off the volume entirely.
    TempDir host; // off the volume
    DriveMapFile map(logs, {{"T", volume.mountPoint()}});
    const std::vector<std::string> elsewhere = {volume.file("keep"), host.file("keep")};
    plantNames(elsewhere[0], "KEPT-ON-THE-VOLUME");
    plantNames(elsewhere[1], "KEPT-OFF-THE-VOLUME");
    // keptOff snapshots the whole host folder, so anything created beside keep there is caught
    // too.
    const auto keptOn = snapshot(elsewhere[0]);
    const auto keptOff = snapshot(host.path());
    const std::vector<std::string> common = {cliPath(),   "--drives",  map.path(),
                                             "--log-dir", logs.path(), "--json",
                                             "-m",        "random",    "-y"};

    long swaps = 0;
    int caught = 0;
    constexpr int kRuns = 20;
    // Each run rebuilds sel, because the job destroys it.
    for (int run = 0; run < kRuns; ++run) {
        plantNames(volume.file("sel/sub"), "CHOSEN");
        std::ofstream(volume.file("sel/top.txt")) << "CHOSEN-TOP";
        // Constructed after sel is planted; stopped before its count is read, then destroyed at
        // the end of the iteration.
        Swapper swapper(volume.file("sel/sub"), elsewhere);
        auto arguments = common;
        arguments.insert(arguments.end(), {"files", volume.file("sel")});
        const JobOutcome outcome = runCli(arguments);
        swaps += swapper.stop();
        // Either status is accepted: a swap the job meets may leave entries and end the job with
        // errors.
        EXPECT_TRUE(outcome.exitCode == 0 || outcome.exitCode == 1) << outcome.exitCode;
        std::string problem;
        EXPECT_TRUE(VerifyReportFile(outcome.report, &problem)) << problem;
        caught += swappedLines(outcome.report);
        // Also clears sub.parked if a run ended mid-swap, so the next run starts clean.
        EXPECT_TRUE(RemoveTree(volume.file("sel")).clean());
        // ASSERT stops at the first run that changed either kept tree.
        ASSERT_EQ(snapshot(elsewhere[0]), keptOn) << "run " << run;
        ASSERT_EQ(snapshot(host.path()), keptOff) << "run " << run;
    }

    // The free-space job walks the whole volume: its file tips, its fill folder and the
    // folders whose deleted names it overwrites.
    plantNames(volume.file("tree/sub"), "TREE");
    // Deleting b.bin leaves a deleted name in the folder the swapper keeps replacing.
    std::filesystem::remove(volume.file("tree/sub/b.bin"));
    {
        Swapper swapper(volume.file("tree/sub"), elsewhere);
        const JobOutcome outcome =
            runCli({cliPath(), "--drives", map.path(), "--log-dir", logs.path(), "--json", "-m",
                    "random", "freespace", "t:"});
        swaps += swapper.stop();
        EXPECT_TRUE(outcome.exitCode == 0 || outcome.exitCode == 1) << outcome.exitCode;
        std::string problem;
        EXPECT_TRUE(VerifyReportFile(outcome.report, &problem)) << problem;
        caught += swappedLines(outcome.report);
    }
    EXPECT_EQ(snapshot(elsewhere[0]), keptOn);
    EXPECT_EQ(snapshot(host.path()), keptOff);
    // More than 1000 swaps over all jobs shows the race was actually run; caught is only printed,
    // since timing decides whether a job meets a link.
    EXPECT_GT(swaps, 1000);
    std::cout << Name(GetParam()) << ": swaps: " << swaps << ", caught in report lines: " << caught
              << " (" << kRuns << " file jobs, one free-space job)\n";
}

INSTANTIATE_TEST_SUITE_P(Volumes, CliWipeRace, ::testing::Values(FsKind::Ext4, FsKind::Ntfs),
                         [](const auto& info) { return std::string(Name(info.param)); });

} // namespace
} // namespace purgix::testing
