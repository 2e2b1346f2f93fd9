// Names of deleted files on FAT and other file systems: new names take every free entry.
#include "DeletedNamesFixture.h"

namespace purgix::testing {
namespace {

class DeletedNamesFatForensics : public ::testing::TestWithParam<FsKind> {};

TEST_P(DeletedNamesFatForensics, NoDeletedNameSurvivesInTheFolders) {
    Drive drive(GetParam(), GetParam() == FsKind::Fat16 ? 12 << 20 : 34 << 20);
    makeFolder(drive.file("Akten"));
    makeFolder(drive.file("Akten/Unter"));
    std::vector<std::string> names;
    for (int i = 1; i <= 40; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "GeheimerName-%03d-Quartalsbericht.txt", i);
        names.push_back(name);
    }
    for (int i = 1; i <= 10; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "VERTR%03d.PDF", i);
        names.push_back(name);
    }
    const auto pathOf = [&](std::size_t i) {
        return drive.file(i % 5 == 4 ? "Akten/Unter/" : "Akten/") + names[i];
    };
    for (std::size_t i = 0; i < names.size(); ++i)
        writeSmall(pathOf(i), "content");
    drive.volume.remount();
    {
        const auto copies = fatNameCopies(readImage(drive.volume.image()), names);
        for (std::size_t i = 0; i < names.size(); ++i)
            ASSERT_GT(copies[i], 0u) << names[i];
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(unlink(pathOf(i).c_str()), 0);

    const std::vector<std::string> fill = fillVolume(drive.root());
    std::uint64_t free = 1;
    ASSERT_TRUE(platform().GetDiskFreeSpaceEx(drive.root(), nullptr, nullptr, &free));
    ASSERT_EQ(free, 0u);
    Recorder recorder;
    NamesWiper wiper(drive.logs);
    {
        ScopedPlatform scoped(recorder);
        EXPECT_EQ(wiper->WipeFatDeletedNames('T'), wrSuccess);
    }
    EXPECT_EQ(wiper->LogSucceeded, kFatDone);
    EXPECT_EQ(wiper->LogFailed, "");
    EXPECT_GT(recorder.createdIn(drive.file("Akten/")), 0u);
    EXPECT_GT(recorder.createdIn(drive.file("Akten/Unter/")), 0u);
    EXPECT_GT(recorder.createdIn(drive.root()), 0u) << "the root folder is filled too";
    for (const std::string& path : recorder.created)
        EXPECT_TRUE(std::regex_match(path.substr(path.rfind('/') + 1),
                                     std::regex("[A-Z]{8}\\.[A-Z]{3}(\\(\\d+\\))?")))
            << path;
    EXPECT_EQ(entriesOf(drive.file("Akten/")), std::vector<std::string>{"Unter"});
    EXPECT_TRUE(entriesOf(drive.file("Akten/Unter/")).empty());

    removeFill(fill);
    drive.volume.unmount();
    // Name by name within the volume; the FAT server may write past its end when the volume
    // runs full, so the whole image is searched for the parts all names share.
    const std::string image = readImage(drive.volume.image());
    const std::string_view volume = std::string_view(image).substr(0, fatVolumeSize(image));
    const auto copies = fatNameCopies(volume, names);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(copies[i], 0u) << names[i];
    for (const char* piece : {"merNam", "uartal", "VERTR"})
        EXPECT_EQ(CountUtf16le(drive.volume.image(), piece), 0u) << piece;
    for (const char* text : {"eheimerName", "ERTR0"})
        EXPECT_EQ(CountAscii(drive.volume.image(), text), 0u) << text;
}

INSTANTIATE_TEST_SUITE_P(Volumes, DeletedNamesFatForensics,
                         ::testing::Values(FsKind::Fat16, FsKind::Fat32),
                         [](const auto& info) { return std::string(Name(info.param)); });

// The step says only what it did: free entries it could not take, and a file system that keeps
// deleted names where no new entry reaches them (XFS: folder blocks, freed inodes), are named
// and the step fails instead of reporting that it is done.
TEST(DeletedNamesFat, WhatTheStepCannotReachIsNamedAndNoSuccess) {
    // The FAT server's folder ends in a gap no name may cross, where it would be damaged.
    struct GapEverywhere : ForwardingPlatform {
        std::uint32_t FreeFolderEntriesBeforeGap(const std::string&) override { return 1; }
    };
    struct Case {
        FsKind kind;
        bool gap;
        std::string line; // among the errors
    };
    const Case cases[] = {
        {FsKind::Fat16, true,
         "Akten/ => Freie Einträge des Ordners nicht alle erreicht: Namen "
         "gelöschter Dateien bleiben darin möglicherweise erhalten.\r\n"},
        {FsKind::Xfs, false,
         "T:\\ => Namen und Werte erweiterter Attribute gelöschter Dateien bleiben in "
         "Ordnerblöcken und freigegebenen Inodes des Dateisystems (XFS) erhalten: nicht "
         "erreichbar.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.kind));
        Drive drive(c.kind, c.kind == FsKind::Fat16 ? 12 << 20 : 0);
        makeFolder(drive.file("Akten"));
        writeSmall(drive.file("Akten/GeheimerName-Quartalsbericht.txt"));
        ASSERT_EQ(unlink(drive.file("Akten/GeheimerName-Quartalsbericht.txt").c_str()), 0);
        NamesWiper wiper(drive.logs);
        GapEverywhere gaps;
        std::optional<ScopedPlatform> scoped;
        if (c.gap)
            scoped.emplace(gaps);
        EXPECT_EQ(wiper->WipeFatDeletedNames('T'), wrFailed);
        scoped.reset();
        EXPECT_EQ(wiper->LogSucceeded.find("abgeschlossen"), std::string::npos)
            << wiper->LogSucceeded;
        EXPECT_NE(wiper->LogFailed.find(c.line), std::string::npos) << wiper->LogFailed;
    }
}

TEST(DeletedNamesFat, VolumeWithoutSubFoldersFillsItsRootAfterThePause) {
    Drive drive(FsKind::Fat16, 12 << 20);
    writeSmall(drive.file("ROOT.TXT"));
    Recorder recorder;
    NamesWiper wiper(drive.logs);
    const auto begin = std::chrono::steady_clock::now();
    {
        ScopedPlatform scoped(recorder);
        EXPECT_EQ(wiper->WipeFatDeletedNames('T'), wrSuccess);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1000));
    EXPECT_EQ(recorder.sleeps, std::vector<std::uint32_t>{1000});
    EXPECT_EQ(recorder.createdIn(drive.root()), recorder.created.size());
    EXPECT_GT(recorder.created.size(), 0u);
    EXPECT_EQ(entriesOf(drive.root()), std::vector<std::string>{"ROOT.TXT"});
    EXPECT_EQ(wiper.calls,
              (std::vector<Call>{wiper.call("", 0, 0, 1), wiper.call(drive.root(), 1, 0, 1)}));
    EXPECT_EQ(wiper->LogSucceeded, kFatDone);
    EXPECT_EQ(wiper->LogFailed, "");
    EXPECT_FALSE(wiper->Cancelled);
}

TEST(DeletedNamesFat, CancelDuringTheSecondOfTenFoldersAfterTheRoot) {
    Drive drive(FsKind::Fat16, 12 << 20);
    std::vector<std::string> folders;
    for (int i = 0; i < 10; ++i) {
        folders.push_back(drive.file("ORDNER" + std::to_string(i) + "/"));
        makeFolder(folders.back());
    }
    Recorder recorder;
    NamesWiper wiper(drive.logs);
    wiper.answer = [](std::size_t call) { return call == 3; }; // 0 is the opening call
    {
        ScopedPlatform scoped(recorder);
        EXPECT_EQ(wiper->WipeFatDeletedNames('T'), wrCancelled);
    }
    EXPECT_TRUE(wiper->Cancelled);
    EXPECT_EQ(
        wiper.calls,
        (std::vector<Call>{wiper.call("", 0, 0, 1), wiper.call(drive.root(), 1, 0, 11),
                           wiper.call(folders[0], 1, 1, 11), wiper.call(folders[1], 1, 2, 11)}));
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (i < 2)
            EXPECT_GT(recorder.createdIn(folders[i]), 0u) << folders[i];
        else
            EXPECT_EQ(recorder.createdIn(folders[i]), 0u) << folders[i];
        EXPECT_TRUE(entriesOf(folders[i]).empty()) << folders[i];
    }
    for (const std::string& path : recorder.created)
        EXPECT_FALSE(test::EntryExists(path)) << path;
    EXPECT_EQ(wiper->LogFailed, kFatCancelled);
    EXPECT_EQ(wiper->LogSucceeded, "");
}

