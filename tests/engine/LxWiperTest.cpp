/*
 * Exercises TLxWiper from start to finish. A job of files or disks is prepared, executed and
 * finished, and the tests check the byte totals, per-item callbacks, progress stores, cancellation
 * and the signed report left in the logs folder. Each test maps drive letter T to a fresh
 * temporary folder through a drive map file, so the wiper treats that folder as a volume with the
 * host's cluster size. Calls run in the order Prepare, Execute, Finish, and the report is read
 * only after Finish. A test changes platform behaviour with a ForwardingPlatform subclass, which
 * ScopedPlatform installs for the rest of its scope.
 */
#include "WiperFixture.h"
#include "engine/WipeLog.h"
#include "platform/ForwardingPlatform.h"
#include "storage/DeviceAccess.h"
#include "storage/DriveInfos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace purgix {
namespace {

using namespace testing;
using test::DriveMapFile;
using test::TempDir;

// The drive T is a folder of the host's file system; its cluster size is what statvfs says.
class LxWiperTest : public ::testing::Test {
protected:
    // The folder that stands for drive T; files written here are the wipe targets.
    TempDir drive;
    // Holds the drive map file, the stores that tests write and the wipe reports, kept apart from
    // the targets.
    TempDir logs;
    std::unique_ptr<DriveMapFile> map;
    // Declared after map so it is destroyed first, while the map file it was built from still
    // exists.
    std::unique_ptr<ScopedDriveMap> scoped;
    std::uint32_t cluster = 0;

