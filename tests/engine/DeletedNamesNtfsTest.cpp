// Names of deleted files on NTFS: freed records of the MFT, folder indexes and record tails.
#include "DeletedNamesFixture.h"
#include "formats/NtfsIndexBlocks.h"

namespace purgix::testing {
namespace {

// --- NTFS ---------------------------------------------------------------------------------------

const char kNtfsDone[] = "T:\\ => Gelöschte Dateinamen erfolgreich überschrieben.\r\n";
const char kNtfsDoubt[] =
    "T:\\ => Gelöschte Dateinamen möglicherweise NICHT vollständig überschrieben.\r\n";

// Where copies of a name lie on an NTFS image, by the structure around them.
struct NtfsHits {
    int fileRecords = 0, indexBlocks = 0, logFile = 0, elsewhere = 0;
};

// Counts every place the name occurs in the image and files each one under the first structure
// whose header appears close enough before it: a file record within 1024 bytes, then an index
// block, then a log file page within 4096 bytes, else elsewhere. A hit that lies both in a record
// and in an index block reach counts only as a file record.
NtfsHits locateUtf16(const std::string& image, const std::string& ascii) {
    const std::string_view data(image);
    // Steps back from the 512-byte boundary at or below offset, one sector at a time, looking for
    // the 4-byte magic. It gives up once the next earlier sector would start more than within
    // bytes before offset. Example with within 1024 and offset 1500: it checks starts 1024 and
    // 512, then stops, because a structure starting at 0 would have to span 1500 bytes to reach
    // offset.
    const auto magicAt = [&](std::size_t offset, std::size_t within, const char* magic) {
        for (std::size_t start = offset & ~std::size_t(511);; start -= 512) {
            if (data.substr(start, 4) == magic)
                return true;
            // The start == 0 test runs before the subtraction in the loop header, so the unsigned
            // start never wraps below zero.
            if (start == 0 || offset - start + 512 > within)
                return false;
        }
    };
    NtfsHits hits;
    for (const std::size_t at : offsetsOf(data, utf16(ascii))) {
        // The order of these tests decides the class when two headers are in reach: file records
        // win over index blocks, and index blocks win over log file pages.
        if (magicAt(at, 1024, "FILE"))
            ++hits.fileRecords;
        else if (magicAt(at, 4096, "INDX"))
            ++hits.indexBlocks;
        else if (magicAt(at, 4096, "RCRD") || magicAt(at, 4096, "RSTR"))
            ++hits.logFile;
        else
            ++hits.elsewhere;
    }
    return hits;
}

// Keeps the entries of root whose names start with "~WIPE"; rfind with position 0 is a prefix
// test. The tests use it to prove that every batch folder the wiper made is gone again.
std::vector<std::string> batchFolders(const std::string& root) {
    std::vector<std::string> found;
    for (const std::string& name : entriesOf(root))
        if (name.rfind("~WIPE", 0) == 0)
            found.push_back(name);
    return found;
}

// Creates 40 long names and requires each to sit in a file record on the image before anything is
// deleted, so that the count of zero after the wipe means something. Copies in indexes, the log
// file or elsewhere are only printed here, not asserted.
TEST(DeletedNamesNtfs, NoFileRecordKeepsADeletedName) {
    Drive drive(FsKind::Ntfs);
    makeFolder(drive.file("Akten"));
    std::vector<std::string> names;
    for (int i = 1; i <= 40; ++i) {
        char name[64];
        // Forty distinct names; for example i = 7 gives
        // "VertraulicheAkte-007-Jahresabschluss.docx".
        std::snprintf(name, sizeof name, "VertraulicheAkte-%03d-Jahresabschluss.docx", i);
        names.push_back(name);
        writeSmall(drive.file("Akten/") + name, "content");
    }
    // The image is read only after a remount, and the assertion below needs each name to be found
    // inside a file record there.
    drive.volume.remount();
    {
        const auto image = readImage(drive.volume.image());
        for (const std::string& name : names)
            ASSERT_GT(locateUtf16(image, name).fileRecords, 0) << name;
    }
    for (const std::string& name : names)
        ASSERT_EQ(unlink((drive.file("Akten/") + name).c_str()), 0);
    // A second remount makes the deletions part of the state the wiper starts from.
    drive.volume.remount();

    Recorder recorder;
    NamesWiper wiper(drive.logs);
    {
        // The recorder sees the wiper's platform calls only inside this scope; it ends before the
        // checks so that the tests' own file calls go to the real platform.
        ScopedPlatform scoped(recorder);
        EXPECT_EQ(wiper->WipeNtfsDeletedNames('T'), wrSuccess);
    }
    EXPECT_EQ(wiper->LogSucceeded, kNtfsDone);
    EXPECT_EQ(wiper->LogFailed, "");
    // The batch folder takes a freed record as well.
    EXPECT_GE(recorder.created.size() + recorder.folders.size(), names.size());
    // Neither a batch folder nor any file the wiper created may remain, and the emptied folder
    // must stay empty.
    EXPECT_TRUE(batchFolders(drive.root()).empty());
    EXPECT_TRUE(entriesOf(drive.file("Akten/")).empty());

    // Unmounted before the image is read, so that nothing the wiper wrote is left unwritten.
    drive.volume.unmount();
    const auto image = readImage(drive.volume.image());
    NtfsHits left;
    for (const std::string& name : names) {
        const NtfsHits hits = locateUtf16(image, name);
        // Only file records must be free of every name; the other three counts are summed for the
        // report line below.
        EXPECT_EQ(hits.fileRecords, 0) << name;
        left.indexBlocks += hits.indexBlocks;
        left.logFile += hits.logFile;
        left.elsewhere += hits.elsewhere;
    }
    // Index entries live in the folder's index, which the new files never reach.
    std::cout << "[ copies ] file records 0, index blocks " << left.indexBlocks << ", log file "
              << left.logFile << ", elsewhere " << left.elsewhere << " (of " << names.size()
              << " names, " << recorder.created.size() << " files created)\n";
}

// The reading of the MFT, bent: constant until `grownAfter` files exist.
void mftGrowsAfter(Recorder& recorder, std::size_t grownAfter, std::int64_t length = 64 << 20) {
    // The lambda holds the recorder by reference and reads its count of created files on every
    // query. With the default length of 64 << 20 = 67108864 and grownAfter 1, a query before any
    // file exists sees 67108864, and any later query sees 67112960.
    recorder.volumeData = [&recorder, grownAfter, length](NTFS_VOLUME_DATA_BUFFER& data) {
        data.MftValidDataLength = length + (recorder.created.size() >= grownAfter ? 4096 : 0);
        return true;
    };
}

// The MFT reads as grown as soon as one file exists, so the pass has to stop after exactly that
// one file. It also pins down the progress calls: three of them, the last being the call that
// every ending in EveryEndRemovesWhatWasCreated finishes with.
TEST(DeletedNamesNtfs, MftGrowingAtOnceTakesOneFile) {
    Drive drive(FsKind::Ntfs);
    Recorder recorder;
    mftGrowsAfter(recorder, 1);
    NamesWiper wiper(drive.logs);
    {
        ScopedPlatform scoped(recorder);
        EXPECT_EQ(wiper->WipeNtfsDeletedNames('T'), wrSuccess);
    }
    ASSERT_EQ(recorder.created.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(recorder.created[0], std::regex(drive.root() + "~WIPE0/[A-Z]{242}")));
    EXPECT_EQ(recorder.folders, std::vector<std::string>{drive.root() + "~WIPE0/"});
    // The created file is gone again, even though the wipe succeeded.
    EXPECT_FALSE(test::EntryExists(recorder.created[0]));
    EXPECT_TRUE(batchFolders(drive.root()).empty());
    EXPECT_EQ(wiper.calls, (std::vector<Call>{wiper.call("", 0, 0, 1), wiper.call("", 0, 0, 1),
                                              wiper.call("", 1, 1, 1)}));
    EXPECT_EQ(wiper->LogSucceeded, kNtfsDone);
    EXPECT_EQ(wiper->LogFailed, "");
}

// The MFT grows only after 3001 files. The expected counts show that a batch folder takes at most
// 3000 files, so file 3001 opens the next one. ~WIPE0 is already a folder and ~WIPE1 a file, so
// the batch folders must be ~WIPE2 and ~WIPE3.
TEST(DeletedNamesNtfs, FileAfterTheThreeThousandthGoesToTheNextFreeBatchFolder) {
    Drive drive(FsKind::Ntfs);
    // Names already taken, by a folder and by a file, are passed over and kept.
    makeFolder(drive.file("~WIPE0"));
    writeSmall(drive.file("~WIPE0/keep.txt"), "mine");
    writeSmall(drive.file("~WIPE1"), "mine too");
    Recorder recorder;
    mftGrowsAfter(recorder, 3001);
    NamesWiper wiper(drive.logs);
    {
        ScopedPlatform scoped(recorder);
        EXPECT_EQ(wiper->WipeNtfsDeletedNames('T'), wrSuccess);
    }
    ASSERT_EQ(recorder.created.size(), 3001u);
    EXPECT_EQ(recorder.folders,
              (std::vector<std::string>{drive.root() + "~WIPE2/", drive.root() + "~WIPE3/"}));
    EXPECT_EQ(recorder.createdIn(drive.root() + "~WIPE2/"), 3000u);
    EXPECT_EQ(recorder.created.back().rfind(drive.root() + "~WIPE3/", 0), 0u);
    // All 3001 paths are distinct, so no file name is used twice across the two batch folders.
    EXPECT_EQ(std::set<std::string>(recorder.created.begin(), recorder.created.end()).size(),
              3001u);
    // The entries that existed before keep their names and their contents; only the wiper's own
    // batch folders disappear.
    EXPECT_EQ(batchFolders(drive.root()), (std::vector<std::string>{"~WIPE0", "~WIPE1"}));
    EXPECT_EQ(test::ReadBytes(drive.file("~WIPE0/keep.txt")), "mine");
    EXPECT_EQ(test::ReadBytes(drive.file("~WIPE1")), "mine too");
    // There are 3003 progress calls for 3001 files: as in the one-file case, two more than files.
    EXPECT_EQ(wiper.calls.size(), 3003u);
    EXPECT_EQ(wiper->LogSucceeded, kNtfsDone);
}

// Each case ends the pass in a different way. After each case every created file and batch folder
// must be gone, nothing may be logged as success, LogFailed must close with kNtfsDoubt, and the
// last progress call must be the same closing call.
TEST(DeletedNamesNtfs, EveryEndRemovesWhatWasCreated) {
    struct Case {
        const char* what;
        std::function<void(Recorder&, NamesWiper&)> arrange;
        TWipeResult result;
        std::size_t files;
        std::string failed; // after the drive's root in the line of a batch folder
    };
    const auto cases = std::vector<Case>{
        {"volume data unreadable",
         [](Recorder& r, NamesWiper&) { r.volumeData = [](auto&) { return false; }; }, wrFailed, 0,
         ""},
        {"batch folder refused",
         [](Recorder& r, NamesWiper&) {
             // Growth is set beyond the file counts these cases reach, so only the refusal or
             // answer under test ends the pass.
             mftGrowsAfter(r, 100);
             r.refuseFolder = [](const std::string&) { return true; };
         },
         wrFailed, 0, "~WIPE0/:Temporärer Ordner konnte nicht erzeugt werden.\r\n"},
        {"fifth file refused",
         [](Recorder& r, NamesWiper&) {
             mftGrowsAfter(r, 100);
             // The lambda holds r by reference, so created.size() counts the files made before
             // this attempt. It refuses when four exist, which leaves four files and the result
             // wrCannotCreate.
             r.refuseFile = [&r](const std::string&) { return r.created.size() == 4; };
         },
         wrCannotCreate, 4, ""},
        {"cancelled in the third round",
         [](Recorder& r, NamesWiper& w) {
             mftGrowsAfter(r, 100);
             // A true answer stops the pass. At the third call three files exist. The result is
             // still wrSuccess, yet LogFailed gets the doubt line.
             w.answer = [](std::size_t call) { return call == 3; };
         },
         wrSuccess, 3, ""},
        {"MFT never seen to grow",
         [](Recorder& r, NamesWiper&) { mftGrowsAfter(r, 1000000, 20 * 1024); }, wrFailed, 20, ""},
    };
    // One drive serves all cases. Each case must leave it as it found it, which the checks below
    // on created paths and batch folders confirm before the next case runs.
    Drive drive(FsKind::Ntfs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder recorder;
        NamesWiper wiper(drive.logs);
        c.arrange(recorder, wiper);
        {
            ScopedPlatform scoped(recorder);
            EXPECT_EQ(wiper->WipeNtfsDeletedNames('T'), c.result);
        }
        EXPECT_EQ(recorder.created.size(), c.files);
        for (const std::string& path : recorder.created)
            EXPECT_FALSE(test::EntryExists(path)) << path;
        EXPECT_TRUE(batchFolders(drive.root()).empty());
        EXPECT_EQ(wiper->LogSucceeded, "");
        // The folder line, when a case has one, is prefixed with the drive's root and goes before
        // the doubt line. Example: for "batch folder refused", LogFailed is the root followed by
        // "~WIPE0/:", that message, then kNtfsDoubt.
        EXPECT_EQ(wiper->LogFailed, (c.failed.empty() ? "" : drive.root() + c.failed) + kNtfsDoubt);
        ASSERT_FALSE(wiper.calls.empty());
        // Every ending, including failure and cancel, finishes with the same progress call as a
        // complete pass.
        EXPECT_EQ(wiper.calls.back(), wiper.call("", 1, 1, 1));
    }
}

TEST(DeletedNamesNtfs, ExceptionOnTheWayRemovesFilesAndFolders) {
    Drive drive(FsKind::Ntfs);
    Recorder recorder;
    mftGrowsAfter(recorder, 100);
    NamesWiper wiper(drive.logs);
    // The tenth progress call throws instead of answering. By then nine files exist, and the test
    // requires them and their batch folder to be removed while the exception leaves
    // WipeNtfsDeletedNames.
    wiper.answer = [](std::size_t call) -> bool {
        if (call == 10)
            throw std::runtime_error("progress display gone");
        return false;
    };
    {
        ScopedPlatform scoped(recorder);
        EXPECT_THROW(wiper->WipeNtfsDeletedNames('T'), std::runtime_error);
    }
    EXPECT_EQ(recorder.created.size(), 9u);
    for (const std::string& path : recorder.created)
        EXPECT_FALSE(test::EntryExists(path)) << path;
    EXPECT_TRUE(batchFolders(drive.root()).empty());
}

// --- NTFS folder indexes ------------------------------------------------------------------------

const char kFolderDoubt[] =
    ":Gelöschte Dateinamen im Ordner möglicherweise NICHT vollständig überschrieben.\r\n";

// Copies of the names on the image, by structure, summed over the names.
NtfsHits copiesOf(const std::string& image, const std::vector<std::string>& names) {
    // Adds the four counts of locateUtf16 over all names, so a single sum can show that no copy of
    // any name is left.
    NtfsHits all;
    for (const std::string& name : names) {
        const NtfsHits hits = locateUtf16(image, name);
        all.fileRecords += hits.fileRecords;
        all.indexBlocks += hits.indexBlocks;
        all.logFile += hits.logFile;
        all.elsewhere += hits.elsewhere;
    }
    return all;
}

// Lets a failed EXPECT print all four counts after <<.
std::ostream& operator<<(std::ostream& out, const NtfsHits& h) {
    return out << "file records " << h.fileRecords << ", index blocks " << h.indexBlocks
               << ", log file " << h.logFile << ", elsewhere " << h.elsewhere;
}

// Files deleted while the volume stays mounted leave their records behind where the driver
// allocates next: it extends the MFT before it comes back to them.
std::vector<std::string> deleteInPlace(Drive& drive, std::vector<std::int64_t>* records = nullptr) {
    // Makes 40 files of 415 bytes each (400 'Q' and a marker) and deletes them without a remount
    // in between. When records is given, it receives each file's st_ino, which the next tests pass
    // to mftRecord as a record number.
    makeFolder(drive.file("Akten"));
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "GeloeschteAkte-%03d-Jahresbericht.txt", i);
        names.push_back(name);
        writeSmall(drive.file("Akten/") + name, std::string(400, 'Q') + "DELETED-CONTENT");
        struct stat st {};
        EXPECT_EQ(lstat((drive.file("Akten/") + name).c_str(), &st), 0);
        // Only callers that passed a vector collect numbers; the others pass nullptr.
        if (records)
            records->push_back(static_cast<std::int64_t>(st.st_ino));
    }
    for (const std::string& name : names)
        EXPECT_EQ(unlink((drive.file("Akten/") + name).c_str()), 0);
    return names;
}

