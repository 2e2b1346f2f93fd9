/*
 * Tests the path helpers (unique file names, folder and file listings, IsDirectory) and volume
 * access (opening, locking, reading sectors, device numbers) through the drive letters and disk
 * numbers of a temporary drive map. Volume tests mount file system images of several kinds with
 * MountedVolume, or use the DeviceAccessPartition fixture, which puts ext4 on the second partition
 * of a loop device. Those fixtures must exist before the drive map naming them is installed, and
 * ScopedDriveMap keeps that map active for the rest of the scope.
 */
#include "storage/DeviceAccess.h"

#include "fixtures/Fixtures.h"
#include "platform/DriveMap.h"

#include <array>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace purgix {
namespace {

using namespace test;

TEST(DeviceAccessPaths, UniqueFileNameNumbersBeforeTheExtension) {
    struct Case {
        std::vector<std::string> existing;
        std::string name, expected;
    };
    // Expected outcomes: a free name comes back unchanged; a trailing numeric "(n)" is dropped
    // first, so "log(3).txt" yields "log.txt" when that is free, and otherwise numbering continues
    // above 3; a non-numeric "(y)" stays part of the name.
    const Case cases[] = {
        {{}, "a.dat", "a.dat"},
        {{"a.dat", "a(1).dat"}, "a.dat", "a(2).dat"},
        {{"log(3).txt"}, "log(3).txt", "log.txt"},
        {{"log(3).txt", "log.txt"}, "log(3).txt", "log(4).txt"},
        {{"x(y).txt"}, "x(y).txt", "x(y)(1).txt"},
        {{"noext"}, "noext", "noext(1)"},
        {{"d.v1", "d.v1/inner"},
         "d.v1/inner",
         "d.v1/inner(1)"}, // the dot of a folder is no extension
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& name : c.existing) {
            if (name == "d.v1")
                ASSERT_EQ(mkdir(dir.file(name).c_str(), 0700), 0);
            else
                dir.writeFile(name, "x");
        }
        EXPECT_EQ(UniqueFileName(dir.file(c.name)), dir.file(c.expected)) << c.name;
    }
    TempDir dir;
    // A directory named f.txt does not make the file name taken.
    ASSERT_EQ(mkdir(dir.file("f.txt").c_str(), 0700), 0); // only files count
    EXPECT_EQ(UniqueFileName(dir.file("f.txt")), dir.file("f.txt"));
}

TEST(DeviceAccessPaths, FolderListsArePreOrderAndFilesDeepestFirst) {
    TempDir dir;
    for (const char* folder : {"A", "A/A1", "B"})
        ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0700), 0);
    for (const char* file : {"top.txt", "A/a.txt", "A/A1/deep.txt", "B/b.txt"})
        dir.writeFile(file, "x");
    // C-link points at folder A; the listings below must not follow it.
    ASSERT_EQ(symlink(dir.file("A").c_str(), dir.file("C-link").c_str()), 0);

    TStringList folders;
    ListSubFolders(dir.path(), folders, true);
    // Folders come in pre-order with a trailing slash, and the link is not listed as a folder.
    EXPECT_EQ(folders, (TStringList{dir.file("A/"), dir.file("A/A1/"), dir.file("B/")}));
    folders.clear();
    ListSubFolders(dir.path(), folders, false);
    EXPECT_EQ(folders, (TStringList{dir.file("A/"), dir.file("B/")}));

    TStringList files;
    ListFiles(files, "*.*", dir.path(), true, 47);
    // Files in subfolders come before their parent's own files, so A/A1/deep.txt precedes A/a.txt
    // and top.txt comes last; "*.*" also matches C-link, which has no dot.
    EXPECT_EQ(files, (TStringList{dir.file("A/A1/deep.txt"), dir.file("A/a.txt"),
                                  dir.file("B/b.txt"), dir.file("C-link"), dir.file("top.txt")}));
    files.clear();
    ListFiles(files, "*", dir.path(), false, 63);
    // Without recursion this listing also returns the folders A and B as entries.
    EXPECT_EQ(files,
              (TStringList{dir.file("A"), dir.file("B"), dir.file("C-link"), dir.file("top.txt")}));
    files.clear();
    // A folder that does not exist gives an empty list and no error.
    ListFiles(files, "*.*", dir.file("missing/"), true, 63);
    EXPECT_TRUE(files.empty());

    EXPECT_TRUE(IsDirectory(dir.file("A")));
    EXPECT_FALSE(IsDirectory(dir.file("C-link")));
    EXPECT_FALSE(IsDirectory(dir.file("top.txt")));
}

