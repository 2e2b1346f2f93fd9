/*
 * Tests the drive, disk and number-formatting helpers of the storage layer against hand-built FAT
 * boot sectors, real disk images formatted and partitioned with mkfs and sfdisk, and a faked WMI
 * answer. Drive letters and disk numbers are resolved through a drive-map file that each test
 * writes and installs with ScopedDriveMap for its own scope, so every TDriveInfo or TDeviceInfo is
 * built after the map is in place. Volume tests compare the reported sizes with statvfs and with
 * the FAT layout that TFATInfos derives from the mounted image.
 */
#include "storage/DriveInfos.h"

#include "fixtures/Fixtures.h"
#include "platform/DriveMap.h"
#include "platform/ForwardingPlatform.h"
#include "storage/FormatSize.h"

#include <array>
#include <clocale>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace purgix {
namespace {

using namespace test;

// A FAT boot sector with the fields the parameters come from.
struct BootSector {
    // Raw sector image; put writes into it and Evaluate reads it.
    std::array<std::byte, 512> bytes{};
    // Stores value little-endian in width bytes, lowest byte first, as the FAT fields are laid
    // out; e.g. put(11, 512, 2) writes 0x00 then 0x02.
    void put(std::size_t offset, std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i)
            bytes[offset + i] = static_cast<std::byte>(value >> (8 * i));
    }
    // A FAT12/16 layout with the given number of data clusters, one sector each.
    static BootSector withClusters(std::uint32_t clusters, std::uint16_t rootEntries = 512) {
        // Fields written: bytes per sector at 11, sectors per cluster at 13, reserved sectors at
        // 14, FAT count at 16, root entries at 17, 16-bit FAT size at 22, 32-bit total sectors at
        // 32.
        BootSector bs;
        bs.put(11, 512, 2);
        bs.put(13, 1, 1);
        bs.put(14, 1, 2); // reserved
        bs.put(16, 2, 1); // FATs
        bs.put(17, rootEntries, 2);
        bs.put(22, 16, 2); // FAT size
        // Total sectors are reserved + FATs + root folder + data, so data sectors equal clusters
        // exactly; with 512 root entries the root takes (16384 + 511) / 512 = 32 sectors, giving
        // 65 + clusters.
        const std::uint32_t total = 1 + 2 * 16 + (rootEntries * 32 + 511) / 512 + clusters;
        bs.put(32, total, 4);
        return bs;
    }
};

// The FAT type comes only from the cluster count: below 4085 is FAT12, below 65525 FAT16, else
// FAT32; each boundary is checked from both sides.
TEST(DriveInfosFat, TypeFollowsTheClusterCountThresholds) {
    struct Case {
        std::uint32_t clusters;
        std::uint8_t type;
    };
    for (const Case c : {Case{1, fsFat12}, Case{4084, fsFat12}, Case{4085, fsFat16},
                         Case{65524, fsFat16}, Case{65525, fsFat32}, Case{1000000, fsFat32}}) {
        // A fresh TFATInfos per case, so no field carries over from the previous evaluation.
        TFATInfos fat;
        ASSERT_TRUE(fat.Evaluate(BootSector::withClusters(c.clusters).bytes.data()));
        EXPECT_EQ(fat.ClusterCount, c.clusters);
        EXPECT_EQ(fat.FatType, c.type) << c.clusters;
    }
}