// Runs the record pass and then the folder pass on freshly deleted files. It requires that no copy
// of any name and no marker byte string is left anywhere on the image.
TEST(DeletedNamesNtfs, RecordsFreedBeforeWhereTheDriverAllocatesAreTakenToo) {
    Drive drive(FsKind::Ntfs);
    const std::vector<std::string> names = deleteInPlace(drive);
    NamesWiper wiper(drive.logs);
    EXPECT_EQ(wiper->WipeNtfsDeletedNames('T'), wrSuccess);
    EXPECT_EQ(wiper->LogSucceeded, kNtfsDone);
    // The folder keeps the names in its index, which the next step reaches.
    EXPECT_EQ(wiper->WipeNtfsFolderIndexes('T'), wrSuccess);
    EXPECT_EQ(wiper->LogFailed, "");
    EXPECT_TRUE(batchFolders(drive.root()).empty());

    drive.volume.unmount();
    const auto image = readImage(drive.volume.image());
    const NtfsHits left = copiesOf(image, names);
    // The sum covers all four places, so a copy in the log file or in unclaimed space fails the
    // test just as one in a record does.
    EXPECT_EQ(left.fileRecords + left.indexBlocks + left.logFile + left.elsewhere, 0) << left;
    // The file contents must be gone as well, not only the names.
    EXPECT_EQ(CountAscii(drive.volume.image(), "DELETED-CONTENT"), 0u);
}