TEST(DeviceAccessVolumes, LettersWithoutVolumeFailQuietly) {
    TempDir dir;
    // An empty map leaves every letter without a volume.
    DriveMapFile map(dir, {});
    ScopedDriveMap scoped(map.path());
    Handle handle;
    EXPECT_EQ(OpenVolume(DriveRoot('Q'), handle), 1);
    EXPECT_FALSE(handle.valid());
    EXPECT_EQ(CloseVolume(handle), 3);
    std::int32_t type = 0, number = 0, partition = 0;
    // On an invalid handle all three outputs are set to -1 even though the call fails.
    EXPECT_FALSE(GetDeviceNumber(handle, type, number, partition));
    EXPECT_EQ(type, -1);
    EXPECT_EQ(number, -1);
    EXPECT_EQ(partition, -1);
    EXPECT_EQ(VolumeDevicePath(dir.path()), "");
    std::array<std::byte, 512> sector{};
    EXPECT_FALSE(ReadVolumeSectors(DriveRoot('Q'), 1, 512, 0, sector));
}

TEST(DeviceAccessVolumes, FileSystemKindsAndBootSectors) {
    struct Case {
        FsKind kind;
        bool ntfs, fat;
    };
    for (const Case c : {Case{FsKind::Ext4, false, false}, Case{FsKind::Ntfs, true, false},
                         Case{FsKind::Fat12, false, true}, Case{FsKind::Fat16, false, true},
                         Case{FsKind::Fat32, false, true}}) {
        TempDir dir;
        MountedVolume volume(dir, c.kind);
        DriveMapFile map(dir, {{"T", volume.mountPoint()}, {"8", volume.image()}});
        ScopedDriveMap scoped(map.path());
        // The lower-case 't' on the next line must find the same volume as 'T'.
        EXPECT_EQ(IsNtfsVolume(DriveRoot('T')), c.ntfs) << Name(c.kind);
        EXPECT_EQ(IsFatVolume(DriveRoot('t')), c.fat) << Name(c.kind);
        EXPECT_FALSE(VolumeDevicePath(volume.mountPoint()).empty()) << Name(c.kind);
        std::array<std::byte, 1024> sectors{};
        // Two 512-byte sectors fill the 1024-byte buffer.
        ASSERT_TRUE(ReadVolumeSectors(DriveRoot('T'), 2, 512, 0, sectors)) << Name(c.kind);
        if (c.kind != FsKind::Ext4) {
            // NTFS and FAT boot sectors end with the signature bytes 0x55, 0xAA at offsets 510 and
            // 511; ext4 is left out of this check.
            EXPECT_EQ(sectors[510], std::byte{0x55}) << Name(c.kind);
            EXPECT_EQ(sectors[511], std::byte{0xAA}) << Name(c.kind);
        }
        std::int32_t type = -1, number = -1, partition = -1;
        ASSERT_TRUE(GetVolumeDeviceNumber('T', type, number, partition)) << Name(c.kind);
        // Disk 8 is the image itself, and the file system fills it without a partition table, so
        // the partition number is 0.
        EXPECT_EQ(number, 8) << Name(c.kind);
        EXPECT_EQ(partition, 0) << Name(c.kind);
        EXPECT_EQ(type, static_cast<std::int32_t>(FILE_DEVICE_DISK));
    }
}