// FAT16 layout from withClusters(5000): RootDirSector = reserved 1 + 2 FATs of 16 sectors = 33,
// and the data area starts after the 32 root folder sectors at 65.
TEST(DriveInfosFat, DerivedLayoutValues) {
    TFATInfos fat;
    ASSERT_TRUE(fat.Evaluate(BootSector::withClusters(5000).bytes.data()));
    EXPECT_EQ(fat.RootDirSectors, 32u); // 512 entries of 32 bytes
    EXPECT_EQ(fat.FirstDataSector, 1u + 32 + 32);
    EXPECT_EQ(fat.RootDirSector, 33);
    EXPECT_EQ(fat.RootCluster, 0u);

    // A FAT32 sector built by hand: no root entries and 32-bit FAT size 1000, so the data area
    // starts at 32 + 2 * 1000 = 2032 and the 560000 data sectors hold 560000 / 8 = 70000 clusters
    // of 512 * 8 = 4096 bytes.
    BootSector fat32;
    fat32.put(11, 512, 2);
    fat32.put(13, 8, 1);
    fat32.put(14, 32, 2);
    fat32.put(16, 2, 1);
    fat32.put(36, 1000, 4); // 16-bit FAT size 0: the 32-bit one counts
    fat32.put(44, 2, 4);
    fat32.put(32, 32 + 2000 + 8 * 70000, 4);
    // The same TFATInfos is evaluated again; the expectations show its fields are recomputed from
    // the new sector.
    ASSERT_TRUE(fat.Evaluate(fat32.bytes.data()));
    EXPECT_EQ(fat.FatSize, 1000u);
    EXPECT_EQ(fat.FirstDataSector, 2032u);
    EXPECT_EQ(fat.RootDirSector, 2032); // root cluster 2 is the first data cluster
    EXPECT_EQ(fat.ClusterCount, 70000u);
    EXPECT_EQ(fat.FatType, fsFat32);
    EXPECT_EQ(fat.BytesPerCluster, 4096u);

    // 128 sectors of 512 bytes give 65536 bytes per cluster, one more than a 16-bit value can
    // hold.
    BootSector big = BootSector::withClusters(5000);
    big.put(13, 128, 1); // 64 KiB clusters keep their size
    ASSERT_TRUE(fat.Evaluate(big.bytes.data()));
    EXPECT_EQ(fat.BytesPerCluster, 65536u);
}

// Bytes per sector and sectors per cluster are divisors in the FAT layout; with either zeroed
// Evaluate must fail and leave FatType at 0.
TEST(DriveInfosFat, BootSectorWithoutGeometryGivesNoType) {
    for (std::size_t zeroed : {11u, 13u}) {
        BootSector bs = BootSector::withClusters(5000);
        // Bytes per sector is a two-byte field, sectors per cluster a one-byte field.
        bs.put(zeroed, 0, zeroed == 11 ? 2 : 1);
        TFATInfos fat;
        EXPECT_FALSE(fat.Evaluate(bs.bytes.data()));
        EXPECT_EQ(fat.FatType, 0);
    }
}

// One real volume: its mkfs command, the FileSystem code and name it should report, its cluster
// size and the image size in bytes.
struct VolumeCase {
    FsKind kind;
    std::vector<std::string> mkfs; // image appended
    std::uint8_t code;
    std::string name;
    std::uint32_t cluster;
    std::uint64_t size;
};

