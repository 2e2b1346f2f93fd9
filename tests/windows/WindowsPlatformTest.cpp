// The Win32 backend on the files of a temporary folder: what the engine relies on of each call.
#include "platform/DiskDriveQuery.h"
#include "platform/DriveMap.h"
#include "platform/Platform.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace purgix {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder under the system temp folder, named after the test, so no test
// sees another test's files.
class WindowsPlatform : public ::testing::Test {
protected:
    void SetUp() override {
        // For example, the test PathsLongerThanMaxPathWork works in
        // "<temp>\purgix-PathsLongerThanMaxPathWork".
        dir_ = fs::temp_directory_path() /
               ("purgix-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clearing first drops anything left by a run that stopped before TearDown, which would
        // otherwise add names to the listings.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The folder as the engine spells paths: UTF-8, ending with '\'.
    std::string folder() const {
        const std::u8string text = dir_.u8string();
        // The char8_t text is copied byte for byte into a std::string, and the trailing backslash
        // lets callers append a file name directly.
        return std::string(text.begin(), text.end()) + "\\";
    }

    // Writes through the backend, so the file is made with the same calls the engine uses. An
    // ASSERT here only leaves this helper; the test goes on.
    void write(const std::string& path, const std::string& bytes) {
        Handle file =
            platform().CreateFile(path, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(file) << path << ": " << platform().FormatMessage(GetLastError());
        std::uint32_t written = 0;
        ASSERT_TRUE(platform().WriteFile(
            file, {reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()}, written));
        EXPECT_EQ(written, bytes.size());
    }

    // One ReadFile call into a 4096-byte buffer, so longer files come back cut. It uses EXPECT
    // because gtest's ASSERT needs a void function.
    std::string read(const std::string& path) {
        Handle file = platform().CreateFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL);
        EXPECT_TRUE(file) << path;
        std::vector<std::byte> buffer(4096);
        std::uint32_t got = 0;
        // The `file &&` check keeps a failed open from being passed on to ReadFile.
        EXPECT_TRUE(file && platform().ReadFile(file, buffer, got));
        return {reinterpret_cast<const char*>(buffer.data()), got};
    }

    fs::path dir_;
};

TEST_F(WindowsPlatform, FilesAreWrittenReadSizedAndCutAsTheEngineExpects) {
    const std::string path = folder() + "a.txt";
    write(path, "0123456789");
    EXPECT_EQ(read(path), "0123456789");
    // Share mode 0 gives this handle sole access while it is open.
    Handle file = platform().CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                                        FILE_FLAG_WRITE_THROUGH);
    ASSERT_TRUE(file);
    EXPECT_EQ(platform().GetFileSize(file), 10);
    // SetFilePointer returns the new position; SetEndOfFile then cuts the file there, so 10 bytes
    // become 4.
    EXPECT_EQ(platform().SetFilePointer(file, 4, FILE_BEGIN), 4);
    ASSERT_TRUE(platform().SetEndOfFile(file));
    EXPECT_TRUE(platform().FlushFileBuffers(file));
    EXPECT_EQ(platform().GetFileSize(file), 4);
    std::vector<std::byte> buffer(16);
    // got starts at 1, so the zero checked below shows that ReadFile set it rather than leaving it
    // alone.
    std::uint32_t got = 1;
    EXPECT_TRUE(platform().ReadFile(file, buffer, got)); // at the end: 0 bytes, no error
    EXPECT_EQ(got, 0u);
    // A plain file is "normal" whatever the archive bit says; a folder is a folder.
    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_TRUE(platform().GetFileInformationByHandle(file, info));
    EXPECT_EQ(info.FileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(info.NumberOfLinks, 1u);
    EXPECT_EQ(platform().GetFileAttributes(path), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(platform().GetFileAttributes(folder()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(platform().GetFileAttributes(folder() + "missing"), INVALID_FILE_ATTRIBUTES);
    // The missing name must leave ERROR_FILE_NOT_FOUND as the last error, not only return the
    // invalid value.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// A grown file holds zeros and its blocks; a growth beyond the free space is refused before
// anything is taken, and the file keeps its size.
TEST_F(WindowsPlatform, GrowingAFileTakesItsSpaceOrIsRefused) {
    const std::string path = folder() + "grown";
    write(path, "abc");
    Handle file = platform().CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                                        FILE_FLAG_WRITE_THROUGH);
    ASSERT_TRUE(file);
    // 3 << 20 is 3,145,728 bytes, which is 3 MiB.
    constexpr std::int64_t kGrown = 3 << 20;
    ASSERT_EQ(platform().SetFilePointer(file, kGrown, FILE_BEGIN), kGrown);
    ASSERT_TRUE(platform().SetEndOfFile(file)) << platform().FormatMessage(GetLastError());
    EXPECT_EQ(platform().GetFileSize(file), kGrown);
    // Moving by 0 from FILE_CURRENT reads the pointer without changing it; growing the file leaves
    // the pointer at the new end.
    EXPECT_EQ(platform().SetFilePointer(file, 0, FILE_CURRENT), kGrown);
    // The handle has share mode 0, so it must be closed before ifstream can open the file.
    file.Close();
    // The standard library reads the whole file here, because the backend helper would stop at
    // 4096 bytes.
    const std::string bytes = [&] {
        std::ifstream in(dir_ / "grown", std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), {}};
    }();
    ASSERT_EQ(bytes.size(), std::size_t(kGrown));
    EXPECT_EQ(bytes.substr(0, 3), "abc");
    EXPECT_EQ(bytes.find_first_not_of('\0', 3), std::string::npos);

    std::uint64_t free = 0;
    ASSERT_TRUE(platform().GetDiskFreeSpaceEx(folder(), &free, nullptr, nullptr));
    file = platform().CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                                 FILE_FLAG_WRITE_THROUGH);
    ASSERT_TRUE(file);
    // The target exceeds the free space plus the current size by 1 GiB. For example, with 10 GiB
    // free it is 11 GiB + 3 MiB.
    const auto beyond = static_cast<std::int64_t>(free) + kGrown + (std::int64_t(1) << 30);
    ASSERT_EQ(platform().SetFilePointer(file, beyond, FILE_BEGIN), beyond);
    EXPECT_FALSE(platform().SetEndOfFile(file));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    // After the refusal the size is still kGrown, so no partly grown file remains.
    EXPECT_EQ(platform().GetFileSize(file), kGrown);
}

TEST_F(WindowsPlatform, MoveNeverReplacesAnExistingTarget) {
    write(folder() + "from", "from");
    write(folder() + "to", "to");
    // Either error code counts as a refusal.
    EXPECT_FALSE(platform().MoveFile(folder() + "from", folder() + "to"));
    EXPECT_TRUE(GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS)
        << GetLastError();
    EXPECT_EQ(read(folder() + "to"), "to");
    // With no file at the target, the same call succeeds.
    EXPECT_TRUE(platform().MoveFile(folder() + "from", folder() + "new"));
    EXPECT_EQ(read(folder() + "new"), "from");
}

TEST_F(WindowsPlatform, ListingSortsByNameAndFiltersAsWindowsDoes) {
    // UTF-8 names go to the system as UTF-16 and come back as the same bytes.
    const std::string german = "Gr\xC3\xB6\xC3\x9F"
                               "e.txt";
    // The name literal above is split in two so that 'e' cannot be read as another hex digit of
    // the \x9F escape.
    write(folder() + "b.txt", "b");
    write(folder() + german, "g");
    write(folder() + "a.dat", "a");
    write(folder() + "versteckt.txt", "h");
    ASSERT_TRUE(platform().SetFileAttributes(folder() + "versteckt.txt", FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(platform().CreateDirectory(folder() + "sub"));
    struct Case {
        const char* mask;
        std::uint32_t filter;
        std::vector<std::string> names;
    };
    // The expected lists put the name starting with 'G' before "a.dat", as a byte-wise order
    // gives. faReadOnly|faArchive leaves out the hidden file and all folders; faAnyFile keeps the
    // hidden file; faDirectory adds ".", ".." and "sub" but not the hidden file.
    const Case cases[] = {
        {"*", faReadOnly | faArchive, {german, "a.dat", "b.txt"}},
        {"*.txt", faAnyFile, {german, "b.txt", "versteckt.txt"}},
        {"*", faDirectory, {".", "..", german, "a.dat", "b.txt", "sub"}},
        {"nichts*", faAnyFile, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        std::vector<std::string> names;
        TSearchRec rec;
        // A result of 0 means an entry was found; any other value ends the listing, which is how
        // the mask that matches nothing gives an empty list.
        for (int result = platform().FindFirst(folder() + c.mask, c.filter, rec); result == 0;
             result = platform().FindNext(rec))
            names.push_back(rec.Name);
        // FindClose runs for every case, including one where FindFirst found nothing.
        platform().FindClose(rec);
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(WindowsPlatform, PathsLongerThanMaxPathWork) {
    std::vector<std::string> folders{folder()};
    // Each level adds 61 characters until the path reaches 400, well past MAX_PATH. For example, a
    // 40-character folder grows to 101, 162 and so on up to 406.
    while (folders.back().size() < 400) {
        folders.push_back(folders.back() + std::string(60, 'x') + "\\");
        // Levels are created in order, so each parent exists before its child.
        ASSERT_TRUE(platform().CreateDirectory(folders.back())) << GetLastError();
    }
    const std::string path = folders.back() + "tief.txt";
    write(path, "tief");
    EXPECT_EQ(read(path), "tief");
    EXPECT_TRUE(platform().DeleteFile(path));
    EXPECT_EQ(platform().GetFileAttributes(path), INVALID_FILE_ATTRIBUTES);
    // The standard library's calls have the length limit: the folders go through the backend.
    for (std::size_t i = folders.size() - 1; i > 0; --i)
        EXPECT_TRUE(platform().RemoveDirectory(folders[i])) << folders[i];
}

TEST_F(WindowsPlatform, TimesAreSetAndTheMainStreamIsListed) {
    const std::string path = folder() + "t.txt";
    write(path, "t");
    Handle file = platform().CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    ASSERT_TRUE(file);
    // The fields not named are zero, so this is midnight on the first day of 1980.
    SYSTEMTIME when{.wYear = 1980, .wMonth = 1, .wDay = 1};
    FILETIME time = 0;
    ASSERT_TRUE(SystemTimeToFileTime(when, time));
    ASSERT_TRUE(platform().SetFileTime(file, &time, &time, &time));
    FILETIME creation = 0, access = 0, write = 0;
    ASSERT_TRUE(platform().GetFileTime(file, &creation, &access, &write));
    // Write and access times must read back exactly as set.
    EXPECT_EQ(write, time);
    EXPECT_EQ(access, time);
    std::vector<std::string> streams;
    ASSERT_TRUE(platform().QueryStreamInformation(file, streams));
    ASSERT_FALSE(streams.empty());
    // The unnamed main data stream has to be listed first.
    EXPECT_EQ(streams.front(), "::$DATA");
}

TEST_F(WindowsPlatform, DriveMapFileBindsLettersToFolders) {
    const std::string map = folder() + "drives.txt";
    // The path goes through u8string so its UTF-8 bytes are not read in another code page. The map
    // file holds a comment line and a lowercase letter.
    std::ofstream(fs::path(std::u8string(map.begin(), map.end())))
        << "# test\nt=" << folder() << "\n";
    const DriveMap drives = DriveMap::FromFile(map);
    ASSERT_EQ(drives.letters.size(), 1u);
    // The lowercase 't' in the file is stored as 'T', bound to the folder as written.
    EXPECT_EQ(drives.letters.at('T'), folder());
    EXPECT_EQ(drives.LetterOf(folder() + "a\\b.txt"), 'T');
    // A path under no mapped folder gives 0.
    EXPECT_EQ(drives.LetterOf("Q:\\elsewhere"), 0);
    // Opening the ofstream again truncates the map, so it now names only a folder that does not
    // exist, and loading must throw.
    std::ofstream(fs::path(std::u8string(map.begin(), map.end()))) << "T=" << folder() << "fehlt\n";
    EXPECT_THROW(DriveMap::FromFile(map), DriveMapError);
}

TEST_F(WindowsPlatform, SystemRootAndFoldersAreRefused) {
    // The root, the windows folder in any letter case, and Program Files with a trailing backslash
    // all count as system use. A file inside a temp folder below windows does not.
    EXPECT_TRUE(platform().SystemUseOfPath("C:\\"));
    EXPECT_TRUE(platform().SystemUseOfPath("c:\\windows"));
    EXPECT_TRUE(platform().SystemUseOfPath("C:\\Program Files\\"));
    EXPECT_FALSE(platform().SystemUseOfPath(folder() + "a.txt"));
    EXPECT_FALSE(platform().SystemUseOfPath("C:\\windows\\temp\\x.txt"));
}

TEST(DiskDriveQuery, OnlyTheDiskPropertiesQueryIsUnderstood) {
    struct Case {
        const char* query;
        bool understood;
        std::vector<std::string> header;
        std::int32_t disk;
    };
    const Case cases[] = {
        {"SELECT Caption,FirmwareRevision FROM Win32_DiskDrive WHERE DeviceID "
         "=\"\\\\.\\PhysicalDrive3\"",
         true,
         {"Instance", "Caption", "FirmwareRevision"},
         3},
        {"select  Model , SerialNumber from win32_diskdrive where DeviceID = \"PhysicalDrive12\"",
         true,
         {"Instance", "Model", "SerialNumber"},
         12},
        {"SELECT * FROM Win32_Process", false, {}, 0},
        {"SELECT Caption FROM Win32_DiskDrive WHERE DeviceID =\"PhysicalDrive99999999999999\"",
         false,
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::vector<std::string> header;
        std::int32_t disk = 0;
        ASSERT_EQ(ParseDiskDriveQuery(c.query, header, disk), c.understood);
        if (c.understood) {
            EXPECT_EQ(header, c.header);
            EXPECT_EQ(disk, c.disk);
        }
    }
}

// wine has one disk, without a model of its own.
TEST(WindowsDisks, PropertiesComeFromTheStoragePropertyQuery) {
    T2DimStrArray table;
    std::int32_t objects = -1;
    // An unsupported query returns -1 and sets ERROR_NOT_SUPPORTED.
    EXPECT_EQ(platform().WmiQuery("SELECT * FROM Win32_Process", table, objects), -1);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    // The result 2 counts the rows: the header and one disk.
    ASSERT_EQ(platform().WmiQuery("SELECT Caption,SerialNumber FROM Win32_DiskDrive WHERE "
                                  "DeviceID =\"\\\\.\\PhysicalDrive0\"",
                                  table, objects),
              2);
    ASSERT_EQ(objects, 1);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0], (std::vector<std::string>{"Instance", "Caption", "SerialNumber"}));
    // The Instance column numbers the objects starting from "1".
    EXPECT_EQ(table[1][0], "1");
    // The Caption must hold a real value, not be empty or the text "NULL".
    EXPECT_FALSE(table[1][1].empty());
    EXPECT_NE(table[1][1], "NULL");
}

} // namespace
} // namespace purgix
