/*
 * Exercises the Windows-style file, link, console, time and format calls that platform() hands out
 * on a POSIX host, mostly as tables of cases run in a loop. Each test works inside its own
 * TempDir. Results are checked on disk with test::ReadBytes, stat, lstat or access, so a call that
 * claims success without acting is caught. Error codes are read with GetLastError right after the
 * failing call, before any other platform call can replace them. ScopedPlatform installs
 * ForwardingPlatform decorators for one scope, which lets tests inject faults or count calls and
 * then fall back to the previous platform.
 */
#include "platform/Platform.h"

#include "fixtures/Files.h"
#include "platform/DriveMap.h"
#include "platform/FormatSettings.h"
#include "platform/ForwardingPlatform.h"
#include "platform/posix/LinuxSystem.h"
#include "platform/posix/PosixPlatform.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <pwd.h>
#include <span>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace purgix {
namespace {

// Resolves the running test binary so a test can start it again as a child. readlink writes no
// terminating zero, so the buffer starts zeroed and one byte is held back. On failure the result
// is "".
std::string selfPath() {
    char path[4096] = {};
    return readlink("/proc/self/exe", path, sizeof path - 1) > 0 ? path : "";
}

using test::TempDir;

// Goes through platform() on every call, so whatever ScopedPlatform is in force at that moment
// handles the open. Flags default to FILE_ATTRIBUTE_NORMAL because only the folder and link cases
// need other flags.
Handle open(const std::string& path, std::uint32_t access, std::uint32_t share,
            std::uint32_t disposition, std::uint32_t flags = FILE_ATTRIBUTE_NORMAL) {
    return platform().CreateFile(path, access, share, disposition, flags);
}

constexpr std::uint32_t RW = GENERIC_READ | GENERIC_WRITE;
constexpr std::uint32_t SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Runs each disposition against a missing file and against one that holds "old". The case decides
// whether the open succeeds, which error it leaves, and what the file holds afterwards.
TEST(Platform, CreateFileDispositions) {
    struct Case {
        std::uint32_t disposition;
        bool exists;
        bool opens;
        std::uint32_t error;
        // exists writes "old" before the open. error is checked only when opens is false.
        std::string contentAfter; // "-" when no file
    };
    // For example, CREATE_NEW on an existing file must fail with ERROR_FILE_EXISTS and keep "old".
    // TRUNCATE_EXISTING on the same file must open it and leave it empty.
    const Case cases[] = {
        {CREATE_NEW, false, true, NO_ERROR, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, true, true, NO_ERROR, ""},
        {CREATE_ALWAYS, false, true, NO_ERROR, ""},
        {OPEN_EXISTING, true, true, NO_ERROR, "old"},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "-"},
        {OPEN_ALWAYS, true, true, NO_ERROR, "old"},
        {OPEN_ALWAYS, false, true, NO_ERROR, ""},
        {TRUNCATE_EXISTING, true, true, NO_ERROR, ""},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "-"},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, so a file left by one case cannot turn the next case's
        // "missing" into "exists".
        TempDir dir;
        const std::string path = dir.file("f");
        if (c.exists)
            dir.writeFile("f", "old");
        Handle handle = open(path, RW, 0, c.disposition);
        EXPECT_EQ(handle.valid(), c.opens) << c.disposition << " exists " << c.exists;
        if (!c.opens) {
            EXPECT_EQ(GetLastError(), c.error) << c.disposition;
        }
        // Closing first means the content is compared with no handle of the test still open.
        handle.Close();
        // access decides between reading the bytes and the marker "-", so a failed create can be
        // told apart from an empty file.
        EXPECT_EQ(access(path.c_str(), F_OK) == 0 ? test::ReadBytes(path) : "-", c.contentAfter)
            << c.disposition << " exists " << c.exists;
    }
}