// Two ways in which the record pass cannot prove its work: the MFT bitmap cannot be read, or one
// freed record keeps reporting content. Both must end in wrFailed, with a line of their own before
// the doubt line and no trace of the wiper left on the drive.
TEST(DeletedNamesNtfs, FreedRecordsThatCannotBeCheckedOrStillTellEndWithErrors) {
    struct Case {
        const char* what;
        std::function<void(Recorder&, std::int64_t)> arrange;
        std::string failed; // after the drive's prefix, before the line of doubt
    };
    const std::vector<Case> cases{
        {"bitmap of the MFT unreadable",
         [](Recorder& r, std::int64_t) { r.refuseMftBitmap = true; },
         " => Freigegebene Einträge der MFT konnten nicht geprüft werden.\r\n"},
        {"a freed record keeps its name whatever is done",
         [](Recorder& r, std::int64_t stuck) {
             // Serves a record only for the stuck number and refuses every other number. For the
             // stuck one it returns the same fresh record each time, with sequence number 7 and
             // one attribute of 0x48 zero bytes, so nothing the wipe writes ever shows in it. The
             // expected line counts exactly 1 such record.
             r.mftRecord = [stuck](std::int64_t number, NTFS_MFT_RECORD& record) {
                 if (number != stuck)
                     return false;
                 record = {};
                 record.SequenceNumber = 7;
                 record.Attributes.push_back({0x30, {}, true, std::vector<std::uint8_t>(0x48)});
                 return true;
             };
         },
         " => 1 freigegebene Einträge der MFT enthalten noch Namen oder Daten gelöschter "
         "Dateien.\r\n"},
    };
    // The files are deleted once, and both cases read records[7], the eighth file's number.
    Drive drive(FsKind::Ntfs);
    std::vector<std::int64_t> records;
    deleteInPlace(drive, &records);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder recorder;
        c.arrange(recorder, records[7]);
        NamesWiper wiper(drive.logs);
        {
            ScopedPlatform scoped(recorder);
            EXPECT_EQ(wiper->WipeNtfsDeletedNames('T'), wrFailed);
        }
        EXPECT_EQ(wiper->LogSucceeded, "");
        // LogFailed is exactly the drive prefix, the case's line and kNtfsDoubt, with no other
        // line.
        EXPECT_EQ(wiper->LogFailed, "T:\\" + c.failed + kNtfsDoubt);
        for (const std::string& path : recorder.created)
            EXPECT_FALSE(test::EntryExists(path)) << path;
        EXPECT_TRUE(batchFolders(drive.root()).empty());
    }
}

