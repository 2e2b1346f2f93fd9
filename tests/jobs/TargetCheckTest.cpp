// Whether a chosen target may be wiped, on real images, loop devices and mounts.
#include "jobs/TargetCheck.h"

#include "JobsFixture.h"

namespace purgix {

// Gives gtest readable names for rule values in failure messages. The names are indexed by the
// rule's value, so their order must follow the enumeration, and any value past the list prints
// "?".
inline void PrintTo(TTargetRule rule, std::ostream* out) {
    static const char* const names[] = {
        "tr_allowed",  "tr_missing",    "tr_systemPath", "tr_noDrive", "tr_unknownDrive",
        "tr_noVolume", "tr_givenTwice", "tr_systemDisk", "tr_inUse",   "tr_volumeOnArea"};
    *out << (rule < std::size(names) ? names[rule] : "?");
}

namespace testing {
namespace {

using test::LoopDevice;
using test::ProcessWorkingIn;
using test::RunCommandChecked;
using test::WriteMbr;

// The platform as it is, but for the disk it says the running system needs.
struct SystemDisk : ForwardingPlatform {
    // The disk number to report as needed by the system; -1 matches no disk, so by default every
    // query goes to the real platform. The test loop sets it back to -1 before each case.
    std::int32_t number = -1;
    std::string SystemUseOfDisk(std::int32_t diskNumber) override {
        return diskNumber == number ? "enthält das laufende System"
                                    : ForwardingPlatform::SystemUseOfDisk(diskNumber);
    }
};

// Disk 7: a loop device whose second partition is mounted at T; disk 8: the image it serves.
// Disk 9: an idle partitioned image, and disk 10 a link to it. Disk 6: an image without a table
// holding ext4. C: a plain folder with a system folder; F: a plain folder.
struct Targets {
    TempDir dir;
    // 24 << 20 is 24 MiB, 49152 sectors of 512 bytes, room for the two partitions written below,
    // which end at sector 45056.
    DiskImage mountedImage{dir, "mounted.img", 24 << 20};
    DiskImage idleImage{dir, "idle.img", 24 << 20};
    DiskImage bareImage{dir, "bare.img", 8 << 20};
    std::unique_ptr<LoopDevice> loop;
    // The path ends in a slash, so the tests drop the last character where a verdict names the
    // mount point without it.
    std::string mountPoint = dir.file("mnt/");
    std::unique_ptr<DriveMapFile> map;
    std::unique_ptr<ScopedDriveMap> scoped;
    // Declared before here, so the platform is built before the scope that installs it and is
    // destroyed after it.
    SystemDisk system;
    ScopedPlatform here{system};
    std::map<std::int32_t, std::unique_ptr<TDeviceInfo>> disks;

