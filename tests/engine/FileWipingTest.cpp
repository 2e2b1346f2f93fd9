/*
 * Runs the file wiper end to end against real file-system images and checks both its report and
 * the raw bytes left on disk. Each test builds a Drive, which is a volume on an image file that
 * the wiper sees as drive T:, and plants marked content on it. It then runs a wiper through
 * Prepare, Execute and Finish, in that order, and reads the German-language report from
 * LogFileName only after Finish. The forensic tests unmount before scanning the image, so that
 * every write has reached the file. Several tests install a ForwardingPlatform subclass through
 * ScopedPlatform to count calls or inject errors, and those stubs act only on wiper calls made
 * while the scope is alive.
 */
#include "WiperFixture.h"
#include "engine/WipeLog.h"
#include "formats/FatVolume.h"
#include "methods/Random.h"
#include "platform/ForwardingPlatform.h"
#include "storage/DriveInfos.h"
#include "storage/lxrecycler.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace purgix {
namespace {

using namespace testing;
using namespace test;

using Drive = MappedVolume;

// Pairs the job's result with the whole report text, so a failed assertion can print the report
// that explains it.
struct WipeOutcome {
    TWipeResult result;
    std::string report;
};

// Runs one complete files job over the targets, with its log in the given folder. A failed Prepare
// is only an EXPECT, so Execute and Finish still run and the report still gets read. The report is
// read after Finish, the same order every hand-written sequence in this file follows.
WipeOutcome wipe(const TempDir& logs, const std::vector<std::string>& targets) {
    auto wiper = fileWiper(logs, targets);
    EXPECT_EQ(wiper->Prepare(), wrSuccess);
    WipeOutcome outcome{wiper->Execute(), ""};
    wiper->Finish();
    outcome.report = test::ReadBytes(wiper->LogFileName);
    return outcome;
}

// Parameterised over the file-system kind. The instantiation below runs it on ext4, NTFS and FAT32
// and names each run after the kind.
class FileWipingForensics : public ::testing::TestWithParam<FsKind> {};

// Planted content must be nowhere on the raw image after the wipe.
TEST_P(FileWipingForensics, NoCopyOfThePlantedContentRemains) {
    const FsKind kind = GetParam();
    // The FAT32 image is 48 << 20 bytes (48 MiB) and the others are 32 << 20 (32 MiB).
    Drive drive(kind, kind == FsKind::Fat32 ? 48 << 20 : 32 << 20);
    ASSERT_EQ(mkdir(drive.file("secret").c_str(), 0700), 0);
    struct Planted {
        std::string name, marker;
        std::size_t size;
    };
    // The sizes cover a file of many clusters with a partly used last one ((3 << 20) + 123 bytes),
    // mid and small files, and a dot-named file. Every marker is distinct, so a leftover can be
    // traced to its file.
    const std::vector<Planted> planted = {
        {"secret/big.bin", "BIGSECRET-4f1e", (3 << 20) + 123},
        {"secret/mid.txt", "MIDSECRET-8a2c", 5000},
        {"secret/small.txt", "SMALLSECRET-77", 100},
        {"secret/.hidden", "HIDDENSECRET-3", 700},
    };
    std::vector<std::string> targets;
    for (const auto& p : planted)
        targets.push_back(drive.plant(p.name, p.marker, p.size));
    // A zero-length file goes into the same job, so an item with no data must not disturb the
    // others.
    std::ofstream(drive.file("secret/empty")).close();
    targets.push_back(drive.file("secret/empty"));
    // The 0444 mode makes the wiper handle a read-only file. FAT is skipped because, as the
    // comment says, its server keeps no permissions.
    if (kind != FsKind::Fat32) { // the FAT server keeps no permissions
        ASSERT_EQ(chmod(drive.file("secret/.hidden").c_str(), 0444), 0);
    }
    std::string streamMarker = "STREAMSECRET-5d";
    // On NTFS, mid.txt also gets a named stream ":notes". The 15-character marker is repeated
    // until the text reaches 3000 bytes, which takes exactly 200 copies and gives 3000 bytes.
    if (kind == FsKind::Ntfs) {
        std::string stream;
        while (stream.size() < 3000)
            stream += streamMarker;
        std::ofstream(drive.file("secret/mid.txt:notes"), std::ios::binary) << stream;
    }
    // The folder is listed after its files, with a trailing slash, so it is removed once it is
    // empty.
    targets.push_back(drive.file("secret/"));
    // The ASSERTs after the remount make sure every marker really reached the image. Without them,
    // a zero count after the wipe would prove nothing.
    drive.volume.remount(); // everything planted is on the disk
    for (const auto& p : planted)
        ASSERT_GT(CountAscii(drive.volume.image(), p.marker), 0u) << p.marker;

    const auto outcome = wipe(drive.logs, targets);
    EXPECT_EQ(outcome.result, wrSuccess) << outcome.report;
    EXPECT_TRUE(VerifyReport(outcome.report));
    // The selected folder itself must be gone, not just emptied.
    EXPECT_EQ(access(drive.file("secret").c_str(), F_OK), -1);
    TSearchRec rec;
    std::vector<std::string> left;
    // Lists the volume root through the platform's find calls until FindNext returns nonzero,
    // collecting every name that is left.
    for (int r = platform().FindFirst(drive.volume.mountPoint() + "*", faAnyFile, rec); r == 0;
         r = platform().FindNext(rec))
        left.push_back(rec.Name);
    platform().FindClose(rec);
    // Only dot entries, ext4's lost+found, names starting with "$" and "System Volume Information"
    // may remain. The test treats these as names the file systems create themselves.
    for (const auto& name : left)
        EXPECT_TRUE(name == "." || name == ".." || name == "lost+found" ||
                    name.rfind("$", 0) == 0 || name == "System Volume Information")
            << "left behind: " << name;

    // Unmounting flushes everything before the raw image is scanned again.
    drive.volume.unmount();
    for (const auto& p : planted)
        EXPECT_EQ(CountAscii(drive.volume.image(), p.marker), 0u) << Name(kind) << " " << p.name;
    // The stream marker is checked only on NTFS, the only kind on which a stream was written.
    if (kind == FsKind::Ntfs) {
        EXPECT_EQ(CountAscii(drive.volume.image(), streamMarker), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, FileWipingForensics,
                         ::testing::Values(FsKind::Ext4, FsKind::Ntfs, FsKind::Fat32),
                         [](const auto& info) { return std::string(Name(info.param)); });

// Checks a file system image as its own repair tool does, without changing it.
void expectCleanFileSystem(const MountedVolume& volume) {
    // Runs each kind's checker in its no-change mode (-n) on the unmounted image. Exit code 0 is
    // required, and both outputs are printed on failure.
    const auto check = volume.kind() == FsKind::Ext4 ? RunCommand({"e2fsck", "-fn", volume.image()})
                       : volume.kind() == FsKind::Ntfs
                           ? RunCommand({"ntfsfix", "-n", volume.image()})
                           : RunCommand({"fsck.fat", "-n", volume.image()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

// What ext4 keeps besides the data: the names in the blocks of a wiped folder and of a folder
// that stays (the root), extended attribute values in the inode and in a block of their own,
// and copies of all of them in the journal.
TEST(FileWipingTraces, NoNameNorAttributeValueOfWhatWasWipedRemainsOnExt4) {
    // The 120 files in Akte have long names numbered %03d. That is enough names to fill more than
    // one folder block on this 1 KiB-block volume.
    Drive drive(FsKind::Ext4, 32 << 20);
    drive.folder("Akte");
    std::vector<std::string> targets;
    char name[64];
    for (int i = 0; i < 120; ++i) {
        std::snprintf(name, sizeof name, "Akte/GeheimerLangname-Vertrag-%03d.txt", i);
        targets.push_back(drive.write(name, "x"));
    }
    // This target sits in the root, a folder that stays, so its name must be erased from a folder
    // that survives the wipe.
    targets.push_back(drive.write("Wurzel-Geheimnis-Langname.txt", "y"));
    // A 5000-byte file that is not a target. It must keep its content and be the only name left in
    // the root.
    const std::string keptContent(5000, 'k');
    const std::string kept = drive.write("Behalten-Langname.txt", keptContent);
    // Values of ext4's three namespaces open to the administrator: one too large for the
    // inode of a 1 KiB-block volume, two small enough for it.
    const std::vector<std::pair<std::string, std::string>> attributes = {
        {"user.akte", std::string(700, 'B').replace(0, 13, "XATTR-BLOCK-7")},
        {"trusted.akte", "XATTR-INODE-21-bytes!"},
        {"security.akte", "XATTR-SECURITY-9"},
    };
    // All three attributes go on the first target only. The 700-byte user value begins with its
    // 13-character marker, and the rest is padding that keeps the value out of the inode.
    for (const auto& [key, value] : attributes)
        ASSERT_EQ(setxattr(targets.front().c_str(), key.c_str(), value.data(), value.size(), 0), 0)
            << key;
    // The folder comes after its 120 files in the target list.
    targets.push_back(drive.file("Akte/"));
    drive.volume.remount();
    // Rereads the image on every call, so each count reflects the current state of the file.
    const auto count = [&](std::string_view text) {
        return CountAscii(drive.volume.image(), text);
    };
    const std::vector<std::string> pieces{"GeheimerLangname", "Wurzel-Geheimnis", "XATTR-BLOCK-7",
                                          "XATTR-INODE-21", "XATTR-SECURITY-9"};
    // Unmounts so the pieces can be confirmed on disk, then mounts again, because the wiper needs
    // a mounted volume.
    drive.volume.unmount();
    for (const std::string& piece : pieces)
        ASSERT_GT(count(piece), 0u) << piece;
    drive.volume.mount();

    const auto outcome = wipe(drive.logs, targets);
    EXPECT_EQ(outcome.result, wrSuccess) << outcome.report;
    // The volume is reported as T:, and the report must say that its journal was overwritten.
    EXPECT_NE(outcome.report.find("T:\\ => Journal des Dateisystems überschrieben.\r\n"),
              std::string::npos)
        << outcome.report;
    EXPECT_EQ(test::ReadBytes(kept), keptContent);
    // The root may hold only the kept file; lost+found is removed from the listing first.
    std::vector<std::string> left = entriesOf(drive.root());
    std::erase(left, "lost+found");
    EXPECT_EQ(left, std::vector<std::string>{"Behalten-Langname.txt"});

    drive.volume.unmount();
    for (const std::string& piece : pieces)
        EXPECT_EQ(count(piece), 0u) << piece;
    // The wipe must leave an image that the ext4 checker accepts without change.
    expectCleanFileSystem(drive.volume);
}

// With data=journal the journal holds a full copy of every file written.
TEST(FileWipingTraces, DataJournalKeepsNoCopyOfAWipedFile) {
    Drive drive(FsKind::Ext4, 32 << 20);
    // Switches to data=journal before planting, so the file's 1 MiB of data passes through the
    // journal as well as its home blocks.
    drive.volume.remountWith("data=journal");
    const std::string target = drive.plant("akte.bin", "JOURNALED-DATA-3x", 1 << 20);
    drive.volume.remount();
    // The remount and unmount settle the journal contents on the image before the marker is
    // counted.
    drive.volume.unmount();
    ASSERT_GT(CountAscii(drive.volume.image(), "JOURNALED-DATA-3x"), 0u);
    drive.volume.mount();

    const auto outcome = wipe(drive.logs, {target});
    EXPECT_EQ(outcome.result, wrSuccess) << outcome.report;

    drive.volume.unmount();
    EXPECT_EQ(CountAscii(drive.volume.image(), "JOURNALED-DATA-3x"), 0u);
    expectCleanFileSystem(drive.volume);
}

// Both jobs that destroy on an ext4 volume end with its journal, and say so; one that cannot be
// overwritten is named and the job ends with errors.
TEST(FileWipingTraces, JournalStepOfFilesAndFreeSpaceJobs) {
    // A platform stub that counts EraseVolumeJournal calls. When error is NO_ERROR it forwards the
    // call for real; otherwise it sets that error and reports failure without touching the
    // journal.
    struct Journal : ForwardingPlatform {
        std::uint32_t error = NO_ERROR;
        int calls = 0;
        bool EraseVolumeJournal(const std::string& path) override {
            ++calls;
            if (error == NO_ERROR)
                return ForwardingPlatform::EraseVolumeJournal(path);
            SetLastError(error);
            return false;
        }
    };
    const std::string done = "T:\\ => Journal des Dateisystems überschrieben.\r\n";
    const std::string failed =
        "T:\\ => Journal des Dateisystems konnte nicht überschrieben werden.\r\n";
    struct Case {
        TWipeJobKind job;
        std::uint32_t error;
        TWipeResult result;
        // An empty line means the report must hold neither the success line nor the failure line.
        std::string line; // in the report; the other one is not
    };
    // ERROR_NOT_SUPPORTED on a files job counts as success and is not reported at all. Only an I/O
    // error fails the job and names the journal.
    const Case cases[] = {
        {jk_files, NO_ERROR, wrSuccess, done},
        {jk_files, ERROR_IO_DEVICE, wrFailed, failed},
        {jk_files, ERROR_NOT_SUPPORTED, wrSuccess, ""},
        {jk_freespace, NO_ERROR, wrSuccess, done},
        {jk_freespace, ERROR_IO_DEVICE, wrFailed, failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.job) + " " + std::to_string(c.error));
        // A fresh default-sized ext4 drive for each case, so the cases cannot affect one another.
        Drive drive(FsKind::Ext4);
        // Two items on the volume: the journal is overwritten once, after both.
        const std::vector<std::string> targets{drive.write("a.txt", "a"),
                                               drive.write("b.txt", "b")};
        // A free-space job is given the drive root "T:\\" instead of the files.
        auto wiper =
            fileWiper(drive.logs, c.job == jk_files ? targets : std::vector<std::string>{"T:\\"});
        wiper->JobKind = c.job;
        Journal journal;
        journal.error = c.error;
        // -1 is a value no run produces, so a failed ASSERT before Execute cannot look like a real
        // result.
        TWipeResult result{-1}; // not run
        {
            // Prepare, Execute and Finish all run inside the scope, so every journal call reaches
            // the stub. The report is read after the stub is removed.
            ScopedPlatform scoped(journal);
            ASSERT_EQ(wiper->Prepare(), wrSuccess);
            result = wiper->Execute();
            wiper->Finish();
        }
        const std::string report = test::ReadBytes(wiper->LogFileName);
        EXPECT_EQ(result, c.result) << report;
        // Two items on one volume still lead to exactly one journal erase.
        EXPECT_EQ(journal.calls, 1);
        // Each of the two lines must be present exactly when it is the expected one. For the empty
        // case, both must be absent.
        for (const std::string& line : {done, failed})
            EXPECT_EQ(report.find(line) != std::string::npos, line == c.line) << report;
        // A free-space job whose journal step fails also reports that the free space was not fully
        // overwritten.
        if (c.job == jk_freespace && c.result != wrSuccess) {
            EXPECT_NE(report.find("T:\\ => Freier Speicherplatz nicht vollständig"),
                      std::string::npos)
                << report;
        }
        // The files job removes both files, so only lost+found remains in the root.
        if (c.job == jk_files) {
            EXPECT_EQ(entriesOf(drive.root()), std::vector<std::string>{"lost+found"});
        }
    }
}

// The FAT server moves a renamed name to the first free place that holds it and leaves the
// old one behind, in the folders that stay and in those wiped with their files. A long name
// keeps pieces of up to six characters in one piece of an entry.
TEST(FileWipingTraces, NoLongNameOfWhatWasWipedRemainsOnFat) {
    // Runs for FAT16 on 12 MiB and FAT32 on 48 MiB.
    for (const FsKind kind : {FsKind::Fat16, FsKind::Fat32}) {
        SCOPED_TRACE(Name(kind));
        Drive drive(kind, kind == FsKind::Fat16 ? 12 << 20 : 48 << 20);
        // Names first, contents after: each folder lies in clusters that follow one another,
        // which the FAT16 server needs to delete a long name without damage.
        std::vector<std::string> targets, kept;
        char name[64];
        drive.folder("Akte");
        // Thirty empty files with long names, followed by the Akte folder itself, all as targets.
        for (int i = 0; i < 30; ++i) {
            std::snprintf(name, sizeof name, "Akte/GeheimerLangname-Vertrag-%02d.txt", i);
            targets.push_back(drive.write(name, ""));
        }
        targets.push_back(drive.file("Akte/"));
        drive.folder("Keep");
        // In Keep, each wiped name is created right before a kept one. The erased names therefore
        // lie between names that must stay readable.
        for (int i = 0; i < 20; ++i) {
            std::snprintf(name, sizeof name, "Keep/EinzelGeheim-Langname-%02d.txt", i);
            targets.push_back(drive.write(name, ""));
            std::snprintf(name, sizeof name, "Keep/Behalten-Langname-%02d.txt", i);
            kept.push_back(drive.write(name, ""));
        }
        // Ten more targets in the root folder.
        for (int i = 0; i < 10; ++i) {
            std::snprintf(name, sizeof name, "Wurzel-Geheimnis-%02d.txt", i);
            targets.push_back(drive.write(name, ""));
        }
        // The second pass gives every target file content; entries with a trailing slash are
        // folders and are skipped. substr removes the root prefix, because write takes a path
        // relative to the root.
        for (const std::string& file : targets)
            if (file.back() != '/')
                drive.write(file.substr(drive.root().size()), "geheim");
        // Each kept file holds its own path, so any mix-up between kept files shows up when they
        // are read back.
        for (const std::string& file : kept)
            drive.write(file.substr(drive.root().size()), "behalten " + file);
        // Fragments of up to six characters, short enough to lie inside a single long-name entry.
        // They are counted in UTF-16LE.
        const std::vector<std::string> pieces{"Gehei",  "merLan", "ertrag", "Einze",
                                              "lGehei", "Langn",  "Wurze",  "l-Gehe"};
        drive.volume.unmount();
        for (const std::string& piece : pieces)
            ASSERT_GT(CountUtf16le(drive.volume.image(), piece), 0u) << piece;
        drive.volume.mount();

        const auto outcome = wipe(drive.logs, targets);
        EXPECT_EQ(outcome.result, wrSuccess) << outcome.report;
        // Every kept file must read back exactly as written.
        for (const std::string& file : kept)
            EXPECT_EQ(test::ReadBytes(file), "behalten " + file);
        // Keep must still hold exactly the 20 kept names, and all 20 targets in it must be gone.
        EXPECT_EQ(entriesOf(drive.file("Keep/")).size(), kept.size());
        EXPECT_EQ(access(drive.file("Akte").c_str(), F_OK), -1);

        drive.volume.unmount();
        for (const std::string& piece : pieces)
            EXPECT_EQ(CountUtf16le(drive.volume.image(), piece), 0u) << piece;
        expectCleanFileSystem(drive.volume);
    }
}

// On FAT12/16 the server in user space deletes a name that lies across two clusters of its
// folder that do not follow each other in the wrong place: over the cluster physically behind
// the first, another file's data. Such a name stays (its content is gone, the report names it),
// and a new name is kept from being laid across such a gap.
TEST(FileWipingTraces, FatNameAcrossAGapStaysAndNothingOutsideChanges) {
    // 2048-byte clusters divided by 32-byte entries gives 64 entries per folder cluster.
    Drive drive(FsKind::Fat16, 16 << 20); // 2 KiB clusters: 64 entries each
    // Each folder's first cluster is followed by a file's, so its second one lies elsewhere.
    std::vector<std::string> keep;
    // Creates each folder, then a 2048-byte file in the root right after it. The file takes the
    // cluster that follows the folder's first one, so the folder's second cluster must lie
    // elsewhere.
    for (const char* folder : {"Akte1", "Akte2"}) {
        drive.folder(folder);
        keep.push_back(drive.plant(std::string(folder) + "-keep.bin", "BEHALTEN", 2048));
    }
    char name[64];
    // Writes count empty files named A<from>..A<from+count-1> into folder. Each name takes three
    // entries, as the comment below counts.
    const auto names = [&](const char* folder, int count, int from = 0) {
        for (int i = from; i < from + count; ++i) {
            std::snprintf(name, sizeof name, "%s/A%02d-Vertrag-Geheim.txt", folder, i);
            drive.write(name, "");
        }
    };
    // ".", ".." and 20 names of three entries fill 62 of the first cluster's 64 entries.
    names("Akte1", 21); // the last lies across the gap
    names("Akte2", 20);
    // P.txt fills entries 62-63, which pushes A20 and A21 of Akte2 wholly into the second cluster.
    // Removing P.txt and A20 afterwards frees space without leaving any name of Akte2 across the
    // gap.
    drive.write("Akte2/P.txt", "");                          // entries 62-63
    names("Akte2", 2, 20);                                   // 64-66 and 67-69
    ASSERT_EQ(unlink(drive.file("Akte2/P.txt").c_str()), 0); // neither lies across the gap
    ASSERT_EQ(unlink(drive.file("Akte2/A20-Vertrag-Geheim.txt").c_str()), 0);
    // Gives the gap-spanning name in Akte1 and the name behind the gap in Akte2 5000 bytes of
    // marked content each.
    const std::string across = drive.plant("Akte1/A20-Vertrag-Geheim.txt", "GEHEIMQUER", 5000);
    const std::string behind = drive.plant("Akte2/A21-Vertrag-Geheim.txt", "GEHEIMDAHINTER", 5000);
    {
        // Confirms the layout the rest of the test depends on: only the Akte1 name is flagged as
        // lying across a gap.
        TLxWiper probe;
        ASSERT_TRUE(probe.FatNameAcrossGap(across));
        ASSERT_FALSE(probe.FatNameAcrossGap(behind));
    }
    // Snapshot of the two root files that sit next to the folders' clusters. They must not change.
    const std::string kept = test::ReadBytes(keep[0]) + test::ReadBytes(keep[1]);

    // The server would remove the folder as if it were empty, and the kept name with it.
    const auto outcome = wipe(drive.logs, {across, behind, drive.file("Akte1/")});
    // The job fails, because the gap-spanning name is kept and its folder therefore cannot be
    // removed.
    EXPECT_EQ(outcome.result, wrFailed) << outcome.report;
    EXPECT_NE(outcome.report.find(drive.file("Akte1/") + " (Löschvorgang fehlgeschlagen)\r\n"),
              std::string::npos)
        << outcome.report;
    // Akte1 still holds all 21 names: the 20 that were never targets plus the one across the gap.
    EXPECT_EQ(entriesOf(drive.file("Akte1/")).size(), 21u);
    EXPECT_NE(outcome.report.find(across + " (Name liegt über zwei nicht benachbarten Clustern des "
                                           "Ordners; nicht gelöscht, da das Löschen fremde Daten "
                                           "beschädigen würde)\r\n"),
              std::string::npos)
        << outcome.report;
    // The kept name has lost its content: it reads back empty.
    EXPECT_EQ(test::ReadBytes(across), "");
    EXPECT_EQ(access(behind.c_str(), F_OK), -1);
    // Akte2 had 22 names; A20 was unlinked and A21 wiped, which leaves 20.
    EXPECT_EQ(entriesOf(drive.file("Akte2/")).size(), 20u); // gone, not kept under a new name
    // The data of the files that follow the folders' first clusters is unchanged.
    EXPECT_EQ(test::ReadBytes(keep[0]) + test::ReadBytes(keep[1]), kept);

    drive.volume.unmount();
    for (const char* marker : {"GEHEIMQUER", "GEHEIMDAHINTER"})
        EXPECT_EQ(CountAscii(drive.volume.image(), marker), 0u) << marker;
    // The name of the file wiped behind the gap is gone from the image as well.
    EXPECT_EQ(CountUtf16le(drive.volume.image(), "A21-V"), 0u);
    expectCleanFileSystem(drive.volume);
}

// A volume mounted read-only is not written at all, not even its journal: every item on it is
// named and the job ends with errors.
TEST(FileWipingTraces, ReadOnlyVolumeStaysUnchangedByteForByte) {
    Drive drive(FsKind::Ext4, 32 << 20);
    const std::string target = drive.plant("Nur-Lesen.txt", "READONLY-KEPT", 5000);
    const std::string value = "READONLY-XATTR";
    // The attribute is set while the volume is still writable. The image is then snapshotted after
    // the read-only remount.
    ASSERT_EQ(setxattr(target.c_str(), "user.akte", value.data(), value.size(), 0), 0);
    drive.volume.remountWith("ro");
    const std::string before = test::ReadBytes(drive.volume.image());

    const auto outcome = wipe(drive.logs, {target});
    EXPECT_EQ(outcome.result, wrFailed) << outcome.report;
    EXPECT_NE(outcome.report.find(target + " (Datenträger schreibgeschützt eingehängt, nicht "
                                           "angetastet)\r\n"),
              std::string::npos)
        << outcome.report;
    EXPECT_NE(outcome.report.find("T:\\ => schreibgeschützt eingehängt: nichts auf dem "
                                  "Datenträger geändert.\r\n"),
              std::string::npos)
        << outcome.report;
    // No journal step is attempted or reported on a read-only volume.
    EXPECT_EQ(outcome.report.find("Journal"), std::string::npos) << outcome.report;
    // The file still exists.
    EXPECT_EQ(access(target.c_str(), F_OK), 0);
    drive.volume.unmount();
    // Compares the whole image with the snapshot after unmounting. This catches any write,
    // including one to metadata.
    EXPECT_TRUE(test::ReadBytes(drive.volume.image()) == before)
        << "the read-only image was changed";
}

// The volume of an item is the file system it lives on, not the drive whose folder holds its
// path: a file on a volume mounted inside C: (and named by no letter) is counted in its own
// clusters, and its own journal loses the copies of its name and attribute value.
TEST(FileWipingTraces, AFileOnAMountWithoutALetterIsWipedOnItsOwnVolume) {
    TempDir dir;
    // The outer volume uses 1 KiB clusters and the inner one 4096-byte blocks. The cluster size in
    // the reported byte count therefore shows which volume the wiper measured.
    MountedVolume outer(dir, FsKind::Ext4, 32 << 20); // 1 KiB clusters
    DiskImage image(dir, "inner.img", 32 << 20);
    // Disabling lazy inode-table and journal initialisation makes mkfs write these areas at
    // creation. No background initialisation then writes to the image during the test.
    ASSERT_EQ(RunCommand({"mkfs.ext4", "-q", "-F", "-b", "4096", "-E",
                          "lazy_itable_init=0,lazy_journal_init=0", image.path()})
                  .exitCode,
              0);
    MountedVolume inner(dir, FsKind::Ext4, image.path());
    ASSERT_EQ(mkdir(outer.file("inner").c_str(), 0755), 0);
    // Bind-mounts the inner volume onto a folder of the outer one, so the target's path runs
    // through C: while the file lives on the inner file system.
    ASSERT_EQ(
        mount(inner.mountPoint().c_str(), outer.file("inner").c_str(), nullptr, MS_BIND, nullptr),
        0);
    // Unmounts the bind at scope exit, even if an ASSERT returns early.
    struct Unbind {
        std::string at;
        ~Unbind() { umount2(at.c_str(), 0); }
    } unbind{outer.file("inner")};
    TempDir logs;
    // Only C is mapped, to the outer mount point, so the inner volume has no drive letter.
    DriveMapFile map(logs, {{"C", outer.mountPoint()}});
    ScopedDriveMap scoped(map.path());

    const std::string target = outer.file("inner/Innen-Geheimer-Langname.txt");
    std::ofstream(target) << "x";
    const std::string value = "INNER-XATTR-VALUE";
    ASSERT_EQ(setxattr(target.c_str(), "user.akte", value.data(), value.size(), 0), 0);
    // syncfs on a handle to the inner file pushes its name and attribute to the inner image before
    // they are counted.
    const int written = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(syncfs(written), 0);
    close(written);
    for (const std::string& piece : {std::string("Innen-Geheimer-Langname"), value})
        ASSERT_GT(CountAscii(image.path(), piece), 0u) << piece;

    auto wiper = fileWiper(logs, {target});
    ASSERT_EQ(wiper->Prepare(), wrSuccess);
    const TWipeResult result = wiper->Execute();
    wiper->Finish();
    const std::string report = test::ReadBytes(wiper->LogFileName);
    EXPECT_EQ(result, wrSuccess) << report;
    // A 1-byte file fills one 4096-byte cluster, so the expected size is 4096 × passes. Measuring
    // on the outer volume would give 1024 × passes.
    EXPECT_NE(report.find(target + " (" + std::to_string(4096 * wiper->Algorithm->Count()) +
                          " Byte)\r\n"),
              std::string::npos)
        << report;
    // The journal that gets overwritten belongs to the inner volume and is named by its mount
    // path. C:'s journal must not appear.
    EXPECT_NE(report.find(outer.file("inner/") + " => Journal des Dateisystems überschrieben."),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("C:\\ => Journal"), std::string::npos) << report;

    // Removes the bind, then unmounts the inner volume, so its image is complete when scanned.
    umount2(unbind.at.c_str(), 0);
    inner.unmount();
    for (const std::string& piece : {std::string("Innen-Geheimer-Langname"), value})
        EXPECT_EQ(CountAscii(image.path(), piece), 0u) << piece;
}

// What a file system keeps out of every request's reach is named, and the job is no success:
// XFS keeps names in a log no request zeroes; btrfs writes every pass to new blocks.
TEST(FileWipingTraces, TracesOutOfReachAreNamed) {
    // Each file system gets a line naming what it keeps out of reach. In both cases the file
    // itself must still be removed.
    const struct {
        FsKind kind;
        const char* line;
    } cases[] = {
        {FsKind::Xfs, "T:\\ => Journal des Dateisystems kann nicht überschrieben werden: es behält "
                      "Namen und Metadaten gelöschter Dateien.\r\n"},
        {FsKind::Btrfs,
         "T:\\ => Dateisystem schreibt Änderungen an neue Stellen (Copy-on-Write): alte Inhalte "
         "und Namen der Dateien bleiben im freien Speicherplatz, bis er überschrieben wird.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Name(c.kind));
        Drive drive(c.kind);
        // A 100000-byte marked file as the single target.
        const std::string target = drive.plant("Geheim.txt", "GEHEIM", 100000);
        const auto outcome = wipe(drive.logs, {target});
        EXPECT_EQ(outcome.result, wrFailed) << outcome.report;
        EXPECT_NE(outcome.report.find(c.line), std::string::npos) << outcome.report;
        EXPECT_EQ(access(target.c_str(), F_OK), -1);
    }
}

// A wiped NTFS folder's index keeps the names of its files in blocks the folder frees.
TEST(FileWipingTraces, WipedNtfsFolderLeavesNoNameOfItsFiles) {
    Drive drive(FsKind::Ntfs);
    drive.folder("Akte");
    std::vector<std::string> targets;
    char name[64];
    // Forty long names are written so the folder index holds many entries. The names are then
    // checked in UTF-16LE.
    for (int i = 0; i < 40; ++i) {
        std::snprintf(name, sizeof name, "Akte/Langer-Geheimname-Vertrag-%02d.txt", i);
        targets.push_back(drive.write(name, "geheim"));
    }
    targets.push_back(drive.file("Akte/"));
    const auto outcome = wipe(drive.logs, targets);
    EXPECT_EQ(outcome.result, wrSuccess) << outcome.report;
    EXPECT_EQ(access(drive.file("Akte").c_str(), F_OK), -1);
    drive.volume.unmount();
    EXPECT_EQ(CountUtf16le(drive.volume.image(), "Geheimname-Vertrag"), 0u);
    expectCleanFileSystem(drive.volume);
}

// A folder whose entries cannot be read keeps what it holds of the names, and the job says so.
TEST(FileWipingTraces, FolderWhoseEntriesCannotBeReadIsNamed) {
    // A stub that fails every FAT folder read with ERROR_IO_DEVICE, so the names in Keep cannot be
    // found and overwritten.
    struct Unreadable : ForwardingPlatform {
        bool GetFatFolderEntries(const std::string&, FatFolderEntries&) override {
            SetLastError(ERROR_IO_DEVICE);
            return false;
        }
    };
    Drive drive(FsKind::Fat32, 48 << 20);
    drive.folder("Keep");
    const std::string target = drive.write("Keep/EinzelGeheim-Langname.txt", "geheim");
    drive.write("Keep/Behalten.txt", "behalten");
    Unreadable unreadable;
    ScopedPlatform scoped(unreadable);
    const auto outcome = wipe(drive.logs, {target});
    EXPECT_EQ(outcome.result, wrFailed);
    EXPECT_NE(outcome.report.find(drive.file("Keep/") +
                                  " (Namen gelöschter Dateien nicht überschrieben)\r\n"),
              std::string::npos)
        << outcome.report;
    // The file is still removed; only the overwriting of its folder's entries is missing, and the
    // report names that folder.
    EXPECT_EQ(access(target.c_str(), F_OK), -1);
}

// Records renames.
struct RenameRecorder : ForwardingPlatform {
    std::vector<std::pair<std::string, std::string>> moves;
    bool MoveFile(const std::string& from, const std::string& to) override {
        moves.emplace_back(from, to);
        return ForwardingPlatform::MoveFile(from, to);
    }
};

// "minutes.final.doc" has parts of 7, 5 and 3 characters. Every random name must keep that shape,
// with letters A-Y.
TEST(FileWiping, SixRandomNamesKeepLengthAndDots) {
    Drive drive(FsKind::Ext4);
    const std::string path = drive.plant("minutes.final.doc", "m", 100);
    RenameRecorder recorder;
    ScopedPlatform scoped(recorder);
    const auto outcome = wipe(drive.logs, {path});
    EXPECT_EQ(outcome.result, wrSuccess);
    ASSERT_EQ(recorder.moves.size(), 6u);
    std::string previous = path;
    // The renames form a chain: each one starts from the name the previous one produced, beginning
    // at the original path.
    for (const auto& [from, to] : recorder.moves) {
        EXPECT_EQ(from, previous);
        // Cuts off the mount point to get the bare name, since the file lies in the root.
        const std::string name = to.substr(drive.volume.mountPoint().size());
        EXPECT_TRUE(std::regex_match(name, std::regex("[A-Y]{7}\\.[A-Y]{5}\\.[A-Y]{3}"))) << name;
        previous = to;
    }
    // For this 100-byte file, the report must show three times the volume's cluster size.
    const std::int64_t cluster = TDriveInfo('T').ClusterSize;
    EXPECT_NE(
        outcome.report.find("minutes.final.doc (" + std::to_string(3 * cluster) + " Byte)\r\n"),
        std::string::npos);
}

// Only the folder is selected, not the file inside it. Removing the folder must fail, and the file
// must keep its content.
TEST(FileWiping, FolderThatIsNotEmptyGetsItsNameBack) {
    Drive drive(FsKind::Ext4);
    ASSERT_EQ(mkdir(drive.file("full").c_str(), 0700), 0);
    const std::string inside = test::ReadBytes(drive.plant("full/inside.txt", "still here", 20));
    const auto outcome = wipe(drive.logs, {drive.file("full/")});
    EXPECT_EQ(outcome.result, wrFailed);
    EXPECT_NE(outcome.report.find(drive.file("full/") + " (Löschvorgang fehlgeschlagen)\r\n"),
              std::string::npos);
    EXPECT_EQ(test::ReadBytes(drive.file("full/inside.txt")), inside);
}

TEST(FileWiping, FileHeldExclusivelyByAnotherProcessKeepsNameAndContent) {
    Drive drive(FsKind::Ext4);
    const std::string path = drive.plant("busy.txt", "busy", 50);
    const std::string before = test::ReadBytes(path);
    // Two pipes: the child writes on "ready" once it holds the file, and the parent writes on
    // "release" after the wipe.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Opens the file for reading and writing with a share mode of 0. The child reports '1'
        // only if the open succeeded.
        Handle held =
            platform().CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
        const char ok = held.valid() ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        char done;
        (void)!read(release[0], &done, 1);
        // _exit ends the child without running exit handlers, so the copy of the test framework in
        // the child does nothing more.
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    // The wipe runs while the child still holds the file.
    const auto outcome = wipe(drive.logs, {path});
    (void)!write(release[1], "x", 1);
    waitpid(child, nullptr, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
    EXPECT_EQ(outcome.result, wrFailed);
    // The holder writes to it: it is named.
    EXPECT_NE(outcome.report.find(path + " (von Prozess " + std::to_string(child) + " "),
              std::string::npos)
        << outcome.report;
    // Neither name nor content changed.
    EXPECT_EQ(test::ReadBytes(path), before);
}

// Links, FIFOs and devices are only renamed and removed; a file with a name outside the choice
// is left whole, one whose names are all chosen is overwritten once and loses every name.
TEST(FileWiping, LinksSpecialFilesAndHardLinks) {
    // The targets are a symlink, a file with one hard link outside the selection, a file whose two
    // names are both selected, a FIFO and a character device node.
    Drive drive(FsKind::Ext4);
    const std::string target = drive.plant("target.txt", "LINKTARGET", 300);
    const std::string link = drive.file("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const std::string hard = drive.plant("hard.txt", "HARDLINKED", 300);
    ASSERT_EQ(::link(hard.c_str(), drive.file("other-name").c_str()), 0);
    const std::string both = drive.plant("both.txt", "BOTHCHOSEN", 5000);
    ASSERT_EQ(::link(both.c_str(), drive.file("second-name").c_str()), 0);
    const std::string fifo = drive.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string node = drive.file("null");
    ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);

    // A name spelled twice is still one name.
    const auto outcome = wipe(drive.logs, {link, hard, drive.root() + "./hard.txt", both,
                                           drive.file("second-name"), fifo, node});
    // The job counts as skipped because hard.txt is left whole.
    EXPECT_EQ(outcome.result, wrSkipped);
    struct stat st {};
    for (const std::string& gone : {link, fifo, node, both, drive.file("second-name")})
        EXPECT_NE(lstat(gone.c_str(), &st), 0) << gone;
    // The symlink's target keeps its content, so the link was removed without being followed.
    EXPECT_EQ(test::ReadBytes(target).substr(0, 10), "LINKTARGET");
    EXPECT_EQ(test::ReadBytes(hard).substr(0, 10), "HARDLINKED");
    EXPECT_EQ(test::ReadBytes(drive.file("other-name")).size(), 300u);
    EXPECT_NE(outcome.report.find(hard + " (weitere Namen außerhalb der Auswahl)\r\n"),
              std::string::npos);
    EXPECT_NE(outcome.report.find(link + " (0 Byte)\r\n"), std::string::npos);
    EXPECT_NE(outcome.report.find(fifo + " (0 Byte)\r\n"), std::string::npos);
    // both.txt is reported with a size other than 0, because it was overwritten. Its second name
    // is then only removed, at 0 bytes.
    EXPECT_NE(outcome.report.find("\r\n" + both + " ("), std::string::npos);
    EXPECT_EQ(outcome.report.find(both + " (0 Byte)"), std::string::npos); // overwritten
    EXPECT_NE(outcome.report.find(drive.file("second-name") + " (0 Byte)\r\n"), std::string::npos);
    drive.volume.unmount();
    // The content of the file with both names chosen is gone from the image. The content of the
    // file with an outside name remains.
    EXPECT_EQ(CountAscii(drive.volume.image(), "BOTHCHOSEN"), 0u);
    EXPECT_GT(CountAscii(drive.volume.image(), "HARDLINKED"), 0u);
}

// What stands at a chosen name when it is wiped must be what stood there when the job started:
// a folder on the way swapped for a link or a mount, or the file for another, is left alone.
TEST(FileWiping, WhatWasSwappedInAfterTheStartIsLeftAlone) {
    struct Case {
        const char* name;
        // The swap may fill the optional mount. It lives in the loop body, so the mount lasts
        // until that case ends.
        std::function<void(Drive&, std::optional<ScopedMount>&)> swap;
    };
    const Case cases[] = {
        {"link on the way",
         [](Drive& drive, std::optional<ScopedMount>&) {
             // Moves sub away and puts a symlink to "other" at its path, so the chosen path now
             // resolves to other/f.
             ASSERT_EQ(rename(drive.file("sel/sub").c_str(), drive.file("sel/gone").c_str()), 0);
             ASSERT_EQ(symlink(drive.file("other").c_str(), drive.file("sel/sub").c_str()), 0);
         }},
        {"another file",
         [](Drive& drive, std::optional<ScopedMount>&) {
             // Moves other/g over sel/sub/f, so a different file stands at the chosen name.
             ASSERT_EQ(rename(drive.file("other/g").c_str(), drive.file("sel/sub/f").c_str()), 0);
         }},
        {"mount on the way",
         [](Drive& drive, std::optional<ScopedMount>& mount) {
             // Mounts a tmpfs over sel/sub and writes a new f there, hiding the chosen file.
             mount.emplace("purgix-test", drive.file("sel/sub"), "tmpfs", 0, "size=1m");
             drive.write("sel/sub/f", "OTHER");
         }},
    };
    for (const Case& c : cases) {
        Drive drive(FsKind::Ext4);
        drive.folder("sel");
        drive.folder("sel/sub");
        drive.folder("other");
        const std::string chosen = drive.write("sel/sub/f", "CHOSEN");
        drive.write("other/f", "OTHER");
        drive.write("other/g", "OTHER");
        // Declared after drive, so the tmpfs is unmounted before the drive is torn down.
        std::optional<ScopedMount> mount;
        auto wiper = fileWiper(drive.logs, {chosen, drive.file("sel/sub/"), drive.file("sel/")});
        ASSERT_EQ(wiper->Prepare(), wrSuccess) << c.name;
        // The swap happens after Prepare has recorded what stood at each path and before Execute
        // acts on it.
        c.swap(drive, mount);
        EXPECT_NE(wiper->Execute(), wrSuccess) << c.name;
        wiper->Finish();
        const std::string report = test::ReadBytes(wiper->LogFileName);
        EXPECT_NE(
            report.find(chosen + " (während des Vorgangs ausgetauscht, nicht angetastet)\r\n"),
            std::string::npos)
            << c.name << "\n"
            << report;
        // In all three cases the chosen path now shows "OTHER", and that content must be
        // untouched.
        EXPECT_EQ(test::ReadBytes(chosen), "OTHER") << c.name; // what stands there now
        // other/f must stay intact, even where the link makes the chosen path lead to it.
        EXPECT_EQ(test::ReadBytes(drive.file("other/f")), "OTHER") << c.name;
    }
}

TEST(FileWiping, CompressedNtfsFileIsSkippedButLosesItsMarks) {
    Drive drive(FsKind::Ntfs);
    ASSERT_EQ(mkdir(drive.file("packed").c_str(), 0700), 0);
    const unsigned char compressed[4] = {0, 0, 0x08, 0x10}; // big-endian attribute word
    // Sets the NTFS attribute word on the folder through the driver's attribute. The file planted
    // in it then comes out compressed, which the ASSERT after the chmod confirms.
    ASSERT_EQ(setxattr(drive.file("packed").c_str(), "system.ntfs_attrib_be", compressed, 4, 0), 0);
    const std::string path = drive.plant("packed/file.txt", "PACKED", 20000);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_TRUE(platform().GetFileAttributes(path) & FILE_ATTRIBUTE_COMPRESSED);
    const auto outcome = wipe(drive.logs, {path});
    // A compressed file is skipped: its content stays, but its read-only mark is removed.
    EXPECT_EQ(outcome.result, wrSkipped);
    EXPECT_NE(outcome.report.find(path + " (Komprimiert/Verschlüsselt/Sparse)\r\n"),
              std::string::npos);
    EXPECT_EQ(test::ReadBytes(path).substr(0, 6), "PACKED");
    EXPECT_FALSE(platform().GetFileAttributes(path) & FILE_ATTRIBUTE_READONLY);
}

TEST(FileWiping, CancelBetweenStreamsLeavesTheMainStreamAndTheFile) {
    Drive drive(FsKind::Ntfs);
    const std::string path = drive.plant("two.txt", "MAINSTREAM", 9000);
    // A named stream of 9000 bytes of 's' next to the main stream.
    std::ofstream(path + ":extra", std::ios::binary) << std::string(9000, 's');
    auto wiper = fileWiper(drive.logs, {path});
    // The callback answers true to every progress report, which this test expects to cancel the
    // job.
    RecordingSink sink(*wiper, [](const TProgress&) { return true; });
    ASSERT_EQ(wiper->Prepare(), wrSuccess);
    EXPECT_EQ(wiper->Execute(), wrCancelled);
    wiper->Finish();
    ASSERT_FALSE(sink.stores.empty());
    // The named stream is written before the main stream.
    EXPECT_EQ(sink.stores.front().Item, path + ":extra"); // the named stream first
    const std::string extra = test::ReadBytes(path + ":extra");
    // The stream keeps its 9000 bytes but no longer holds "sss", so it was partly overwritten and
    // not truncated.
    EXPECT_EQ(extra.size(), 9000u); // cut short: kept, not emptied
    EXPECT_EQ(extra.find("sss"), std::string::npos);
    // Cancelling before the main stream leaves its content as it was.
    EXPECT_EQ(test::ReadBytes(path).substr(0, 10), "MAINSTREAM");
    const std::string report = test::ReadBytes(wiper->LogFileName);
    EXPECT_NE(report.find(path + " (Abbruch durch Anwender, teilweise überschrieben)\r\n"),
              std::string::npos);
    // The cancellation is reported twice, once in normal case and once in capitals, and both lines
    // must be present.
    EXPECT_NE(report.find("Vorgang wurde vom Benutzer abgebrochen\r\n"), std::string::npos);
    EXPECT_NE(report.find("VORGANG WURDE VOM BENUTZER ABGEBROCHEN\r\n"), std::string::npos);
    EXPECT_NE(report.find(path + " (Abbruch durch Anwender)\r\n"), std::string::npos);
}

TEST(FileWiping, HelperValues) {
    struct Case {
        double x;
        std::int64_t ceil;
    };
    // CeilInt64 rounds toward positive infinity: 1.2 gives 2 and -1.5 gives -1. Whole numbers such
    // as 12500.0 stay unchanged.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{1.2, 2}, Case{2.9999, 3}, Case{-1.5, -1},
                         Case{12500.0, 12500}})
        EXPECT_EQ(CeilInt64(c.x), c.ceil) << c.x;
    // INVALID_FILE_ATTRIBUTES does not count as unsupported, and neither do plain read-only or
    // hidden flags.
    EXPECT_FALSE(IsUnsupportedFile(INVALID_FILE_ATTRIBUTES));
    EXPECT_FALSE(IsUnsupportedFile(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // Each of the three flags marks a file as unsupported, even when combined with another flag.
    for (std::uint32_t flag :
         {FILE_ATTRIBUTE_COMPRESSED, FILE_ATTRIBUTE_ENCRYPTED, FILE_ATTRIBUTE_SPARSE_FILE})
        EXPECT_TRUE(IsUnsupportedFile(flag | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_TRUE(IsProtectedSystemFile("/bin/ls"));
    EXPECT_TRUE(IsProtectedSystemFile("/usr/bin/ls"));
    EXPECT_FALSE(IsProtectedSystemFile("/etc/hostname-does-not-exist"));
    EXPECT_FALSE(IsProtectedSystemFile(""));
    TempDir dir;
    const std::string five = dir.writeFile("five", "12345");
    EXPECT_EQ(GetFileSize64(five), 5);
    // GetFileSize64 returns -1 for a folder and for a path that does not exist.
    EXPECT_EQ(GetFileSize64(dir.path()), -1);
    EXPECT_EQ(GetFileSize64(dir.file("missing")), -1);
    const std::string big = dir.file("big");
    // A 5 GiB sparse file checks a size beyond 32 bits without writing any data.
    ASSERT_EQ(truncate(dir.writeFile("big", "").c_str(), 5LL << 30), 0);
    EXPECT_EQ(GetFileSize64(big), 5LL << 30);
}

// Counts the bytes written to files opened while in scope (the report, open before, is not one).
struct WriteCounter : ForwardingPlatform {
    std::int64_t bytes = 0;
    std::set<std::intptr_t> opened;
    Handle CreateFile(const std::string& path, std::uint32_t access, std::uint32_t share,
                      std::uint32_t disposition, std::uint32_t flags) override {
        Handle handle = ForwardingPlatform::CreateFile(path, access, share, disposition, flags);
        if (handle.valid())
            opened.insert(static_cast<std::intptr_t>(handle.native()));
        return handle;
    }
    bool WriteFile(Handle& file, std::span<const std::byte> buffer,
                   std::uint32_t& written) override {
        const bool ok = ForwardingPlatform::WriteFile(file, buffer, written);
        if (opened.count(static_cast<std::intptr_t>(file.native())))
            bytes += written;
        return ok;
    }
};

// Only the blocks a sparse file holds are overwritten: its holes would fill the volume and
// leave nothing destroyed.
TEST(FileWiping, SparseFilesHaveTheirBlocksOverwrittenAndNoHoleFilled) {
    // 128 MiB is enough only because the holes of these multi-GiB files take no space on the
    // volume.
    Drive drive(FsKind::Ext4, 128 << 20);
    const std::int64_t cluster = TDriveInfo('T').ClusterSize;
    struct Case {
        const char* name;
        std::int64_t size;
        std::vector<std::int64_t> blocks; // offsets of the planted blocks
    };
    constexpr std::int64_t GiB = std::int64_t(1) << 30;
    // far.bin has blocks at 0 and 2 GiB in a file of 2 GiB + 100 bytes. holes.bin has no blocks at
    // all, and middle.bin has one block past 1 GiB.
    const Case cases[] = {
        {"far.bin", 2 * GiB + 100, {0, 2 * GiB}}, // the last block only partly used
        {"holes.bin", GiB, {}},
        {"middle.bin", 3 * GiB, {GiB + 3 * cluster}},
    };
    std::vector<std::string> targets;
    std::int64_t allocated = 0;
    for (const Case& c : cases) {
        const std::string path = drive.file(c.name);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        for (const std::int64_t offset : c.blocks) {
            std::string block;
            // Fills a block with repeated text naming the file, then trims it to whatever is left
            // of the file. For far.bin at 2 GiB, that is 100 bytes.
            while (block.size() < std::size_t(cluster))
                block += std::string("SPARSE-DATA-") + c.name + "|";
            block.resize(std::min<std::int64_t>(cluster, c.size - offset));
            ASSERT_EQ(pwrite(fd, block.data(), block.size(), offset), ssize_t(block.size()));
            // Each block counts as a full cluster, even when shorter, because that is what the
            // volume allocates. Here that makes 3 clusters in total.
            allocated += cluster;
        }
        ASSERT_EQ(ftruncate(fd, c.size), 0);
        close(fd);
        targets.push_back(path);
    }
    drive.volume.remount();
    for (const Case& c : cases) {
        if (!c.blocks.empty()) {
            ASSERT_GT(CountAscii(drive.volume.image(), std::string("SPARSE-DATA-") + c.name), 0u)
                << c.name;
        }
    }

    auto wiper = fileWiper(drive.logs, targets);
    ASSERT_EQ(wiper->Prepare(), wrSuccess);
    const std::int64_t passes = wiper->Algorithm->Count();
    // Prepare's total equals the allocated clusters times the passes, for example 3 × cluster ×
    // passes, with nothing counted for holes.
    EXPECT_EQ(wiper->TotalBytes, allocated * passes);
    WriteCounter counter;
    TWipeResult result;
    {
        ScopedPlatform scoped(counter);
        result = wiper->Execute();
    }
    wiper->Finish();
    const std::string report = test::ReadBytes(wiper->LogFileName);
    EXPECT_EQ(result, wrSuccess) << report;
    // The bytes actually written match that total, so no hole was filled.
    EXPECT_EQ(counter.bytes, allocated * passes);
    for (const Case& c : cases) {
        // Each file is reported as its block count × cluster × passes; holes.bin is reported as 0.
        EXPECT_NE(report.find(drive.file(c.name) + " (" +
                              std::to_string(std::int64_t(c.blocks.size()) * cluster * passes) +
                              " Byte)\r\n"),
                  std::string::npos)
            << report;
        EXPECT_EQ(access(drive.file(c.name).c_str(), F_OK), -1) << c.name;
    }
    drive.volume.unmount();
    for (const Case& c : cases)
        EXPECT_EQ(CountAscii(drive.volume.image(), std::string("SPARSE-DATA-") + c.name), 0u)
            << c.name;
}

// A bin item takes what its bin keeps about it along; the bin stays valid for the others.
TEST(FileWiping, BinItemsTakeTheirBookkeepingAlong) {
    struct Bin {
        std::string folder;                                    // below the volume's root
        std::string wiped, kept;                               // the items, in the folder
        std::function<void(Drive&, const std::string&)> plant; // the bookkeeping of both
    };
    // The ext4 bin folder name depends on the current user's id.
    std::uint32_t uid = 0;
    std::string user, home;
    ASSERT_TRUE(platform().GetUserIdentity(uid, user, home));
    const std::string trash = ".Trash-" + std::to_string(uid) + "/";
    const std::uint64_t ft = FileTimeOf(1614834367);
    auto writeBytes = [](const std::string& path, const Bytes& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    };
    const std::vector<std::pair<FsKind, Bin>> cases = {
        {FsKind::Ext4,
         {trash + "files/", "secret-a.txt", "keep-b.txt",
          [&](Drive& drive, const std::string&) {
              drive.folder(trash + "info");
              for (const auto& [name, path] : {std::pair{"secret-a.txt", "ORIGINAL-PATH-ALPHA"},
                                               std::pair{"keep-b.txt", "ORIGINAL-PATH-BRAVO"}})
                  drive.write(trash + "info/" + name + ".trashinfo",
                              std::string("[Trash Info]\nPath=/home/anna/") + path +
                                  ".txt\nDeletionDate=2021-03-04T05:06:07\n");
          }}},
        {FsKind::Ntfs,
         {"$Recycle.Bin/S-1-5-21-1000-1001/", "$RAB12CD.txt", "$RXY34EF.txt",
          [&](Drive&, const std::string& folder) {
              writeBytes(folder + "$IAB12CD.txt",
                         RecycleIndexV2(5000, ft, u"C:\\Users\\anna\\ORIGINAL-PATH-ALPHA.txt"));
              writeBytes(folder + "$IXY34EF.txt",
                         RecycleIndexV2(5000, ft, u"C:\\Users\\anna\\ORIGINAL-PATH-BRAVO.txt"));
          }}},
        {FsKind::Fat32,
         {"RECYCLER/S-1-5-21-1000-1001/", "Dc1.txt", "Dc2.txt",
          [&](Drive&, const std::string& folder) {
              writeBytes(folder + "INFO2",
                         Info2File(800, {{"C:\\anna\\ORIGINAL-PATH-ALPHA.txt", 1, 2, ft, 5000,
                                          u"C:\\anna\\ORIGINAL-PATH-ALPHA.txt"},
                                         {"C:\\anna\\ORIGINAL-PATH-BRAVO.txt", 2, 2, ft, 5000,
                                          u"C:\\anna\\ORIGINAL-PATH-BRAVO.txt"}}));
          }}},
    };
    for (const auto& [kind, bin] : cases) {
        SCOPED_TRACE(Name(kind));
        Drive drive(kind, kind == FsKind::Fat32 ? 48 << 20 : 32 << 20);
        const std::string folder = drive.file(bin.folder);
        std::filesystem::create_directories(folder);
        bin.plant(drive, folder);
        drive.plant(bin.folder + bin.wiped, "BIN-ITEM-ALPHA", 5000);
        drive.plant(bin.folder + bin.kept, "BIN-ITEM-BRAVO", 5000);
        drive.volume.remount();
        // The original path may be stored as ASCII or as UTF-16, so both encodings are counted.
        ASSERT_GT(CountAscii(drive.volume.image(), "ORIGINAL-PATH-ALPHA") +
                      CountUtf16le(drive.volume.image(), "ORIGINAL-PATH-ALPHA"),
                  0u);

        const auto outcome = wipe(drive.logs, {folder + bin.wiped});
        EXPECT_EQ(outcome.result, wrSuccess) << outcome.report;
        // Reads T:'s bin again from the disk. The bin must still parse and list only the kept
        // item, with its former path.
        TLxRecycler recycler;
        recycler.ReadDrive('T');
        ASSERT_EQ(recycler.Entries.size(), 1u) << outcome.report;
        EXPECT_EQ(recycler.Entries[0]->PhysicalName, folder + bin.kept);
        EXPECT_NE(recycler.Entries[0]->FormerPath.find("ORIGINAL-PATH-BRAVO.txt"),
                  std::string::npos);
        drive.volume.unmount();
        const std::string image = drive.volume.image();
        EXPECT_EQ(CountAscii(image, "ORIGINAL-PATH-ALPHA"), 0u);
        EXPECT_EQ(CountUtf16le(image, "ORIGINAL-PATH-ALPHA"), 0u);
        EXPECT_EQ(CountAscii(image, "BIN-ITEM-ALPHA"), 0u);
        // The kept item's bookkeeping must still be present on the image.
        EXPECT_GT(CountAscii(image, "ORIGINAL-PATH-BRAVO") +
                      CountUtf16le(image, "ORIGINAL-PATH-BRAVO"),
                  0u);
    }
}

TEST(FileWiping, EmptyFileIsRenamedDeletedAndCountedAsZero) {
    Drive drive(FsKind::Fat32, 48 << 20);
    // A zero-length file on FAT32, which has no cluster of data.
    std::ofstream(drive.file("EMPTY.TXT")).close();
    const auto outcome = wipe(drive.logs, {drive.file("EMPTY.TXT")});
    EXPECT_EQ(outcome.result, wrSuccess);
    // It is reported as 0 bytes and removed.
    EXPECT_NE(outcome.report.find(drive.file("EMPTY.TXT") + " (0 Byte)\r\n"), std::string::npos);
    EXPECT_EQ(access(drive.file("EMPTY.TXT").c_str(), F_OK), -1);
}

} // namespace
} // namespace purgix
