#include "fixtures/Fixtures.h"
#include "platform/DriveMap.h"
#include "platform/Platform.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace purgix {
namespace {

using namespace test;

// The whole disk that holds the root file system, or empty when "/" lies on no block device.
std::string rootDisk() {
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, mountPoint;
        fields >> id >> parent >> numbers >> root >> mountPoint;
        if (mountPoint != "/")
            continue;
        const std::string tail = line.substr(line.find(" - ") + 3);
        std::istringstream rest(tail);
        std::string type, source;
        rest >> type >> source;
        struct stat st {};
        if (stat(source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
            return {};
        std::string node = "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                           std::to_string(minor(st.st_rdev));
        char resolved[4096];
        if (!realpath(node.c_str(), resolved))
            return {};
        std::string path = resolved;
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
    DriveMapFile map(dir, {{"5", disk}});
    ScopedDriveMap scoped(map.path());
    EXPECT_EQ(platform().SystemUseOfDisk(5), "enthält das laufende System");
}

TEST(SystemDisk, MountedDisksAreFreeWhileIdleAndNamedWhileInUse) {
    RequireRoot();
    TempDir dir;
    DiskImage image(dir, "disk.img", 48 << 20);
    WriteMbr(image.path(), {{2048, 40960, 0x83}});
    LoopDevice loop(image.path());
    loop.addPartitions();
    RunCommandChecked({"mkfs.ext4", "-q", "-F", loop.partitions()[0]});
    const std::string mountPoint = dir.file("mnt");
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0700), 0);
    RunCommandChecked({"mount", loop.partitions()[0], mountPoint});
    DriveMapFile map(dir, {{"6", image.path()}, {"7", loop.path()}});
    {
        ScopedDriveMap scoped(map.path());
        EXPECT_EQ(platform().SystemUseOfDisk(6), "");
        EXPECT_EQ(platform().SystemUseOfDisk(7), "");
        EXPECT_EQ(platform().SystemUseOfDisk(8), ""); // no such disk
        std::ofstream open(mountPoint + "/busy.txt");
        ASSERT_TRUE(open.good());
        EXPECT_EQ(platform().SystemUseOfDisk(7),
                  "ist eingehängt und wird verwendet (" + mountPoint + ")");
    }
    RunCommand({"umount", mountPoint});
}

} // namespace
} // namespace purgix
