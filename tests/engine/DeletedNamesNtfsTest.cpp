#include "WiperFixture.h"
#include "storage/DriveInfos.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <ostream>
#include <regex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace purgix {
namespace {

using namespace testing;
using namespace test;

using Drive = MappedVolume;

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

void makeFolder(const std::string& path) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path << ": " << std::strerror(errno);
}

void writeSmall(const std::string& path, const std::string& content = "x") {
    std::ofstream out(path, std::ios::binary);
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

// Fills the volume as the free-space fill leaves it, in a folder of its own: one file until
// the space runs out, then small files until not even an empty one can be created. Returns
// what it created, the folder last.
std::vector<std::string> fillVolume(const std::string& root) {
    const std::string folder = root + "FUELLUNG/";
    EXPECT_EQ(mkdir(folder.c_str(), 0700), 0) << std::strerror(errno);
    std::vector<std::string> made{folder + "FILLBIG.BIN"};
    const int big = open(made[0].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    EXPECT_GE(big, 0) << std::strerror(errno);
    if (big >= 0) {
        const std::vector<char> block(1 << 20, 'F');
        for (std::size_t chunk : {std::size_t(1) << 20, std::size_t(4096), std::size_t(512)})
            while (write(big, block.data(), chunk) == static_cast<ssize_t>(chunk)) {
            }
        close(big);
    }
    for (int i = 0; i < 100000; ++i) {
        const std::string path = folder + "FILL" + std::to_string(i) + ".BIN";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            break;
        made.push_back(path);
        (void)!write(fd, "s", 1);
        close(fd);
    }
    made.push_back(folder);
    return made;
}

void removeFill(const std::vector<std::string>& made) {
    for (const std::string& path : made)
        EXPECT_EQ(path.back() == '/' ? rmdir(path.c_str()) : unlink(path.c_str()), 0)
            << path << ": " << std::strerror(errno);
}

// What the operations ask of the system, and some refusals.
struct Recorder : PosixPlatform {
    std::vector<std::string> created; // by CREATE_NEW, successfully
    std::vector<std::string> folders; // created successfully
    std::vector<std::uint32_t> sleeps;
    std::function<bool(const std::string&)> refuseFile, refuseFolder;
    bool refuseIndex = false;
    bool refuseMftBitmap = false;
    // Answers for chosen records of the MFT instead of the volume.
    std::function<bool(std::int64_t, NTFS_MFT_RECORD&)> mftRecord;
    // Adjusts a successful reading of the NTFS volume data; false makes it fail.
    std::function<bool(NTFS_VOLUME_DATA_BUFFER&)> volumeData;

    Handle CreateFile(const std::string& path, std::uint32_t access, std::uint32_t share,
                      std::uint32_t disposition, std::uint32_t flags) override {
        if (disposition == CREATE_NEW && refuseFile && refuseFile(path)) {
            SetLastError(ERROR_DISK_FULL);
            return {};
        }
        Handle file = PosixPlatform::CreateFile(path, access, share, disposition, flags);
        if (disposition == CREATE_NEW && file.valid())
            created.push_back(path);
        return file;
    }
    bool CreateDirectory(const std::string& path) override {
        if (refuseFolder && refuseFolder(path)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        const bool made = PosixPlatform::CreateDirectory(path);
        if (made)
            folders.push_back(path);
        return made;
    }
    void Sleep(std::uint32_t ms) override {
        sleeps.push_back(ms);
        PosixPlatform::Sleep(ms);
    }
    bool GetNtfsVolumeData(Handle& volume, NTFS_VOLUME_DATA_BUFFER& data) override {
        if (!PosixPlatform::GetNtfsVolumeData(volume, data))
            return false;
        return volumeData ? volumeData(data) : true;
    }
    bool GetNtfsFolderIndex(Handle& volume, std::int64_t fileReference,
                            NTFS_FOLDER_INDEX& index) override {
        if (refuseIndex) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return false;
        }
        return PosixPlatform::GetNtfsFolderIndex(volume, fileReference, index);
    }
    bool GetNtfsMftBitmap(Handle& volume, std::vector<std::uint8_t>& bitmap) override {
        if (refuseMftBitmap) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return false;
        }
        return PosixPlatform::GetNtfsMftBitmap(volume, bitmap);
    }
    bool GetNtfsMftRecord(Handle& volume, std::int64_t number, NTFS_MFT_RECORD& record) override {
        return mftRecord && mftRecord(number, record)
                   ? true
                   : PosixPlatform::GetNtfsMftRecord(volume, number, record);
    }
    std::size_t createdIn(const std::string& folder) const {
        return std::count_if(created.begin(), created.end(), [&](const std::string& path) {
            return path.rfind(folder, 0) == 0 && path.find('/', folder.size()) == std::string::npos;
        });
    }
};

struct Call {
    std::string item;
    TWipePhase phase;
    std::int32_t pass, passCount;
    std::int64_t passDone, passTotal, jobDone, jobTotal;
    bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Call& c) {
    return out << "{'" << c.item << "' " << static_cast<int>(c.phase) << " " << c.pass << "/"
               << c.passCount << " " << c.passDone << "/" << c.passTotal << " " << c.jobDone << "/"
               << c.jobTotal << "}";
}

// A prepared wiper in the deleted-names phase whose progress is recorded; Answer decides by
// the 0-based number of the store whether the job is stopped there.
struct NamesWiper {
    std::unique_ptr<TLxWiper> wiper;
    std::vector<Call> calls;
    std::function<bool(std::size_t)> answer;
    std::int32_t passes = 0;
    std::unique_ptr<RecordingSink> sink;

    explicit NamesWiper(const TempDir& logs) : wiper(fileWiper(logs, {})) {
        EXPECT_EQ(wiper->Prepare(), wrSuccess);
        wiper->Phase = phDeletedNames;
        passes = wiper->Algorithm ? wiper->Algorithm->Count() : 0;
        sink = std::make_unique<RecordingSink>(*wiper, [this](const TProgress& p) {
            calls.push_back({p.Item, p.Phase, p.Pass, p.PassCount, p.PassDone, p.PassTotal,
                             p.JobDone, p.JobTotal});
            return answer && answer(calls.size() - 1);
        });
    }
    TLxWiper* operator->() { return wiper.get(); }
    Call call(const std::string& item, std::int64_t passDone, std::int64_t jobDone,
              std::int64_t jobTotal) const {
        return {item, phDeletedNames, passes, passes, passDone, 1, jobDone, jobTotal};
    }
};

// --- FAT and other file systems -----------------------------------------------------------------

const char kFatDone[] = "T:\\ => Überschreiben von gelöschten Dateinamen abgeschlossen.\r\n";
const char kFatCancelled[] =
    "T:\\ => Überschreiben von gelöschten Dateinamen vom Anwender abgebrochen.\r\n";

// The parts of a long name as its long-name entries hold them contiguously in UTF-16: every
// entry takes 13 characters in fields of 5, 6 and 2.
std::vector<std::string> longNamePieces(const std::string& name) {
    std::vector<std::string> pieces;
    for (std::size_t block = 0; block < name.size(); block += 13)
        for (auto [from, length] : {std::pair{0u, 5u}, std::pair{5u, 6u}})
            if (block + from < name.size()) {
                const std::string piece = name.substr(block + from, length);
                if (piece.size() >= 4)
                    pieces.push_back(piece);
            }
    return pieces;
}

std::string readImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string data(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    EXPECT_TRUE(in.good()) << path;
    return data;
}

std::string utf16(const std::string& ascii) {
    std::string encoded;
    for (char c : ascii)
        encoded += {c, '\0'};
    return encoded;
}

// The offsets of the non-overlapping copies of needle in data.
std::vector<std::size_t> offsetsOf(std::string_view data, const std::string& needle) {
    std::vector<std::size_t> offsets;
    for (auto at = data.find(needle); at != std::string_view::npos;
         at = data.find(needle, at + needle.size()))
        offsets.push_back(at);
    return offsets;
}

// Copies of each name on the image, in one pass: the UTF-16 pieces of its long-name entries
// and its 8.3 form without the first letter, which deletion overwrites.
std::vector<std::size_t> fatNameCopies(std::string_view image,
                                       const std::vector<std::string>& names) {
    struct Needle {
        std::string bytes;
        std::size_t name, nextFree = 0;
    };
    std::vector<Needle> needles;
    for (std::size_t i = 0; i < names.size(); ++i) {
        needles.push_back({names[i].substr(1, 7), i});
        for (const std::string& piece : longNamePieces(names[i]))
            needles.push_back({utf16(piece), i});
    }
    std::unordered_map<std::string_view, std::vector<Needle*>> byStart;
    for (Needle& needle : needles)
        byStart[std::string_view(needle.bytes).substr(0, 2)].push_back(&needle);
    std::vector<std::size_t> copies(names.size());
    for (std::size_t at = 0; at + 2 <= image.size(); ++at) {
        const auto found = byStart.find(image.substr(at, 2));
        if (found == byStart.end())
            continue;
        for (Needle* needle : found->second)
            if (at >= needle->nextFree && image.substr(at, needle->bytes.size()) == needle->bytes) {
                ++copies[needle->name];
                needle->nextFree = at + needle->bytes.size();
            }
    }
    return copies;
}

std::size_t fatVolumeSize(const std::string& image) {
    const auto le = [&](std::size_t at, int bytes) {
        std::size_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(image.at(at + i));
        return value;
    };
    const std::size_t sectors = le(19, 2) ? le(19, 2) : le(32, 4);
    return sectors * le(11, 2);
}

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
        EXPECT_FALSE(exists(path)) << path;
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
    struct Endless : PosixPlatform {
        std::size_t opened = 0;
        Handle CreateFile(const std::string& path, std::uint32_t access, std::uint32_t share,
                          std::uint32_t disposition, std::uint32_t flags) override {
            if (disposition != CREATE_NEW)
                return PosixPlatform::CreateFile(path, access, share, disposition, flags);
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
    const std::string kept = readFile(drive.plant("Akten/Behalten-A.txt", "KEEP-BEHIND", 3000));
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
    EXPECT_EQ(readFile(folder + "Behalten-A.txt"), kept);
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
        EXPECT_FALSE(exists(path)) << path;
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

// --- NTFS ---------------------------------------------------------------------------------------

const char kNtfsDone[] = "T:\\ => Gelöschte Dateinamen erfolgreich überschrieben.\r\n";
const char kNtfsDoubt[] =
    "T:\\ => Gelöschte Dateinamen möglicherweise NICHT vollständig überschrieben.\r\n";

// Where copies of a name lie on an NTFS image, by the structure around them.
struct NtfsHits {
    int fileRecords = 0, indexBlocks = 0, logFile = 0, elsewhere = 0;
};

NtfsHits locateUtf16(const std::string& image, const std::string& ascii) {
    const std::string_view data(image);
    const auto magicAt = [&](std::size_t offset, std::size_t within, const char* magic) {
        for (std::size_t start = offset & ~std::size_t(511);; start -= 512) {
            if (data.substr(start, 4) == magic)
                return true;
            if (start == 0 || offset - start + 512 > within)
                return false;
        }
    };
    NtfsHits hits;
    for (const std::size_t at : offsetsOf(data, utf16(ascii))) {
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

std::vector<std::string> batchFolders(const std::string& root) {
    std::vector<std::string> found;
    for (const std::string& name : entriesOf(root))
        if (name.rfind("~WIPE", 0) == 0)
            found.push_back(name);
    return found;
}

TEST(DeletedNamesNtfs, NoFileRecordKeepsADeletedName) {
    Drive drive(FsKind::Ntfs);
    makeFolder(drive.file("Akten"));
    std::vector<std::string> names;
    for (int i = 1; i <= 40; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "VertraulicheAkte-%03d-Jahresabschluss.docx", i);
        names.push_back(name);
        writeSmall(drive.file("Akten/") + name, "content");
    }
    drive.volume.remount();
    {
        const auto image = readImage(drive.volume.image());
        for (const std::string& name : names)
            ASSERT_GT(locateUtf16(image, name).fileRecords, 0) << name;
    }
    for (const std::string& name : names)
        ASSERT_EQ(unlink((drive.file("Akten/") + name).c_str()), 0);
    drive.volume.remount();

    Recorder recorder;
    NamesWiper wiper(drive.logs);
    {
        ScopedPlatform scoped(recorder);
        EXPECT_EQ(wiper->WipeNtfsDeletedNames('T'), wrSuccess);
    }
    EXPECT_EQ(wiper->LogSucceeded, kNtfsDone);
    EXPECT_EQ(wiper->LogFailed, "");
    // The batch folder takes a freed record as well.
    EXPECT_GE(recorder.created.size() + recorder.folders.size(), names.size());
    EXPECT_TRUE(batchFolders(drive.root()).empty());
    EXPECT_TRUE(entriesOf(drive.file("Akten/")).empty());

    drive.volume.unmount();
    const auto image = readImage(drive.volume.image());
    NtfsHits left;
    for (const std::string& name : names) {
        const NtfsHits hits = locateUtf16(image, name);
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
    recorder.volumeData = [&recorder, grownAfter, length](NTFS_VOLUME_DATA_BUFFER& data) {
        data.MftValidDataLength = length + (recorder.created.size() >= grownAfter ? 4096 : 0);
        return true;
    };
}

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
    EXPECT_FALSE(exists(recorder.created[0]));
    EXPECT_TRUE(batchFolders(drive.root()).empty());
    EXPECT_EQ(wiper.calls, (std::vector<Call>{wiper.call("", 0, 0, 1), wiper.call("", 0, 0, 1),
                                              wiper.call("", 1, 1, 1)}));
    EXPECT_EQ(wiper->LogSucceeded, kNtfsDone);
    EXPECT_EQ(wiper->LogFailed, "");
}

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
    EXPECT_EQ(std::set<std::string>(recorder.created.begin(), recorder.created.end()).size(),
              3001u);
    EXPECT_EQ(batchFolders(drive.root()), (std::vector<std::string>{"~WIPE0", "~WIPE1"}));
    EXPECT_EQ(readFile(drive.file("~WIPE0/keep.txt")), "mine");
    EXPECT_EQ(readFile(drive.file("~WIPE1")), "mine too");
    EXPECT_EQ(wiper.calls.size(), 3003u);
    EXPECT_EQ(wiper->LogSucceeded, kNtfsDone);
}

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
             mftGrowsAfter(r, 100);
             r.refuseFolder = [](const std::string&) { return true; };
         },
         wrFailed, 0, "~WIPE0/:Temporärer Ordner konnte nicht erzeugt werden.\r\n"},
        {"fifth file refused",
         [](Recorder& r, NamesWiper&) {
             mftGrowsAfter(r, 100);
             r.refuseFile = [&r](const std::string&) { return r.created.size() == 4; };
         },
         wrCannotCreate, 4, ""},
        {"cancelled in the third round",
         [](Recorder& r, NamesWiper& w) {
             mftGrowsAfter(r, 100);
             w.answer = [](std::size_t call) { return call == 3; };
         },
         wrSuccess, 3, ""},
        {"MFT never seen to grow",
         [](Recorder& r, NamesWiper&) { mftGrowsAfter(r, 1000000, 20 * 1024); }, wrFailed, 20, ""},
    };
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
            EXPECT_FALSE(exists(path)) << path;
        EXPECT_TRUE(batchFolders(drive.root()).empty());
        EXPECT_EQ(wiper->LogSucceeded, "");
        EXPECT_EQ(wiper->LogFailed, (c.failed.empty() ? "" : drive.root() + c.failed) + kNtfsDoubt);
        ASSERT_FALSE(wiper.calls.empty());
        EXPECT_EQ(wiper.calls.back(), wiper.call("", 1, 1, 1));
    }
}