// Trace: 10 bytes are written and the size is 10. Seeking to 4 and calling SetEndOfFile cuts the
// size to 4. Seeking -2 from the end lands at 2, so reading into an 8-byte buffer returns only the
// 2 bytes left, starting with '2'.
TEST(Platform, ReadWriteSeekAndSize) {
    TempDir dir;
    Handle handle = open(dir.file("f"), RW, 0, CREATE_NEW);
    ASSERT_TRUE(handle.valid());
    const std::string text = "0123456789";
    std::uint32_t n = 0;
    ASSERT_TRUE(platform().WriteFile(handle, std::as_bytes(std::span(text)), n));
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(platform().GetFileSize(handle), 10);
    EXPECT_EQ(platform().SetFilePointer(handle, 4, FILE_BEGIN), 4);
    EXPECT_TRUE(platform().SetEndOfFile(handle));
    EXPECT_EQ(platform().GetFileSize(handle), 4);
    EXPECT_EQ(platform().SetFilePointer(handle, -2, FILE_END), 2);
    std::array<std::byte, 8> buffer{};
    ASSERT_TRUE(platform().ReadFile(handle, buffer, n));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(buffer[0], std::byte{'2'});
    // A negative absolute position is refused with ERROR_NEGATIVE_SEEK. A position of 2^33, far
    // past the end and beyond 32 bits, is accepted and returned unchanged.
    EXPECT_EQ(platform().SetFilePointer(handle, -1, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(platform().SetFilePointer(handle, 1LL << 33, FILE_BEGIN), 1LL << 33);
}

// The second open must fit both ways. The first handle's share mode must allow the second's
// access, and the second's share mode must allow the first's access.
TEST(Platform, SharingFollowsTheShareMode) {
    struct Case {
        std::uint32_t firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    };
    // Case 6 fails only because the second asks for share 0 while the first already holds RW. Case
    // 7 succeeds because FILE_SHARE_READ covers the first handle's read access.
    const Case cases[] = {
        {RW, 0, GENERIC_READ, SHARE_ALL, false},
        {GENERIC_READ, 0, GENERIC_READ, SHARE_ALL, false},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, SHARE_ALL, true},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, SHARE_ALL, false},
        {RW, SHARE_ALL, GENERIC_READ, SHARE_ALL, true},
        {RW, SHARE_ALL, RW, 0, false},
        {GENERIC_READ, SHARE_ALL, GENERIC_READ, FILE_SHARE_READ, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.writeFile("f", "keep");
        Handle first = open(path, c.firstAccess, c.firstShare, OPEN_EXISTING);
        ASSERT_TRUE(first.valid());
        Handle second = open(path, c.secondAccess, c.secondShare, OPEN_EXISTING);
        // Pointer difference gives the case's index in the table for the failure message.
        EXPECT_EQ(second.valid(), c.secondOpens) << &c - cases;
        if (!c.secondOpens) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
    }
}

// The holder opens with share 0, so every later open is refused. The check on the content shows
// that CREATE_ALWAYS and TRUNCATE_EXISTING test sharing before they truncate anything.
TEST(Platform, RefusedOpenDoesNotTruncate) {
    TempDir dir;
    const std::string path = dir.writeFile("f", "precious");
    Handle holder = open(path, RW, 0, OPEN_EXISTING);
    ASSERT_TRUE(holder.valid());
    EXPECT_FALSE(open(path, RW, SHARE_ALL, CREATE_ALWAYS).valid());
    EXPECT_FALSE(open(path, RW, SHARE_ALL, TRUNCATE_EXISTING).valid());
    EXPECT_EQ(test::ReadBytes(path), "precious");
}

TEST(Platform, NeverFollowsLinksNorOpensSpecialFiles) {
    TempDir dir;
    const std::string target = dir.writeFile("target", "data");
    ASSERT_EQ(symlink(target.c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink(dir.file("folder").c_str(), dir.file("folderlink").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);

    // Opening through a symbolic link is refused, even with CREATE_ALWAYS. The check on the target
    // shows that the refusal did not truncate the file the link names.
    EXPECT_FALSE(open(dir.file("link"), RW, 0, OPEN_EXISTING).valid());
    EXPECT_FALSE(open(dir.file("link"), RW, 0, CREATE_ALWAYS).valid());
    EXPECT_EQ(test::ReadBytes(target), "data");
    // A plain open of a fifo for writing would wait for a reader. Here it must return at once with
    // ERROR_ACCESS_DENIED.
    EXPECT_FALSE(open(dir.file("fifo"), GENERIC_WRITE, 0, OPEN_EXISTING).valid()); // no hang
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // A folder opens only with FILE_FLAG_BACKUP_SEMANTICS. Without the flag the same open is
    // refused.
    EXPECT_FALSE(open(dir.file("folder"), RW, 0, OPEN_EXISTING).valid());
    EXPECT_TRUE(open(dir.file("folder/"), GENERIC_READ, SHARE_ALL, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS)
                    .valid());

    // A link to a folder reports FILE_ATTRIBUTE_REPARSE_POINT, not DIRECTORY. DeleteFile removes
    // only the link, and the folder it named is still there.
    EXPECT_EQ(platform().GetFileAttributes(dir.file("folderlink")), FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(platform().GetFileAttributes(dir.file("folder/")), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(platform().DeleteFile(dir.file("folderlink")));
    EXPECT_EQ(platform().GetFileAttributes(dir.file("folder")), FILE_ATTRIBUTE_DIRECTORY);
}

// A folder on the way that is a link leads elsewhere: no call that opens, changes or lists
// follows it. The link itself as the last part is still an entry of its own.
TEST(Platform, LinksOnTheWayAreNeverFollowed) {
    // Builds outside/ with f, g and d, plus sel/hop, a relative link to outside. Every path
    // through sel/hop/ therefore leads out of sel.
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("outside").c_str(), 0700), 0);
    const std::string outside = dir.writeFile("outside/f", "OUT");
    dir.writeFile("outside/g", "OUT");
    ASSERT_EQ(mkdir(dir.file("outside/d").c_str(), 0700), 0);
    // A known mode, so the later stat shows that SetFileAttributes through the link changed
    // nothing.
    ASSERT_EQ(chmod(outside.c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.file("sel").c_str(), 0700), 0);
    ASSERT_EQ(symlink("../outside", dir.file("sel/hop").c_str()), 0);
    const std::string via = dir.file("sel/hop/");
    // A file that is really inside sel, used as the source of the rename onto a path through the
    // link.
    const std::string inside = dir.writeFile("sel/inside", "IN");

    struct Case {
        const char* call;
        std::function<bool()> run;
    };
    // Each entry tries one kind of call through the link. Every entry must fail and leave
    // ERROR_CANT_RESOLVE_FILENAME.
    const Case cases[] = {
        {"write", [&] { return open(via + "f", RW, 0, OPEN_EXISTING).valid(); }},
        {"read", [&] { return open(via + "f", GENERIC_READ, SHARE_ALL, OPEN_EXISTING).valid(); }},
        {"create", [&] { return open(via + "new", RW, 0, CREATE_NEW).valid(); }},
        {"folder",
         [&] {
             return open(via + "d/", GENERIC_READ, SHARE_ALL, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS)
                 .valid();
         }},
        {"rename", [&] { return platform().MoveFile(via + "f", via + "renamed"); }},
        {"rename into", [&] { return platform().MoveFile(inside, via + "moved"); }},
        {"delete", [&] { return platform().DeleteFile(via + "g"); }},
        {"remove folder", [&] { return platform().RemoveDirectory(via + "d/"); }},
        {"make folder", [&] { return platform().CreateDirectory(via + "e/"); }},
        {"attributes",
         [&] { return platform().SetFileAttributes(via + "f", FILE_ATTRIBUTE_READONLY); }},
        {"list",
         [&] {
             // FindClose runs whether or not FindFirst found anything, so the record is always
             // released.
             TSearchRec rec;
             const bool listed = platform().FindFirst(via + "*.*", faAnyFile, rec) == 0;
             platform().FindClose(rec);
             return listed;
         }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.run()) << c.call;
        EXPECT_EQ(GetLastError(), ERROR_CANT_RESOLVE_FILENAME) << c.call;
    }
    // Each case left no trace. The contents and mode are unchanged, d still exists, new and e were
    // never made, and inside was not moved.
    EXPECT_EQ(test::ReadBytes(outside), "OUT");
    EXPECT_EQ(test::ReadBytes(dir.file("outside/g")), "OUT");
    struct stat st {};
    ASSERT_EQ(stat(outside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(access(dir.file("outside/d").c_str(), F_OK), 0);
    EXPECT_NE(access(dir.file("outside/new").c_str(), F_OK), 0);
    EXPECT_NE(access(dir.file("outside/e").c_str(), F_OK), 0);
    EXPECT_EQ(test::ReadBytes(inside), "IN");

    // The link itself: looked at as it is, renamed and removed, what it leads to untouched.
    Handle entry = open(dir.file("sel/hop"), 0, SHARE_ALL, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_TRUE(entry.valid() && platform().GetFileInformationByHandle(entry, info));
    EXPECT_EQ(info.FileAttributes, FILE_ATTRIBUTE_REPARSE_POINT);
    // Renaming and deleting act on the link entry. outside/f is checked again afterwards to show
    // that its target was untouched.
    EXPECT_TRUE(platform().MoveFile(dir.file("sel/hop"), dir.file("sel/pho")));
    EXPECT_TRUE(platform().DeleteFile(dir.file("sel/pho")));
    EXPECT_EQ(test::ReadBytes(outside), "OUT");
}

// A link the user chose in a folder above is meant: resolved once, the last part as it is.
TEST(Platform, FinalPathResolvesTheFoldersAbove) {
    // real/self is a link inside the resolved folder. It shows that only the folders above the
    // last part are resolved, not the last part itself.
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0700), 0);
    ASSERT_EQ(symlink("real", dir.file("alias").c_str()), 0);
    ASSERT_EQ(symlink("real", dir.file("real/self").c_str()), 0);
    const std::string real = dir.file("real");
    // alias in the middle is replaced by real, and the last part is kept as given, including a
    // trailing slash.
    EXPECT_EQ(platform().GetFinalPathName(dir.file("alias/a.txt")), real + "/a.txt");
    EXPECT_EQ(platform().GetFinalPathName(dir.file("alias/sub/")), real + "/sub/");
    EXPECT_EQ(platform().GetFinalPathName(dir.file("alias/self")), real + "/self");
    // When the link is itself the last part it is returned unchanged, as are "/" and paths whose
    // folders do not exist.
    EXPECT_EQ(platform().GetFinalPathName(dir.file("alias")), dir.file("alias"));
    EXPECT_EQ(platform().GetFinalPathName("/"), "/");
    EXPECT_EQ(platform().GetFinalPathName(dir.file("missing/x")), dir.file("missing/x"));
}

// The working folder may be '/': "/etc", not "//etc", which no list of system files names.
TEST(Platform, FullPathJoinsTheWorkingFolderOnce) {
    TempDir dir;
    // An empty path yields the current working folder. It is kept so the process-wide chdir below
    // can be undone.
    const std::string before = platform().GetFullPathName("");
    ASSERT_FALSE(before.empty());
    struct Case {
        std::string folder, path, expected;
    } cases[] = {{"/", "etc/passwd", "/etc/passwd"},
                 {dir.path(), "a.txt", dir.file("a.txt")},
                 {dir.path(), "/abs/x", "/abs/x"}};
    for (const Case& c : cases) {
        ASSERT_EQ(chdir(c.folder.c_str()), 0);
        EXPECT_EQ(platform().GetFullPathName(c.path), c.expected) << c.folder;
    }
    ASSERT_EQ(chdir(before.c_str()), 0);
}

// A link is described as itself, like the entry a wipe would remove.
TEST(Platform, FileInformationByPathLooksAtTheEntry) {
    TempDir dir;
    const std::string file = dir.writeFile("f", "x");
    // The hard link makes NumberOfLinks 2 for the plain file.
    ASSERT_EQ(link(file.c_str(), dir.file("second").c_str()), 0);
    ASSERT_EQ(symlink("f", dir.file("link").c_str()), 0);
    struct stat st {};
    // lstat gives the link's own inode and device. Matching them shows GetFileInformation
    // described the link and did not follow it.
    ASSERT_EQ(lstat(dir.file("link").c_str(), &st), 0);

    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_TRUE(platform().GetFileInformation(file, info));
    EXPECT_EQ(info.FileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(info.NumberOfLinks, 2u);
    ASSERT_TRUE(platform().GetFileInformation(dir.file("link"), info));
    EXPECT_EQ(info.FileAttributes, FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(info.FileIndex, st.st_ino);
    EXPECT_EQ(info.VolumeSerialNumber, st.st_dev);
    EXPECT_FALSE(platform().GetFileInformation(dir.file("missing"), info));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Settings files and disks named by the user are meant as what their links finally name.
TEST(Platform, ResolvedLinksNameTheFinalEntry) {
    TempDir dir;
    const std::string file = dir.writeFile("real.txt", "12345");
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink("folder", dir.file("to-folder").c_str()), 0);
    ASSERT_EQ(symlink("../real.txt", dir.file("folder/to-file").c_str()), 0);
    ASSERT_EQ(symlink("gone", dir.file("dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // ResolveLinks returns fully resolved paths, so the expected paths are built from the real
    // path of the folder.
    char real[PATH_MAX];
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    const std::string base = std::string(real) + "/";
    struct Case {
        std::string path;
        bool found;
        // Defaults let the not-found cases list only the path and false.
        LINK_TARGET::Kind kind = LINK_TARGET::lt_other;
        std::int64_t size = 0;
        std::string final = {};
    };
    // to-folder/to-file crosses two links, one to a folder and one back to real.txt, and ends at
    // real.txt with its 5 bytes. Folders and special files report size 0.
    const Case cases[] = {
        {file, true, LINK_TARGET::lt_file, 5, base + "real.txt"},
        {dir.file("to-folder/to-file"), true, LINK_TARGET::lt_file, 5, base + "real.txt"},
        {dir.file("to-folder"), true, LINK_TARGET::lt_folder, 0, base + "folder"},
        {dir.file("fifo"), true, LINK_TARGET::lt_other, 0, base + "fifo"},
        {"/dev/null", true, LINK_TARGET::lt_other, 0, "/dev/null"},
        {dir.file("dangling"), false},
        {dir.file("missing/x"), false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LINK_TARGET target;
        ASSERT_EQ(platform().ResolveLinks(c.path, target), c.found);
        if (!c.found) {
            EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
            continue;
        }
        EXPECT_EQ(target.kind, c.kind);
        EXPECT_EQ(target.Size, c.size);
        EXPECT_EQ(target.Path, c.final);
    }
}

TEST(Platform, WholeFilesThroughLinksAndOwnerOnlyFolders) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0700), 0);
    ASSERT_EQ(symlink("real", dir.file("alias").c_str()), 0);
    // The embedded zero byte and CR LF must pass through unchanged, so the content is built with
    // an explicit length.
    const std::string bytes = std::string("a\0b\r\n", 5) + std::string(200'000, 'x');
    // The write goes through the folder link alias and must land in real/. The second write must
    // replace the first, not fail or append.
    ASSERT_TRUE(WriteWholeFile(dir.file("alias/store.xml"), bytes)) << GetLastError();
    ASSERT_TRUE(WriteWholeFile(dir.file("alias/store.xml"), bytes)); // replaces
    EXPECT_EQ(test::ReadBytes(dir.file("real/store.xml")), bytes);
    ASSERT_EQ(symlink("real/store.xml", dir.file("link.xml").c_str()), 0);
    std::string read;
    // Reading through a link to the file is allowed, unlike CreateFile. Reading a folder fails
    // with ERROR_ACCESS_DENIED.
    ASSERT_TRUE(ReadWholeFile(dir.file("link.xml"), read));
    EXPECT_EQ(read, bytes);
    EXPECT_FALSE(ReadWholeFile(dir.file("real"), read));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(ReadWholeFile(dir.file("missing"), read));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(read, bytes); // untouched by a failed read

    // A zero umask means the 0700 seen below comes from CreateOwnerOnlyDirectory itself, not from
    // the process mask. The mask is put back at once.
    const mode_t previous = umask(0);
    const bool made = platform().CreateOwnerOnlyDirectory(dir.file("private"));
    umask(previous);
    ASSERT_TRUE(made);
    struct stat st {};
    ASSERT_EQ(stat(dir.file("private").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // An existing folder is not accepted as success. The call fails with ERROR_FILE_EXISTS.
    EXPECT_FALSE(platform().CreateOwnerOnlyDirectory(dir.file("private")));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

// Whole-file reads and writes go through the installed platform, so that faults reach them.
TEST(Platform, WholeFilesFollowTheInstalledPlatform) {
    // Each override fails with its own error code, so the code seen afterwards shows which call
    // the whole-file function reached.
    class NoReads : public ForwardingPlatform {
    public:
        bool ReadFile(Handle&, std::span<std::byte>, std::uint32_t&) override {
            SetLastError(ERROR_IO_DEVICE);
            return false;
        }
        bool WriteFile(Handle&, std::span<const std::byte>, std::uint32_t&) override {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
    } faulty;
    TempDir dir;
    const std::string file = dir.writeFile("f", "content");
    // While scope lives, platform() returns faulty. That is how ReadWholeFile and WriteWholeFile
    // reach the overrides.
    ScopedPlatform scope(faulty);
    std::string read;
    EXPECT_FALSE(ReadWholeFile(file, read));
    EXPECT_EQ(GetLastError(), ERROR_IO_DEVICE);
    EXPECT_FALSE(WriteWholeFile(file, "new"));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

// Shared with recordCtrl. They are atomic because the handler is entered from a signal.
std::atomic<int> ctrlEvents{0};
std::atomic<std::uint32_t> lastCtrlEvent{99};
// Records the event and reports it handled, so the raised signals below do not end the test
// process.
bool recordCtrl(std::uint32_t event) {
    lastCtrlEvent = event;
    ctrlEvents.fetch_add(1);
    return true;
}
// A second, different handler, used only to show that one handler at a time may be installed.
bool otherCtrl(std::uint32_t) {
    return true;
}

// SIGINT and SIGTERM reach the handler as Ctrl-C and the system's close, and end nothing.
// Started through sudo or pkexec, the program acts for the user who asked, not for root.
TEST(Platform, UserIdentityIsWhoStartedTheProgram) {
    // Needs root, because the sudo and pkexec variables are taken into account only for a root
    // process.
    if (getuid() != 0)
        GTEST_SKIP() << "needs root";
    // The nobody account provides a user id that differs from root's.
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string other = std::to_string(nobody->pw_uid);
    // Saves both variables and, on scope exit, sets them back or unsets them. This also happens
    // when an ASSERT returns early.
    struct Restore {
        std::optional<std::string> sudo, pkexec;
        ~Restore() {
            for (auto [variable, value] : {std::pair{"SUDO_UID", &sudo}, {"PKEXEC_UID", &pkexec}})
                *value ? setenv(variable, (*value)->c_str(), 1) : unsetenv(variable);
        }
    } restore;
    // Captures the values present before the loop below unsets both.
    for (auto [variable, value] :
         {std::pair{"SUDO_UID", &restore.sudo}, {"PKEXEC_UID", &restore.pkexec}})
        if (const char* set = std::getenv(variable))
            *value = set;
    struct Case {
        const char* variable; // set to the other user's id; null: neither is set
        std::string name;
    };
    // SUDO_UID and PKEXEC_UID each make the identity that user. With neither set the identity is
    // root itself.
    for (const Case& c :
         {Case{"SUDO_UID", "nobody"}, Case{"PKEXEC_UID", "nobody"}, Case{nullptr, "root"}}) {
        SCOPED_TRACE(c.variable ? c.variable : "none");
        // Both are cleared each round, so one case's variable cannot leak into the next.
        unsetenv("SUDO_UID");
        unsetenv("PKEXEC_UID");
        if (c.variable)
            setenv(c.variable, other.c_str(), 1);
        std::uint32_t uid = 0;
        std::string name, home;
        EXPECT_TRUE(platform().GetUserIdentity(uid, name, home));
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(uid, c.variable ? nobody->pw_uid : 0u);
    }
}

TEST(Platform, ConsoleControlHandlerTakesTheEndSignals) {
    // Installing the same handler again succeeds. Installing a different one while the first is
    // set is refused.
    ASSERT_TRUE(platform().SetConsoleCtrlHandler(recordCtrl, true));
    EXPECT_TRUE(platform().SetConsoleCtrlHandler(recordCtrl, true));
    EXPECT_FALSE(platform().SetConsoleCtrlHandler(otherCtrl, true));
    // raise runs the handler before returning. SIGINT arrives as CTRL_C_EVENT and SIGTERM as
    // CTRL_CLOSE_EVENT, for two calls in all.
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_EQ(lastCtrlEvent, CTRL_C_EVENT);
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_EQ(lastCtrlEvent, CTRL_CLOSE_EVENT);
    EXPECT_EQ(ctrlEvents, 2);
    // Removing a handler that is not installed fails. Removing the installed one succeeds and puts
    // SIGINT back to SIG_DFL, which sigaction confirms.
    EXPECT_FALSE(platform().SetConsoleCtrlHandler(otherCtrl, false));
    EXPECT_TRUE(platform().SetConsoleCtrlHandler(recordCtrl, false));
    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    EXPECT_FALSE(platform().IsConsole(0x1234));
}

TEST(Platform, AttributesMapToPermissionsAndNames) {
    TempDir dir;
    const std::string plain = dir.writeFile("plain", "x");
    const std::string hidden = dir.writeFile(".hidden", "x");
    // Only a leading dot gives FILE_ATTRIBUTE_HIDDEN. A missing file gives INVALID_FILE_ATTRIBUTES
    // with ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(platform().GetFileAttributes(plain), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(platform().GetFileAttributes(hidden), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(platform().GetFileAttributes(dir.file("missing")), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // READONLY is set and then cleared, and each change reads back as exactly that attribute.
    EXPECT_TRUE(platform().SetFileAttributes(plain, FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(platform().GetFileAttributes(plain), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(platform().SetFileAttributes(plain, FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(platform().GetFileAttributes(plain), FILE_ATTRIBUTE_NORMAL);
    EXPECT_FALSE(platform().SetFileAttributes(dir.file("missing"), FILE_ATTRIBUTE_NORMAL));
}

TEST(Platform, MoveNeverReplacesAndDeleteKnowsFolders) {
    TempDir dir;
    const std::string a = dir.writeFile("a", "A");
    const std::string b = dir.writeFile("b", "B");
    // Moving onto an existing name fails with ERROR_FILE_EXISTS, and both files keep their
    // contents.
    EXPECT_FALSE(platform().MoveFile(a, b));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(test::ReadBytes(a), "A");
    EXPECT_EQ(test::ReadBytes(b), "B");
    EXPECT_TRUE(platform().MoveFile(a, dir.file("c")));
    EXPECT_EQ(test::ReadBytes(dir.file("c")), "A");
    // A random new name may equal the current one: that is no replacement.
    EXPECT_TRUE(platform().MoveFile(dir.file("c"), dir.file("c")));
    EXPECT_EQ(test::ReadBytes(dir.file("c")), "A");
    // A missing source fails even when the target is the same name.
    EXPECT_FALSE(platform().MoveFile(dir.file("missing"), dir.file("missing")));
    // C is a hard link to c. Moving c onto C must fail, because they are two entries, not one name
    // in another case.
    ASSERT_EQ(link(dir.file("c").c_str(), dir.file("C").c_str()), 0);
    EXPECT_FALSE(platform().MoveFile(dir.file("c"), dir.file("C"))); // two files, not a case change
    EXPECT_EQ(test::ReadBytes(dir.file("c")), "A");

    ASSERT_TRUE(platform().CreateDirectory(dir.file("d/")));
    dir.writeFile("d/inner", "x");
    // DeleteFile refuses a folder. RemoveDirectory refuses a non-empty one with
    // ERROR_DIR_NOT_EMPTY and succeeds once inner is gone.
    EXPECT_FALSE(platform().DeleteFile(dir.file("d")));
    EXPECT_FALSE(platform().RemoveDirectory(dir.file("d/")));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_TRUE(platform().DeleteFile(dir.file("d/inner")));
    EXPECT_TRUE(platform().RemoveDirectory(dir.file("d/")));
}

TEST(Platform, FindListsInByteOrderWithMaskAndFilter) {
    TempDir dir;
    for (const char* name : {"b.txt", "B.TXT", "a.txt", "abc", "a.dat", ".h.txt"})
        dir.writeFile(name, "12345");
    ASSERT_EQ(mkdir(dir.file("sub.txt").c_str(), 0700), 0);
    // Collects names from FindFirst and FindNext while each returns 0, then closes the search in
    // every case.
    auto list = [&](const std::string& mask, std::uint32_t filter) {
        std::vector<std::string> names;
        TSearchRec rec;
        for (int r = platform().FindFirst(dir.path() + mask, filter, rec); r == 0;
             r = platform().FindNext(rec))
            names.push_back(rec.Name);
        platform().FindClose(rec);
        return names;
    };
    using V = std::vector<std::string>;
    // Byte order puts ".", ".." and ".h.txt" first and upper case before lower. "*.*" also matches
    // "abc", which has no dot.
    EXPECT_EQ(list("*.*", faAnyFile),
              (V{".", "..", ".h.txt", "B.TXT", "a.dat", "a.txt", "abc", "b.txt", "sub.txt"}));
    // This filter drops "." and ".." and the folder sub.txt but keeps the hidden .h.txt.
    EXPECT_EQ(list("*.*", 47), (V{".h.txt", "B.TXT", "a.dat", "a.txt", "abc", "b.txt"}));
    // Filter 0 drops the hidden file and the folder. "*.txt" matches B.TXT too, so the mask
    // compares without regard to case.
    EXPECT_EQ(list("*.txt", 0), (V{"B.TXT", "a.txt", "b.txt"}));
    EXPECT_EQ(list("a?c", faAnyFile), (V{"abc"}));
    EXPECT_EQ(list("none*", faAnyFile), V{});

    TSearchRec rec;
    // A plain file name lists that one entry with its size of 5 bytes. A missing folder makes
    // FindFirst return non-zero.
    ASSERT_EQ(platform().FindFirst(dir.file("abc"), faAnyFile, rec), 0);
    EXPECT_EQ(rec.Size, 5);
    EXPECT_NE(platform().FindFirst(dir.file("missing/*.*"), faAnyFile, rec), 0);
}

// A scratch folder bound as C: stands for the system drive: nothing near the real root is
// touched, and only paths are looked at.
TEST(Platform, SystemFoldersAndRootsOfSystemVolumesAreNamed) {
    TempDir dir;
    // c gets etc and docs, a link to "/" and a link to /etc. The map file binds drive C to c.
    ASSERT_EQ(mkdir(dir.file("c").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("c/etc").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("c/docs").c_str(), 0700), 0);
    ASSERT_EQ(symlink("/", dir.file("c/up").c_str()), 0);
    ASSERT_EQ(symlink("/etc", dir.file("c/to-etc").c_str()), 0);
    const std::string map = dir.writeFile("map", "C=" + dir.file("c") + "\n");
    ScopedDriveMap scoped(map);
    char real[4096];
    // Messages name the resolved path of c, so expectations are built from it.
    ASSERT_TRUE(realpath(dir.file("c").c_str(), real));
    const std::string c = real;
    const std::string root = " is the root of the running system";
    const std::string folder = " is a system folder of the running system";
    struct Case {
        // english is a prefix of the expected message. The table traces the cases. "/docs/../etc"
        // shows the given path followed by its resolution in parentheses. "/up/etc" resolves
        // through the link to "/" into the running system's /etc. "/to-etc" without a slash names
        // only the link, so it may be wiped, while "/to-etc/" means the folder.
        std::string path, english; // empty: may be wiped
    } const cases[] = {
        {"/", "/" + root},
        {"/etc", "/etc" + folder},
        {"/usr/", "/usr" + folder},
        {"/lib64", "/lib64" + folder},
        {"/tmp", "/tmp" + folder},
        {"/home", "/home" + folder},
        {"/etc/hostname", ""},
        {"/home/anna", ""},
        {c, c + " is the root of the system drive C:"},
        {c + "/", c + " is the root of the system drive C:"},
        {c + "/etc", c + "/etc is a system folder of the system drive C:"},
        {c + "/docs/../etc", c + "/docs/../etc (" + c + "/etc)"},
        {c + "/etc/passwd", ""},
        {c + "/docs", ""},
        {c + "/up/etc", c + "/up/etc (/etc)" + folder},
        {c + "/to-etc", ""}, // only the link would go
        {c + "/to-etc/", c + "/to-etc (/etc)" + folder},
    };
    for (const Case& test : cases) {
        const TSystemPathUse use = platform().SystemUseOfPath(test.path);
        // A use counts as true exactly when a message is expected.
        EXPECT_EQ(bool(use), !test.english.empty()) << test.path << ": " << use.English;
        // rfind at position 0 checks the prefix, so the full message may continue after it. An
        // empty expectation always passes this line.
        EXPECT_EQ(use.English.rfind(test.english, 0), 0u) << test.path << ": " << use.English;
        // A German text exists exactly when an English one does.
        EXPECT_EQ(use.German.empty(), test.english.empty()) << test.path;
    }
    EXPECT_EQ(platform().SystemUseOfPath("/etc").German,
              "\"/etc\" ist ein Systemordner des laufenden Systems und wird nicht vernichtet.");
    EXPECT_EQ(platform().SystemUseOfPath(c).German,
              "\"" + c +
                  "\" ist das Wurzelverzeichnis des Systemlaufwerks C: und wird nicht "
                  "vernichtet.");
}

TEST(Platform, FreeSpaceMatchesTheVolume) {
    TempDir dir;
    std::uint64_t freeToCaller = 0, total = 0, totalFree = 0;
    ASSERT_TRUE(platform().GetDiskFreeSpaceEx(dir.path(), &freeToCaller, &total, &totalFree));
    struct statvfs vfs {};
    ASSERT_EQ(statvfs(dir.path().c_str(), &vfs), 0);
    // The total must equal the volume's block count times its fragment size. Free space for the
    // caller cannot exceed total free space, which cannot exceed the total.
    EXPECT_EQ(total, std::uint64_t(vfs.f_blocks) * vfs.f_frsize);
    EXPECT_LE(freeToCaller, totalFree);
    EXPECT_LE(totalFree, total);
    // A missing path fails even with null out pointers.
    EXPECT_FALSE(platform().GetDiskFreeSpaceEx(dir.file("missing"), nullptr, nullptr, nullptr));
}

TEST(Platform, PageBuffersAreAlignedAndZeroed) {
    // 51,200,000 bytes. The start must fall on a 4096-byte boundary, and the last byte, at index
    // 51,199,999, must read zero. A size of 0 yields a buffer that tests false.
    PageBuffer buffer = platform().VirtualAlloc(51'200'000);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % 4096, 0u);
    EXPECT_EQ(buffer.data()[51'199'999], std::byte{0});
    EXPECT_FALSE(platform().VirtualAlloc(0));
}

TEST(Platform, LastErrorBelongsToTheThread) {
    SetLastError(ERROR_DISK_FULL);
    std::uint32_t seen = 1;
    // A new thread starts with NO_ERROR, and its own SetLastError does not reach the main thread.
    std::thread([&] {
        seen = GetLastError();
        SetLastError(ERROR_ACCESS_DENIED);
    }).join();
    EXPECT_EQ(seen, NO_ERROR);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

TEST(Platform, ErrorCodesCarryTheSystemText) {
    PosixPlatform posix;
    EXPECT_EQ(posix.FormatMessage(ERROR_FILE_NOT_FOUND), "No such file or directory");
    EXPECT_EQ(posix.FormatMessage(ERROR_DISK_FULL), "No space left on device");
    // EHOSTDOWN has no named code of its own, so it maps to a code with the ERROR_CUSTOM_BASE bits
    // set. That code still formats to the system text.
    const std::uint32_t unnamed = PosixPlatform::ErrorFromErrno(EHOSTDOWN);
    EXPECT_EQ(unnamed & ERROR_CUSTOM_BASE, ERROR_CUSTOM_BASE);
    EXPECT_EQ(posix.FormatMessage(unnamed), "Host is down");
    // An unknown code gives a text of at most 500 characters.
    EXPECT_LE(posix.FormatMessage(0xDEADBEEF).size(), 500u);
}

// The debug sink stays silent unless PURGIX_DEBUG is set.
TEST(Platform, DebugOutputOnlyWhenAsked) {
    // In the child run, the test only writes the debug line and returns.
    if (std::getenv("PURGIX_DEBUG_CHILD")) {
        platform().OutputDebugString("debug-line-42");
        return;
    }
    // Runs this same binary, filtered to this test, with the given environment prefix. 2>&1 sends
    // stderr into the pipe, and everything read from it is returned.
    auto stderrOf = [](const char* env) {
        const std::string command = std::string(env) + " PURGIX_DEBUG_CHILD=1 " + selfPath() +
                                    " "
                                    "--gtest_filter=Platform.DebugOutputOnlyWhenAsked 2>&1";
        FILE* out = popen(command.c_str(), "r");
        std::string text;
        char line[512];
        while (out && fgets(line, sizeof line, out))
            text += line;
        if (out)
            pclose(out);
        return text;
    };
    EXPECT_NE(stderrOf("PURGIX_DEBUG=1").find("debug-line-42"), std::string::npos);
    // env -u removes PURGIX_DEBUG even when the parent process has it set.
    EXPECT_EQ(stderrOf("env -u PURGIX_DEBUG").find("debug-line-42"), std::string::npos);
}

// A test replaces the platform for its scope only.
TEST(Platform, ScopedPlatformRestoresThePrevious) {
    // Refuses every CreateFile with ERROR_SHARING_VIOLATION and an empty Handle.
    struct Refusing : ForwardingPlatform {
        Handle CreateFile(const std::string&, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t) override {
            SetLastError(ERROR_SHARING_VIOLATION);
            return {};
        }
    } refusing;
    TempDir dir;
    const std::string path = dir.writeFile("f", "x");
    {
        ScopedPlatform guard(refusing);
        EXPECT_FALSE(open(path, GENERIC_READ, SHARE_ALL, OPEN_EXISTING).valid());
    }
    // After the guard's block has ended, the same open succeeds again.
    EXPECT_TRUE(open(path, GENERIC_READ, SHARE_ALL, OPEN_EXISTING).valid());
}

// Decorators stack: each changes its own call and hands on every other one.
TEST(Platform, DecoratorsChangeTheirCallAndForwardTheRest) {
    // Counts calls and then hands them to ForwardingPlatform unchanged.
    struct Counting : ForwardingPlatform {
        int creates = 0, writes = 0;
        Handle CreateFile(const std::string& path, std::uint32_t access, std::uint32_t share,
                          std::uint32_t disposition, std::uint32_t flags) override {
            ++creates;
            return ForwardingPlatform::CreateFile(path, access, share, disposition, flags);
        }
        bool WriteFile(Handle& file, std::span<const std::byte> buffer,
                       std::uint32_t& written) override {
            ++writes;
            return ForwardingPlatform::WriteFile(file, buffer, written);
        }
    } counting;
    // Built on counting, so each call passes through shortWrites first and then counting.
    struct ShortWrites : ForwardingPlatform {
        using ForwardingPlatform::ForwardingPlatform;
        bool WriteFile(Handle& file, std::span<const std::byte> buffer,
                       std::uint32_t& written) override {
            // Passes on only the first byte, so the caller sees a short write. GetTickCount
            // answers 42 without forwarding.
            return ForwardingPlatform::WriteFile(file, buffer.first(1), written);
        }
        std::uint32_t GetTickCount() override { return 42; }
    } shortWrites(counting);

    TempDir dir;
    {
        ScopedPlatform guard(shortWrites);
        Handle file = open(dir.file("f"), RW, 0, CREATE_NEW);
        ASSERT_TRUE(file.valid());
        const std::string text = "abc";
        std::uint32_t written = 0;
        // Trace: "abc" is cut to "a" by shortWrites, counted once by counting, and written.
        // written is 1, the size is 1, and the file holds "a".
        ASSERT_TRUE(platform().WriteFile(file, std::as_bytes(std::span(text)), written));
        EXPECT_EQ(written, 1u);
        EXPECT_EQ(platform().GetFileSize(file), 1);
        EXPECT_EQ(platform().GetTickCount(), 42u);
    }
    EXPECT_EQ(counting.creates, 1);
    EXPECT_EQ(counting.writes, 1);
    EXPECT_EQ(test::ReadBytes(dir.file("f")), "a");
    // counting was not changed by the outer decorator's tick override.
    EXPECT_NE(counting.GetTickCount(), 42u);
}

TEST(Platform, CalendarTimesRoundTrip) {
    struct Case {
        // The fields run year, month, day of week, day, hour, minute, second, millisecond, as the
        // invalid case below with month 13 also shows.
        SYSTEMTIME time;
        FILETIME fileTime;
    };
    // The first case maps the first instant of 1601 to 0. Each pair must convert both ways
    // exactly, including the day of week.
    const Case cases[] = {
        {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000LL},
        {{1980, 1, 2, 1, 0, 0, 0, 0}, 119600064000000000LL},
        {{2024, 2, 4, 29, 23, 59, 58, 999}, 133537247989990000LL},
    };
    for (const auto& c : cases) {
        // Starts at -1, so a call that reports success without writing the value fails the
        // comparison.
        FILETIME fileTime = -1;
        ASSERT_TRUE(SystemTimeToFileTime(c.time, fileTime));
        EXPECT_EQ(fileTime, c.fileTime) << c.time.wYear;
        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(fileTime, back));
        EXPECT_EQ(back.wYear, c.time.wYear);
        EXPECT_EQ(back.wMonth, c.time.wMonth);
        EXPECT_EQ(back.wDay, c.time.wDay);
        EXPECT_EQ(back.wDayOfWeek, c.time.wDayOfWeek) << c.time.wYear;
        EXPECT_EQ(back.wHour, c.time.wHour);
        EXPECT_EQ(back.wSecond, c.time.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds);
    }
    SYSTEMTIME invalid{2024, 13, 0, 1, 0, 0, 0, 0};
    FILETIME unused = 0;
    EXPECT_FALSE(SystemTimeToFileTime(invalid, unused));
}

TEST(Platform, LocalTimesFollowTheTimeZone) {
    const char* saved = std::getenv("TZ");
    const std::string previous = saved ? saved : "";
    // Sets a fixed zone and calls tzset so the local conversions use it. The old TZ is restored,
    // or removed, at the end, and tzset runs again.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    FILETIME winterLocal = 0, utc = 0, back = 0;
    ASSERT_TRUE(SystemTimeToFileTime({1980, 1, 2, 1, 0, 0, 0, 0}, winterLocal));
    ASSERT_TRUE(platform().LocalFileTimeToFileTime(winterLocal, utc));
    // 1980-01-02 is in winter, so local time is one hour ahead of UTC. In 100-ns ticks that is
    // 3600 × 10,000,000.
    EXPECT_EQ(winterLocal - utc, 3600LL * 10000000); // CET is UTC+1
    ASSERT_TRUE(platform().FileTimeToLocalFileTime(utc, back));
    EXPECT_EQ(back, winterLocal);
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(Platform, DatesAndTimesInTheUsersFormat) {
    // 5 December 2026, 14:03:09. A time of exactly midnight leaves the time part out of
    // DateTimeToStr.
    const SYSTEMTIME afternoon{2026, 12, 6, 5, 14, 3, 9, 0};
    const SYSTEMTIME midnight{2026, 1, 4, 1, 0, 0, 0, 0};
    EXPECT_EQ(DateTimeToStr(afternoon), "05.12.2026 14:03:09");
    EXPECT_EQ(DateTimeToStr(midnight), "01.01.2026");
    EXPECT_EQ(DateToStr(afternoon), "05.12.2026");
    // Custom formats replace the default day.month.year layout: m/d/yy gives "12/5/26".
    TFormatSettings us;
    us.ShortDateFormat = "m/d/yy";
    us.LongTimeFormat = "h:nn:ss";
    EXPECT_EQ(DateTimeToStr(afternoon, us), "12/5/26 14:03:09");
    // -0.004 rounds to zero and prints with no minus sign. Thousands are grouped with a dot and
    // decimals follow a comma.
    EXPECT_EQ(FormatFloat2(-0.004), "0,00");
    EXPECT_EQ(FormatFloat2(-1234.5), "-1.234,50");
}

TEST(DefaultRoute, FromRoutingTables) {
    TempDir dir;
    // Route files mimic the kernel's IPv4 and IPv6 tables. The IPv4 file starts with a title line.
    const std::string v4Head =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const std::string v4Default = "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
    const std::string v4Local = "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
    // Identical to v4Default except for the flags field, and it must not count as a default route.
    const std::string v4Down = "eth0\t00000000\t0100A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n";
    const std::string zero = "00000000000000000000000000000000";
    const std::string v6Default = zero + " 00 " + zero + " 00 fe800000000000000000000000000001 " +
                                  "00000400 00000001 00000000 00450003     eth0\n";
    const std::string v6Reject =
        zero + " 00 " + zero + " 00 " + zero + " ffffffff 00000001 00000000 00200200       lo\n";
    const std::string v6Link = "fe800000000000000000000000000000 40 " + zero + " 00 " + zero +
                               " 00000100 00000001 00000000 00000001     eth0\n";
    struct Case {
        std::string v4, v6;
        // Each case writes both files and expects whether a default route is present. A missing
        // IPv6 file content or a loopback reject route does not count.
        bool expected;
    } cases[] = {{v4Head + v4Local + v4Default, v6Link, true},
                 {v4Head + v4Local, v6Link + v6Reject, false},
                 {v4Head + v4Down, "", false},
                 {v4Head, v6Link + v6Default, true},
                 {v4Default, "", false}}; // the first line is the titles
    for (const Case& c : cases) {
        const std::string v4 = dir.writeFile("route", c.v4);
        const std::string v6 = dir.writeFile("ipv6_route", c.v6);
        EXPECT_EQ(HasDefaultRoute(v4, v6), c.expected) << c.v4 << c.v6;
    }
    // Missing route files yield false rather than an error.
    EXPECT_FALSE(HasDefaultRoute(dir.file("none"), dir.file("none6")));
}

} // namespace
} // namespace purgix
