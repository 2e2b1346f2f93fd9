/*
 * Tests TLxRecycler, which lists what sits in the Windows recycle bins and freedesktop trash
 * folders of a drive as a tree of TRecylceEntry items, each with its physical path, former path,
 * size, deletion time and children. Single-folder tests call ReadRecycleBinFolder or
 * ReadInfo2Folder directly on index files built by fixtures; drive tests write real volumes, map a
 * letter to them with DriveMapGuard and call ReadDrive, which finds the bins on that drive by
 * itself. TimeZoneGuard pins TZ so deletion times convert to known local values, and
 * IdentityPlatform fixes the user id and home folder that pick a user's trash. describe turns the
 * entry tree into indented lines for one comparison.
 */
#include "fixtures/Fixtures.h"
#include "platform/DriveMap.h"
#include "platform/ForwardingPlatform.h"
#include "platform/Platform.h"
#include "storage/lxrecycler.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace purgix {
namespace {

using namespace test;
namespace fs = std::filesystem;

// ---- helpers ---------------------------------------------------------------------------------

class DriveMapGuard {
public:
    // Installs the parsed map for the guard's lifetime; the destructor removes it again with
    // nullptr.
    explicit DriveMapGuard(const DriveMapFile& file) {
        UseDriveMap(std::make_shared<const DriveMap>(DriveMap::FromFile(file.path())));
    }
    ~DriveMapGuard() { UseDriveMap(nullptr); }
    DriveMapGuard(const DriveMapGuard&) = delete;
    DriveMapGuard& operator=(const DriveMapGuard&) = delete;
};

// Local time is whatever TZ says; tests pin it.
class TimeZoneGuard {
public:
    // Saves any TZ value so the destructor can put it back, or unset it when there was none.
    explicit TimeZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            previous_ = old;
        setenv("TZ", zone, 1);
        // tzset makes the C library read the new TZ now, not at its next conversion.
        tzset();
    }
    ~TimeZoneGuard() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TimeZoneGuard(const TimeZoneGuard&) = delete;
    TimeZoneGuard& operator=(const TimeZoneGuard&) = delete;

private:
    std::optional<std::string> previous_;
};

// The real backend, but started by a user of our choosing.
class IdentityPlatform : public ForwardingPlatform {
public:
    // Every call but GetUserIdentity goes to the real platform through ForwardingPlatform.
    IdentityPlatform(std::uint32_t uid, std::string home) : uid_(uid), home_(std::move(home)) {}
    // The user id chooses which trash folders belong to the user, e.g. .Trash-4242; the home
    // folder places the home trash.
    bool GetUserIdentity(std::uint32_t& userId, std::string& userName,
                         std::string& homeFolder) override {
        userId = uid_;
        userName = "tester";
        homeFolder = home_;
        return true;
    }

private:
    std::uint32_t uid_;
    std::string home_;
};

// Creates the parent folders first, so a test can write deep paths in one call.
void writeBytes(const std::string& path, const Bytes& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    WriteBytes(path, bytes);
}

void makeFolder(const std::string& path) {
    fs::create_directories(path);
}

// One line per entry, children indented below their parent; paths inside the bin relative to
// base so that expectations stay readable.
void describe(const std::vector<std::unique_ptr<TRecylceEntry>>& list, const std::string& base,
              std::vector<std::string>& out, int depth = 0) {
    // Line format: physical path relative to base, " <- ", former path, then size and " dir" for
    // folders in brackets.
    for (const auto& e : list) {
        std::string physical = e->PhysicalName;
        // The prefix is cut only when the path starts with base; other paths stay whole.
        if (physical.compare(0, base.size(), base) == 0)
            physical.erase(0, base.size());
        out.push_back(std::string(2 * depth, ' ') + physical + " <- " + e->FormerPath + " [" +
                      std::to_string(e->Size) + (e->IsFolder ? " dir" : "") + "]");
        describe(e->Children, base, out, depth + 1);
    }
}

std::vector<std::string> describe(const TLxRecycler& recycler, const std::string& base) {
    std::vector<std::string> out;
    describe(recycler.Entries, base, out);
    return out;
}

// ---- pure helpers --------------------------------------------------------------------------