// On a volume with space left the folders would take files without end.
TEST(DeletedNamesFat, FoldersOfAVolumeWithSpaceLeftStopWhenTheyGrow) {
    for (FsKind kind : {FsKind::Ext4, FsKind::Fat16}) {
        SCOPED_TRACE(Name(kind));
        Drive drive(kind, kind == FsKind::Fat16 ? 12 << 20 : 0);
        makeFolder(drive.file("eins"));
        makeFolder(drive.file("eins/zwei"));
        Recorder recorder;
        NamesWiper wiper(drive.logs);
        {
            ScopedPlatform scoped(recorder);
            EXPECT_EQ(wiper->WipeFatDeletedNames('T'), wrSuccess);
        }
        for (const std::string& folder : {drive.file("eins/"), drive.file("eins/zwei/")}) {
            // One block or cluster of entries, and the one file that made the folder grow.
            EXPECT_GT(recorder.createdIn(folder), 10u) << folder;
            EXPECT_LT(recorder.createdIn(folder), 1000u) << folder;
        }
        EXPECT_EQ(entriesOf(drive.file("eins/")), std::vector<std::string>{"zwei"});
        EXPECT_TRUE(entriesOf(drive.file("eins/zwei/")).empty());
    }
}

// Where the growth cannot be seen, the number of entries a FAT folder can hold ends a folder.
TEST(DeletedNamesFat, AFolderTakesAtMostTheEntriesOfAFatFolder) {
    struct Endless : ForwardingPlatform {
        std::size_t opened = 0;
        Handle CreateFile(const std::string& path, std::uint32_t access, std::uint32_t share,
                          std::uint32_t disposition, std::uint32_t flags) override {
            if (disposition != CREATE_NEW)
                return ForwardingPlatform::CreateFile(path, access, share, disposition, flags);
            ++opened;
            return Handle(::open("/dev/null", O_WRONLY | O_CLOEXEC), 0);
        }
        bool GetDiskFreeSpaceEx(const std::string&, std::uint64_t*, std::uint64_t*,
                                std::uint64_t*) override {
            SetLastError(ERROR_NOT_SUPPORTED);
            return false;
        }
    } endless;
    TempDir folder;
    TLxWiper wiper;
    std::vector<std::string> created{"kept"};
    {
        ScopedPlatform scoped(endless);
        EXPECT_EQ(wiper.FillFolderEntries(folder.path(), created), wrCannotCreate);
    }
    EXPECT_EQ(endless.opened, 65536u);
    ASSERT_EQ(created.size(), 65537u);
    EXPECT_EQ(created.front(), "kept");
    EXPECT_TRUE(
        std::regex_match(created.back(), std::regex(folder.path() + "[A-Z]{8}\\.[A-Z]{3}")));
}