TEST(DeletedNamesNtfs, ExceptionOnTheWayRemovesFilesAndFolders) {
    Drive drive(FsKind::Ntfs);
    Recorder recorder;
    mftGrowsAfter(recorder, 100);
    NamesWiper wiper(drive.logs);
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
        EXPECT_FALSE(exists(path)) << path;
    EXPECT_TRUE(batchFolders(drive.root()).empty());
}

// --- NTFS folder indexes ------------------------------------------------------------------------

const char kFolderDoubt[] =
    ":Gelöschte Dateinamen im Ordner möglicherweise NICHT vollständig überschrieben.\r\n";

// Copies of the names on the image, by structure, summed over the names.
NtfsHits copiesOf(const std::string& image, const std::vector<std::string>& names) {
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

std::ostream& operator<<(std::ostream& out, const NtfsHits& h) {
    return out << "file records " << h.fileRecords << ", index blocks " << h.indexBlocks
               << ", log file " << h.logFile << ", elsewhere " << h.elsewhere;
}

// Files deleted while the volume stays mounted leave their records behind where the driver
// allocates next: it extends the MFT before it comes back to them.
std::vector<std::string> deleteInPlace(Drive& drive, std::vector<std::int64_t>* records = nullptr) {
    makeFolder(drive.file("Akten"));
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "GeloeschteAkte-%03d-Jahresbericht.txt", i);
        names.push_back(name);
        writeSmall(drive.file("Akten/") + name, std::string(400, 'Q') + "DELETED-CONTENT");
        struct stat st {};
        EXPECT_EQ(lstat((drive.file("Akten/") + name).c_str(), &st), 0);
        if (records)
            records->push_back(static_cast<std::int64_t>(st.st_ino));
    }
    for (const std::string& name : names)
        EXPECT_EQ(unlink((drive.file("Akten/") + name).c_str()), 0);
    return names;
}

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
    EXPECT_EQ(left.fileRecords + left.indexBlocks + left.logFile + left.elsewhere, 0) << left;
    EXPECT_EQ(CountAscii(drive.volume.image(), "DELETED-CONTENT"), 0u);
}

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
        EXPECT_EQ(wiper->LogFailed, "T:\\" + c.failed + kNtfsDoubt);
        for (const std::string& path : recorder.created)
            EXPECT_FALSE(exists(path)) << path;
        EXPECT_TRUE(batchFolders(drive.root()).empty());
    }
}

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
        Drive drive(FsKind::Ntfs);
        std::vector<std::string> deleted, kept;
        for (const std::string& folder : c.folders) {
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
        drive.volume.remount();
        for (const std::string& path : deleted)
            ASSERT_EQ(unlink(path.c_str()), 0) << path;
        drive.volume.remount();
        std::vector<std::string> names;
        for (const std::string& path : deleted)
            names.push_back(path.substr(path.rfind('/') + 1));
        ASSERT_GT(copiesOf(readImage(drive.volume.image()), names).indexBlocks, 0);

        NamesWiper wiper(drive.logs);
        EXPECT_EQ(wiper->WipeNtfsDeletedNames('T'), wrSuccess);
        EXPECT_EQ(wiper->WipeNtfsFolderIndexes('T'), wrSuccess);
        EXPECT_EQ(wiper->LogFailed, "");
        EXPECT_FALSE(wiper->Cancelled);
        for (const std::string& path : kept)
            EXPECT_EQ(readFile(path), "content") << path;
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
        EXPECT_FALSE(exists(path)) << path;
    EXPECT_EQ(treeOf(drive.root()), before);
    EXPECT_EQ(wiper->LogFailed, "");
    ASSERT_FALSE(wiper.calls.empty());
    EXPECT_EQ(wiper.calls.back().item, drive.file("b/"));
}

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
            EXPECT_FALSE(exists(path)) << path;
        EXPECT_EQ(treeOf(drive.root()), before);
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
    EXPECT_EQ(items, (std::set<std::string>{drive.root(), drive.file("eigen/")}));
    EXPECT_EQ(treeOf(drive.file("fremd/")),
              (std::set<std::string>{drive.file("fremd/innen/"), drive.file("fremd/innen/datei")}));
    EXPECT_EQ(wiper->LogFailed, "");
}