// Fills one or two folders, keeps every keepEvery-th file and deletes the rest. Both passes must
// then leave no copy of a deleted name and must not touch a kept file. Example: 60 files with
// keepEvery 5 keep i = 0, 5, …, 55 (12 files named "Bleibt-…") and delete 48. The large case keeps
// 375 of 1500 files.
TEST(DeletedNamesNtfs, NoDeletedNameSurvivesInTheFoldersOfTheVolume) {
    struct Case {
        const char* what;
        std::vector<std::string> folders; // below the root, parents first
        int files;                        // per folder
        int keepEvery;                    // 0: every file is deleted
    };
    const std::vector<Case> cases{
        {"folders emptied", {"Akten", "Akten/Unter"}, 40, 0},
        {"root and a folder that keeps some files", {"", "Akten"}, 60, 5},
        {"folders that keep some files", {"Akten", "Akten/Unter"}, 60, 5},
        // Large enough for blocks above blocks.
        {"a large folder that keeps every fourth file", {"Akten"}, 1500, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh drive, because the cases differ in which folders exist.
        Drive drive(FsKind::Ntfs);
        std::vector<std::string> deleted, kept;
        for (const std::string& folder : c.folders) {
            // An empty folder stands for the root, which already exists.
            if (!folder.empty())
                makeFolder(drive.file(folder));
            for (int i = 0; i < c.files; ++i) {
                char name[64];
                std::snprintf(name, sizeof name, "%s-Bilanzposten-%03d.xlsx",
                              c.keepEvery && i % c.keepEvery == 0 ? "Bleibt" : "Weg", i);
                const std::string path = drive.file(folder.empty() ? name : folder + "/" + name);
                writeSmall(path, "content");
                (c.keepEvery && i % c.keepEvery == 0 ? kept : deleted).push_back(path);
            }
        }
        // The remount before the deletions puts every name in the folder indexes on the image; the
        // one after them makes the deletions visible there.
        drive.volume.remount();
        for (const std::string& path : deleted)
            ASSERT_EQ(unlink(path.c_str()), 0) << path;
        drive.volume.remount();
        std::vector<std::string> names;
        for (const std::string& path : deleted)
            names.push_back(path.substr(path.rfind('/') + 1));
        // Precondition: before the wipe, some deleted name must sit in an index block, or the
        // final check would prove nothing about indexes.
        ASSERT_GT(copiesOf(readImage(drive.volume.image()), names).indexBlocks, 0);

        NamesWiper wiper(drive.logs);
        EXPECT_EQ(wiper->WipeNtfsDeletedNames('T'), wrSuccess);
        EXPECT_EQ(wiper->WipeNtfsFolderIndexes('T'), wrSuccess);
        EXPECT_EQ(wiper->LogFailed, "");
        EXPECT_FALSE(wiper->Cancelled);
        for (const std::string& path : kept)
            EXPECT_EQ(test::ReadBytes(path), "content") << path;
        // Only kept files, the subfolders and lost+found may be left in each folder; no file of
        // the wiper's may remain.
        for (const std::string& folder : c.folders)
            for (const std::string& entry : entriesOf(drive.file(folder) + "/"))
                EXPECT_TRUE(entry.rfind("Bleibt", 0) == 0 || entry == "Unter" || entry == "Akten" ||
                            entry == "lost+found")
                    << entry;

        drive.volume.unmount();
        const NtfsHits left = copiesOf(readImage(drive.volume.image()), names);
        EXPECT_EQ(left.fileRecords + left.indexBlocks + left.logFile + left.elsewhere, 0) << left;
    }
}

// Every name below a folder, folders with a slash.
std::set<std::string> treeOf(const std::string& folder) {
    // Walks the tree depth first. folder must end in a slash, since paths are built by appending
    // names. lstat keeps a link to a folder from being followed, and folders are recorded with a
    // trailing slash.
    std::set<std::string> names;
    for (const std::string& name : entriesOf(folder)) {
        const std::string path = folder + name;
        struct stat st {};
        const bool isFolder = lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        names.insert(isFolder ? path + "/" : path);
        if (isFolder)
            names.merge(treeOf(path + "/"));
    }
    return names;
}

// Three folders with files of which some are deleted.
std::set<std::string> plantFolders(Drive& drive) {
    // Each of a, b and c gets files Datei-0 to Datei-29, and the even-numbered ones are deleted,
    // so 15 files remain per folder. The returned snapshot is what the folder pass must leave
    // unchanged.
    for (const char* folder : {"a", "b", "c"}) {
        makeFolder(drive.file(folder));
        for (int i = 0; i < 30; ++i)
            writeSmall(drive.file(std::string(folder) + "/Datei-" + std::to_string(i)));
        for (int i = 0; i < 30; i += 2)
            EXPECT_EQ(
                unlink(drive.file(std::string(folder) + "/Datei-" + std::to_string(i)).c_str()), 0);
    }
    return treeOf(drive.root());
}

// The answer cancels as soon as any file exists in b/. The expectations show that a/ is handled
// before b/ and that c/ is never reached. Even after the cancel, the tree must be exactly the
// snapshot and the last progress call must name b/.
TEST(DeletedNamesNtfs, CancelInTheFolderStepRemovesEverything) {
    Drive drive(FsKind::Ntfs);
    const std::set<std::string> before = plantFolders(drive);
    Recorder recorder;
    NamesWiper wiper(drive.logs);
    wiper.answer = [&](std::size_t) { return recorder.createdIn(drive.file("b/")) > 0; };
    {
        ScopedPlatform scoped(recorder);
        EXPECT_EQ(wiper->WipeNtfsFolderIndexes('T'), wrCancelled);
    }
    EXPECT_TRUE(wiper->Cancelled);
    EXPECT_GT(recorder.createdIn(drive.file("a/")), 0u);
    EXPECT_EQ(recorder.createdIn(drive.file("c/")), 0u);
    for (const std::string& path : recorder.created)
        EXPECT_FALSE(test::EntryExists(path)) << path;
    EXPECT_EQ(treeOf(drive.root()), before);
    EXPECT_EQ(wiper->LogFailed, "");
    ASSERT_FALSE(wiper.calls.empty());
    EXPECT_EQ(wiper.calls.back().item, drive.file("b/"));
}

// Three ways for the folder pass to fail on a folder. Each must end in wrFailed, must log folder
// a/ with the folder doubt line, and must leave the tree exactly as plantFolders made it, since
// all cases share one drive.
TEST(DeletedNamesNtfs, FoldersThatCannotBeFilledAreNamedAndLeftAsTheyWere) {
    struct Case {
        const char* what;
        std::function<void(Recorder&)> arrange;
    };
    const std::vector<Case> cases{
        {"index unreadable", [](Recorder& r) { r.refuseIndex = true; }},
        {"files refused",
         [](Recorder& r) { r.refuseFile = [](const std::string&) { return true; }; }},
        {"tenth file refused",
         [](Recorder& r) {
             // Refuses every attempt made when the count is 9, 19, 29 and so on: the tenth file,
             // then the twentieth.
             r.refuseFile = [&r](const std::string&) { return r.created.size() % 10 == 9; };
         }},
    };
    Drive drive(FsKind::Ntfs);
    const std::set<std::string> before = plantFolders(drive);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder recorder;
        c.arrange(recorder);
        NamesWiper wiper(drive.logs);
        {
            ScopedPlatform scoped(recorder);
            EXPECT_EQ(wiper->WipeNtfsFolderIndexes('T'), wrFailed);
        }
        for (const std::string& path : recorder.created)
            EXPECT_FALSE(test::EntryExists(path)) << path;
        EXPECT_EQ(treeOf(drive.root()), before);
        // The line only has to appear somewhere in LogFailed; other folders may add lines of their
        // own.
        EXPECT_NE(wiper->LogFailed.find(drive.file("a/") + kFolderDoubt), std::string::npos)
            << wiper->LogFailed;
        EXPECT_EQ(wiper->LogSucceeded, "");
        EXPECT_FALSE(wiper->Cancelled);
    }
}