// ext4 on the second partition of a loop device, mounted by hand.
class DeviceAccessPartition : public ::testing::Test {
protected:
    TempDir dir;
    DiskImage image{dir, "disk.img", 48 << 20};
    // Held by pointer so that TearDown can detach the loop device after unmounting and before the
    // temporary directory goes away.
    std::unique_ptr<LoopDevice> loop;
    std::string mountPoint;

    void SetUp() override {
        RequireRoot();
        WriteMbr(image.path(), {{2048, 20480, 0x83}, {22528, 40960, 0x83}});
        loop = std::make_unique<LoopDevice>(image.path());
        loop->addPartitions();
        RunCommandChecked({"mkfs.ext4", "-q", "-F", loop->partitions()[1]});
        // The trailing slash lets tests append file names directly, as in mountPoint + "open.txt".
        mountPoint = dir.file("mnt/");
        ASSERT_EQ(mkdir(mountPoint.c_str(), 0700), 0);
        RunCommandChecked({"mount", loop->partitions()[1], mountPoint});
    }
    void TearDown() override {
        if (IsMountPoint(mountPoint))
            RunCommand({"umount", mountPoint});
        rmdir(mountPoint.c_str());
        loop.reset();
    }
};

TEST_F(DeviceAccessPartition, VolumeKnowsItsDiskAndPartition) {
    for (const std::string& disk : {loop->path(), image.path()}) {
        DriveMapFile map(dir, {{"T", mountPoint}, {"7", disk}});
        ScopedDriveMap scoped(map.path());
        std::int32_t type = -1, number = -1, partition = -1;
        ASSERT_TRUE(GetVolumeDeviceNumber('T', type, number, partition)) << disk;
        EXPECT_EQ(number, 7) << disk;
        // Partitions are numbered from 1, so the second partition reports 2 whichever way disk 7
        // is named.
        EXPECT_EQ(partition, 2) << disk;
        EXPECT_EQ(VolumeDevicePath(mountPoint), loop->partitions()[1]);
    }
}

TEST_F(DeviceAccessPartition, LockClaimsAndDismountRefusesABusyVolume) {
    DriveMapFile map(dir, {{"T", mountPoint}, {"7", loop->path()}});
    ScopedDriveMap scoped(map.path());
    Handle volume;
    ASSERT_EQ(OpenVolume(DriveRoot('T'), volume), 0);
    // Without dismounting, a mounted volume cannot be claimed exclusively.
    EXPECT_FALSE(LockVolume(volume, false)); // mounted: no exclusive claim
    {
        Handle busy =
            platform().CreateFile(mountPoint + "open.txt", GENERIC_WRITE, 0, CREATE_NEW, 0);
        ASSERT_TRUE(busy.valid());
        // While a file is open on the volume, even a lock that may dismount is refused, and the
        // volume stays mounted.
        EXPECT_FALSE(LockVolume(volume, true));
        EXPECT_TRUE(IsMountPoint(mountPoint));
    }
    // Once the file's handle is closed at the end of the block, the lock dismounts the volume and
    // succeeds.
    EXPECT_TRUE(LockVolume(volume, true));
    EXPECT_FALSE(IsMountPoint(mountPoint));
    // The claim now lives with the handle: nobody else gets the device exclusively.
    int other = open(loop->partitions()[1].c_str(), O_RDONLY | O_EXCL);
    // The exclusive claim is held through the volume handle, so another exclusive open of the
    // partition fails until volume.Close() below.
    EXPECT_LT(other, 0);
    if (other >= 0)
        close(other);
    volume.Close();
    other = open(loop->partitions()[1].c_str(), O_RDONLY | O_EXCL);
    EXPECT_GE(other, 0);
    if (other >= 0)
        close(other);
}

} // namespace
} // namespace purgix
