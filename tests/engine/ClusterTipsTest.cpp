/*
 * Tests the pass that overwrites cluster slack, the bytes between each stream's end and the end of
 * its last cluster, on loop-mounted Ext4, NTFS and FAT volumes. Each test builds a free-space job
 * through tipsWiper, plants files, then calls WipeDriveSlack, WipeFolderSlack or WipeFileSlack
 * directly. Most tests install a Recorder through ScopedPlatform so that every open, listing,
 * write, cut and debug line the pass makes can be checked afterwards. The Recorder can also fail
 * or displace writes and cuts to drive the error paths. Results are judged from the wiper's log
 * texts and counters, from the files' contents, sizes, modes and times, and in the forensic cases
 * from the raw volume image read while unmounted.
 */
#include "WiperFixture.h"
#include "platform/ForwardingPlatform.h"
#include "storage/DeviceAccess.h"
#include "storage/DriveInfos.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace purgix {
namespace {

using namespace testing;
using namespace test;

using Drive = MappedVolume;

// A free-space job on T: whose Prepare fills the cluster sizes; the pass itself is called
// directly, the way the free-space operation calls it.
std::unique_ptr<TLxWiper> tipsWiper(const TempDir& logs, const std::string& guid = dodGUID()) {
    auto wiper = std::make_unique<TLxWiper>();
    wiper->JobKind = jk_freespace;
    wiper->Settings.WriteLog = true;
    wiper->LogFileName = logs.file("report.txt");
    wiper->Settings.AlgorithmFile = test::ShippedStore();
    wiper->Settings.AlgorithmGUID = guid;
    wiper->Targets = {"T:\\"};
    // EXPECT_EQ rather than ASSERT_EQ, since gtest's ASSERT macros need a function returning void
    // and this one returns the wiper; a failed Prepare is still recorded and the test goes on.
    EXPECT_EQ(wiper->Prepare(), wrSuccess);
    // The phase is set after Prepare; the pass's progress reports carry it, as the cancel test
    // checks against phClusterTips.
    wiper->Phase = phClusterTips;
    return wiper;
}

// True when the log text holds the given text followed by CRLF. Only the end is anchored, so the
// same text after a longer path would also match.
bool has(const std::string& text, const std::string& line) {
    return text.find(line + "\r\n") != std::string::npos;
}

// Repeats the seed and cuts the result to exactly size bytes: pattern("ab", 5) gives "ababa", and
// a size of 0 gives an empty string. Expected contents are rebuilt later with the same call.
std::string pattern(const std::string& seed, std::size_t size) {
    std::string text;
    while (text.size() < size)
        text += seed;
    text.resize(size);
    return text;
}

// Uses lstat, so a symbolic link is described itself and not its target; on failure the
// expectation fails and a zeroed stat comes back.
struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Access time is set one hour before modification time, both with the same nanoseconds, without
// following a link; seconds 1600000000 gives an atime of 1599996400.
void setTimes(const std::string& path, time_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds - 3600, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Near the end of the file fewer bytes come back, since the string is shrunk to what was actually
// read.
std::string readAt(const std::string& path, std::int64_t offset, std::size_t size) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void writeAt(const std::string& path, std::int64_t offset, const std::string& bytes) {
    // Opening for both in and out keeps the existing bytes instead of truncating, and fails if the
    // file does not exist, which the good() check then reports.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(offset);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// The real backend, keeping what the pass opened, listed and wrote, and able to fail a write,
// a cut or to advance its clock a second per reading.
class Recorder : public ForwardingPlatform {
public:
    // One recorded write: its stream, where the file pointer stood when it began (after any
    // displacement), and how many bytes went through.
    struct Write {
        std::string path;
        std::int64_t position;
        std::size_t size;
    };
    // Paths in the order CreateFile and FindFirst were called, including opens that failed.
    std::vector<std::string> opened, listed;
    std::vector<Write> writes;
    // Each cut's stream path and the file pointer at that moment, recorded before failCut is
    // applied, so failed cuts are listed too.
    std::vector<std::pair<std::string, std::int64_t>> cuts;
    std::vector<std::string> debugLines;
    int failWrite = 0; // the n-th write fails (1-based); 0: none
    bool failCut = false;
    bool cutSpoilsData = false; // the first cut overwrites the ten bytes before the new end
    bool failWritesAfterCut = false;
    bool misplaceLaterWrites = false; // every write after a handle's first lands 10 bytes early
    // A path SfcIsFileProtected reports as protected on top of what the real backend says.
    std::string protectedPath;

    // Only handles opened while the recorder is installed get entries in paths_ and writesOn_;
    // that entry is what marks a later WriteFile as a write of the wipe.
    Handle CreateFile(const std::string& path, std::uint32_t access, std::uint32_t share,
                      std::uint32_t disposition, std::uint32_t flags) override {
        opened.push_back(path);
        Handle handle = ForwardingPlatform::CreateFile(path, access, share, disposition, flags);
        if (handle.valid()) {
            paths_[handle.native()] = path;
            writesOn_[handle.native()] = 0;
        }
        return handle;
    }
    bool WriteFile(Handle& file, std::span<const std::byte> buffer,
                   std::uint32_t& written) override {
        // The report was opened before: its records are no write of the wipe.
        if (!paths_.count(file.native()))
            return ForwardingPlatform::WriteFile(file, buffer, written);
        // Through the && short-circuit writeCalls_ counts only while failWrite is set, so
        // failWrite 2 fails the second write on a recorded handle. With failWritesAfterCut, every
        // recorded write after the first cut fails, which is how a write-back after the cut is
        // made to fail.
        if ((failWrite && ++writeCalls_ == failWrite) || (failWritesAfterCut && !cuts.empty())) {
            SetLastError(ERROR_DISK_FULL);
            written = 0;
            return false;
        }
        // Moving by 0 from FILE_CURRENT reads the file pointer without moving it.
        std::int64_t position = ForwardingPlatform::SetFilePointer(file, 0, FILE_CURRENT);
        // writesOn_ is post-incremented, so a handle's first write keeps its place and each later
        // one starts 10 bytes earlier; a freshly opened handle starts again at zero.
        if (misplaceLaterWrites && writesOn_[file.native()]++ > 0)
            position = ForwardingPlatform::SetFilePointer(file, position - 10, FILE_BEGIN);
        if (!ForwardingPlatform::WriteFile(file, buffer, written))
            return false;
        // The recorded position is the one actually written at, so displaced writes show up
        // displaced.
        writes.push_back({paths_[file.native()], position, written});
        return true;
    }
    bool SetEndOfFile(Handle& file) override {
        // The new length is taken as the file pointer at the time of the cut.
        cuts.emplace_back(paths_[file.native()],
                          ForwardingPlatform::SetFilePointer(file, 0, FILE_CURRENT));
        if (failCut) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        if (!ForwardingPlatform::SetEndOfFile(file))
            return false;
        const std::int64_t end = cuts.back().second;
        // Only the first cut spoils data, and only when at least ten bytes precede the new end; a
        // cut at 1500 overwrites bytes 1490 to 1499. pwrite goes through the native handle as a
        // descriptor and leaves the file pointer where it was.
        if (cutSpoilsData && cuts.size() == 1 && end >= 10) {
            EXPECT_EQ(pwrite(static_cast<int>(file.native()), "##########", 10, end - 10), 10);
        }
        return true;
    }
    void OutputDebugString(const std::string& text) override { debugLines.push_back(text); }
    int FindFirst(const std::string& pathAndMask, std::uint32_t filter, TSearchRec& rec) override {
        listed.push_back(pathAndMask);
        return ForwardingPlatform::FindFirst(pathAndMask, filter, rec);
    }
    bool SfcIsFileProtected(const std::string& fullPath) override {
        return fullPath == protectedPath || ForwardingPlatform::SfcIsFileProtected(fullPath);
    }

    // Prefix matching also catches named streams and anything below a folder.
    bool openedUnder(const std::string& prefix) const {
        return std::any_of(opened.begin(), opened.end(),
                           [&](const std::string& p) { return p.rfind(prefix, 0) == 0; });
    }
    // The writes on one path, in the order they happened.
    std::vector<Write> writesTo(const std::string& path) const {
        std::vector<Write> found;
        for (const Write& w : writes)
            if (w.path == path)
                found.push_back(w);
        return found;
    }

private:
    // Per native handle: the path it was opened with, and how many writes it has taken; both serve
    // WriteFile.
    std::map<std::intptr_t, std::string> paths_;
    std::map<std::intptr_t, int> writesOn_;
    int writeCalls_ = 0;
};

// The slack of a file that once filled its last cluster: the head stays, the old tail stays
// behind it in the cluster. Where the kernel zeroes that tail on the cut, the tail is written
// into the raw image instead.
struct VolumeCase {
    FsKind kind;
    bool kernelZeroesTail;
    // The FAT server here may misplace the later writes of an open file past its end; one
    // pass is what it takes cleanly (see ClusterTipsFatServer).
    const char* method;
};

// Runs the forensic test once per VolumeCase listed in INSTANTIATE_TEST_SUITE_P below.
class ClusterTipsForensics : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(ClusterTipsForensics, OldTailIsGoneAndFilesKeepTheirFace) {
    const VolumeCase param = GetParam();
    // Every kind other than Ext4 and NTFS is handled as FAT; the instantiation adds only Fat32 and
    // Fat16.
    const bool fat = param.kind != FsKind::Ext4 && param.kind != FsKind::Ntfs;
    Drive drive(param.kind);
    auto wiper = tipsWiper(drive.logs, param.method);
    // The cluster size comes from Prepare's table, and every planted size below scales with it.
    const std::int64_t cluster = wiper->ClusterSizeOf('T');
    ASSERT_GT(cluster, 0);
    // The marker fills every old tail; counting it in the image before and after the pass is the
    // forensic check.
    const std::string marker = std::string("TIPSECRET-") + Name(param.kind) + "-";

    struct Planted {
        std::string name;
        std::int64_t size;
        bool readOnly;
        std::string content;   // what the file holds
        std::string tag;       // unique text at the start of its last cluster
        std::string tail;      // the old bytes behind the end
        std::int64_t last = 0; // where the last cluster starts in the file
        // Image offset of the first slack byte, found after unmounting; -1 until then.
        std::int64_t slackOffset = -1;
    };
    // On NTFS even 100 bytes stay in a cluster: the file filled one before the cut.
    std::vector<Planted> files = {
        {"first.txt", 100, false, "", "", ""},
        {"deep/dir/second.bin", 2 * cluster + 300, false, "", "", ""},
        {".hidden-ro", cluster / 2 + 7, !fat, "", "", ""},
        {"deep/third.dat", cluster + cluster / 3, !fat, "", "", ""},
    };
    // The folders must exist before the files below them are written.
    drive.folder("deep");
    drive.folder("deep/dir");
    // FAT keeps 2-second times; the others 100 ns at least.
    const long nanoseconds = fat ? 0 : 123456700;
    for (std::size_t i = 0; i < files.size(); ++i) {
        Planted& f = files[i];
        // Start of the last cluster in the file. With 4096-byte clusters, second.bin of 8492 bytes
        // gives 8491 / 4096 * 4096 = 8192, so 300 bytes of data sit in that cluster and 3796 bytes
        // are tail.
        f.last = (f.size - 1) / cluster * cluster;
        f.tag = "LAST<" + std::to_string(i) + ">" + Name(param.kind) + ":";
        // Filler up to the last cluster, then the tag, then filler to the file size. The data in
        // the last cluster must be at least as long as the tag, or the size_t subtraction wraps.
        std::string all =
            pattern("head" + std::to_string(i) + ".", static_cast<std::size_t>(f.last));
        all += f.tag + pattern("data" + std::to_string(i) + ",",
                               static_cast<std::size_t>(f.size - f.last) - f.tag.size());
        f.content = all;
        // The tail fills the rest of the last cluster, last + cluster - size bytes: 0 + 4096 - 100
        // = 3996 for first.txt.
        f.tail = pattern(marker, static_cast<std::size_t>(f.last + cluster - f.size));
        all += f.tail;
        const std::string path = drive.file(f.name);
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
        // The file is flushed at full cluster length before the truncate, so the tail reaches the
        // disk and then stays behind the new end.
        ASSERT_EQ(fsync(fd), 0);
        ASSERT_EQ(close(fd), 0);
        ASSERT_EQ(truncate(path.c_str(), f.size), 0);
        // On FAT the two read-only cases stay writable, since readOnly is !fat.
        if (f.readOnly) {
            ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        }
        // Each file gets times 2 seconds apart, which FAT's 2-second resolution keeps distinct.
        setTimes(path, 1600000000 + 2 * static_cast<time_t>(i), nanoseconds);
    }
    // Mode and times before the pass, compared with the same fields afterwards.
    std::vector<struct stat> before;
    for (const Planted& f : files)
        before.push_back(statOf(drive.file(f.name)));

    // Unmounted so the image holds everything written and nothing changes while it is read and
    // patched.
    drive.volume.unmount();
    const std::string image = test::ReadBytes(drive.volume.image());
    for (Planted& f : files) {
        const auto tag = image.find(f.tag);
        ASSERT_NE(tag, std::string::npos) << f.name;
        // The tag must occur exactly once in the image, so its offset locates the file's last
        // cluster without knowing the file system's layout.
        ASSERT_EQ(image.find(f.tag, tag + 1), std::string::npos) << f.name;
        // The tag starts the last cluster, so the slack begins size - last bytes after it: for
        // first.txt, 100 bytes after the tag.
        f.slackOffset = static_cast<std::int64_t>(tag) + f.size - f.last;
        const std::string slack = readAt(drive.volume.image(), f.slackOffset, f.tail.size());
        // Where the kernel zeroes the tail, zeros are expected and the tail is planted; otherwise
        // the tail must have survived the truncate.
        if (param.kernelZeroesTail) {
            EXPECT_EQ(slack, std::string(f.tail.size(), '\0')) << f.name;
            writeAt(drive.volume.image(), f.slackOffset, f.tail);
        } else {
            EXPECT_EQ(slack, f.tail) << f.name << ": the old tail should have stayed";
        }
    }
    // Every planted tail must be in the image before the pass.
    ASSERT_GE(CountAscii(drive.volume.image(), marker), files.size());

    // The pass works through the mounted volume, so it is mounted again first.
    drive.volume.mount();
    EXPECT_EQ(wiper->WipeDriveSlack('T'), wrSuccess) << wiper->LogFailed;
    EXPECT_EQ(wiper->LogFailed, "");
    for (const Planted& f : files)
        EXPECT_TRUE(has(wiper->LogSucceeded, drive.file(f.name) + " (Dateiüberhang überschrieben)"))
            << f.name << "\n"
            << wiper->LogSucceeded;
    // Size, content, mode, modification time to the nanosecond and access seconds must all be as
    // before the pass.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string path = drive.file(files[i].name);
        const struct stat after = statOf(path);
        EXPECT_EQ(after.st_size, files[i].size) << path;
        EXPECT_EQ(test::ReadBytes(path), files[i].content) << path;
        EXPECT_EQ(after.st_mode, before[i].st_mode) << path;
        EXPECT_EQ(after.st_mtim.tv_sec, before[i].st_mtim.tv_sec) << path;
        EXPECT_EQ(after.st_mtim.tv_nsec, before[i].st_mtim.tv_nsec) << path;
        EXPECT_EQ(after.st_atim.tv_sec, before[i].st_atim.tv_sec) << path;
    }

    // Unmounted again so the whole image can be searched.
    drive.volume.unmount();
    // No marker left anywhere in the image: every old tail was overwritten.
    EXPECT_EQ(CountAscii(drive.volume.image(), marker), 0u);
    for (const Planted& f : files) {
        // The number of file bytes in the last cluster; the bytes right before slackOffset must
        // still be the file's data, so the pass wrote from the end of the data on and not before
        // it.
        const std::int64_t inCluster = f.size - f.last;
        EXPECT_EQ(readAt(drive.volume.image(), f.slackOffset - inCluster,
                         static_cast<std::size_t>(inCluster)),
                  f.content.substr(static_cast<std::size_t>(f.last)))
            << f.name << ": the data before the slack";
    }
}

// One instance per kind, named after it. Only Ext4 has the kernel zero the tail; the FAT cases use
// the first built-in method GUID, the others the second.
INSTANTIATE_TEST_SUITE_P(Volumes, ClusterTipsForensics,
                         ::testing::Values(VolumeCase{FsKind::Ext4, true, kBuiltinMethodGUIDs[1]},
                                           VolumeCase{FsKind::Ntfs, false, kBuiltinMethodGUIDs[1]},
                                           VolumeCase{FsKind::Fat32, false, kBuiltinMethodGUIDs[0]},
                                           VolumeCase{FsKind::Fat16, false,
                                                      kBuiltinMethodGUIDs[0]}),
                         [](const auto& info) { return std::string(Name(info.param.kind)); });

// Each pass writes the slack and nothing else; the stream is cut back to its length.
TEST(ClusterTipsWrites, EveryPassCoversExactlyTheSlack) {
    Drive drive(FsKind::Ntfs);
    auto wiper = tipsWiper(drive.logs);
    // The slack values in the cases below assume 4096-byte clusters.
    ASSERT_EQ(wiper->ClusterSizeOf('T'), 4096u);
    struct Case {
        std::string name;
        std::int64_t size;
        std::int64_t slack;
    };
    // Slack is the distance to the next cluster boundary, zero when the size is a multiple: five
    // has 5000 bytes, the next boundary is 8192, so the slack is 3192; empty, exact and two have
    // none.
    const std::vector<Case> cases = {
        {"empty", 0, 0},    {"one", 1, 4095},     {"almost", 4095, 1},
        {"exact", 4096, 0}, {"five", 5000, 3192}, {"two", 8192, 0},
    };
    // Sum of all sizes, 0 + 1 + 4095 + 4096 + 5000 + 8192 = 21384, which DoneBytes must equal, so
    // files without slack count too.
    std::int64_t sizes = 0;
    for (const Case& c : cases) {
        drive.write(c.name, pattern(c.name + ";", static_cast<std::size_t>(c.size)));
        sizes += c.size;
    }
    const TDriveInfo info('T');
    // Bytes in use on the volume, which the pass must report as TipsTotalBytes.
    const std::int64_t inUse = info.TotalSize - info.FreeSize;
    const std::int32_t passes = wiper->Algorithm->Count();
    // At least two passes, so one write per pass can be told apart from a single write.
    ASSERT_GT(passes, 1);

    Recorder recorder;
    TWipeResult result;
    {
        // The recorder serves only inside this scope; leaving it puts the previous platform back.
        ScopedPlatform scoped(recorder);
        result = wiper->WipeDriveSlack('T');
    }
    EXPECT_EQ(result, wrSuccess) << wiper->LogFailed;
    for (const Case& c : cases) {
        const std::string path = drive.file(c.name);
        const auto writes = recorder.writesTo(path);
        const auto cuts = std::count_if(recorder.cuts.begin(), recorder.cuts.end(),
                                        [&](const auto& cut) { return cut.first == path; });
        // A file without slack is never written or cut and gets its own log line.
        if (c.slack == 0) {
            EXPECT_TRUE(writes.empty()) << c.name;
            EXPECT_EQ(cuts, 0) << c.name;
            EXPECT_TRUE(has(wiper->LogSucceeded, path + " (Keine Daten enthalten)")) << c.name;
        } else {
            // One write per pass, each starting at the file's length and exactly slack bytes long,
            // then a single cut back.
            ASSERT_EQ(writes.size(), static_cast<std::size_t>(passes)) << c.name;
            for (const auto& w : writes) {
                EXPECT_EQ(w.position, c.size) << c.name;
                EXPECT_EQ(w.size, static_cast<std::size_t>(c.slack)) << c.name;
            }
            EXPECT_EQ(cuts, 1) << c.name;
            EXPECT_TRUE(has(wiper->LogSucceeded, path + " (Dateiüberhang überschrieben)"))
                << c.name;
        }
        EXPECT_EQ(test::ReadBytes(path), pattern(c.name + ";", static_cast<std::size_t>(c.size)));
    }
    // Every cut left the stream at its current size.
    for (const auto& cut : recorder.cuts)
        EXPECT_EQ(cut.second, statOf(cut.first).st_size) << cut.first;
    EXPECT_EQ(wiper->DoneBytes, sizes);
    EXPECT_EQ(wiper->TipsTotalBytes, inUse);
    // After the pass the algorithm holds no progress hook.
    EXPECT_EQ(wiper->Algorithm->OnProgress, nullptr);
}

// Named streams first, as the stream list ends with them; each under its own name.
TEST(ClusterTipsStreams, NamedStreamBeforeTheMainOne) {
    Drive drive(FsKind::Ntfs);
    auto wiper = tipsWiper(drive.logs);
    const std::string path = drive.write("doc.txt", pattern("main,", 5000));
    // A named stream is written as path:name on this NTFS mount.
    std::ofstream(path + ":notes", std::ios::binary) << pattern("notes,", 3000);
    std::vector<std::string> streams;
    wiper->ListStreams(path, streams);
    // The list puts the main stream first and the named one after it; the pass handles them the
    // other way round.
    ASSERT_EQ(streams, (std::vector<std::string>{"", "notes"}));
    setTimes(path, 1500000000, 700);
    const struct stat before = statOf(path);

    Recorder recorder;
    {
        ScopedPlatform scoped(recorder);
        EXPECT_EQ(wiper->WipeDriveSlack('T'), wrSuccess) << wiper->LogFailed;
    }
    ASSERT_FALSE(recorder.writes.empty());
    // The first recorded write is on the named stream and the last on the main one; each stream's
    // pass starts at its own length.
    EXPECT_EQ(recorder.writes.front().path, path + ":notes");
    EXPECT_EQ(recorder.writes.back().path, path);
    EXPECT_EQ(recorder.writesTo(path + ":notes").front().position, 3000);
    EXPECT_EQ(recorder.writesTo(path).front().position, 5000);
    const std::string notesLine = path + ":notes (Dateiüberhang überschrieben)\r\n";
    const std::string mainLine = path + " (Dateiüberhang überschrieben)\r\n";
    ASSERT_NE(wiper->LogSucceeded.find(notesLine), std::string::npos) << wiper->LogSucceeded;
    // The notes line is logged before the main stream's line.
    EXPECT_LT(wiper->LogSucceeded.find(notesLine), wiper->LogSucceeded.find(mainLine));
    EXPECT_EQ(test::ReadBytes(path), pattern("main,", 5000));
    EXPECT_EQ(test::ReadBytes(path + ":notes"), pattern("notes,", 3000));
    EXPECT_EQ(statOf(path).st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(statOf(path).st_mtim.tv_sec, before.st_mtim.tv_sec);
    // Both streams count: 5000 + 3000.
    EXPECT_EQ(wiper->DoneBytes, 8000);
}

// Permissions come back exactly, also those without an owner's write bit that are not read-only.
TEST(ClusterTipsAttributes, ModesAndTimesComeBack) {
    Drive drive(FsKind::Ext4);
    auto wiper = tipsWiper(drive.logs);
    // owner-ro 0400 and group-only 0060 lack the owner's write bit yet differ from plain 0444, so
    // the pass must restore the whole mode, not just a read-only flag.
    const std::vector<std::pair<std::string, mode_t>> cases = {
        {".hidden-ro", 0444}, {"owner-ro", 0400}, {"group-only", 0060}, {"plain", 0640}};
    for (const auto& [name, mode] : cases) {
        drive.write(name, pattern(name, 700));
        ASSERT_EQ(chmod(drive.file(name).c_str(), mode), 0);
        // 999999900 ns is the largest multiple of 100 ns below a second, so the full nanosecond
        // part must come back.
        setTimes(drive.file(name), 1400000000, 999999900);
    }
    EXPECT_EQ(wiper->WipeDriveSlack('T'), wrSuccess) << wiper->LogFailed;
    for (const auto& [name, mode] : cases) {
        const struct stat st = statOf(drive.file(name));
        // The mode is compared with the file type bits masked off.
        EXPECT_EQ(st.st_mode & 07777, mode) << name;
        EXPECT_EQ(st.st_size, 700) << name;
        EXPECT_EQ(st.st_mtim.tv_sec, 1400000000) << name;
        EXPECT_EQ(st.st_mtim.tv_nsec, 999999900) << name;
        EXPECT_EQ(test::ReadBytes(drive.file(name)), pattern(name, 700)) << name;
        EXPECT_TRUE(has(wiper->LogSucceeded, drive.file(name) + " (Dateiüberhang überschrieben)"))
            << name;
    }
}

// Links, FIFOs, sockets and device nodes have no clusters here: never opened, not reported.
TEST(ClusterTipsWalk, LinksAndSpecialFilesAreNeverOpened) {
    Drive drive(FsKind::Ext4);
    // A file and a folder outside the volume for the links to point at; neither may be touched.
    TempDir outside;
    const std::string foreign = outside.writeFile("foreign.txt", pattern("FOREIGN,", 300));
    ASSERT_EQ(mkdir(outside.file("folder").c_str(), 0755), 0);
    outside.writeFile("folder/inner.txt", pattern("INNER,", 300));
    setTimes(foreign, 1300000000, 0);
    // A spare loop device gives the block node a real device number.
    DiskImage spare(outside, "spare.img", 1 << 20);
    LoopDevice loop(spare.path());

    const std::string target = drive.write("target.txt", pattern("target,", 300));
    auto wiper = tipsWiper(drive.logs);
    const std::vector<std::string> specials = {"link-in", "link-out", "link-folder",
                                               "fifo",    "socket",   "block"};
    ASSERT_EQ(symlink(target.c_str(), drive.file("link-in").c_str()), 0);
    ASSERT_EQ(symlink(foreign.c_str(), drive.file("link-out").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("folder").c_str(), drive.file("link-folder").c_str()), 0);
    ASSERT_EQ(mkfifo(drive.file("fifo").c_str(), 0600), 0);
    // Binding a Unix socket to the path creates a socket file there, which stays after the close.
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, drive.file("socket").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(sock);
    // A block node carrying the loop device's number.
    ASSERT_EQ(mknod(drive.file("block").c_str(), S_IFBLK | 0600, statOf(loop.path()).st_rdev), 0);

    Recorder recorder;
    {
        ScopedPlatform scoped(recorder);
        EXPECT_EQ(wiper->WipeDriveSlack('T'), wrSuccess) << wiper->LogFailed;
    }
    EXPECT_EQ(wiper->LogFailed, "");
    // Nothing under any special name is opened, not even through the link to the outside folder.
    for (const std::string& name : specials)
        EXPECT_FALSE(recorder.openedUnder(drive.file(name))) << name;
    EXPECT_FALSE(recorder.openedUnder(outside.path()));
    EXPECT_TRUE(has(wiper->LogSucceeded, target + " (Dateiüberhang überschrieben)"));
    // Only target.txt counts: 300 bytes.
    EXPECT_EQ(wiper->DoneBytes, 300);
    EXPECT_EQ(test::ReadBytes(foreign), pattern("FOREIGN,", 300));
    EXPECT_EQ(statOf(foreign).st_mtim.tv_sec, 1300000000);
    EXPECT_EQ(test::ReadBytes(outside.file("folder/inner.txt")), pattern("INNER,", 300));
}

// Undoes a mount however the test ends.
struct MountGuard {
    // Set only after the mount succeeds, so an empty target means there is nothing to undo.
    std::string target;
    ~MountGuard() {
        // umount2 is retried until it succeeds or five seconds pass; otherwise the failure is
        // reported with errno's text.
        if (!target.empty() &&
            !WaitFor([&] { return umount2(target.c_str(), 0) == 0; }, std::chrono::seconds(5)))
            ReportTeardownFailure("cannot unmount " + target + ": " + std::strerror(errno));
    }
};

// Another volume mounted on a folder, or a file bound onto a name, is not part of this one.
TEST(ClusterTipsWalk, OtherVolumesInsideAreNotEntered) {
    Drive drive(FsKind::Ext4);
    TempDir outside;
    // An 8 MiB ext4 image on its own loop device, mounted on inner below.
    DiskImage innerImage(outside, "inner.img", 8 << 20);
    Format(innerImage.path(), FsKind::Ext4);
    LoopDevice innerLoop(innerImage.path());
    const std::string bound = outside.writeFile("bound.txt", pattern("BOUND,", 500));
    setTimes(bound, 1300000000, 0);

    drive.folder("inner");
    drive.folder("sub");
    const std::string near = drive.write("sub/near.txt", pattern("near,", 500));
    // An empty file as the target of the bind mount.
    drive.write("bound.txt", "");
    auto wiper = tipsWiper(drive.logs);
    // Declared before fileMount, so the bound file is unmounted first and the inner volume after.
    MountGuard innerMount;
    ASSERT_EQ(mount(innerLoop.path().c_str(), drive.file("inner").c_str(), "ext4", 0, nullptr), 0);
    innerMount.target = drive.file("inner");
    // Created after the mount, so deeper and other.txt live on the inner volume.
    drive.folder("inner/deeper");
    const std::string innerFile = drive.write("inner/deeper/other.txt", pattern("OTHER,", 500));
    setTimes(innerFile, 1300000000, 0);
    MountGuard fileMount;
    ASSERT_EQ(mount(bound.c_str(), drive.file("bound.txt").c_str(), nullptr, MS_BIND, nullptr), 0);
    fileMount.target = drive.file("bound.txt");

    // Preconditions: the platform places the root, sub and near.txt on this volume, and sees inner
    // and bound.txt as volumes of their own.
    std::string volume;
    for (const std::string& path : {drive.volume.mountPoint(), drive.file("sub/"), near})
        EXPECT_TRUE(platform().GetVolumePathName(path, volume) &&
                    volume == drive.volume.mountPoint())
            << path << " -> " << volume;
    EXPECT_TRUE(platform().GetVolumePathName(innerFile, volume) && volume == drive.file("inner/"))
        << volume;
    EXPECT_TRUE(platform().GetVolumePathName(drive.file("bound.txt"), volume) &&
                volume == drive.file("bound.txt/"))
        << volume;

    Recorder recorder;
    {
        ScopedPlatform scoped(recorder);
        EXPECT_EQ(wiper->WipeDriveSlack('T'), wrSuccess) << wiper->LogFailed;
    }
    // Neither foreign volume was opened, and nothing under inner was listed.
    EXPECT_FALSE(recorder.openedUnder(drive.file("inner")));
    EXPECT_FALSE(recorder.openedUnder(drive.file("bound.txt")));
    for (const std::string& listing : recorder.listed)
        EXPECT_NE(listing.rfind(drive.file("inner"), 0), 0u) << listing;
    EXPECT_TRUE(has(wiper->LogSucceeded, near + " (Dateiüberhang überschrieben)"));
    // 500 bytes: near.txt only.
    EXPECT_EQ(wiper->DoneBytes, 500);
    EXPECT_EQ(test::ReadBytes(innerFile), pattern("OTHER,", 500));
    EXPECT_EQ(statOf(innerFile).st_mtim.tv_sec, 1300000000);
    EXPECT_EQ(test::ReadBytes(bound), pattern("BOUND,", 500));
    EXPECT_EQ(statOf(bound).st_mtim.tv_sec, 1300000000);
}

// Protected and compressed files are reported and left alone without failing the pass; the
// NTFS system attribute alone keeps nobody out.
TEST(ClusterTipsWalk, SkippedFilesAreReportedButDoNotFail) {
    Drive drive(FsKind::Ntfs);
    auto wiper = tipsWiper(drive.logs);
    drive.folder("packed");
    // Attribute bytes set on the folder through the NTFS driver's extended attribute; the assert
    // below confirms that a file created in it is seen as compressed.
    const unsigned char compressed[4] = {0, 0, 0x08, 0x10};
    ASSERT_EQ(setxattr(drive.file("packed").c_str(), "system.ntfs_attrib_be", compressed, 4, 0), 0);
    const std::string packed = drive.write("packed/file.txt", pattern("PACKED,", 6000));
    ASSERT_TRUE(platform().GetFileAttributes(packed) & FILE_ATTRIBUTE_COMPRESSED);
    const std::string guarded = drive.write("guarded.txt", pattern("GUARD,", 6000));
    const std::string system = drive.write("system.txt", pattern("SYS,", 6000));
    // The bytes the test's own comment calls the NTFS system attribute, set on system.txt.
    const unsigned char systemBit[4] = {0, 0, 0, 0x04};
    ASSERT_EQ(setxattr(system.c_str(), "system.ntfs_attrib_be", systemBit, 4, 0), 0);

    Recorder recorder;
    // guarded.txt is reported protected by the recorder only.
    recorder.protectedPath = guarded;
    {
        ScopedPlatform scoped(recorder);
        // Skipped files are logged as failures, yet the pass still returns wrSuccess.
        EXPECT_EQ(wiper->WipeDriveSlack('T'), wrSuccess) << wiper->LogFailed;
    }
    EXPECT_TRUE(has(wiper->LogFailed, guarded + " (Geschützte Systemdatei)")) << wiper->LogFailed;
    EXPECT_TRUE(has(wiper->LogFailed, packed + " (Komprimiert/Verschlüsselt/Sparse)"));
    EXPECT_TRUE(has(wiper->LogSucceeded, system + " (Dateiüberhang überschrieben)"));
    EXPECT_FALSE(recorder.openedUnder(guarded));
    EXPECT_FALSE(recorder.openedUnder(packed));
    // Only system.txt counts; skipped files add nothing.
    EXPECT_EQ(wiper->DoneBytes, 6000);
}

// Without a cluster size no file can be handled: each says so, and the pass fails.
TEST(ClusterTipsErrors, UnknownClusterSizeFailsEveryFile) {
    Drive drive(FsKind::Ext4);
    auto wiper = tipsWiper(drive.logs);
    // Emptied after Prepare, so no drive has a size when the pass looks it up.
    wiper->ClusterSizes.clear();
    drive.folder("sub");
    const std::vector<std::string> files = {drive.write("a.txt", "aaa"),
                                            drive.write("sub/b.txt", "bbb")};
    std::vector<std::pair<std::string, TWipeResult>> done;
    // Collects every finished item; though it returns false, both files still arrive here.
    wiper->OnItemDone = [&](TLxWiper&, const std::string& item, TWipeResult result, void*) {
        done.emplace_back(item, result);
        return false;
    };
    Recorder recorder;
    {
        ScopedPlatform scoped(recorder);
        EXPECT_EQ(wiper->WipeDriveSlack('T'), wrFailed);
    }
    for (const std::string& file : files)
        EXPECT_TRUE(has(wiper->LogFailed, file + " (Clustergröße konnte nicht ermittelt werden)"))
            << wiper->LogFailed;
    EXPECT_EQ(done, (std::vector<std::pair<std::string, TWipeResult>>{
                        {files[0], wrNoClusterSize}, {files[1], wrNoClusterSize}}));
    // No write reached any file.
    EXPECT_TRUE(recorder.writes.empty());
    // DoneBytes stays 0 here, unlike after a failed write.
    EXPECT_EQ(wiper->DoneBytes, 0);
}

// A write or a cut that fails is reported; a failed write leaves length and times as they were.
TEST(ClusterTipsErrors, FailuresAreReportedAndTheStreamKeepsItsLength) {
    struct Case {
        const char* what;
        int failWrite;
        bool failCut;
    };
    // failWrite 1 fails the first pass and 2 the second; failCut lets every write through and
    // fails the cut.
    for (const Case c :
         {Case{"first pass", 1, false}, Case{"second pass", 2, false}, Case{"cut", 0, true}}) {
        SCOPED_TRACE(c.what);
        Drive drive(FsKind::Ext4);
        auto wiper = tipsWiper(drive.logs);
        const std::string path = drive.write("victim.txt", pattern("victim,", 600));
        setTimes(path, 1200000000, 500);
        // -1 marks that OnItemDone was never called.
        TWipeResult itemResult{-1}; // none
        wiper->OnItemDone = [&](TLxWiper&, const std::string&, TWipeResult result, void*) {
            itemResult = result;
            return false;
        };
        Recorder recorder;
        recorder.failWrite = c.failWrite;
        recorder.failCut = c.failCut;
        {
            ScopedPlatform scoped(recorder);
            EXPECT_EQ(wiper->WipeDriveSlack('T'), wrFailed);
        }
        EXPECT_EQ(itemResult, wrFailed);
        EXPECT_TRUE(has(wiper->LogFailed, path + " (Fehler beim Überschreiben)"))
            << wiper->LogFailed;
        EXPECT_FALSE(has(wiper->LogSucceeded, path + " (Dateiüberhang überschrieben)"));
        EXPECT_EQ(statOf(path).st_mtim.tv_sec, 1200000000);
        // After a failed cut, length and content are not checked; only write failures promise
        // them.
        if (!c.failCut) {
            EXPECT_EQ(statOf(path).st_size, 600);
            EXPECT_EQ(test::ReadBytes(path), pattern("victim,", 600));
        }
        // The file's 600 bytes count even though it failed.
        EXPECT_EQ(wiper->DoneBytes, 600);
    }
}

// A driver that spoils the data before the new end while cutting gets it written back; the
// file is reported either way, as nothing it did can be trusted.
TEST(ClusterTipsErrors, CutThatSpoilsTheDataIsWrittenBackAndReported) {
    // Once the write-back succeeds, once every write after the cut fails so that it cannot.
    for (const bool writeBackFails : {false, true}) {
        SCOPED_TRACE(writeBackFails ? "write-back fails" : "written back");
        Drive drive(FsKind::Ext4);
        auto wiper = tipsWiper(drive.logs);
        const std::string path = drive.write("victim.txt", pattern("victim,", 1500));
        Recorder recorder;
        // The first cut, at 1500, overwrites bytes 1490 to 1499.
        recorder.cutSpoilsData = true;
        recorder.failWritesAfterCut = writeBackFails;
        {
            ScopedPlatform scoped(recorder);
            EXPECT_EQ(wiper->WipeDriveSlack('T'), wrFailed);
        }
        EXPECT_TRUE(has(wiper->LogFailed, path + " (Fehler beim Überschreiben)"));
        EXPECT_FALSE(has(wiper->LogSucceeded, path + " (Dateiüberhang überschrieben)"));
        // Exactly one debug line per case, holding "NOT put back" only when the write-back failed.
        ASSERT_EQ(recorder.debugLines.size(), 1u);
        EXPECT_EQ(recorder.debugLines[0].find("NOT put back") != std::string::npos, writeBackFails)
            << recorder.debugLines[0];
        if (!writeBackFails) {
            // Content is compared only where it was written back.
            EXPECT_EQ(test::ReadBytes(path), pattern("victim,", 1500));
        }
        // The length is 1500 in both cases.
        EXPECT_EQ(statOf(path).st_size, 1500);
    }
}

// A driver that places a write elsewhere than asked: the pass is not claimed, and the data it
// hit is written back through a fresh handle.
TEST(ClusterTipsErrors, MisplacedPassIsReportedAndTheDataWrittenBack) {
    Drive drive(FsKind::Ext4);
    auto wiper = tipsWiper(drive.logs);
    const std::string path = drive.write("victim.txt", pattern("victim,", 1500));
    setTimes(path, 1200000000, 500);
    Recorder recorder;
    // Every pass after the first on a handle lands 10 bytes before the file's end, over its last
    // ten data bytes.
    recorder.misplaceLaterWrites = true;
    {
        ScopedPlatform scoped(recorder);
        EXPECT_EQ(wiper->WipeDriveSlack('T'), wrFailed);
    }
    EXPECT_TRUE(has(wiper->LogFailed, path + " (Fehler beim Überschreiben)")) << wiper->LogFailed;
    EXPECT_FALSE(has(wiper->LogSucceeded, path + " (Dateiüberhang überschrieben)"));
    ASSERT_EQ(recorder.debugLines.size(), 1u);
    // The debug line says the hit bytes were written back; a fresh handle's first write is not
    // displaced, so it lands where asked.
    EXPECT_NE(recorder.debugLines[0].find("; written back"), std::string::npos);
    EXPECT_EQ(test::ReadBytes(path), pattern("victim,", 1500));
    EXPECT_EQ(statOf(path).st_size, 1500);
    // Times are restored to the nanosecond after the write-back.
    EXPECT_EQ(statOf(path).st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(statOf(path).st_mtim.tv_nsec, 500);
}

// The FAT server of the test machine places later writes elsewhere (see above); with a method
// of several passes the files must come through unharmed and the first pass has gone over the
// old tail, whatever each file reports.
TEST(ClusterTipsFatServer, SeveralPassesLeaveTheDataIntact) {
    Drive drive(FsKind::Fat32);
    auto wiper = tipsWiper(drive.logs);
    const std::int64_t cluster = wiper->ClusterSizeOf('T');
    const std::string marker = "FATTAIL-";
    std::vector<std::pair<std::string, std::int64_t>> files;
    for (const std::int64_t size :
         {std::int64_t{100}, cluster / 2 + 7, cluster + 100, 2 * cluster + 300, 3 * cluster - 36}) {
        const std::string name = "f" + std::to_string(size);
        // Rounded up to whole clusters: with 4096 bytes, 4196 rounds to 8192 and gets 3996 bytes
        // of marker.
        const std::int64_t rounded = (size + cluster - 1) / cluster * cluster;
        const std::string path =
            drive.write(name, pattern(name + ".", static_cast<std::size_t>(size)) +
                                  pattern(marker, static_cast<std::size_t>(rounded - size)));
        ASSERT_EQ(truncate(path.c_str(), size), 0);
        files.emplace_back(path, size);
    }
    // Remounted so the marker reaches the image before it is counted.
    drive.volume.remount();
    ASSERT_GT(CountAscii(drive.volume.image(), marker), 0u);
    const TWipeResult result = wiper->WipeDriveSlack('T');
    // The pass fails exactly when something was logged as failed.
    EXPECT_EQ(result == wrFailed, !wiper->LogFailed.empty());
    for (const auto& [path, size] : files) {
        const std::string name = path.substr(drive.volume.mountPoint().size());
        // Each file has exactly one of the two lines, success or write error, since the two
        // results must differ.
        EXPECT_NE(has(wiper->LogSucceeded, path + " (Dateiüberhang überschrieben)"),
                  has(wiper->LogFailed, path + " (Fehler beim Überschreiben)"))
            << name;
        EXPECT_EQ(statOf(path).st_size, size) << name;
        EXPECT_EQ(test::ReadBytes(path), pattern(name + ".", static_cast<std::size_t>(size)))
            << name;
    }
    drive.volume.unmount();
    // Whatever each file reported, no marker is left in the image.
    EXPECT_EQ(CountAscii(drive.volume.image(), marker), 0u);
}

// A method that breaks after its first pass has written: the stream still gets its length,
// times and read-only mark back before the error travels on.
TEST(ClusterTipsErrors, BrokenMethodLeavesTheFileAsItWas) {
    Drive drive(FsKind::Ext4);
    auto wiper = tipsWiper(drive.logs);
    TWipeAlgorithm broken;
    // The first pattern writes "AA"; the second has no data, so the method breaks in its second
    // pass.
    broken.Add(std::make_unique<TWipePattern>()).PatternData = "AA";
    broken.Add(std::make_unique<TWipePattern>()); // no byte to write
    // The algorithm pointer is replaced for this test only.
    wiper->Algorithm = &broken;
    const std::string path = drive.write("file.txt", pattern("file,", 300));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    setTimes(path, 1100000000, 0);
    // MethodError leaves WipeFileSlack; size, mode, time and content must be back before it does.
    EXPECT_THROW(wiper->WipeFileSlack(path), MethodError);
    const struct stat st = statOf(path);
    EXPECT_EQ(st.st_size, 300);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
    EXPECT_EQ(test::ReadBytes(path), pattern("file,", 300));
}

// Nothing outside the volume is listed or opened when the drive or the folder is unknown.
TEST(ClusterTipsErrors, MissingDriveFolderOrFile) {
    Drive drive(FsKind::Ext4);
    auto wiper = tipsWiper(drive.logs);
    std::vector<TWipeResult> results;
    wiper->OnItemDone = [&](TLxWiper&, const std::string&, TWipeResult result, void*) {
        results.push_back(result);
        return false;
    };
    Recorder recorder;
    {
        ScopedPlatform scoped(recorder);
        // No drive Q is mounted; neither it nor an empty folder leads to any listing or open.
        EXPECT_EQ(wiper->WipeDriveSlack('Q'), wrFailed);
        EXPECT_EQ(wiper->WipeFolderSlack(""), wrFailed);
    }
    EXPECT_TRUE(has(wiper->LogFailed, "Q:\\ (Nicht gefunden)")) << wiper->LogFailed;
    EXPECT_TRUE(recorder.listed.empty());
    EXPECT_TRUE(recorder.opened.empty());

    const std::string missing = drive.file("missing.txt");
    EXPECT_EQ(wiper->WipeFileSlack(missing), wrFailed);
    EXPECT_TRUE(has(wiper->LogFailed, missing + " (Nicht gefunden)"));
    // A missing file gets both the not-found and the access-denied line, but only one OnItemDone
    // call, wrFailed; the drive and folder calls made none.
    EXPECT_TRUE(has(wiper->LogFailed, missing + " (Dateizugriff verweigert)"));
    EXPECT_EQ(results, std::vector<TWipeResult>{wrFailed});
    // The attempt did not create the file.
    EXPECT_EQ(access(missing.c_str(), F_OK), -1);
}

// Progress reports streams with the job's phase; a stop ends the walk at that file.
TEST(ClusterTipsCancel, StopsAtTheFileThatWasCancelled) {
    Drive drive(FsKind::Ext4);
    auto wiper = tipsWiper(drive.logs);
    drive.folder("sub");
    const std::string a = drive.write("a.txt", pattern("a", 300));
    const std::string b = drive.write("b.txt", pattern("b", 400));
    const std::string c = drive.write("c.txt", pattern("c", 500));
    drive.write("sub/d.txt", pattern("d", 600));
    // The sink's callback returns true only for progress naming b, and the walk stops there.
    RecordingSink sink(*wiper, [&](const TProgress& progress) { return progress.Item == b; });
    const std::vector<TProgress>& calls = sink.stores;
    std::vector<std::pair<std::string, TWipeResult>> done;
    wiper->OnItemDone = [&](TLxWiper&, const std::string& item, TWipeResult result, void*) {
        done.emplace_back(item, result);
        return false;
    };
    int gates = 0;
    wiper->PauseGate = [&] { ++gates; };
    Recorder recorder;
    TWipeResult result;
    {
        ScopedPlatform scoped(recorder);
        result = wiper->WipeDriveSlack('T');
    }
    EXPECT_EQ(result, wrFailed);
    const std::int32_t passes = wiper->Algorithm->Count();
    // Three calls: an opening one with no item, then one per finished file, a and b.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].Item, "");
    EXPECT_EQ(calls[0].Phase, phClusterTips);
    EXPECT_EQ(calls[0].Pass, passes);
    EXPECT_EQ(calls[0].PassCount, passes);
    EXPECT_EQ((std::vector<std::int64_t>{calls[0].PassDone, calls[0].PassTotal, calls[0].JobDone,
                                         calls[0].JobTotal}),
              (std::vector<std::int64_t>{0, 1, 0, 1}));
    const std::int64_t total = wiper->TipsTotalBytes;
    EXPECT_GT(total, 0);
    // JobDone is cumulative: 300 after a, 300 + 400 = 700 after b.
    const std::vector<std::pair<std::string, std::int64_t>> expected = {{a, 300}, {b, 700}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TProgress& call = calls[i + 1];
        EXPECT_EQ(call.Item, expected[i].first);
        EXPECT_EQ(call.Phase, phClusterTips);
        EXPECT_EQ(call.Pass, passes);
        EXPECT_EQ(call.PassCount, passes);
        EXPECT_EQ(call.PassDone, 1);
        EXPECT_EQ(call.PassTotal, 1);
        EXPECT_EQ(call.JobDone, expected[i].second);
        EXPECT_EQ(call.JobTotal, total);
    }
    EXPECT_EQ(done,
              (std::vector<std::pair<std::string, TWipeResult>>{{a, wrSuccess}, {b, wrCancelled}}));
    EXPECT_TRUE(has(wiper->LogHeader, "Vorgang wurde vom Benutzer abgebrochen"));
    EXPECT_TRUE(has(wiper->LogSucceeded, "VORGANG WURDE VOM BENUTZER ABGEBROCHEN"));
    EXPECT_TRUE(has(wiper->LogSucceeded, b + " (Dateiüberhang überschrieben)"));
    // Neither c nor the sub folder was opened or listed.
    EXPECT_FALSE(recorder.openedUnder(c));
    EXPECT_FALSE(recorder.openedUnder(drive.file("sub/")));
    for (const std::string& listing : recorder.listed)
        EXPECT_NE(listing.rfind(drive.file("sub/"), 0), 0u) << listing;
    EXPECT_EQ(wiper->DoneBytes, 700);
    EXPECT_EQ(gates, 2); // before each stream
    EXPECT_TRUE(wiper->Cancelled);
}

} // namespace
} // namespace purgix
