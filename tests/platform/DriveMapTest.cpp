/*
 * Tests DriveMap, which parses a map of KEY=PATH lines that bind drive letters to folders and disk
 * numbers to image files or devices, and the platform() calls that answer from such a map. A map
 * comes from a named file through DriveMap::FromFile, from the running system through FromSystem,
 * from a ScopedDriveMap for its lifetime, or from the file named in PURGIX_DRIVES. That file is
 * cached until ReloadDriveMap is called or the variable names another file.
 */
#include "platform/DriveMap.h"

#include "fixtures/Files.h"
#include "fixtures/System.h"
#include "platform/Platform.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace purgix {
namespace {

using test::TempDir;

TEST(DriveMap, FileBindsLettersToFoldersAndNumbersToDisks) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("mnt").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("mnt/inner").c_str(), 0700), 0);
    const std::string image = dir.writeFile("disk.img", "");
    // The map holds a comment line, a blank line, a lowercase letter and spaces around the equals
    // sign; each folder is stored with a trailing slash, whether or not it was written with one.
    const std::string map = dir.writeFile("map", "# test drives\n"
                                                 "t=" +
                                                     dir.file("mnt") +
                                                     "\n"
                                                     "\n"
                                                     "U = " +
                                                     dir.file("mnt/inner/") +
                                                     "\n"
                                                     "8=" +
                                                     image + "\n");
    const DriveMap drives = DriveMap::FromFile(map);
    EXPECT_EQ(drives.letters.at('T'), dir.file("mnt/"));
    EXPECT_EQ(drives.letters.at('U'), dir.file("mnt/inner/"));
    EXPECT_EQ(drives.disks.at(8), image);
    // LetterOf takes the longest matching folder: mnt/inner/b/c lies under both T and U and yields
    // U, and the folder itself, written without its slash, still matches. mntx is no child of
    // mnt/, so it yields 0.
    EXPECT_EQ(drives.LetterOf(dir.file("mnt/a.txt")), 'T');
    EXPECT_EQ(drives.LetterOf(dir.file("mnt/inner/b/c")), 'U');
    EXPECT_EQ(drives.LetterOf(dir.file("mnt/inner")), 'U');
    EXPECT_EQ(drives.LetterOf(dir.file("mntx/a")), 0);

    ScopedDriveMap scoped(map);
    // One bit per bound letter, with bit 0 for A: T sets bit 19 and U sets bit 20.
    EXPECT_EQ(platform().GetLogicalDrives(), (1u << ('T' - 'A')) | (1u << ('U' - 'A')));
    // Letters are looked up without regard to case, and an unbound letter or disk number gives an
    // empty path.
    EXPECT_EQ(platform().DriveRootPath('t'), dir.file("mnt/"));
    EXPECT_EQ(platform().DriveRootPath('Q'), "");
    EXPECT_EQ(platform().PhysicalDrivePath(8), image);
    EXPECT_EQ(platform().PhysicalDrivePath(9), "");
    EXPECT_EQ(platform().DriveOfPath(dir.file("mnt/x")), 'T');
}

TEST(DriveMap, BrokenLinesAreClearErrors) {
    TempDir dir;
    const std::string file = dir.writeFile("f", "");
    struct Case {
        std::string line, message;
    };
    // Each message is matched as a substring of what() and names its line. Keys are compared after
    // normalising, so t repeats T and 07 repeats 7, and 255 is not accepted as a disk number.
    const Case cases[] = {
        {"T=" + dir.file("missing"), "line 1: " + dir.file("missing") + " does not exist"},
        {"T", "expected KEY=PATH"},
        {"T=", "no path given for 'T'"},
        {"T=" + file, "is not a folder"},
        {"TT=" + dir.path(), "'TT' is neither a drive letter nor a disk number"},
        {"255=" + file, "'255' is neither"},
        {"7=" + dir.path(), "neither a block device nor a file"},
        {"# two keys\nT=" + dir.path() + "\n\nt=" + dir.path(),
         "line 4: 't' is bound twice (first on line 2)"},
        {"7=" + file + "\n07=" + file, "line 2: '07' is bound twice (first on line 1)"},
    };
    for (const auto& c : cases) {
        const std::string map = dir.writeFile("map", c.line + "\n");
        try {
            DriveMap::FromFile(map);
            ADD_FAILURE() << "accepted: " << c.line;
        } catch (const DriveMapError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    // A map file that does not exist throws rather than giving an empty map.
    EXPECT_THROW(DriveMap::FromFile(dir.file("no-map")), DriveMapError);
    // A folder is no map: it must not read as one without a single drive.
    EXPECT_THROW(DriveMap::FromFile(dir.path()), DriveMapError);
}

TEST(DriveMap, SystemMapHasTheRootAsC) {
    const DriveMap drives = DriveMap::FromSystem();
    ASSERT_TRUE(drives.letters.count('C'));
    EXPECT_EQ(drives.letters.at('C'), "/");
    EXPECT_EQ(drives.LetterOf("/etc/passwd"), 'C');
}

TEST(DriveMap, MapFileIsReadOnceUntilReloaded) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("t").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("u").c_str(), 0700), 0);
    const std::string map = dir.writeFile("map", "T=" + dir.file("t") + "\n");
    test::ScopedVariable variable("PURGIX_DRIVES", map);
    ReloadDriveMap();
    // Taken after ReloadDriveMap, so the single reading counted below is the first lookup loading
    // the file; the other 99 lookups use the cache.
    const std::uint64_t before = DriveMapReadings();
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(platform().DriveOfPath(dir.file("t/file")), 'T');
        EXPECT_EQ(platform().DriveRootPath('T'), dir.file("t/"));
    }
    EXPECT_EQ(DriveMapReadings(), before + 1);

    // A job reads the file anew; another file named is read at once.
    dir.writeFile("map", "U=" + dir.file("u") + "\n");
    // Rewriting the same file has no effect until ReloadDriveMap, but a new file named in
    // PURGIX_DRIVES is read on the next lookup without a reload, which makes three readings in
    // all.
    EXPECT_EQ(platform().DriveOfPath(dir.file("u/file")), 0);
    ReloadDriveMap();
    EXPECT_EQ(platform().DriveOfPath(dir.file("u/file")), 'U');
    const std::string other = dir.writeFile("other", "V=" + dir.file("t") + "\n");
    setenv("PURGIX_DRIVES", other.c_str(), 1);
    EXPECT_EQ(platform().DriveOfPath(dir.file("t/file")), 'V');
    EXPECT_EQ(DriveMapReadings(), before + 3);
}

} // namespace
} // namespace purgix