TEST(DeletedNamesNtfs, FileSystemsMountedInsideTheVolumeAreLeftAlone) {
    Drive drive(FsKind::Ntfs);
    makeFolder(drive.file("eigen"));
    makeFolder(drive.file("fremd"));
    // The tmpfs stays mounted on fremd until the test ends, so the whole folder pass runs with it
    // in place.
    const ScopedMount inside = TmpfsOn(drive.file("fremd"));
    makeFolder(drive.file("fremd/innen"));
    writeSmall(drive.file("fremd/innen/datei"), "fremd");

    Recorder recorder;
    NamesWiper wiper(drive.logs);
    {
        ScopedPlatform scoped(recorder);
        EXPECT_EQ(wiper->WipeNtfsFolderIndexes('T'), wrSuccess);
    }
    EXPECT_GT(recorder.createdIn(drive.file("eigen/")), 0u);
    for (const std::string& path : recorder.created)
        EXPECT_EQ(path.rfind(drive.file("fremd"), 0), std::string::npos) << path;
    std::set<std::string> items;
    for (const Call& c : wiper.calls)
        items.insert(c.item);
    // Only the root and eigen/ are reported as items; fremd/ and anything below it never are.
    EXPECT_EQ(items, (std::set<std::string>{drive.root(), drive.file("eigen/")}));
    EXPECT_EQ(treeOf(drive.file("fremd/")),
              (std::set<std::string>{drive.file("fremd/innen/"), drive.file("fremd/innen/datei")}));
    EXPECT_EQ(wiper->LogFailed, "");
}