TEST(DriveInfosVolume, RealVolumesReportTheirParameters) {
    const VolumeCase cases[] = {
        {FsKind::Ext4,
         {"mkfs.ext4", "-q", "-F", "-b", "4096", "-L", "Daten"},
         fsUnknown,
         "?",
         4096,
         32 << 20},
        {FsKind::Ntfs,
         {"mkfs.ntfs", "-q", "-F", "-f", "-c", "4096", "-L", "Daten"},
         fsNtfs,
         "NTFS",
         4096,
         24 << 20},
        {FsKind::Fat12,
         {"mkfs.fat", "-F", "12", "-S", "512", "-s", "2", "-n", "DATEN"},
         fsFat12,
         "FAT12",
         1024,
         4 << 20},
        {FsKind::Fat16,
         {"mkfs.fat", "-F", "16", "-S", "512", "-s", "4", "-n", "DATEN"},
         fsFat16,
         "FAT16",
         2048,
         48 << 20},
        {FsKind::Fat32,
         {"mkfs.fat", "-F", "32", "-S", "512", "-s", "1", "-n", "DATEN"},
         fsFat32,
         "FAT32",
         512,
         40 << 20},
    };
    // Each case gets its own folder, image, mount and drive map, all torn down before the next
    // case.
    for (const auto& c : cases) {
        TempDir dir;
        DiskImage image(dir, "v.img", c.size);
        auto mkfs = c.mkfs;
        mkfs.push_back(image.path());
        RunCommandChecked(mkfs);
        MountedVolume volume(dir, c.kind, image.path());
        // Letter T points at the mount point and disk number 9 at the image, so the drive is
        // expected to report device 9 and partition 0 for an unpartitioned image.
        DriveMapFile map(dir, {{"T", volume.mountPoint()}, {"9", image.path()}});
        ScopedDriveMap scoped(map.path());

        TDriveInfo drive('T');
        // FileSystemName must overwrite the string, including with "?" for a file system it has no
        // code for.
        std::string name = "unchanged";
        drive.FileSystemName(name);
        EXPECT_EQ(drive.FileSystem, c.code) << Name(c.kind);
        EXPECT_EQ(name, c.name) << Name(c.kind);
        EXPECT_EQ(drive.ClusterSize, c.cluster) << Name(c.kind);
        // SectorsPerCluster assumes 512-byte sectors, e.g. 4096 / 512 = 8.
        EXPECT_EQ(drive.SectorsPerCluster, static_cast<std::int32_t>(c.cluster / 512));
        // File system metadata takes part of the image, so the total lies between 80 % and 100 %
        // of the image size.
        EXPECT_GT(drive.TotalSize, static_cast<std::int64_t>(c.size) * 8 / 10) << Name(c.kind);
        EXPECT_LE(drive.TotalSize, static_cast<std::int64_t>(c.size)) << Name(c.kind);
        EXPECT_GT(drive.FreeSize, 0) << Name(c.kind);
        EXPECT_LE(drive.FreeSize, drive.TotalSize) << Name(c.kind);
        EXPECT_EQ(drive.DeviceNumber, 9) << Name(c.kind);
        EXPECT_EQ(drive.PartitionNumber, 0) << Name(c.kind);
        EXPECT_EQ(drive.DriveType, DRIVE_FIXED) << Name(c.kind);
        if (c.kind != FsKind::Ext4) { // the kernel mounts ext4 through a loop device
            EXPECT_EQ(drive.VolumeName, image.path()) << Name(c.kind);
        }
        EXPECT_EQ(drive.DisplayName,
                  (c.kind == FsKind::Ext4 || c.kind == FsKind::Ntfs ? "Daten" : "DATEN") +
                      std::string(" (T:)"))
            << Name(c.kind);
        if (c.kind == FsKind::Ext4) {
            EXPECT_EQ(drive.ProbedFileSystem, "ext4");
        }
        if (c.kind == FsKind::Ntfs) {
            // For NTFS the total is the volume's cluster count times its 4096-byte clusters; the
            // free size may differ from statvfs by up to 64 KiB.
            EXPECT_EQ(drive.TotalSize, drive.NTFSInfos->VolumeData.TotalClusters * 4096);
            struct statvfs vfs {};
            ASSERT_EQ(statvfs(volume.mountPoint().c_str(), &vfs), 0);
            EXPECT_NEAR(double(drive.FreeSize), double(vfs.f_bfree) * vfs.f_frsize, 64 * 1024);
        }
        // For FAT the total is clusters times cluster size from the evaluated boot sector.
        if (drive.FATInfos) {
            EXPECT_EQ(drive.TotalSize,
                      std::int64_t(drive.FATInfos->ClusterCount) * drive.FATInfos->BytesPerCluster);
            // Every cluster but the root folder's (FAT32) is free on a fresh volume.
            EXPECT_GE(drive.FreeSize, drive.TotalSize - drive.ClusterSize) << Name(c.kind);
            // Writing 4 * 64 KiB with dd must lower the free size of a freshly built TDriveInfo by
            // at least that much, showing the free count is read anew on each construction.
            const std::int64_t before = drive.FreeSize;
            ASSERT_EQ(RunCommand(
                          {"dd", "if=/dev/zero", "of=" + volume.file("f.bin"), "bs=64k", "count=4"})
                          .exitCode,
                      0);
            EXPECT_LE(TDriveInfo('T').FreeSize, before - 4 * 65536) << Name(c.kind);
        }
    }
}