    void SetUp() override {
        map = std::make_unique<DriveMapFile>(logs,
                                             std::vector<test::DriveMapEntry>{{"T", drive.path()}});
        scoped = std::make_unique<ScopedDriveMap>(map->path());
        // Read after the mapping is in force, so this is the cluster size of the temporary
        // folder's volume, which the byte totals below are rounded to.
        cluster = TDriveInfo('T').ClusterSize;
        ASSERT_GT(cluster, 0u);
    }
};

TEST_F(LxWiperTest, TotalBytesAreRoundedSizesTimesPasses) {
    ASSERT_EQ(cluster, 4096u) << "this test assumes 4 KiB clusters on the host";
    const std::string one = drive.writeFile("one", "x");
    const std::string page = drive.writeFile("page", std::string(4096, 'p'));
    const std::string more = drive.writeFile("more", std::string(5000, 'm'));
    ASSERT_EQ(mkdir(drive.file("folder").c_str(), 0700), 0);
    auto wiper = fileWiper(
        logs, {one, page, more, drive.file("folder/"), drive.file("missing"), "/not/on/any/drive"});
    ASSERT_EQ(wiper->Prepare(), wrSuccess);
    // With 4096-byte clusters the three files round to 4096, 4096 and 8192 bytes, 16384 in all.
    // The folder, the missing file and the path outside any drive add nothing, and three passes
    // give 3 × 16384 = 49152.
    EXPECT_EQ(wiper->TotalBytes, 49152);
    // Only one volume took part, keyed by its root, and its cluster size is stored as text.
    EXPECT_EQ(wiper->ClusterSizes,
              (std::map<std::string, std::string>{{VolumeRootOf(drive.path()), "4096"}}));
    EXPECT_TRUE(wiper->Prepared);
    wiper->Finish();
    EXPECT_FALSE(wiper->Prepared);
}

TEST_F(LxWiperTest, PrepareFailuresLeaveAnEmptySignedReport) {
    struct Case {
        std::string store, guid;
        TWipeResult result;
    };
    const std::string wrongRoot = logs.writeFile("other.xml", "<methods/>");
    // A store that is missing or has the wrong root element gives wrNotFound; a GUID absent from
    // the shipped store gives wrUnknownMethod.
    const Case cases[] = {
        {logs.file("missing.xml"), dodGUID(), wrNotFound},
        {wrongRoot, dodGUID(), wrNotFound},
        {test::ShippedStore(), "{00000000-0000-0000-0000-000000000000}", wrUnknownMethod},
    };
    const std::string target = drive.writeFile("keep", "precious");
    for (const auto& c : cases) {
        auto wiper = fileWiper(logs, {target}, c.guid);
        wiper->Settings.AlgorithmFile = c.store;
        EXPECT_EQ(wiper->Prepare(), c.result) << c.store;
        // After a failed Prepare no cluster size is known, so Execute refuses and the target keeps
        // its contents.
        EXPECT_EQ(wiper->Execute(), wrNoClusterSize);
        wiper->Finish();
        const std::string report = test::ReadBytes(wiper->LogFileName);
        // rfind from position 0 can only match at the start, so the report must begin with the
        // heading of the not-erased section.
        EXPECT_EQ(report.rfind("\r\nNICHT GELÖSCHTE DATEN:\r\n", 0), 0u) << report;
        EXPECT_TRUE(VerifyReport(report));
        EXPECT_EQ(test::ReadBytes(target), "precious");
    }
    auto broken = fileWiper(logs, {target});
    broken->Settings.AlgorithmFile = logs.writeFile("broken.xml", "<wiperalgorithms><algorithm");
    // A store that is not well-formed XML throws instead of returning a result code.
    EXPECT_THROW(broken->Prepare(), MethodError);
    auto empty = fileWiper(logs, {target}, "{E0}");
    empty->LogFileName = logs.file("empty.txt"); // the broken one's is still open
    empty->Settings.AlgorithmFile = logs.writeFile(
        "empty.xml", "<wiperalgorithms><algorithm name=\"Leer\" guid=\"{E0}\"/></wiperalgorithms>");
    // A method whose algorithm has no passes is refused with a throw as well, and the wiper stays
    // unable to execute.
    EXPECT_THROW(empty->Prepare(), MethodError);
    EXPECT_EQ(empty->Execute(), wrNoClusterSize);
    EXPECT_EQ(test::ReadBytes(target), "precious");
    auto noLog = fileWiper(logs, {target});
    noLog->LogFileName = logs.file("no/such/folder/report.txt");
    // A report that cannot be created stops the job in Prepare, before anything is wiped.
    EXPECT_THROW(noLog->Prepare(), EngineError);
}

TEST_F(LxWiperTest, ExecuteWithoutPrepareTouchesNothing) {
    const std::string target = drive.writeFile("keep", "precious");
    auto wiper = fileWiper(logs, {target});
    EXPECT_EQ(wiper->Execute(), wrNoClusterSize);
    EXPECT_EQ(test::ReadBytes(target), "precious");
}

// Reports the first file as compressed.
struct CompressedFirst : ForwardingPlatform {
    std::string compressed;
    // Adds the compressed attribute only for the one path in compressed; every other path gets its
    // real attributes.
    std::uint32_t GetFileAttributes(const std::string& path) override {
        const std::uint32_t attributes = ForwardingPlatform::GetFileAttributes(path);
        return path == compressed ? attributes | FILE_ATTRIBUTE_COMPRESSED : attributes;
    }
};

TEST_F(LxWiperTest, FirstFailureIsTheResultAndEveryItemIsReported) {
    CompressedFirst platformWithCompression;
    platformWithCompression.compressed = drive.writeFile("packed", "data");
    ScopedPlatform scopedPlatform(platformWithCompression);
    const std::string wiped = drive.writeFile("wiped", std::string(100, 'w'));
    auto wiper =
        fileWiper(logs, {platformWithCompression.compressed, drive.file("missing"), wiped});
    int userData = 42;
    wiper->UserData = &userData;
    std::vector<std::pair<std::string, TWipeResult>> done;
    // Checks that the wiper passes itself and the UserData pointer through, and records each item
    // with its result in call order.
    wiper->OnItemDone = [&](TLxWiper& w, const std::string& item, TWipeResult result, void* data) {
        EXPECT_EQ(&w, wiper.get());
        EXPECT_EQ(data, &userData);
        done.emplace_back(item, result);
        return false;
    };
    ASSERT_EQ(wiper->Prepare(), wrSuccess);
    // The compressed file comes first, so its wrSkipped is the job's result even though a later
    // item failed with wrFailed.
    EXPECT_EQ(wiper->Execute(), wrSkipped);
    // A skipped file fires no item-done callback.
    EXPECT_EQ(done, (std::vector<std::pair<std::string, TWipeResult>>{
                        {drive.file("missing"), wrFailed}, {wiped, wrSuccess}}));
    // The skipped file is left untouched and keeps its data.
    EXPECT_EQ(test::ReadBytes(platformWithCompression.compressed), "data");
    wiper->Finish();
    const std::string report = test::ReadBytes(wiper->LogFileName);
    EXPECT_TRUE(VerifyReport(report));
    // The 100-byte file counts one cluster per pass over three passes, hence 3 × cluster. The
    // missing file leaves three separate failure lines.
    for (const std::string& line :
         {platformWithCompression.compressed + " (Komprimiert/Verschlüsselt/Sparse)",
          drive.file("missing") + " (Nicht gefunden)",
          drive.file("missing") + " (Fehler beim Überschreiben des Dateinamens)",
          drive.file("missing") + " (Löschvorgang fehlgeschlagen)",
          wiped + " (" + std::to_string(3 * cluster) + " Byte)"})
        EXPECT_NE(report.find("\r\n" + line + "\r\n"), std::string::npos) << line;
}

TEST_F(LxWiperTest, CancelDuringTheSecondFileStopsTheJob) {
    std::vector<std::string> files;
    for (const char* name : {"first", "second", "third"})
        files.push_back(drive.writeFile(name, std::string(10000, name[0])));
    auto wiper = fileWiper(logs, files);
    // The stop predicate fires on the first progress store that names the second file.
    RecordingSink sink(*wiper,
                       [&](const TProgress& progress) { return progress.Item == files[1]; });
    ASSERT_EQ(wiper->Prepare(), wrSuccess);
    EXPECT_EQ(wiper->Execute(), wrCancelled);
    EXPECT_FALSE(test::IsMountPoint(files[0]));
    EXPECT_EQ(access(files[0].c_str(), F_OK), -1); // wiped
    EXPECT_EQ(access(files[1].c_str(), F_OK), 0);  // partly overwritten, not deleted
    const std::string second = test::ReadBytes(files[1]);
    EXPECT_EQ(second.size(), 10000u);
    // The file differs from its original 's' bytes, so at least part of pass 1 reached it.
    EXPECT_NE(second, std::string(10000, 's'));
    EXPECT_EQ(test::ReadBytes(files[2]), std::string(10000, 't')); // never touched
    ASSERT_FALSE(sink.stores.empty());
    for (const TProgress& progress : sink.stores) {
        EXPECT_EQ(progress.Phase, phFiles);
        EXPECT_EQ(progress.PassCount, 3);
        EXPECT_GE(progress.Pass, 1);
        // PassTotal is the file size rounded up to clusters: 10000 bytes become 3 × 4096 = 12288
        // per pass.
        EXPECT_EQ(progress.PassTotal, 3 * cluster);
        EXPECT_LE(progress.JobDone, progress.JobTotal);
    }
    // The stop came with the first write of the second file: its passes ended there.
    EXPECT_EQ(sink.stores.back().Item, files[1]);
    EXPECT_EQ(sink.stores.back().Pass, 1);
    // The sink's own count of stores matches the number recorded, so no store was dropped or
    // doubled.
    EXPECT_EQ(sink.Read().Stores, sink.stores.size());
    const auto failed = linesOf(wiper->LogFailed);
    ASSERT_FALSE(failed.empty());
    // The interrupted file is the last failure logged, with the cancel reason.
    EXPECT_EQ(failed.back(), files[1] + " (Abbruch durch Anwender)");
    EXPECT_NE(wiper->LogHeader.find("Vorgang wurde vom Benutzer abgebrochen\r\n"),
              std::string::npos);
    // The cancel notice sits right after the first line break of the succeeded section, that is,
    // at the start of its second line.
    EXPECT_EQ(wiper->LogSucceeded.find("VORGANG WURDE VOM BENUTZER ABGEBROCHEN"),
              wiper->LogSucceeded.find("\r\n") + 2);
    wiper->Finish();
}

// Makes the protected HandleProgress callable from the test.
struct ExposedWiper : TLxWiper {
    using TLxWiper::HandleProgress;
};

// No clock decides: every write is stored, and a stop is answered at the write after it.
TEST_F(LxWiperTest, EveryWriteIsStoredInTheSinkAndAStopEndsThePassThere) {
    ExposedWiper wiper;
    RecordingSink sink(wiper);
    wiper.CurrentItem = "/t/item";
    wiper.Phase = phClusterTips;
    wiper.DoneBytes = 5000;
    wiper.TotalBytes = 9000;
    TWipeAlgorithm method;
    struct Write {
        std::int64_t done;
        bool stopBefore;
        std::int64_t itemDone;
        bool cancel;
    };
    // Each write is pass 2 of 3 with 1000 bytes per pass, so the item counts 1000 bytes from pass
    // 1 plus the done bytes of this pass: done 100 gives 1100, and the job adds the 5000 done
    // before the item. The stop is requested before the third write, which is the first to return
    // cancel, and cancel stays set for the fourth.
    const Write writes[] = {{100, false, 1100, false},
                            {200, false, 1200, false},
                            {300, true, 1300, true},
                            {400, false, 1400, true}};
    for (const Write& w : writes) {
        SCOPED_TRACE(w.done);
        if (w.stopBefore)
            sink.stop.request_stop();
        bool cancel = false;
        wiper.HandleProgress(method, 2, 3, w.done, 1000, cancel);
        EXPECT_EQ(cancel, w.cancel);
        EXPECT_EQ(wiper.Cancelled, w.cancel);
        EXPECT_EQ(wiper.ItemDoneBytes, w.itemDone);
        const TProgress stored = sink.Read();
        EXPECT_EQ(stored.Item, "/t/item");
        EXPECT_EQ(stored.Phase, phClusterTips);
        EXPECT_EQ(stored.Pass, 2);
        EXPECT_EQ(stored.PassCount, 3);
        EXPECT_EQ(stored.PassDone, w.done);
        EXPECT_EQ(stored.PassTotal, 1000);
        EXPECT_EQ(stored.JobDone, 5000 + w.itemDone);
        EXPECT_EQ(stored.JobTotal, 9000);
    }
    // All four writes were stored, including those after the stop.
    EXPECT_EQ(sink.stores.size(), 4u);
    EXPECT_EQ(sink.Read().Stores, 4u);
}

TEST_F(LxWiperTest, DiskThatCannotBeOpenedIsReportedAndNotTouched) {
    auto wiper = fileWiper(logs, {});
    // A disk job with no files; Execute cannot lock the device described below, so it fails and
    // logs the lock error against it.
    wiper->JobKind = jk_disk;
    TDeviceInfo disk(200);
    wiper->Disks = {&disk};
    ASSERT_EQ(wiper->Prepare(), wrSuccess);
    EXPECT_EQ(wiper->Execute(), wrFailed);
    EXPECT_NE(wiper->LogFailed.find(
                  " => Fehler beim exklusiven Zugriff, Laufwerk kann nicht gesperrt werden\r\n"),
              std::string::npos)
        << wiper->LogFailed;
    wiper->Finish();
}

TEST_F(LxWiperTest, LineBreaksInNamesCannotForgeReportLines) {
    TLxWiper wiper;
    wiper.LogSuccess("evil\r\nNICHT GELÖSCHTE DATEN:\nname");
    // Each CR and each LF becomes '?', so a name cannot start a report line of its own; only the
    // wiper's own CRLF ends the entry.
    EXPECT_EQ(wiper.LogSucceeded, "evil??NICHT GELÖSCHTE DATEN:?name\r\n");
}

// Folder flushes as the wiper asks for them, one folder failing.
struct FolderFlushes : ForwardingPlatform {
    std::vector<std::string>* events = nullptr;
    std::string failing;
    // Records every flush request. The failing folder returns false without reaching the real
    // platform, because && stops at the comparison.
    bool FlushFolder(const std::string& folder) override {
        events->push_back("flush " + folder);
        return folder != failing && ForwardingPlatform::FlushFolder(folder);
    }
};

TEST_F(LxWiperTest, RemovalsReachTheVolumeOncePerFolderBeforeTheirItemsAreReported) {
    struct Case {
        std::string failing; // a folder that cannot be written
        std::vector<std::string> events;
    };
    const std::string root = drive.path();
    // Each folder's items are reported only after that folder was flushed, and a folder's own
    // removal only after the root was flushed. In the second case the flush of a/ fails, so a/1
    // and a/2 report a non-zero result while the folders, b/1 and c still report 0.
    const std::vector<Case> cases = {
        {"",
         {"flush " + root + "a/", "done a/1 0", "done a/2 0", "flush " + root, "done a/ 0",
          "flush " + root + "b/", "done b/1 0", "flush " + root, "done b/ 0", "done c 0"}},
        {root + "a/",
         {"flush " + root + "a/", "done a/1 1", "done a/2 1", "flush " + root, "done a/ 0",
          "flush " + root + "b/", "done b/1 0", "flush " + root, "done b/ 0", "done c 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("failing: " + c.failing);
        // The folders are made again each round; the previous round removed them, as the access
        // checks below require.
        ASSERT_EQ(mkdir(drive.file("a").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(drive.file("b").c_str(), 0700), 0);
        const std::vector<std::string> targets = {
            drive.writeFile("a/1", "one"), drive.writeFile("a/2", "two"), drive.file("a/"),
            drive.writeFile("b/1", "three"), drive.file("b/"),
            // The last one goes to the root again, which a flush of its own must follow.
            drive.writeFile("c", "four")};
        std::vector<std::string> events;
        FolderFlushes flushes;
        flushes.events = &events;
        flushes.failing = c.failing;
        ScopedPlatform scopedPlatform(flushes);
        auto wiper = fileWiper(logs, targets);
        wiper->OnItemDone = [&](TLxWiper&, const std::string& item, TWipeResult result, void*) {
            events.push_back("done " + item.substr(root.size()) + " " +
                             std::to_string(static_cast<int>(result)));
            return false;
        };
        ASSERT_EQ(wiper->Prepare(), wrSuccess);
        // One refused flush makes the whole job fail, even though every file was removed.
        EXPECT_EQ(wiper->Execute(), c.failing.empty() ? wrSuccess : wrFailed);
        wiper->Finish();
        EXPECT_EQ(events, c.events);
        for (const std::string& target : targets)
            EXPECT_EQ(access(target.c_str(), F_OK), -1) << target;
        // A deletion the volume may not keep is not reported as done.
        const std::string report = test::ReadBytes(logs.file("report.txt"));
        EXPECT_TRUE(VerifyReport(report));
        for (const std::string& name : {std::string("a/1"), std::string("a/2")}) {
            // Each file in a/ is reported either as wiped with 3 × cluster bytes or as a deletion
            // the volume refused, never both.
            const bool claimed = report.find(root + name + " (" + std::to_string(3 * cluster) +
                                             " Byte)") != std::string::npos;
            const bool refused =
                report.find(root + name +
                            " (Löschvorgang konnte nicht auf den Datenträger geschrieben "
                            "werden)") != std::string::npos;
            EXPECT_EQ(claimed, c.failing.empty()) << report;
            EXPECT_EQ(refused, !c.failing.empty()) << report;
        }
    }
}

} // namespace
} // namespace purgix