// A file written in small pieces holds them in its own record first; the record keeps them
// when the data moves to a cluster of its own.
TEST(DeletedNamesNtfs, RecordsOfKeptFilesLoseWhatTheirDataLeftThere) {
    // Each file is written in 100-byte pieces so that its data first collects in its record and
    // only later moves out. The test then checks that the folder pass leaves content, time, mode
    // and streams as they were, while the piece copies left in the records disappear.
    Drive drive(FsKind::Ntfs);
    makeFolder(drive.file("Akten"));
    std::string content;
    // The 18-byte piece is repeated until the content reaches 6000 bytes: 334 pieces, 6012 bytes.
    while (content.size() < 6000)
        content += "RESIDENT-PIECE-7x/";
    std::vector<std::string> files;
    for (const char* name : {"Akten/normal.txt", "Akten/readonly.txt", "oben.txt"}) {
        files.push_back(drive.file(name));
        // O_EXCL makes the write fail if the file already exists, so each file starts empty.
        const int fd = open(files.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // 61 writes per file: 60 of 100 bytes and a last one of 12.
        for (std::size_t at = 0; at < content.size(); at += 100)
            ASSERT_EQ(
                write(fd, content.data() + at, std::min<std::size_t>(100, content.size() - at)),
                static_cast<ssize_t>(std::min<std::size_t>(100, content.size() - at)));
        close(fd);
    }
    drive.volume.remount();
    // The second file becomes read-only through the platform before the old stats are taken, so
    // its mode counts as the state to keep.
    ASSERT_TRUE(platform().SetFileAttributes(files[1], FILE_ATTRIBUTE_READONLY));
    struct stat old[3]{};
    for (std::size_t i = 0; i < files.size(); ++i)
        ASSERT_EQ(stat(files[i].c_str(), &old[i]), 0);
    // Counted before the wipe; the expectation below needs more copies than the data clusters
    // alone hold.
    const std::uint64_t live = CountAscii(drive.volume.image(), "RESIDENT-PIECE-7x");
    drive.volume.remount();

    NamesWiper wiper(drive.logs);
    EXPECT_EQ(wiper->WipeNtfsFolderIndexes('T'), wrSuccess);
    EXPECT_EQ(wiper->LogFailed, "");
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(test::ReadBytes(files[i]), content) << files[i];
        struct stat now {};
        ASSERT_EQ(stat(files[i].c_str(), &now), 0);
        // The modification time must match to the nanosecond, so the pass may not leave a write on
        // a kept file.
        EXPECT_EQ(now.st_mtim.tv_sec, old[i].st_mtim.tv_sec) << files[i];
        EXPECT_EQ(now.st_mtim.tv_nsec, old[i].st_mtim.tv_nsec) << files[i];
        EXPECT_EQ(now.st_mode, old[i].st_mode) << files[i];
        std::vector<std::string> streams;
        wiper->ListStreams(files[i], streams);
        // A single unnamed stream is all that may be listed, so the pass adds no stream to a kept
        // file.
        EXPECT_EQ(streams, std::vector<std::string>{""}) << files[i];
    }
    drive.volume.unmount();
    // What is left is the data itself: as many copies as fit into 6000 bytes, per file.
    const std::uint64_t inData = files.size() * (content.size() / 18);
    EXPECT_GT(live, inData);
    EXPECT_EQ(CountAscii(drive.volume.image(), "RESIDENT-PIECE-7x"), inData);
}

