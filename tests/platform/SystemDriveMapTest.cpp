#include "fixtures/Fixtures.h"
#include "platform/DriveMap.h"
#include "platform/Platform.h"
#include "platform/posix/LinuxSystem.h"

#include <gtest/gtest.h>

namespace purgix {
namespace {

using namespace test;

// The map read from the system, as users without a map file have it. Other programs may mount
// meanwhile: every change of the mount table may cost one reading, nothing else may.
TEST(SystemDriveMap, IsReadAgainOnlyWhenTheMountTableChangesAndKeepsItsLetters) {
    RequireRoot();
    ScopedVariable noFile("PURGIX_DRIVES", std::nullopt);
    ReloadDriveMap();
    const std::uint64_t generation = CurrentMountTable()->generation;
    const std::uint64_t readings = DriveMapReadings();
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(platform().DriveOfPath("/etc/passwd"), 'C');
        EXPECT_EQ(platform().DriveRootPath('C'), "/");
    }
    EXPECT_LE(DriveMapReadings() - readings, CurrentMountTable()->generation - generation + 1);

    // Mounts made and undone meanwhile are seen; a letter stays with its volume.
    TempDir dir;
    MountedVolume first(dir, FsKind::Ext4);
    MountedVolume second(dir, FsKind::Ext4);
    const char firstLetter = platform().DriveOfPath(first.file("x"));
    const char secondLetter = platform().DriveOfPath(second.file("x"));
    ASSERT_NE(firstLetter, 0);
    ASSERT_NE(secondLetter, 0);
    EXPECT_NE(firstLetter, secondLetter);
    EXPECT_EQ(platform().DriveRootPath(secondLetter), second.mountPoint());
    first.unmount();
    EXPECT_EQ(platform().DriveRootPath(firstLetter), "") << "the letter names no volume now";
    EXPECT_EQ(platform().DriveOfPath(second.file("x")), secondLetter);
    first.mount();
    const char again = platform().DriveOfPath(first.file("x"));
    EXPECT_NE(again, 0);
    EXPECT_NE(again, secondLetter);
    EXPECT_EQ(platform().DriveOfPath(second.file("x")), secondLetter);
}

} // namespace
} // namespace purgix
