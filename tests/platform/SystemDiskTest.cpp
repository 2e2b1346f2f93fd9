/*
 * Checks how the platform layer reports what keeps a disk or device in use: SystemUseOfDisk for
 * disk numbers taken from a temporary drive map, and UseOfDevice for a partition, its whole loop
 * device and the backing image file. rootDisk finds the whole disk under "/" through
 * /proc/self/mountinfo and sysfs. MountedLastPartition builds a loop-backed image with an MBR and
 * a mounted ext4 last partition. Each test installs its drive map with DriveMapFile and
 * ScopedDriveMap before querying platform(), and all of them mount or attach devices, so they call
 * RequireRoot first.
 */
#include "fixtures/Fixtures.h"
#include "platform/DriveMap.h"
#include "platform/Platform.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace purgix {
namespace {

using namespace test;

// The whole disk that holds the root file system, or empty when "/" lies on no block device.
std::string rootDisk() {
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, mountPoint;
        // The first five mountinfo fields are mount id, parent id, major:minor, root and mount
        // point; only the mount point is used, and the device is found by stat on the source
        // instead.
        fields >> id >> parent >> numbers >> root >> mountPoint;
        if (mountPoint != "/")
            continue;
        // Past the optional tags, " - " introduces the file system type and mount source, e.g.
        // "ext4 /dev/nvme0n1p2".
        const std::string tail = line.substr(line.find(" - ") + 3);
        std::istringstream rest(tail);
        std::string type, source;
        rest >> type >> source;
        struct stat st {};
        // Sources such as overlay or tmpfs are no block special files, so stat fails or S_ISBLK is
        // false and the result is empty.
        if (stat(source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
            return {};
        // /sys/dev/block/MAJOR:MINOR is a link into the sysfs device tree, e.g. 259:2 for the
        // partition above.
        std::string node = "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                           std::to_string(minor(st.st_rdev));
        char resolved[4096];
        if (!realpath(node.c_str(), resolved))
            return {};
        std::string path = resolved;
        // A partition's sysfs directory holds a "partition" file and lies inside its disk's
        // directory, so .../nvme0n1/nvme0n1p2 becomes .../nvme0n1 and then /dev/nvme0n1.
        if (std::ifstream(path + "/partition"))
            path = path.substr(0, path.rfind('/'));
        return "/dev/" + path.substr(path.rfind('/') + 1);
    }
    return {};
}

TEST(SystemDisk, TheDiskOfTheRunningSystemIsNamed) {
    RequireRoot();
    const std::string disk = rootDisk();
    ASSERT_FALSE(disk.empty()) << "the root file system of this machine lies on no block device";
    TempDir dir;
    // Disk number 5 is mapped to the root disk, so SystemUseOfDisk(5) asks about the disk this
    // test runs on.
    DriveMapFile map(dir, {{"5", disk}});
    ScopedDriveMap scoped(map.path());
    EXPECT_EQ(platform().SystemUseOfDisk(5), "enthält das laufende System");
}

// A 48 MiB disk image on a loop device with the given partitions, ext4 on the last one,
// mounted until the end of the test.
struct MountedLastPartition {
    TempDir dir;
    // 48 << 20 is 48 MiB.
    DiskImage image{dir, "disk.img", 48 << 20};
    LoopDevice loop{image.path()};
    std::string mountPoint = dir.file("mnt");

    // Members are built before this body runs, so the loop device already exists when the MBR is
    // written and addPartitions must pick up the new table; mkfs then has to come before mount.
    explicit MountedLastPartition(const std::vector<MbrPartition>& partitions) {
        RequireRoot();
        WriteMbr(image.path(), partitions);
        loop.addPartitions();
        RunCommandChecked({"mkfs.ext4", "-q", "-F", loop.partitions().back()});
        if (mkdir(mountPoint.c_str(), 0700) != 0)
            throw std::runtime_error("cannot make " + mountPoint);
        RunCommandChecked({"mount", loop.partitions().back(), mountPoint});
    }
    ~MountedLastPartition() {
        // A test may have unmounted already, and the unchecked command is used here in a
        // destructor; the members (loop device, then directory) are torn down only after this
        // body.
        if (IsMountPoint(mountPoint))
            RunCommand({"umount", mountPoint});
    }
};

TEST(SystemDisk, MountedDisksAreFreeWhileIdleAndNamedWhileInUse) {
    // One Linux (0x83) partition starting at sector 2048 and 40960 sectors long.
    MountedLastPartition disk({{2048, 40960, 0x83}});
    // Disks 6 and 7 name the same storage, once as the image file and once as the loop device.
    DriveMapFile map(disk.dir, {{"6", disk.image.path()}, {"7", disk.loop.path()}});
    ScopedDriveMap scoped(map.path());
    EXPECT_EQ(platform().SystemUseOfDisk(6), "");
    EXPECT_EQ(platform().SystemUseOfDisk(7), "");
    EXPECT_EQ(platform().SystemUseOfDisk(8), ""); // no such disk
    // An open file on the mount turns the idle mount into one in use, and the message then carries
    // the mount point.
    std::ofstream open(disk.mountPoint + "/busy.txt");
    ASSERT_TRUE(open.good());
    EXPECT_EQ(platform().SystemUseOfDisk(7),
              "ist eingehängt und wird verwendet (" + disk.mountPoint + ")");
}

// Partition 2 mounted; the same device seen as the partition, its disk and the image.
TEST(SystemDisk, UseOfDeviceNamesWhoKeepsItFromBeingTaken) {
    // 2048 + 20480 = 22528, so the second partition starts right after the first; only the second
    // is mounted.
    MountedLastPartition disk({{2048, 20480, 0x83}, {22528, 40960, 0x83}});
    const std::string& first = disk.loop.partitions()[0];
    // The partition itself, its whole loop device and the image file all resolve to the mounted
    // second partition.
    for (const std::string& path :
         {disk.loop.partitions()[1], disk.loop.path(), disk.image.path()}) {
        const DeviceUse use = platform().UseOfDevice(path);
        EXPECT_EQ(use.kind, DeviceUse::du_mounted) << path;
        EXPECT_EQ(use.mountPoint, disk.mountPoint) << path;
    }
    EXPECT_EQ(platform().UseOfDevice(first).kind, DeviceUse::du_none);
    {
        // Files of this process on the mount count; its own handles of a device do not, and
        // then only the exclusive claim shows.
        std::ofstream open(disk.mountPoint + "/busy.txt");
        // Asked through the whole loop device, the open file on the mounted partition is still
        // found, together with the mount point it lies on.
        const DeviceUse use = platform().UseOfDevice(disk.loop.path());
        EXPECT_EQ(use.kind, DeviceUse::du_process);
        EXPECT_EQ(use.processId, getpid());
        EXPECT_EQ(use.mountPoint, disk.mountPoint);
        // On Linux, O_EXCL on a block device asks for an exclusive open, which this process then
        // holds for the first partition.
        const int claim = ::open(first.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
        EXPECT_GE(claim, 0);
        EXPECT_EQ(platform().UseOfDevice(first).kind, DeviceUse::du_claimed);
        if (claim >= 0)
            close(claim);
    }
    RunCommandChecked({"umount", disk.mountPoint});
    EXPECT_EQ(platform().UseOfDevice(disk.loop.path()).kind, DeviceUse::du_none);
    // After unmounting, the loop device is free, but the image file is still held, with the loop
    // device reported as its holder.
    EXPECT_EQ(platform().UseOfDevice(disk.image.path()).kind, DeviceUse::du_claimed); // the loop
    EXPECT_EQ(platform().UseOfDevice(disk.image.path()).holder, disk.loop.path());
}

} // namespace
} // namespace purgix