TEST(RecyclerTime, FileTimeIsShownInLocalTime) {
    // POSIX rule: one hour ahead of UTC in winter, two in summer.
    TimeZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // 2020-07-01 12:00:00.250 UTC is 14:00 in summer, 2020-01-15 08:30 UTC is 09:30 in winter.
    EXPECT_DOUBLE_EQ(recycler::FileTimeToLocalDateTime(FileTimeOf(1593604800) + 2'500'000),
                     recycler::EncodeDateTime(2020, 7, 1, 14, 0, 0, 250));
    EXPECT_DOUBLE_EQ(recycler::FileTimeToLocalDateTime(FileTimeOf(1579077000)),
                     recycler::EncodeDateTime(2020, 1, 15, 9, 30, 0));
    // A zero FILETIME gives 0.0, not the date of tick zero.
    EXPECT_EQ(recycler::FileTimeToLocalDateTime(0), 0.0);
}

// ---- single folders ------------------------------------------------------------------------

TEST(RecyclerIndexFile, BothIndexVersionsAndTheirLimits) {
    // UTC0 makes local time equal UTC, so the FILETIME maps onto the EncodeDateTime value
    // unchanged.
    TimeZoneGuard zone("UTC0");
    // 303 UTF-16 characters, longer than v1's fixed path field.
    const std::u16string longPath = u"C:\\" + std::u16string(300, u'x');
    struct Case {
        const char* what;
        Bytes index;
        std::string former; // expected; "-" for no entry at all
        std::int64_t size = 0;
        double time = 0;
    };
    const double when = recycler::EncodeDateTime(2021, 3, 4, 5, 6, 7);
    const std::uint64_t ft = FileTimeOf(1614834367);
    // Version 1 keeps the path in a fixed field of 260 UTF-16 characters after a 24-byte header;
    // version 2 puts a 4-byte character count at offset 24 and then the path.
    const Case cases[] = {
        {"v1", RecycleIndexV1(5, ft, u"C:\\a\\b.txt"), "C:\\a\\b.txt", 5, when},
        {"v2", RecycleIndexV2(5, ft, u"C:\\a\\b.txt"), "C:\\a\\b.txt", 5, when},
        // 64 bits of size: a 5 GiB file is no 1 GiB file
        {"v2 large", RecycleIndexV2(0x1'4000'0000, ft, u"C:\\big.iso"), "C:\\big.iso",
         0x1'4000'0000, when},
        {"v1 path fills 260 characters", RecycleIndexV1(1, 0, longPath),
         "C:\\" + std::string(257, 'x'), 1, 0},
        {"v2 path beyond 260 characters", RecycleIndexV2(1, 0, longPath),
         "C:\\" + std::string(300, 'x'), 1, 0},
        {"header only", RecycleIndexV1(3, 0, u"").substr(0, 24), "", 3, 0},
        {"truncated header", RecycleIndexV1(3, 0, u"C:\\t").substr(0, 23), "-"},
        // A length the file does not hold leaves the origin unknown, never a cut path; the
        // item is still in the bin.
        {"v2 length past the end", RecycleIndexV2(7, 0, u"C:\\a.txt").substr(0, 28 + 8), "", 7, 0},
        {"v2 length 2^32-1",
         [] {
             Bytes b = RecycleIndexV2(7, 0, u"C:\\a.txt");
             PutLe(b, 24, 0xFFFFFFFF, 4);
             return b;
         }(),
         "", 7, 0},
        {"v2 without its length", RecycleIndexV2(7, 0, u"").substr(0, 26), "", 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The size comes from the index, not the 4-byte data file, as the expected sizes show.
        writeBytes(dir.file("$IABCDEF.txt"), c.index);
        writeBytes(dir.file("$RABCDEF.txt"), "data");
        TLxRecycler recycler;
        recycler.ReadRecycleBinFolder(dir.path());
        // "-" marks cases where no entry may be made.
        if (c.former == "-") {
            EXPECT_TRUE(recycler.Entries.empty());
            continue;
        }
        ASSERT_EQ(recycler.Entries.size(), 1u);
        const auto& e = *recycler.Entries[0];
        EXPECT_EQ(e.PhysicalName, dir.file("$RABCDEF.txt"));
        EXPECT_EQ(e.FormerPath, c.former);
        EXPECT_EQ(e.Size, c.size);
        EXPECT_DOUBLE_EQ(e.DeletionTime, c.time);
        EXPECT_FALSE(e.IsFolder);
    }
}

// $IQ1W2E3.$ix must pair with $RQ1W2E3.$ix; replacing the second "$I" too would look for a data
// file that does not exist.
TEST(RecyclerIndexFile, OnlyThePrefixNamesTheDataFile) {
    TempDir dir;
    // The extension carries "$I" too; only the leading one becomes "$R".
    writeBytes(dir.file("$IQ1W2E3.$ix"), RecycleIndexV1(1, 0, u"C:\\odd.$ix"));
    writeBytes(dir.file("$RQ1W2E3.$ix"), "x");
    // A folder or link of an index's name is no index and stops nothing.
    makeFolder(dir.file("$IFOLDER"));
    makeFolder(dir.file("$RFOLDER"));
    fs::create_symlink(dir.file("$RQ1W2E3.$ix"), dir.file("$ILINK"));
    writeBytes(dir.file("$RLINK"), "x");
    TLxRecycler recycler;
    ASSERT_NO_THROW(recycler.ReadRecycleBinFolder(dir.path()));
    EXPECT_EQ(describe(recycler, dir.path()),
              (std::vector<std::string>{"$RQ1W2E3.$ix <- C:\\odd.$ix [1]"}));
}

TEST(RecyclerInfo2, RecordLayoutLimits) {
    TimeZoneGuard zone("UTC0");
    const std::uint64_t ft = FileTimeOf(1614834367);
    // Record fields: ANSI path, index 5, drive 2, FILETIME and size 7; drive 2 is c, so the data
    // file is "Dc" + index + the path's extension, Dc5.txt.
    const Info2Record a{"C:\\docs\\a.txt", 5, 2, ft, 7};
    const std::vector<std::string> listed{"Dc5.txt <- C:\\docs\\a.txt [7]"};
    struct Case {
        const char* what;
        Bytes file;
        std::vector<std::string> expected;
    };
    // Only the low 16 bits of the record size are used: 0x0005'0118 is read as 0x118 = 280;
    // anything below 280 or a cut record yields nothing.
    const Case cases[] = {
        {"record of 280", Info2File(280, {a}), listed},
        {"size in the low 16 bits", Info2File(0x0005'0118, {a}), listed},
        {"record below 280", Info2File(279, {a}), {}},
        {"half a record", Info2File(280, {a}).substr(0, 20 + 279), {}},
        {"header cut short", Info2File(280, {}).substr(0, 12), {}},
        {"padding trimmed", Info2File(280, {{" \t C:\\docs\\a.txt\r\n ", 5, 2, ft, 7}}), listed},
        // Windows empties the first character of a record whose item left the bin.
        {"record left the bin", Info2File(280, {{Bytes("\0docs\\a.txt", 11), 5, 2, ft, 7}}), {}},
        {"no such drive", Info2File(280, {{"C:\\docs\\a.txt", 5, 26, ft, 7}}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeBytes(dir.file("INFO2"), c.file);
        writeBytes(dir.file("Dc5.txt"), "1234567");
        // Dc5 without extension also exists; only the name with the former path's extension is
        // taken.
        writeBytes(dir.file("Dc5"), "x");
        writeBytes(dir.file("D{5.txt"), "x"); // what drive 26 would name
        TLxRecycler recycler;
        recycler.ReadInfo2Folder(dir.path());
        EXPECT_EQ(describe(recycler, dir.path()), c.expected);
        for (const auto& e : recycler.Entries)
            EXPECT_DOUBLE_EQ(e->DeletionTime, recycler::EncodeDateTime(2021, 3, 4, 5, 6, 7));
    }
}

TEST(RecyclerInfo2, NoIndexMeansNothing) {
    TempDir dir;
    writeBytes(dir.file("Dc1.txt"), "x");
    // A folder named INFO2.d is not the index, and without INFO2 the Dc file is not listed.
    makeFolder(dir.file("INFO2.d"));
    TLxRecycler recycler;
    recycler.ReadInfo2Folder(dir.path());
    EXPECT_TRUE(recycler.Entries.empty());
}

// The hook runs before item 0, 100, 200 and so on: 201 items give 3 calls, 101 give 2, none give
// 0.
TEST(RecyclerProgress, CalledBeforeTheFirstAndEveryHundredthItem) {
    TempDir dir;
    for (int i = 0; i < 201; ++i)
        writeBytes(dir.file("bin/$I" + std::to_string(1000 + i)), RecycleIndexV1(1, 0, u"C:\\f"));
    makeFolder(dir.file("empty"));
    for (int i = 0; i < 101; ++i)
        writeBytes(dir.file("tree/f" + std::to_string(1000 + i)), "");
    struct Case {
        const char* what;
        std::function<void(TLxRecycler&)> run;
        int calls;
    };
    const Case cases[] = {
        // Items without data files count too: the listing is what takes the time.
        {"201 index files", [&](TLxRecycler& r) { r.ReadRecycleBinFolder(dir.file("bin/")); }, 3},
        {"empty folder", [&](TLxRecycler& r) { r.ReadRecycleBinFolder(dir.file("empty/")); }, 0},
        {"101 children",
         [&](TLxRecycler& r) {
             TRecylceEntry entry;
             entry.PhysicalName = dir.file("tree/");
             entry.ReadChildren(r.OnProcessMessages);
             EXPECT_EQ(entry.Children.size(), 101u);
         },
         2},
    };
    for (const auto& c : cases) {
        TLxRecycler recycler;
        int calls = 0;
        recycler.OnProcessMessages = [&] { ++calls; };
        c.run(recycler);
        EXPECT_EQ(calls, c.calls) << c.what;
    }
    // Nested folders get the hook too.
    writeBytes(dir.file("bin2/$I000001"), RecycleIndexV1(1, 0, u"C:\\tree"));
    fs::rename(dir.file("tree"), dir.file("bin2/$R000001"));
    TLxRecycler recycler;
    int calls = 0;
    recycler.OnProcessMessages = [&] { ++calls; };
    recycler.ReadRecycleBinFolder(dir.file("bin2/"));
    // One call for the single index, two more for the 101 children of its data folder.
    EXPECT_EQ(calls, 1 + 2);
    TRecylceEntry plain;
    plain.PhysicalName = dir.file("bin2/$R000001/");
    // ReadChildren runs without a hook.
    EXPECT_NO_THROW(plain.ReadChildren()); // without a hook
}

// The link is listed with size 0 and not followed, so nothing of the outside folder appears; the
// tmpfs mount point is listed as an empty folder, so inner.txt is absent.
TEST(RecyclerChildren, LinksAndMountsAreItemsNeverEntered) {
    TempDir outside;
    writeBytes(outside.file("precious/keep.txt"), "keep");
    TempDir dir;
    writeBytes(dir.file("bin/$I1"), RecycleIndexV2(9, 0, u"C:\\f"));
    writeBytes(dir.file("bin/$R1/a.txt"), "abc");
    fs::create_symlink(outside.file("precious"), dir.file("bin/$R1/link"));
    fs::create_directories(dir.file("bin/$R1/mnt"));
    // ScopedMount unmounts when it goes out of scope, before dir is removed.
    const ScopedMount mounted = TmpfsOn(dir.file("bin/$R1/mnt"));
    writeBytes(dir.file("bin/$R1/mnt/inner.txt"), "i");
    TLxRecycler recycler;
    recycler.ReadRecycleBinFolder(dir.file("bin/"));
    // Children take the former path of their folder plus their name; folders end in a backslash
    // and the top folder keeps the size from its index.
    EXPECT_EQ(describe(recycler, dir.file("bin/")), (std::vector<std::string>{
                                                        "$R1/ <- C:\\f [9 dir]",
                                                        "  $R1/a.txt <- C:\\f\\a.txt [3]",
                                                        "  $R1/link <- C:\\f\\link [0]",
                                                        "  $R1/mnt/ <- C:\\f\\mnt\\ [0 dir]",
                                                    }));
}

// ---- whole drives --------------------------------------------------------------------------

class RecyclerDrive : public ::testing::Test {
protected:
    // Members are built in order: the folder first, then the time zone; they are destroyed the
    // other way round.
    TempDir dir;
    TimeZoneGuard zone{"UTC0"};
};

TEST_F(RecyclerDrive, RecycleBinOnNtfs) {
    MountedVolume volume(dir, FsKind::Ntfs);
    // The bin is found although its name's case differs from $RECYCLE.BIN in the later test.
    const std::string bin = volume.file("$Recycle.Bin/"); // as Windows writes it
    const std::string user = bin + "S-1-5-21-1000-1001/";
    const std::uint64_t ft = FileTimeOf(1614834367);
    writeBytes(
        bin + "$IAB12CD.txt",
        RecycleIndexV1(0x1'0000'0005, ft, u"C:\\Users\\J\u00f6rg\\Stra\u00dfe \U0001D11E.txt"));
    writeBytes(bin + "$RAB12CD.txt", "hello");
    writeBytes(user + "$I000001", RecycleIndexV2(4096, ft, u"C:\\Users\\J\u00f6rg\\Fotos"));
    writeBytes(user + "$R000001/2020/b.jpg", "bb");
    writeBytes(user + "$R000001/2020/leer/.keep", "");
    writeBytes(user + "$R000001/a.jpg", "a");
    // An index without its data file, a truncated index and a $I/$R pair outside any bin are all
    // left out of the list.
    writeBytes(user + "$IGONE01.doc", RecycleIndexV2(1, ft, u"C:\\gone.doc")); // data file gone
    writeBytes(user + "$ITRUNC1", RecycleIndexV1(1, ft, u"C:\\t").substr(0, 20));
    writeBytes(user + "$RTRUNC1", "t");
    writeBytes(volume.file("other/$IZZZZZZ"), RecycleIndexV1(1, ft, u"C:\\not in a bin"));
    writeBytes(volume.file("other/$RZZZZZZ"), "z");
    DriveMapFile map(dir, {{"T", volume.mountPoint()}});
    DriveMapGuard guard(map);

    TLxRecycler recycler;
    recycler.ReadDrive('T');
    // Entries in the bin folder come first, then those in the SID subfolder; children are ordered
    // by name, so 2020 comes before a.jpg.
    EXPECT_EQ(
        describe(recycler, bin),
        (std::vector<std::string>{
            "$RAB12CD.txt <- C:\\Users\\J\xC3\xB6rg\\Stra\xC3\x9F"
            "e \xF0\x9D\x84\x9E.txt "
            "[4294967301]",
            "S-1-5-21-1000-1001/$R000001/ <- C:\\Users\\J\xC3\xB6rg\\Fotos [4096 dir]",
            "  S-1-5-21-1000-1001/$R000001/2020/ <- C:\\Users\\J\xC3\xB6rg\\Fotos\\2020\\ [0 dir]",
            "    S-1-5-21-1000-1001/$R000001/2020/b.jpg <- "
            "C:\\Users\\J\xC3\xB6rg\\Fotos\\2020\\b.jpg [2]",
            "    S-1-5-21-1000-1001/$R000001/2020/leer/ <- "
            "C:\\Users\\J\xC3\xB6rg\\Fotos\\2020\\leer\\ [0 dir]",
            "      S-1-5-21-1000-1001/$R000001/2020/leer/.keep <- "
            "C:\\Users\\J\xC3\xB6rg\\Fotos\\2020\\leer\\.keep [0]",
            "  S-1-5-21-1000-1001/$R000001/a.jpg <- C:\\Users\\J\xC3\xB6rg\\Fotos\\a.jpg [1]",
        }));
    // Only the two top-level items count; their contents are children.
    ASSERT_EQ(recycler.Entries.size(), 2u);
    const double when = recycler::EncodeDateTime(2021, 3, 4, 5, 6, 7);
    EXPECT_DOUBLE_EQ(recycler.Entries[0]->DeletionTime, when);
    EXPECT_DOUBLE_EQ(recycler.Entries[1]->DeletionTime, when);
    // Children went with their folder.
    EXPECT_DOUBLE_EQ(recycler.Entries[1]->Children[1]->DeletionTime, when);
    EXPECT_TRUE(recycler.Entries[1]->IsFolder);
    EXPECT_FALSE(recycler.Entries[0]->IsFolder);
}

TEST_F(RecyclerDrive, Info2OnFat32) {
    MountedVolume volume(dir, FsKind::Fat32);
    // RECYCLED with INFO2 on FAT32.
    const std::string bin = volume.file("RECYCLED/");
    const std::uint64_t ft = FileTimeOf(1614834367);
    writeBytes(bin + "INFO2", Info2File(280, {
                                                 {"C:\\docs\\a.txt", 1, 2, ft, 5},
                                                 {"C:\\docs\\readme", 2, 2, ft, 3},
                                                 {"C:\\gone\\x.doc", 3, 2, ft, 9},
                                                 {"C:\\Bilder\\M\xE4rz", 4, 2, ft, 12},
                                             }));
    writeBytes(bin + "Dc1.txt", "12345");
    writeBytes(bin + "Dc2", "abc");
    writeBytes(bin + "Dc4/sub/x.txt", "xx");
    writeBytes(bin + "Dc4/y.txt", "yyy");
    DriveMapFile map(dir, {{"T", volume.mountPoint()}});
    DriveMapGuard guard(map);

    TLxRecycler recycler;
    // A lower-case drive letter finds the same drive as upper-case.
    recycler.ReadDrive('t');
    EXPECT_EQ(describe(recycler, bin),
              (std::vector<std::string>{
                  "Dc1.txt <- C:\\docs\\a.txt [5]",
                  "Dc2 <- C:\\docs\\readme [3]",
                  "Dc4/ <- C:\\Bilder\\M\xC3\xA4rz\\ [12 dir]",
                  "  Dc4/sub/ <- C:\\Bilder\\M\xC3\xA4rz\\sub\\ [0 dir]",
                  "    Dc4/sub/x.txt <- C:\\Bilder\\M\xC3\xA4rz\\sub\\x.txt [2]",
                  "  Dc4/y.txt <- C:\\Bilder\\M\xC3\xA4rz\\y.txt [3]",
              }));
    // Dc1.txt, Dc2 and Dc4 are the three top-level items.
    ASSERT_EQ(recycler.Entries.size(), 3u);
    EXPECT_DOUBLE_EQ(recycler.Entries[2]->DeletionTime,
                     recycler::EncodeDateTime(2021, 3, 4, 5, 6, 7));
}

// NTFS through Linux tells case apart; Windows does not and writes names as it likes.
TEST_F(RecyclerDrive, Info2NamesIgnoreCaseAndWideRecordsKeepTheirPath) {
    MountedVolume volume(dir, FsKind::Ntfs);
    const std::string bin = volume.file("recycler/");
    const std::string user = bin + "S-1-5-21-500/";
    // 800-byte records are 280 bytes plus 520 for 260 UTF-16 characters; when given, the UTF-16
    // path replaces the ANSI path, whose character could not be stored.
    writeBytes(user + "info2", Info2File(800, {
                                                  {"C:\\docs\\a.txt", 5, 2, 0, 4},
                                                  {"C:\\?.txt", 6, 2, 0, 2, u"C:\\\u03a9.txt"},
                                              }));
    // DC5.TXT is matched to record 5 whatever its case, and the lower-case folder and index names
    // are found too.
    writeBytes(user + "DC5.TXT", "four");
    writeBytes(user + "Dc6.txt", "om");
    // The INFO2 of another folder that is no bin.
    writeBytes(volume.file("RECYCLEDX/INFO2"), Info2File(280, {{"C:\\b.txt", 1, 2, 0, 1}}));
    writeBytes(volume.file("RECYCLEDX/Dc1.txt"), "b");
    DriveMapFile map(dir, {{"T", volume.mountPoint()}});
    DriveMapGuard guard(map);

    TLxRecycler recycler;
    recycler.ReadDrive('T');
    EXPECT_EQ(describe(recycler, user), (std::vector<std::string>{
                                            "DC5.TXT <- C:\\docs\\a.txt [4]",
                                            "Dc6.txt <- C:\\\xCE\xA9.txt [2]",
                                        }));
}

// Index files are read in order: bin root, SID subfolder, then RECYCLER/INFO2; a held file stops
// reading there with a RecyclerError naming it, and what was read before stays in Entries.
TEST_F(RecyclerDrive, HeldIndexFileRaisesAndKeepsWhatWasRead) {
    MountedVolume volume(dir, FsKind::Ntfs);
    const std::string bin = volume.file("$RECYCLE.BIN/");
    writeBytes(bin + "$IAAAAAA", RecycleIndexV1(1, 0, u"C:\\first"));
    writeBytes(bin + "$RAAAAAA", "1");
    writeBytes(bin + "S-1-5-18/$IBBBBBB", RecycleIndexV1(2, 0, u"C:\\second"));
    writeBytes(bin + "S-1-5-18/$RBBBBBB", "22");
    writeBytes(volume.file("RECYCLER/INFO2"), Info2File(280, {{"C:\\third", 1, 2, 0, 3}}));
    writeBytes(volume.file("RECYCLER/Dc1"), "333");
    DriveMapFile map(dir, {{"T", volume.mountPoint()}});
    DriveMapGuard guard(map);
    // One recycler for all cases; each ReadDrive replaces its entries, so kept shows only the last
    // read.
    TLxRecycler recycler;

    struct Case {
        std::string held;
        std::uint32_t holderSharing;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {bin + "S-1-5-18/$IBBBBBB", 0, {"C:\\first"}},
        {volume.file("RECYCLER/INFO2"), 0, {"C:\\first", "C:\\second"}},
        // An index is read only while nobody else has it open, even someone who shares it.
        {bin + "S-1-5-18/$IBBBBBB", FILE_SHARE_READ | FILE_SHARE_WRITE, {"C:\\first"}},
    };
    for (const auto& c : cases) {
        // The holder is closed at the end of each iteration, so every case holds only its own
        // file.
        Handle holder =
            platform().CreateFile(c.held, GENERIC_READ, c.holderSharing, OPEN_EXISTING, 0);
        ASSERT_TRUE(holder.valid()) << c.held;
        try {
            recycler.ReadDrive('T');
            ADD_FAILURE() << "no error while " << c.held << " is held";
        } catch (const RecyclerError& e) {
            // The message must contain the held file's path.
            EXPECT_NE(std::string(e.what()).find(c.held), std::string::npos) << e.what();
        }
        std::vector<std::string> kept;
        for (const auto& e : recycler.Entries)
            kept.push_back(e->FormerPath);
        EXPECT_EQ(kept, c.kept) << c.held;
    }
    // Released, everything is there.
    recycler.ReadDrive('T');
    EXPECT_EQ(recycler.Entries.size(), 3u);
}

// Each ReadDrive replaces the list: reading U twice does not double it, and a drive without bin or
// without a map entry leaves it empty.
TEST_F(RecyclerDrive, EachReadShowsOnlyThatDrive) {
    MountedVolume volume(dir, FsKind::Ntfs);
    writeBytes(volume.file("$Recycle.Bin/$IAAAAAA"), RecycleIndexV1(1, 0, u"T:\\t.txt"));
    writeBytes(volume.file("$Recycle.Bin/$RAAAAAA"), "t");
    TempDir other;
    // Drive number 20 is u, so record 1 names Du1.txt.
    writeBytes(other.file("RECYCLED/INFO2"), Info2File(280, {{"U:\\u.txt", 1, 20, 0, 1}}));
    writeBytes(other.file("RECYCLED/Du1.txt"), "u");
    TempDir empty;
    writeBytes(empty.file("folder/$IAAAAAA"), RecycleIndexV1(1, 0, u"V:\\not in a bin"));
    writeBytes(empty.file("folder/$RAAAAAA"), "v");
    DriveMapFile map(dir, {{"T", volume.mountPoint()}, {"U", other.path()}, {"V", empty.path()}});
    DriveMapGuard guard(map);

    auto formers = [](const TLxRecycler& r) {
        std::vector<std::string> out;
        for (const auto& e : r.Entries)
            out.push_back(e->FormerPath);
        return out;
    };
    TLxRecycler recycler;
    recycler.ReadDrive('T');
    EXPECT_EQ(formers(recycler), std::vector<std::string>{"T:\\t.txt"});
    recycler.ReadDrive('U');
    EXPECT_EQ(formers(recycler), std::vector<std::string>{"U:\\u.txt"});
    recycler.ReadDrive('U');
    EXPECT_EQ(formers(recycler), std::vector<std::string>{"U:\\u.txt"});
    recycler.ReadDrive('V'); // no bin at all
    EXPECT_TRUE(recycler.Entries.empty());
    recycler.ReadDrive('T');
    recycler.ReadDrive('Q'); // no such drive
    EXPECT_TRUE(recycler.Entries.empty());
}

// For user 4242 the drive's .Trash-4242, .Trash/4242 and the home trash under its home folder are
// read; the other user's 1000 folders are not.
TEST_F(RecyclerDrive, FreedesktopTrashesOfTheUser) {
    MountedVolume volume(dir, FsKind::Ext4);
    const std::string root = volume.mountPoint();
    IdentityPlatform user(4242, root + "home/user/");
    ScopedPlatform withUser(user);
    TempDir outside;
    makeFolder(outside.file("precious"));

    const std::string trash = root + ".Trash-4242/";
    writeBytes(trash + "files/.hidden", "h");
    // A relative Path is taken from the volume's root.
    writeBytes(trash + "info/.hidden.trashinfo", "[Trash Info]\nPath=.hidden\n");
    writeBytes(trash + "files/a b.txt", "abc");
    // CRLF line ends are accepted and %20 is turned into a space.
    writeBytes(trash + "info/a b.txt.trashinfo",
               "[Trash Info]\r\nPath=docs/a%20b.txt\r\nDeletionDate=2024-01-05T10:20:30\r\n");
    writeBytes(trash + "files/M\xC3\xA4rz/sub/x", "x");
    fs::create_symlink(outside.file("precious"), trash + "files/M\xC3\xA4rz/link");
    // Comments and keys of other groups are skipped; only Path in [Trash Info] counts, with its
    // percent escapes undone.
    writeBytes(trash + "info/M\xC3\xA4rz.trashinfo",
               "# written by hand\n[Other]\nPath=/wrong\n[Trash Info]\n"
               "Path=%2Fmedia%2Fusb%2FM%C3%A4rz\nDeletionDate=2023-06-01T08:00:00\n");
    // An item without .trashinfo is listed with an empty former path and no deletion time; a
    // .trashinfo without item is not listed.
    writeBytes(trash + "files/orphan", "oo"); // its .trashinfo is gone
    writeBytes(trash + "info/ghost.trashinfo", "[Trash Info]\nPath=/ghost\n"); // its item is gone
    writeBytes(root + ".Trash/4242/files/shared.txt", "s");
    writeBytes(root + ".Trash/4242/info/shared.txt.trashinfo",
               "[Trash Info]\nPath=/srv/shared.txt\n");
    writeBytes(root + "home/user/.local/share/Trash/files/home.txt", "home");
    writeBytes(root + "home/user/.local/share/Trash/info/home.txt.trashinfo",
               "[Trash Info]\nPath=/home/user/home.txt\nDeletionDate=2023-12-31T23:59:59\n");
    writeBytes(root + ".Trash-1000/files/someone-else", "no"); // another user's
    writeBytes(root + ".Trash/1000/files/someone-else", "no");
    DriveMapFile map(dir, {{"T", root}});
    DriveMapGuard guard(map);

    TLxRecycler recycler;
    recycler.ReadDrive('t');
    // Names are in byte order, so .hidden and the upper-case M come before a b.txt; children join
    // their folder's former path with '/' and folders end in '/'.
    EXPECT_EQ(describe(recycler, root),
              (std::vector<std::string>{
                  ".Trash-4242/files/.hidden <- " + root + ".hidden [1]",
                  ".Trash-4242/files/M\xC3\xA4rz/ <- /media/usb/M\xC3\xA4rz [0 dir]",
                  "  .Trash-4242/files/M\xC3\xA4rz/link <- /media/usb/M\xC3\xA4rz/link [0]",
                  "  .Trash-4242/files/M\xC3\xA4rz/sub/ <- /media/usb/M\xC3\xA4rz/sub/ [0 dir]",
                  "    .Trash-4242/files/M\xC3\xA4rz/sub/x <- /media/usb/M\xC3\xA4rz/sub/x [1]",
                  ".Trash-4242/files/a b.txt <- " + root + "docs/a b.txt [3]",
                  ".Trash-4242/files/orphan <-  [2]",
                  ".Trash/4242/files/shared.txt <- /srv/shared.txt [1]",
                  "home/user/.local/share/Trash/files/home.txt <- /home/user/home.txt [4]",
              }));
    // .hidden, März, a b.txt, orphan, shared.txt and home.txt; DeletionDate is read as local time,
    // here UTC, and is 0 when missing.
    ASSERT_EQ(recycler.Entries.size(), 6u);
    EXPECT_DOUBLE_EQ(recycler.Entries[1]->DeletionTime,
                     recycler::EncodeDateTime(2023, 6, 1, 8, 0, 0));
    EXPECT_DOUBLE_EQ(recycler.Entries[2]->DeletionTime,
                     recycler::EncodeDateTime(2024, 1, 5, 10, 20, 30));
    EXPECT_EQ(recycler.Entries[3]->DeletionTime, 0.0);
    EXPECT_DOUBLE_EQ(recycler.Entries[5]->DeletionTime,
                     recycler::EncodeDateTime(2023, 12, 31, 23, 59, 59));
}

TEST_F(RecyclerDrive, HomeTrashOnlyOnItsDriveAndSharedTrashNeverThroughALink) {
    TempDir homeDrive, otherDrive, elsewhere;
    IdentityPlatform user(4242, homeDrive.file("home/user"));
    ScopedPlatform withUser(user);
    writeBytes(homeDrive.file("home/user/.local/share/Trash/files/mine"), "m");
    // A shared .Trash must be a real folder; a link could lead anywhere.
    writeBytes(elsewhere.file("4242/files/planted"), "p");
    // On drive O the shared .Trash is a link, and .Trash-4242/files is a link; neither may be
    // entered, so the planted file is never listed.
    fs::create_symlink(elsewhere.file(""), otherDrive.file(".Trash"));
    makeFolder(otherDrive.file(".Trash-4242/info"));
    fs::create_symlink(elsewhere.file("4242/files"), otherDrive.file(".Trash-4242/files"));
    DriveMapFile map(dir, {{"H", homeDrive.path()}, {"O", otherDrive.path()}});
    DriveMapGuard guard(map);

    TLxRecycler recycler;
    recycler.ReadDrive('O');
    // The home trash is not on O, so nothing is found there.
    EXPECT_TRUE(recycler.Entries.empty());
    recycler.ReadDrive('H');
    // The home trash is read on the drive that holds the home folder; mine has no .trashinfo, so
    // its former path is empty.
    EXPECT_EQ(describe(recycler, homeDrive.path()),
              std::vector<std::string>{"home/user/.local/share/Trash/files/mine <-  [1]"});
}

} // namespace
} // namespace purgix