// Ext4 is made without a label here, so the display name falls back to the mount point without its
// trailing slash.
TEST(DriveInfosVolume, DisplayNameWithoutLabelIsTheMountPoint) {
    TempDir dir;
    MountedVolume volume(dir, FsKind::Ext4);
    DriveMapFile map(dir, {{"T", volume.mountPoint()}});
    ScopedDriveMap scoped(map.path());
    TDriveInfo drive('T');
    std::string point = volume.mountPoint();
    point.pop_back();
    EXPECT_EQ(drive.DisplayName, point + " (T:)");
    EXPECT_EQ(drive.DeviceNumber, -1); // its disk is not in the map
}

// An empty drive map: every field keeps its "nothing there" value, -1 for numbers and 0 for sizes.
TEST(DriveInfosVolume, LetterWithoutDriveIsUnknownAndQuiet) {
    TempDir dir;
    DriveMapFile map(dir, {});
    ScopedDriveMap scoped(map.path());
    TDriveInfo drive('K');
    EXPECT_EQ(drive.DriveType, DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(drive.DeviceNumber, -1);
    EXPECT_EQ(drive.PartitionNumber, -1);
    EXPECT_EQ(drive.DeviceType, -1);
    EXPECT_EQ(drive.FileSystem, fsUnknown);
    EXPECT_EQ(drive.TotalSize, 0);
    EXPECT_EQ(drive.ClusterSize, 0u);
}

// --- Disks ---

struct Item {
    // Byte offset and length of a partition or free area on the disk.
    std::int64_t offset, length;
    // Partition number; 0 for a free area.
    std::int32_t number;
    bool partition;
    // Drive letter found on the partition, 0 when none.
    char letter = 0;
    bool operator==(const Item&) const = default;
};

// Lets gtest print mismatched items readably, with '-' for no letter.
std::ostream& operator<<(std::ostream& out, const Item& item) {
    return out << "{" << item.offset << "," << item.length << ",#" << item.number << ","
               << item.partition << "," << (item.letter ? item.letter : '-') << "}";
}

// Flattens a disk's list in its own order, which is by offset, and checks that each entry points
// back at its disk.
std::vector<Item> itemsOf(const TDeviceInfo& disk) {
    std::vector<Item> items;
    for (std::int32_t i = 0; i < disk.PartitionCount(); ++i) {
        const auto& p = disk.Partition(i);
        items.push_back(
            {p.StartingOffset, p.PartitionLength, p.PartitionNumber, p.IsPartition, p.DriveLetter});
        EXPECT_EQ(p.Device, &disk);
    }
    return items;
}

constexpr std::int64_t MiB = 1 << 20;

// Sectors are 512 bytes, so 2048 sectors are 1 MiB: primaries at 1..11 and 11..12 MiB, extended
// 20..40 MiB holding a logical at 21..30 MiB.
TEST(DriveInfosDisk, MbrDiskHasItsPartitionsAndAreas) {
    TempDir dir;
    DiskImage image(dir, "mbr.img", 64 * MiB);
    // 1 MiB..11 MiB, extended 20..40 MiB with one logical 21..30 MiB, a type-0 entry is
    // never written by sfdisk; a partition touching the first primary.
    RunCommandChecked({"sfdisk", "-q", image.path()}, "label: dos\n"
                                                      "start=2048, size=20480, type=83\n"
                                                      "start=22528, size=2048, type=7\n"
                                                      "start=40960, size=40960, type=5\n"
                                                      "start=43008, size=18432, type=c\n");
    DriveMapFile map(dir, {{"8", image.path()}});
    ScopedDriveMap scoped(map.path());
    TDeviceInfo disk(8);
    ASSERT_TRUE(disk.Valid);
    EXPECT_EQ(disk.DiskSize, 64 * MiB);
    EXPECT_EQ(disk.DevicePath, image.path());
    EXPECT_EQ(disk.Geometry.Geometry.BytesPerSector, 512u);
    // The extended container itself is not listed: the free areas run 12..21 and 30..64 MiB across
    // it, and the MBR sector at 0 is left out of the first area.
    const std::vector<Item> expected = {
        {512, MiB - 512, 0, false},    {MiB, 10 * MiB, 1, true},     {11 * MiB, 1 * MiB, 2, true},
        {12 * MiB, 9 * MiB, 0, false}, {21 * MiB, 9 * MiB, 5, true}, {30 * MiB, 34 * MiB, 0, false},
    };
    EXPECT_EQ(itemsOf(disk), expected);
    // Partition(i) indexes the flattened list, so 1, 2 and 4 are the three real partitions and 4
    // is the logical one, numbered 5.
    EXPECT_EQ(disk.Partition(1).MbrPartitionType, 0x83);
    EXPECT_EQ(disk.Partition(2).MbrPartitionType, 0x07);
    EXPECT_EQ(disk.Partition(4).MbrPartitionType, 0x0C);
    EXPECT_EQ(disk.Partition(1).PartitionStyle, 0);
}

// Areas of a GPT disk lie between its first and last usable LBA: neither table is in one.
TEST(DriveInfosDisk, GptDiskAreasLieBetweenItsTables) {
    TempDir dir;
    DiskImage image(dir, "gpt.img", 64 * MiB);
    RunCommandChecked({"sfdisk", "-q", image.path()},
                      "label: gpt\n"
                      "first-lba: 34\n"
                      "start=2048, size=20480, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"
                      "start=22528, size=20480, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n");
    DriveMapFile map(dir, {{"8", image.path()}});
    ScopedDriveMap scoped(map.path());
    TDeviceInfo disk(8);
    ASSERT_TRUE(disk.Valid);
    // 64 MiB is 131072 sectors; the backup table takes the last 33, so the trailing area runs from
    // 21 MiB to 64 MiB - 33 * 512.
    const std::vector<Item> expected = {{34 * 512, MiB - 34 * 512, 0, false},
                                        {MiB, 10 * MiB, 1, true},
                                        {11 * MiB, 10 * MiB, 2, true},
                                        {21 * MiB, 43 * MiB - 33 * 512, 0, false}};
    EXPECT_EQ(itemsOf(disk), expected);
    EXPECT_EQ(disk.Partition(1).GptPartitionType, "{EBD0A0A2-B9E5-4433-87C0-68B6B72699C7}");
    EXPECT_EQ(disk.Partition(2).GptPartitionType, "{0FC63DAF-8483-4772-8E79-3D69D8477DE4}");
    EXPECT_EQ(disk.Partition(1).PartitionStyle, 1);
}

TEST(DriveInfosDisk, RawDiskIsOneAreaAndMissingDiskIsInvalid) {
    TempDir dir;
    DiskImage image(dir, "raw.img", 8 * MiB);
    DriveMapFile map(dir, {{"8", image.path()}});
    ScopedDriveMap scoped(map.path());
    TDeviceInfo disk(8);
    ASSERT_TRUE(disk.Valid);
    // Without a partition table the whole disk is one free area from offset 0.
    EXPECT_EQ(itemsOf(disk), (std::vector<Item>{{0, 8 * MiB, 0, false}}));
    // Number 17 is not in the map, so the disk is invalid and lists nothing.
    TDeviceInfo missing(17);
    EXPECT_FALSE(missing.Valid);
    EXPECT_EQ(missing.PartitionCount(), 0);
}

TEST(DriveInfosDisk, DriveLetterLandsOnItsPartitionOfALoopDevice) {
    // Loop devices and mounts need root.
    RequireRoot();
    TempDir dir;
    DiskImage image(dir, "disk.img", 48 * MiB);
    // Two Linux partitions: 1..11 MiB and 11..31 MiB on a 48 MiB disk.
    WriteMbr(image.path(), {{2048, 20480, 0x83}, {22528, 40960, 0x83}});
    LoopDevice loop(image.path());
    loop.addPartitions();
    RunCommandChecked({"mkfs.ext4", "-q", "-F", loop.partitions()[1]});
    const std::string point = dir.file("mnt/");
    ASSERT_EQ(mkdir(point.c_str(), 0700), 0);
    RunCommandChecked({"mount", loop.partitions()[1], point});
    // Unmounts when the test leaves, even through a failed assertion, before TempDir removes the
    // folder.
    struct Unmount {
        std::string point;
        ~Unmount() { RunCommand({"umount", point}); }
    } unmount{point};
    // The mount point is mapped once to T and once to Z.
    for (const char* letter : {"T", "Z"}) {
        DriveMapFile map(dir, {{letter, point}, {"7", loop.path()}});
        ScopedDriveMap scoped(map.path());
        TDeviceInfo disk(7);
        ASSERT_TRUE(disk.Valid);
        const auto items = itemsOf(disk);
        // Free area, partition 1, partition 2 and the trailing free area.
        ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(items[1].letter, 0);
        // Z: is never examined.
        EXPECT_EQ(items[2], (Item{11 * MiB, 20 * MiB, 2, true, letter[0] == 'Z' ? '\0' : 'T'}));
    }
}

// Known MBR types get a fixed name; 0x06 and 0x0C have none, so the text passed in stays as it
// was.
TEST(DriveInfosDisk, PartitionTypeNames) {
    struct Case {
        std::uint16_t type;
        std::string name;
    };
    for (const Case& c :
         {Case{0x83, "LINUX NATIVE"}, Case{0x43, "LINUX NATIVE"}, Case{0x07, "NTFS PARTITION"},
          Case{0x0B, "FAT32 PARTITION"}, Case{0xEE, "EFI/GPT SYSTEM PARTITION"},
          Case{0x06, "as it was"}, Case{0x0C, "as it was"}}) {
        std::string text = "as it was";
        PartitionTypeName(c.type, text);
        EXPECT_EQ(text, c.name) << c.type;
    }
    // 0x05 and 0x0F count as extended, 0x85 does not.
    EXPECT_TRUE(IsExtendedPartitionType(0x05));
    EXPECT_TRUE(IsExtendedPartitionType(0x0F));
    EXPECT_FALSE(IsExtendedPartitionType(0x85));
}

// --- Disk properties ---

TEST(DriveInfosSerial, DecodingUndoesTheManagementEncodingOnly) {
    struct Case {
        std::string text, serial;
    };
    for (const Case& c :
         {Case{"4241", "AB"}, Case{"2020574420", "DW"}, Case{"WD-WCC4E1234567", "WD-WCC4E1234567"},
          Case{"NULL", ""}, Case{"  S3Z9NB0K  ", "S3Z9NB0K"}, Case{"", ""}}) {
        // Answers every WMI query with a header row and one data row whose serial is the case's
        // text.
        struct Answer : ForwardingPlatform {
            std::string serial;
            std::int32_t WmiQuery(const std::string&, T2DimStrArray& table,
                                  std::int32_t& count) override {
                table = {{"Instance", "SerialNumber", "FirmwareRevision", "Caption"},
                         {"1", serial, "FW1", "Model X"}};
                count = 1;
                return 3;
            }
        } answer;
        answer.serial = c.text;
        ScopedPlatform scoped(answer);
        TDeviceInfo disk(99);
        // The literal holds \\\\.\\PhysicalDrive99 once C++ unescapes it.
        disk.ReadWmiProperties("\\\\\\\\.\\\\PhysicalDrive99");
        EXPECT_EQ(disk.SerialNumber, c.serial) << c.text;
        EXPECT_EQ(disk.Caption, "Model X");
        EXPECT_EQ(disk.FirmwareRevision, "FW1");
    }
    // Hex text is decoded into bytes, then each character pair is swapped: "4241" decodes to "BA"
    // and swapping gives "AB"; a lone last character stays where it is.
    EXPECT_EQ(DecodeHexSerial("4241"), "BA");
    EXPECT_EQ(SwapCharPairs("BA"), "AB");
    EXPECT_EQ(SwapCharPairs("ABC"), "BAC");
}

TEST(DriveInfosSerial, NoObjectLeavesEverythingEmpty) {
    // A query that finds no disk: header row only and count 0; the query text is kept to check
    // what was asked.
    struct Answer : ForwardingPlatform {
        std::string query;
        std::int32_t WmiQuery(const std::string& q, T2DimStrArray& table,
                              std::int32_t& count) override {
            query = q;
            table = {{"Instance"}};
            count = 0;
            return 0;
        }
    } answer;
    ScopedPlatform scoped(answer);
    TDeviceInfo disk(99);
    disk.ReadWmiProperties("\\\\\\\\.\\\\PhysicalDrive3");
    // The device path is put into the WHERE clause in double quotes, as it was passed in.
    EXPECT_EQ(answer.query, "SELECT Caption,FirmwareRevision,SerialNumber FROM Win32_DiskDrive "
                            "WHERE DeviceID =\"\\\\\\\\.\\\\PhysicalDrive3\"");
    EXPECT_TRUE(disk.Caption.empty());
    EXPECT_TRUE(disk.FirmwareRevision.empty());
    EXPECT_TRUE(disk.SerialNumber.empty());
}

// Default settings use ',' for decimals and '.' for thousands; a unit is used only once the value
// is above 1024 of the unit below, so 1024 stays "1024 Byte" and 1536 / 1024 gives "1,50 KB".
TEST(DriveInfosFormat, FormatSizeUsesUnitsAndGermanSeparators) {
    struct Case {
        std::int64_t bytes;
        std::string text;
    };
    for (const Case& c :
         {Case{0, "0 Byte"}, Case{-5, "-5 Byte"}, Case{1024, "1024 Byte"}, Case{1025, "1,00 KB"},
          Case{1536, "1,50 KB"}, Case{1048576, "1.024,00 KB"}, Case{1048577, "1,00 MB"},
          Case{1073741824, "1.024,00 MB"}, Case{1073741825, "1,00 GB"},
          Case{1234567890123, "1.149,78 GB"}}) {
        EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
    }
    TFormatSettings english;
    english.DecimalSeparator = '.';
    english.ThousandSeparator = ',';
    EXPECT_EQ(FormatSize(1536, english), "1.50 KB");
    EXPECT_EQ(FormatSize(1234567890123, english), "1,149.78 GB");
}

// Qt and a terminal set the C library's locale; the numbers read the same under any of them, in
// the separators the caller asks for.
TEST(DriveInfosFormat, NumbersIgnoreTheCLibrarysLocale) {
    // Which formatter a case goes through.
    enum Kind { size, percent, count };
    struct Case {
        Kind kind;
        double value;
        std::string german;
        std::string english;
    };
    // 4e12 bytes / 2^30 = 3725.29 GB; German byte counts have no plural, the English ones do.
    const double gib = 1073741824.0;
    const Case cases[] = {
        {size, 0, "0 Byte", "0 bytes"},
        {size, 1, "1 Byte", "1 byte"},
        {size, 2, "2 Byte", "2 bytes"},
        {size, 1023, "1023 Byte", "1023 bytes"},
        {size, 1024, "1024 Byte", "1024 bytes"},
        {size, 1.5 * gib, "1,50 GB", "1.50 GB"},
        {size, 4e12, "3.725,29 GB", "3,725.29 GB"},
        {percent, 0, "0,00 %", "0.00 %"},
        {percent, 200.0 / 3, "66,67 %", "66.67 %"},
        {percent, 100, "100,00 %", "100.00 %"},
        {count, 0, "0", "0"},
        {count, 1, "1", "1"},
        {count, 2, "2", "2"},
        {count, 1023, "1.023", "1,023"},
        {count, 1024, "1.024", "1,024"},
        {count, 4e12, "4.000.000.000.000", "4,000,000,000,000"},
    };
    auto text = [](const Case& c, const TFormatSettings& format) {
        switch (c.kind) {
        case size:
            return FormatSize(static_cast<std::int64_t>(c.value), format);
        case percent:
            return FormatPercent(c.value, format);
        case count:
            return FormatCount(static_cast<std::int64_t>(c.value), format);
        }
        return std::string();
    };
    // setlocale may reuse its buffer, so the current name is copied before the locale changes.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // Each locale is switched on for the whole process; each must exist on the system.
    for (const char* locale : {"de_DE.UTF-8", "en_US.UTF-8", "C"}) {
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr)
            << "locale " << locale << " is not generated (scripts/setup does it)";
        for (const Case& c : cases) {
            EXPECT_EQ(text(c, FormatSettings()), c.german) << locale << " " << c.value;
            EXPECT_EQ(text(c, EnglishFormatSettings()), c.english) << locale << " " << c.value;
        }
    }
    // Puts back the locale the test started with.
    std::setlocale(LC_ALL, saved.c_str());
}

} // namespace
} // namespace purgix