    Targets() {
        test::RequireRoot();
        // Both images get the same layout, an entry of 10240 sectors at sector 2048 and one of
        // 32768 sectors at 12288; entry() finds them by these start sectors.
        for (const DiskImage* image : {&mountedImage, &idleImage})
            WriteMbr(image->path(), {{2048, 10240, 0x83}, {12288, 32768, 0x83}});
        // The bare image is formatted as a whole, with no partition table, which is why its area
        // at sector 0 holds a file system.
        RunCommandChecked({"mkfs.ext4", "-q", "-F", bareImage.path()});
        loop = std::make_unique<LoopDevice>(mountedImage.path());
        // Only the mounted image is attached to a loop device; the idle image stays a plain file,
        // so neither disk 9 nor its link has a mount or a user.
        loop->addPartitions();
        // partitions()[1] is the second partition, the one at sector 12288 that is mounted below.
        RunCommandChecked({"mkfs.ext4", "-q", "-F", loop->partitions()[1]});
        for (const char* folder : {"mnt", "c", "c/etc", "plain"})
            if (mkdir(dir.file(folder).c_str(), 0700) != 0)
                throw std::runtime_error(std::string("cannot make ") + folder);
        // Disk 10 reaches the idle image through this link, so the checks must see disks 9 and 10
        // as the same device.
        if (symlink(idleImage.path().c_str(), dir.file("link").c_str()) != 0)
            throw std::runtime_error("cannot link the idle image");
        RunCommandChecked({"mount", loop->partitions()[1], mountPoint});
        // Written after the mount, so kept.txt lands on the ext4 volume and not in the folder
        // beneath it.
        dir.writeFile("mnt/kept.txt", "kept");
        // loose.txt lies in the temporary folder itself, which no entry of the map covers.
        dir.writeFile("loose.txt", "loose");
        // Letters map folders and numbers map devices; Q appears in no entry, which the
        // unknown-drive case relies on.
        map = std::make_unique<DriveMapFile>(dir,
                                             std::vector<DriveMapEntry>{{"T", mountPoint},
                                                                        {"C", dir.file("c")},
                                                                        {"F", dir.file("plain")},
                                                                        {"6", bareImage.path()},
                                                                        {"7", loop->path()},
                                                                        {"8", mountedImage.path()},
                                                                        {"9", idleImage.path()},
                                                                        {"10", dir.file("link")}});
        // The map is set up before the disks are read below, so each TDeviceInfo is built while it
        // is in force.
        scoped = std::make_unique<ScopedDriveMap>(map->path());
        for (std::int32_t number : {6, 7, 8, 9, 10}) {
            disks[number] = std::make_unique<TDeviceInfo>(number);
            // An unreadable disk throws here, so no case runs against an invalid TDeviceInfo.
            if (!disks[number]->Valid)
                throw std::runtime_error("disk " + std::to_string(number) + " cannot be read");
        }
    }
    ~Targets() {
        // The destructor body runs before the members are destroyed, so the unmount happens while
        // the loop device and images still exist; the check skips it when nothing is mounted there
        // any more.
        if (test::IsMountPoint(mountPoint))
            test::RunCommand({"umount", mountPoint});
    }
    // at() throws for a number outside 6 to 10 instead of inserting an empty entry.
    const TDeviceInfo& disk(std::int32_t number) const { return *disks.at(number); }
    // The entry of a disk's layout that starts at a sector.
    const TDevicePartitionInformation& entry(std::int32_t number, std::int64_t sector) const {
        // Offsets are in bytes, so a start sector is multiplied by 512: sector 12288 is offset
        // 6291456. No match throws, naming the sector.
        const TDeviceInfo& of = disk(number);
        for (std::int32_t i = 0; i < of.PartitionCount(); ++i)
            if (of.Partition(i).StartingOffset == sector * 512)
                return of.Partition(i);
        throw std::runtime_error("no entry at sector " + std::to_string(sector));
    }
};

// Each case holds its question as a lambda, so it runs inside the loop after system.number is
// reset, and a case that sets the system disk affects only itself.
TEST(TargetCheck, EachKindOfTargetIsAllowedOrRefusedWithItsReason) {
    Targets t;
    const std::string c = t.dir.file("c");
    // Returns a pointer into the fixture's layout, because lists of earlier picks hold pointers;
    // the pointers stay valid as long as t exists.
    auto item = [&](std::int32_t number, std::int64_t sector) { return &t.entry(number, sector); };
    struct Case {
        std::string what;
        std::function<TTargetVerdict()> ask;
        TTargetRule rule;
        std::string german; // empty: not compared
        // -1 skips the check; otherwise this is the number of the disk the verdict must name as
        // the earlier pick it clashes with.
        std::int32_t sameDisk = -1;
    };
    // The shared start of messages that name the second partition of a disk; the disk number
    // follows it.
    const std::string lastPartition = "Partition 2 (LINUX NATIVE) auf Datenträger ";
    const Case cases[] = {
        {"file on a volume", [&] { return CheckFileTarget(t.mountPoint + "kept.txt"); }, tr_allowed,
         ""},
        {"missing file", [&] { return CheckFileTarget(t.mountPoint + "gone.txt"); }, tr_missing,
         "\"" + t.mountPoint + "gone.txt\" existiert nicht."},
        {"root of the system drive", [&] { return CheckFileTarget(c); }, tr_systemPath,
         "\"" + c +
             "\" ist das Wurzelverzeichnis des Systemlaufwerks C: und wird nicht vernichtet."},
        {"system folder", [&] { return CheckFileTarget(c + "/etc/"); }, tr_systemPath,
         "\"" + c +
             "/etc\" ist ein Systemordner des Systemlaufwerks C: und wird nicht vernichtet."},
        {"file on no drive", [&] { return CheckFileTarget(t.dir.file("loose.txt")); }, tr_noDrive,
         "\"" + t.dir.file("loose.txt") +
             "\" liegt auf keinem Laufwerk der Laufwerkszuordnung und wird nicht vernichtet."},

        {"mounted volume", [] { return CheckFreeSpaceTarget('T'); }, tr_allowed, ""},
        {"unbound letter", [] { return CheckFreeSpaceTarget('Q'); }, tr_unknownDrive,
         "Laufwerk Q: ist unbekannt."},
        {"letter of a plain folder", [] { return CheckFreeSpaceTarget('F'); }, tr_noVolume,
         "Laufwerk F: ist kein Datenträger: unter " + t.dir.file("plain/") +
             " ist nichts eingehängt."},

        {"idle disk", [&] { return CheckDiskTarget(t.disk(9)); }, tr_allowed, ""},
        {"disk with an idle mount", [&] { return CheckDiskTarget(t.disk(7)); }, tr_inUse,
         "ist eingehängt unter " + t.mountPoint.substr(0, t.mountPoint.size() - 1)},
        {"image served by a loop device", [&] { return CheckDiskTarget(t.disk(8)); }, tr_inUse, ""},
        {"disk after itself under another number",
         [&] {
             // The second argument lists earlier picks, whole disks first and single entries
             // second. Disk 10 is the link to disk 9, so picking it after 9 is refused.
             return CheckDiskTarget(t.disk(10), {{&t.disk(9)}, {}});
         },
         tr_givenTwice, "Datenträger 10 ist dasselbe Gerät wie der schon gewählte Datenträger 9.",
         9},
        {"disk after one of its entries under another number",
         [&] {
             // Disk 10 is the same device as disk 9, so it contains the entry of disk 9 at sector
             // 12288.
             return CheckDiskTarget(t.disk(10), {{}, {item(9, 12288)}});
         },
         tr_givenTwice,
         "Datenträger 10 enthält den schon gewählten Eintrag Partition 2 (LINUX NATIVE) auf "
         "Datenträger 9.",
         9},
        {"disk after another disk",
         [&] {
             // Disk 6 is a different image, so having picked it does not block disk 9.
             return CheckDiskTarget(t.disk(9), {{&t.disk(6)}, {}});
         },
         tr_allowed, ""},
        {"disk the system needs",
         [&] {
             // Set inside the lambda because the loop resets the number to -1 before each call.
             t.system.number = 9;
             return CheckDiskTarget(t.disk(9));
         },
         tr_systemDisk, "enthält das laufende System"},

        {"idle partition", [&] { return CheckDiskItemTarget(*item(9, 12288)); }, tr_allowed, ""},
        {"partition mounted but idle", [&] { return CheckDiskItemTarget(*item(7, 12288)); },
         tr_allowed, ""},
        {"area of a disk with a table", [&] { return CheckDiskItemTarget(*item(9, 1)); },
         tr_allowed, ""},
        {"area of a disk without a table holding ext4",
         [&] { return CheckDiskItemTarget(*item(6, 0)); }, tr_volumeOnArea,
         "enthält ein Dateisystem oder einen Datenträger (ext4), keinen freien Bereich"},
        {"the same partition under another number",
         [&] {
             // The entry at 12288 on disk 10 covers the same sectors as the one at 12288 on disk
             // 9, hence the overlap.
             return CheckDiskItemTarget(*item(10, 12288), {{}, {item(9, 12288)}});
         },
         tr_givenTwice,
         lastPartition + "10 überschneidet sich mit dem schon gewählten Eintrag Partition 2 "
                         "(LINUX NATIVE) auf Datenträger 9.",
         9},
        {"another partition of the same device",
         [&] {
             // The entry at 2048 ends at 2048 + 10240 = 12288, where the other begins, so the two
             // do not overlap.
             return CheckDiskItemTarget(*item(10, 12288), {{}, {item(9, 2048)}});
         },
         tr_allowed, ""},
        {"partition of a disk chosen whole",
         [&] {
             // Disk 10 chosen whole covers every entry of disk 9, and SameDisk names 10, the
             // earlier pick.
             return CheckDiskItemTarget(*item(9, 12288), {{&t.disk(10)}, {}});
         },
         tr_givenTwice, lastPartition + "9 liegt auf dem schon ganz gewählten Datenträger 10.", 10},
        {"idle partition of the disk the system needs",
         [&] {
             t.system.number = 9;
             return CheckDiskItemTarget(*item(9, 12288));
         },
         tr_systemDisk, "enthält das laufende System"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t.system.number = -1;
        const TTargetVerdict verdict = c.ask();
        EXPECT_EQ(verdict.Rule, c.rule);
        EXPECT_EQ(verdict.Allowed(), c.rule == tr_allowed);
        // An empty text is compared only for allowed verdicts, which must carry no text; for
        // refusals an empty text means that the wording is not checked.
        if (!c.german.empty() || c.rule == tr_allowed) {
            EXPECT_EQ(verdict.German, c.german);
        }
        if (c.sameDisk >= 0) {
            EXPECT_NE(verdict.SameDisk, nullptr);
            // When SameDisk is null the failure is already recorded above, and -1 is compared so
            // that the pointer is never dereferenced.
            EXPECT_EQ(verdict.SameDisk ? verdict.SameDisk->DiskNumber : -1, c.sameDisk);
        }
    }
}

// Who uses a disk or an entry is told beside the reason, so that a front end can word it itself:
// a process at work in a mounted partition keeps it, its disk, and the disk's other entries.
TEST(TargetCheck, AProcessInAMountedPartitionIsNamed) {
    Targets t;
    // The mount point without its trailing slash, as both the texts and Use report it.
    const std::string mounted = t.mountPoint.substr(0, t.mountPoint.size() - 1);
    // The process keeps working inside the mount while inside lives. All verdicts are computed
    // when the array is built, so all three see it.
    const ProcessWorkingIn inside(t.mountPoint);
    const struct {
        const char* what;
        TTargetVerdict verdict;
        TTargetRule rule;
        std::string german;
    } cases[] = {
        {"the partition", CheckDiskItemTarget(t.entry(7, 12288)), tr_inUse,
         "verwendet von Prozess " + std::to_string(inside.pid)},
        {"the disk", CheckDiskTarget(t.disk(7)), tr_systemDisk,
         "ist eingehängt und wird verwendet (" + mounted + ")"},
        {"the other partition", CheckDiskItemTarget(t.entry(7, 2048)), tr_systemDisk,
         "ist eingehängt und wird verwendet (" + mounted + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.verdict.Rule, c.rule);
        // rfind(..., 0) == 0 checks only that the text starts with the expected words, so anything
        // after them is free.
        EXPECT_EQ(c.verdict.German.rfind(c.german, 0), 0u) << c.verdict.German;
        // All three verdicts report the same process and mount point in Use, including those
        // refused under another rule.
        EXPECT_EQ(c.verdict.Use.kind, DeviceUse::du_process);
        EXPECT_EQ(c.verdict.Use.processId, inside.pid);
        EXPECT_EQ(c.verdict.Use.mountPoint, mounted);
    }
}

} // namespace
} // namespace testing
} // namespace purgix