// A file system mounted inside the volume is not the volume's.
TEST(DeletedNamesFat, FileSystemsMountedInsideAreLeftAlone) {
    Drive drive(FsKind::Ext4);
    makeFolder(drive.file("eigen"));
    makeFolder(drive.file("fremd"));
    const ScopedMount inside = TmpfsOn(drive.file("fremd"));
    makeFolder(drive.file("fremd/innen"));

    Recorder recorder;
    NamesWiper wiper(drive.logs);
    {
        ScopedPlatform scoped(recorder);
        EXPECT_EQ(wiper->WipeFatDeletedNames('T'), wrSuccess);
    }
    EXPECT_GT(recorder.createdIn(drive.file("eigen/")), 0u);
    for (const std::string& path : recorder.created)
        EXPECT_EQ(path.rfind(drive.file("fremd/"), 0), std::string::npos) << path;
    std::vector<std::string> items;
    for (const Call& c : wiper.calls)
        items.push_back(c.item);
    EXPECT_EQ(items, (std::vector<std::string>{"", drive.root(), drive.file("eigen/"),
                                               drive.file("lost+found/")}));
}

// The FAT16 server deletes a name by writing its entries in one piece from where the first lies;
// a name laid across the end of a folder cluster whose next cluster is elsewhere would have its
// rest written over the cluster that physically follows. Here the deleted entries run across such
// a gap, three before it: a long name fills them, and no name starts in front of the gap.
TEST(DeletedNamesFat, NoNameIsLaidAcrossAGapBetweenFolderClusters) {
    Drive drive(FsKind::Fat16, 12 << 20);
    std::uint32_t sectors = 0, bytes = 0;
    ASSERT_TRUE(platform().GetDiskFreeSpace(drive.root(), &sectors, &bytes, nullptr, nullptr));
    const std::size_t perCluster = std::size_t(sectors) * bytes / 32;
    const std::string folder = drive.folder("Akten");
    // Long names take three entries (two of a long name, one 8.3), short ones two; after "." and
    // ".." the first cluster ends exactly with the second long name.
    // Its data follows the folder's first cluster.
    const std::string kept =
        test::ReadBytes(drive.plant("Akten/Behalten-A.txt", "KEEP-BEHIND", 3000));
    std::vector<std::string> shortNames;
    for (std::size_t i = 0; i < (perCluster - 8) / 2; ++i) {
        shortNames.push_back("K" + std::to_string(100 + i) + ".txt");
        writeSmall(folder + shortNames.back());
    }
    writeSmall(folder + "GEHEIMNIS-1.txt");
    writeSmall(folder + "GEHEIM-2.txt"); // opens a second cluster, elsewhere
    drive.volume.remount();
    ASSERT_EQ(unlink((folder + "GEHEIMNIS-1.txt").c_str()), 0);
    ASSERT_EQ(unlink((folder + "GEHEIM-2.txt").c_str()), 0);
    ASSERT_EQ(platform().FreeFolderEntriesBeforeGap(folder), 3u);

    const std::vector<std::string> fill = fillVolume(drive.root());
    Recorder recorder;
    NamesWiper wiper(drive.logs);
    {
        ScopedPlatform scoped(recorder);
        EXPECT_EQ(wiper->WipeFatDeletedNames('T'), wrSuccess);
    }
    ASSERT_GT(recorder.createdIn(folder), 0u);
    const auto first =
        std::find_if(recorder.created.begin(), recorder.created.end(),
                     [&](const std::string& path) { return path.rfind(folder, 0) == 0; });
    EXPECT_TRUE(std::regex_match(*first, std::regex(folder + "[A-Z]{10}\\.[A-Z]{3}"))) << *first;
    removeFill(fill);
    drive.volume.remount();
    EXPECT_EQ(test::ReadBytes(folder + "Behalten-A.txt"), kept);
    std::vector<std::string> expected = shortNames;
    expected.push_back("Behalten-A.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entriesOf(folder), expected);
    drive.volume.unmount();
    const CommandResult check = RunCommand({"fsck.fat", "-n", drive.volume.image()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(CountUtf16le(drive.volume.image(), "GEHEI"), 0u);
}

TEST(DeletedNamesFat, FailureOnTheWayStillRemovesEveryFile) {
    Drive drive(FsKind::Ext4);
    for (const char* name : {"a", "b", "c"})
        makeFolder(drive.file(name));
    Recorder recorder;
    NamesWiper wiper(drive.logs);
    wiper.answer = [](std::size_t call) -> bool {
        if (call == 3) // after b, which follows the root and a
            throw std::runtime_error("progress display gone");
        return false;
    };
    {
        ScopedPlatform scoped(recorder);
        EXPECT_THROW(wiper->WipeFatDeletedNames('T'), std::runtime_error);
    }
    EXPECT_GT(recorder.createdIn(drive.file("b/")), 0u);
    for (const std::string& path : recorder.created)
        EXPECT_FALSE(test::EntryExists(path)) << path;
}

TEST(DeletedNamesFat, DriveWithoutRootTouchesNothing) {
    TempDir logs, cwd;
    DriveMapFile map(logs, {});
    ScopedDriveMap scopedMap(map.path());
    makeFolder(cwd.file("sub"));
    char previous[4096];
    ASSERT_TRUE(getcwd(previous, sizeof previous));
    ASSERT_EQ(chdir(cwd.path().c_str()), 0);
    Recorder recorder;
    NamesWiper wiper(logs);
    TWipeResult fat{-1}, ntfs{-1}, indexes{-1}; // not run
    {
        ScopedPlatform scoped(recorder);
        fat = wiper->WipeFatDeletedNames('Q');
        ntfs = wiper->WipeNtfsDeletedNames('Q');
        indexes = wiper->WipeNtfsFolderIndexes('Q');
    }
    EXPECT_EQ(chdir(previous), 0);
    EXPECT_EQ(fat, wrNotFound);
    EXPECT_EQ(ntfs, wrNotFound);
    EXPECT_EQ(indexes, wrNotFound);
    EXPECT_TRUE(recorder.created.empty());
    EXPECT_TRUE(recorder.folders.empty());
    EXPECT_EQ(wiper->LogFailed, "Q:\\ => Laufwerk nicht gefunden.\r\nQ:\\ => Laufwerk nicht "
                                "gefunden.\r\nQ:\\ => Laufwerk nicht gefunden.\r\n");
}

} // namespace
} // namespace purgix::testing