TEST(DeletedNamesNtfs, VolumeThatIsNotNtfsGetsNoFiles) {
    // An ext4 volume must end in wrFailed before any file or folder is made, with only the doubt
    // line logged.
    Drive drive(FsKind::Ext4);
    Recorder recorder;
    NamesWiper wiper(drive.logs);
    {
        ScopedPlatform scoped(recorder);
        EXPECT_EQ(wiper->WipeNtfsDeletedNames('T'), wrFailed);
    }
    EXPECT_TRUE(recorder.created.empty());
    EXPECT_TRUE(recorder.folders.empty());
    EXPECT_EQ(wiper->LogFailed, kNtfsDoubt);
}

// One index block of 512 bytes in use, its first entry named; an inner block when child says
// which block's VCN its first entry leads to.
struct IndexBlockImage {
    // Two blocks of 512 bytes, each starting with "INDX" and its own VCN. Only block 0 gets an
    // entry with a name. kEntries is 0x28 = 40, the first entry's place in block 0, found by
    // adding the offset 0x10 stored at 0x18 to 0x18.
    NtfsIndexBlocks blocks;
    static constexpr std::size_t kEntries = 0x18 + 0x10, kEntry = 0x60;

    explicit IndexBlockImage(const std::u16string& name, int child = -1) {
        blocks.index.BlockSize = 512;
        blocks.index.Bitmap = {0x03};
        blocks.index.Blocks.assign(1024, 0);
        for (std::size_t b = 0; b < 2; ++b) {
            std::memcpy(&blocks.index.Blocks[b * 512], "INDX", 4);
            put(b * 512 + 0x10, b, 8); // the block's VCN
            put(b * 512 + 0x18, 0x10, 4);
            // The value stored at 0x1C is 0x88 = 136, which covers 0x10, one entry of kEntry =
            // 0x60 bytes, and 0x18.
            put(b * 512 + 0x1C, 0x10 + kEntry + 0x18, 4);
        }
        put(kEntries + 8, kEntry, 2);
        // The name's length goes in one byte at 0x40 into the entry's data, which starts 16 bytes
        // into the entry; its UTF-16 units follow from 0x42.
        put(kEntries + 16 + 0x40, name.size(), 1);
        for (std::size_t i = 0; i < name.size(); ++i)
            put(kEntries + 16 + 0x42 + 2 * i, name[i], 2);
        if (child >= 0) {
            put(0x24, 1, 1);          // inner block
            put(kEntries + 12, 1, 4); // the entry leads down
            // The child VCN fills the entry's last 8 bytes, at 40 + 96 - 8 = 128 in block 0.
            put(kEntries + kEntry - 8, static_cast<std::uint64_t>(child), 8);
        }
    }
    // Writes value little-endian over width bytes. at() throws for any byte past the image, so a
    // case cannot write outside the 1024 bytes by mistake.
    void put(std::size_t offset, std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i)
            blocks.index.Blocks.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
};