// A file written in small pieces holds them in its own record first; the record keeps them
// when the data moves to a cluster of its own.
TEST(DeletedNamesNtfs, RecordsOfKeptFilesLoseWhatTheirDataLeftThere) {
    Drive drive(FsKind::Ntfs);
    makeFolder(drive.file("Akten"));
    std::string content;
    while (content.size() < 6000)
        content += "RESIDENT-PIECE-7x/";
    std::vector<std::string> files;
    for (const char* name : {"Akten/normal.txt", "Akten/readonly.txt", "oben.txt"}) {
        files.push_back(drive.file(name));
        const int fd = open(files.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        for (std::size_t at = 0; at < content.size(); at += 100)
            ASSERT_EQ(
                write(fd, content.data() + at, std::min<std::size_t>(100, content.size() - at)),
                static_cast<ssize_t>(std::min<std::size_t>(100, content.size() - at)));
        close(fd);
    }
    drive.volume.remount();
    ASSERT_TRUE(platform().SetFileAttributes(files[1], FILE_ATTRIBUTE_READONLY));
    struct stat old[3]{};
    for (std::size_t i = 0; i < files.size(); ++i)
        ASSERT_EQ(stat(files[i].c_str(), &old[i]), 0);
    const std::uint64_t live = CountAscii(drive.volume.image(), "RESIDENT-PIECE-7x");
    drive.volume.remount();

    NamesWiper wiper(drive.logs);
    EXPECT_EQ(wiper->WipeNtfsFolderIndexes('T'), wrSuccess);
    EXPECT_EQ(wiper->LogFailed, "");
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(readFile(files[i]), content) << files[i];
        struct stat now {};
        ASSERT_EQ(stat(files[i].c_str(), &now), 0);
        EXPECT_EQ(now.st_mtim.tv_sec, old[i].st_mtim.tv_sec) << files[i];
        EXPECT_EQ(now.st_mtim.tv_nsec, old[i].st_mtim.tv_nsec) << files[i];
        EXPECT_EQ(now.st_mode, old[i].st_mode) << files[i];
        std::vector<std::string> streams;
        wiper->ListStreams(files[i], streams);
        EXPECT_EQ(streams, std::vector<std::string>{""}) << files[i];
    }
    drive.volume.unmount();
    // What is left is the data itself: as many copies as fit into 6000 bytes, per file.
    const std::uint64_t inData = files.size() * (content.size() / 18);
    EXPECT_GT(live, inData);
    EXPECT_EQ(CountAscii(drive.volume.image(), "RESIDENT-PIECE-7x"), inData);
}

TEST(DeletedNamesNtfs, VolumeThatIsNotNtfsGetsNoFiles) {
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
            put(b * 512 + 0x1C, 0x10 + kEntry + 0x18, 4);
        }
        put(kEntries + 8, kEntry, 2);
        put(kEntries + 16 + 0x40, name.size(), 1);
        for (std::size_t i = 0; i < name.size(); ++i)
            put(kEntries + 16 + 0x42 + 2 * i, name[i], 2);
        if (child >= 0) {
            put(0x24, 1, 1);          // inner block
            put(kEntries + 12, 1, 4); // the entry leads down
            put(kEntries + kEntry - 8, static_cast<std::uint64_t>(child), 8);
        }
    }
    void put(std::size_t offset, std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i)
            blocks.index.Blocks.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
};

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
    longName.put(IndexBlockImage::kEntries + 16 + 0x40, 40, 1);
    EXPECT_EQ(longName.blocks.firstName(0), "");

    NtfsIndexBlocks tiny;
    tiny.index.BlockSize = 0x20;
    tiny.index.Blocks.assign(0x40, 0);
    EXPECT_FALSE(tiny.valid());
}

} // namespace
} // namespace purgix