// A sound leaf yields its name and a sound inner block yields its child VCN. Then each case
// damages one field of the inner block: leafBelow must then fail, and firstName must return only
// what still lies wholly inside the block and entry.
TEST(NtfsIndexBlocks, OffsetsAndLengthsStayInsideTheBlock) {
    IndexBlockImage leaf(u"abc");
    ASSERT_TRUE(leaf.blocks.valid());
    EXPECT_EQ(leaf.blocks.firstName(0), "abc");
    IndexBlockImage inner(u"abc", 1);
    std::size_t target = 0;
    ASSERT_TRUE(inner.blocks.leafBelow(target));
    EXPECT_EQ(target, 1u);

    using Edit = std::function<void(IndexBlockImage&)>;
    struct Case {
        const char* what;
        Edit edit;
        std::string name; // of the first entry, what is left of it
    };
    const Case cases[] = {
        {"entries far behind the block", [](IndexBlockImage& i) { i.put(0x18, 0xFFFFFF00, 4); },
         ""},
        {"entries at the block's last byte", [](IndexBlockImage& i) { i.put(0x18, 512 - 0x19, 4); },
         ""},
        {"entry length 0", [](IndexBlockImage& i) { i.put(IndexBlockImage::kEntries + 8, 0, 2); },
         ""},
        {"entry longer than the block",
         [](IndexBlockImage& i) { i.put(IndexBlockImage::kEntries + 8, 0xFFF8, 2); }, "abc"},
        {"used size 0", [](IndexBlockImage& i) { i.put(0x1C, 0, 4); }, ""},
        {"child VCN of no block",
         [](IndexBlockImage& i) {
             // VCN 7 names no block, since only VCNs 0 and 1 exist.
             i.put(IndexBlockImage::kEntry + IndexBlockImage::kEntries - 8, 7, 8);
         },
         "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IndexBlockImage image(u"abc", 1);
        c.edit(image);
        std::size_t block = 0;
        EXPECT_FALSE(image.blocks.leafBelow(block));
        EXPECT_EQ(image.blocks.firstName(0), c.name);
    }

    // A name longer than its entry is no name, even where the block would hold it.
    IndexBlockImage longName(u"abc");
    // A length of 40 means 80 bytes of name from 0x42, ending 16 + 66 + 80 = 162 bytes into an
    // entry of only 96 bytes, though well inside the 512-byte block.
    longName.put(IndexBlockImage::kEntries + 16 + 0x40, 40, 1);
    EXPECT_EQ(longName.blocks.firstName(0), "");

    NtfsIndexBlocks tiny;
    tiny.index.BlockSize = 0x20;
    tiny.index.Blocks.assign(0x40, 0);
    // A block size of 0x20 over 0x40 bytes must be rejected by valid().
    EXPECT_FALSE(tiny.valid());
}

} // namespace
} // namespace purgix::testing
