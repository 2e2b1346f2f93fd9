/*
 * Implements the platform interface on Linux by translating Windows-style file, volume, memory and
 * console calls onto POSIX and Linux system calls. Failure paths record an error through setErrno
 * or fail, which map errno to the Windows-style codes of kErrnoMap; unlisted values are carried
 * under ERROR_CUSTOM_BASE, and ErrnoFromError and FormatMessage map codes back. Path-based changes
 * go through ParentFolder and act on the final name relative to a descriptor of its folder.
 * CreateFile emulates share modes with open-file-description locks, and its kSyncAfterWrite trait
 * makes WriteFile flush each write.
 */
#include "PosixPlatform.h"

#include "LinuxSystem.h"
#include "formats/FatVolume.h"
#include "formats/Strings.h"
#include "platform/DriveMap.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <optional>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace purgix {

namespace {

// Handle traits of this backend.
constexpr std::uint32_t kSyncAfterWrite = 0x1; // unbuffered open refused: flush every write

// One row of the table below; it is scanned linearly in both directions.
struct ErrnoMap {
    int err;
    std::uint32_t code;
};

// First entry per code wins when turning a code back into its text.
constexpr ErrnoMap kErrnoMap[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EROFS, ERROR_WRITE_PROTECT},
    {ENOMEDIUM, ERROR_NOT_READY},
    {EIO, ERROR_IO_DEVICE},
    {EAGAIN, ERROR_SHARING_VIOLATION},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {EEXIST, ERROR_FILE_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EBUSY, ERROR_BUSY},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
};

// Takes an errno value but sets the platform's last error to its mapped code. setErrno(0) records
// NO_ERROR, which successful calls use to clear an earlier failure.
void setErrno(int err) {
    platform().SetLastError(PosixPlatform::ErrorFromErrno(err));
}

// Reads errno at the moment of the call, so it must run before anything else that could change
// errno.
bool fail() {
    setErrno(errno);
    return false;
}

// Keeps the trailing slash: "a/b/c" gives "a/b/", "/x" gives "/", and "c" gives "".
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A path ending in '/' yields an empty name, which is why callers strip trailing slashes first.
std::string nameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A lone "/" stays intact, while "a//" becomes "a".
std::string stripTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Lowers ASCII letters only, independent of the C locale.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Windows wildcard matching: '*' any run, '?' one character, ASCII case ignored; "*.*" is all.
bool matchesMask(const char* mask, const char* name) {
    if (std::strcmp(mask, "*.*") == 0)
        return true;
    // Greedy matching with one backtrack point. On a mismatch after a '*', the star is retried one
    // character further along name. For example, "a*c" against "abcbc" first pairs c with the
    // inner c and then fails on the following b. Retrying then pairs c with the last character, so
    // the result is true.
    const char* starMask = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*mask == '*') {
            starMask = ++mask;
            starName = name;
        } else if (*mask == '?' || lower(*mask) == lower(*name)) {
            ++mask;
            ++name;
        } else if (starMask) {
            mask = starMask;
            name = ++starName;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "ab*" matches "ab".
    while (*mask == '*')
        ++mask;
    return *mask == '\0';
}

// Combines ext-style inode flags (compressed, encrypted) with the NTFS attribute xattr. Either
// source may be missing, in which case it adds nothing.
std::uint32_t inodeFlagAttributes(int fd) {
    std::uint32_t attributes = 0;
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        if (flags & FS_COMPR_FL)
            attributes |= FILE_ATTRIBUTE_COMPRESSED;
        if (flags & FS_ENCRYPT_FL)
            attributes |= FILE_ATTRIBUTE_ENCRYPTED;
    }
    // NTFS through FUSE hands out its own attribute word.
    unsigned char ntfs[4];
    if (fgetxattr(fd, "system.ntfs_attrib", ntfs, sizeof ntfs) == sizeof ntfs) {
        // The xattr bytes are assembled low byte first into a 32-bit word. Only the compressed,
        // encrypted and sparse bits are taken from it.
        const std::uint32_t word =
            ntfs[0] | ntfs[1] << 8 | ntfs[2] << 16 | std::uint32_t(ntfs[3]) << 24;
        attributes |= word & (FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED |
                              FILE_ATTRIBUTE_SPARSE_FILE);
    }
    return attributes;
}

// Attributes of a directory entry from its lstat; dirFd/name let us read inode flags
// without following a link or blocking on a FIFO.
std::uint32_t attributesOf(const struct stat& st, const std::string& name, int dirFd) {
    std::uint32_t attributes = 0;
    // Links are checked first because the stat comes from lstat, so a link to a directory is a
    // reparse point, not a directory.
    if (S_ISLNK(st.st_mode))
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    else if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!S_ISREG(st.st_mode))
        attributes |= FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE; // never plain files
    // Read-only means no write bit for anyone: 0444 qualifies, 0644 does not.
    if ((st.st_mode & 0222) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        // If the open fails, e.g. for lack of permission or because the entry has gone, only the
        // mode-based attributes remain.
        int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            attributes |= inodeFlagAttributes(fd);
            close(fd);
        }
    }
    // FILE_ATTRIBUTE_NORMAL is returned only when no other bit applies.
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// Sharing as Windows has it, among this program's own handles: every open holds shared
// open-file-description locks on marker bytes far beyond any data, one for each access it has
// and each access it denies, and fails when another open's markers conflict with it. Markers
// are taken before the check, so two racing opens refuse each other rather than both succeed.
constexpr off_t kShareMarkers = 0x7FFF'FFFF'0000'0000;
// Offsets added to kShareMarkers, so the four marker bytes are consecutive.
enum ShareMarker : off_t { kReads = 0, kWrites = 1, kDeniesRead = 2, kDeniesWrite = 3 };

// A one-byte lock at the marker's offset. Callers use F_RDLCK to hold it and F_WRLCK to probe for
// it.
struct flock markerLock(short type, ShareMarker marker) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareMarkers + marker;
    lock.l_len = 1;
    return lock;
}

// Read locks let any number of compatible opens hold the same marker. Setting one needs a
// descriptor opened for reading, which applySharing's canHold reflects. The lock lasts as long as
// the open file description.
bool holdMarker(int fd, ShareMarker marker) {
    struct flock lock = markerLock(F_RDLCK, marker);
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether another open holds the marker; false also where the file system has no locks.
bool markerHeldElsewhere(int fd, ShareMarker marker) {
    // Probing with a write lock reports a read lock held by any other open file description. Locks
    // of this same description never conflict, so an open does not see its own markers.
    struct flock lock = markerLock(F_WRLCK, marker);
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// False for a sharing conflict. A descriptor that is not readable cannot hold markers; it
// still respects those of others.
bool applySharing(int fd, bool canHold, bool reads, bool writes, std::uint32_t shareMode) {
    // Denials are the complement of the share mode, so shareMode 0 denies both reading and
    // writing.
    const bool deniesRead = !(shareMode & FILE_SHARE_READ);
    const bool deniesWrite = !(shareMode & FILE_SHARE_WRITE);
    const std::pair<bool, ShareMarker> held[] = {
        {reads, kReads}, {writes, kWrites}, {deniesRead, kDeniesRead}, {deniesWrite, kDeniesWrite}};
    // A hold that fails for a reason other than a conflict, such as a file system without locks,
    // is ignored and the open goes on.
    for (const auto& [holds, marker] : held)
        if (canHold && holds && !holdMarker(fd, marker) && (errno == EAGAIN || errno == EACCES))
            return false;
    // Each access conflicts with the matching denial, and each denial with the matching access.
    // Example: A opens with GENERIC_WRITE and FILE_SHARE_READ, holding kWrites and kDeniesWrite. B
    // then asks for GENERIC_WRITE, finds kDeniesWrite held elsewhere, and fails.
    const std::pair<bool, ShareMarker> conflicts[] = {
        {reads, kDeniesRead}, {writes, kDeniesWrite}, {deniesRead, kReads}, {deniesWrite, kWrites}};
    for (const auto& [applies, marker] : conflicts)
        if (applies && markerHeldElsewhere(fd, marker))
            return false;
    return true;
}

// The devices of the system's device folder (nobody else's to change) and the disks the drive
// map names are opened as named, links in their folders included.
bool namedDevice(const std::string& path) {
    // The comparison with drive map disks is exact text, so another spelling of a mapped disk path
    // does not qualify.
    if (path.rfind("/dev/", 0) == 0)
        return true;
    const auto map = CurrentDriveMap();
    for (const auto& [number, disk] : map->disks)
        if (disk == path)
            return true;
    return false;
}

} // namespace

// Unlisted errno values are kept as ERROR_CUSTOM_BASE | errno, so ErrnoFromError can recover them;
// e.g. ETIMEDOUT round-trips unchanged.
std::uint32_t PosixPlatform::ErrorFromErrno(int err) {
    if (err == 0)
        return NO_ERROR;
    for (const auto& entry : kErrnoMap)
        if (entry.err == err)
            return entry.code;
    return ERROR_CUSTOM_BASE | static_cast<std::uint32_t>(err);
}

// A code with the ERROR_CUSTOM_BASE bit yields the embedded errno. An unknown plain code yields 0,
// which FormatMessage renders as "Error" plus the number.
int PosixPlatform::ErrnoFromError(std::uint32_t code) {
    if (code & ERROR_CUSTOM_BASE)
        return static_cast<int>(code & ~ERROR_CUSTOM_BASE);
    for (const auto& entry : kErrnoMap)
        if (entry.code == code)
            return entry.err;
    return 0;
}

std::string PosixPlatform::FormatMessage(std::uint32_t code) {
    std::string text;
    if (code == NO_ERROR)
        text = "The operation completed successfully.";
    else if (int err = ErrnoFromError(code); err != 0)
        text = std::strerror(err);
    else
        text = "Error " + std::to_string(code);
    if (text.size() > 500)
        text.resize(500);
    return text;
}

void PosixPlatform::OutputDebugString(const std::string& text) {
    // Read once per process, so setting PURGIX_DEBUG after the first call has no effect.
    static const bool enabled = std::getenv("PURGIX_DEBUG") != nullptr;
    if (!enabled)
        return;
    std::string line = "purgix: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// The folder is resolved through ParentFolder, and the final name is handled with *at calls. Links
// are rejected, as are types other than regular files and block devices; directories open only
// with backup semantics. Changes to data or mode (truncation, chmod) come only after the sharing
// check. The descriptor is switched back to blocking before it is returned.
Handle PosixPlatform::CreateFile(const std::string& path, std::uint32_t desiredAccess,
                                 std::uint32_t shareMode, std::uint32_t creationDisposition,
                                 std::uint32_t flagsAndAttributes) {
    if (path.empty()) {
        setErrno(ENOENT);
        return {};
    }
    const bool reads = desiredAccess & GENERIC_READ;
    const bool writes = desiredAccess & GENERIC_WRITE;
    // Writers get a readable descriptor where permitted, so that it can hold sharing markers.
    int accessMode = writes ? O_RDWR : O_RDONLY;
    const bool backupSemantics = flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS;
    // Truncation waits until the sharing check passed, or a refused open would destroy data.
    bool truncate = false;
    // O_NONBLOCK protects only the open itself and is cleared at the end.
    int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    switch (creationDisposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT;
        truncate = true;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        truncate = true;
        break;
    default:
        setErrno(EINVAL);
        return {};
    }
    // FILE_FLAG_WRITE_THROUGH changes nothing here: a synchronous device write for every chunk
    // would halve the speed, so writers make their data durable with FlushFileBuffers.

    const std::string target = stripTrailingSlash(path);
    ParentFolder parent(target);
    // errno is saved at once, since the fallback below and later calls overwrite it.
    int refused = errno;
    // Strict resolution may refuse a path because of a link (ELOOP) or a mount crossing (EXDEV).
    // If namedDevice accepts that path, its folder is opened plainly instead, following links.
    if (parent.fd < 0 && (refused == ELOOP || refused == EXDEV) && namedDevice(target)) {
        parent.fd = open(folderOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        refused = errno;
    }
    if (parent.fd < 0) {
        setErrno(refused);
        return {};
    }
    const char* name = parent.name.c_str();
    struct stat st {};
    const bool exists = fstatat(parent.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    // When no access is requested, with OPEN_EXISTING and FILE_FLAG_OPEN_REPARSE_POINT, the entry
    // itself is opened as an O_PATH descriptor that only identifies it. This works even for a link
    // or a directory.
    if (exists && desiredAccess == 0 && creationDisposition == OPEN_EXISTING &&
        (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT)) {
        int fd = openat(parent.fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            fail();
            return {};
        }
        return Handle(fd, 0);
    }
    // Any other open of a link is refused with ELOOP, which maps to ERROR_CANT_RESOLVE_FILENAME.
    if (exists && S_ISLNK(st.st_mode)) {
        setErrno(ELOOP);
        return {};
    }
    if (exists && S_ISDIR(st.st_mode)) {
        // Directories open read-only and take no sharing markers. CREATE_NEW on an existing
        // directory reports EEXIST; without backup semantics the error is EACCES.
        if (!backupSemantics || creationDisposition == CREATE_NEW) {
            setErrno(creationDisposition == CREATE_NEW ? EEXIST : EACCES);
            return {};
        }
        int fd = openat(parent.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            fail();
            return {};
        }
        return Handle(fd, 0);
    }

    // Writing to a FIFO, socket or character device is never what a wipe means.
    if (exists && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        setErrno(EACCES);
        return {};
    }

    // FILE_FLAG_OWNER_ONLY creates with 0600, other files with 0666; both are then reduced by the
    // umask.
    const mode_t mode = (flagsAndAttributes & FILE_FLAG_OWNER_ONLY) ? 0600 : 0666;
    int fd = openat(parent.fd, name, flags | accessMode, mode);
    // When the readable open is refused with EACCES and the caller did not ask to read, O_WRONLY
    // is tried. Such a descriptor cannot hold markers, so canHold is false below.
    if (fd < 0 && errno == EACCES && writes && !reads) {
        accessMode = O_WRONLY;
        fd = openat(parent.fd, name, flags | accessMode, mode);
    }
    if (fd < 0) {
        fail();
        return {};
    }
    // Direct I/O is switched on after the open: a refused O_DIRECT open may already have
    // created the file, and a second CREATE_NEW open would then fail.
    std::uint32_t traits = 0;
    if ((flagsAndAttributes & FILE_FLAG_NO_BUFFERING) &&
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_DIRECT) != 0)
        traits |= kSyncAfterWrite;
    Handle handle(fd, traits);

    // The type is checked again on the opened descriptor, since the entry may have changed between
    // fstatat and openat. For a newly created file this is its first stat.
    if (fstat(fd, &st) != 0) {
        fail();
        return {};
    }
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        setErrno(EACCES);
        return {};
    }
    // Block devices skip the markers entirely. For regular files a conflict is reported as EAGAIN,
    // which maps to ERROR_SHARING_VIOLATION.
    if (!S_ISBLK(st.st_mode) && !applySharing(fd, accessMode == O_RDWR || accessMode == O_RDONLY,
                                              reads, writes, shareMode)) {
        setErrno(EAGAIN);
        return {};
    }
    // Truncation applies only to regular files, so CREATE_ALWAYS and TRUNCATE_EXISTING leave a
    // block device's contents alone.
    if (truncate && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
        fail();
        return {};
    }
    // An existing file opened owner-only loses its group and other bits, e.g. 0644 becomes 0600. A
    // file already at 0600 is left alone.
    if ((flagsAndAttributes & FILE_FLAG_OWNER_ONLY) && S_ISREG(st.st_mode) &&
        (st.st_mode & 077) != 0 && fchmod(fd, st.st_mode & 0700) != 0) {
        fail();
        return {};
    }
    int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        fail();
        return {};
    }
    setErrno(0);
    return handle;
}

// Reopening through the /proc link gives a new open file description with its own access mode and
// flags. The share mode is ignored and no markers are taken. Here FILE_FLAG_WRITE_THROUGH does map
// to O_DSYNC.
Handle PosixPlatform::ReOpenFile(Handle& original, std::uint32_t desiredAccess, std::uint32_t,
                                 std::uint32_t flagsAndAttributes) {
    // Through /proc: the same file, whatever its name now leads to.
    const std::string self = "/proc/self/fd/" + std::to_string(original.native());
    const bool reads = desiredAccess & GENERIC_READ;
    const bool writes = desiredAccess & GENERIC_WRITE;
    // A request with no access opens read-only.
    int flags = (reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY) | O_CLOEXEC;
    if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH)
        flags |= O_DSYNC;
    const int fd = open(self.c_str(), flags);
    if (fd < 0) {
        fail();
        return {};
    }
    std::uint32_t traits = 0;
    if ((flagsAndAttributes & FILE_FLAG_NO_BUFFERING) &&
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_DIRECT) != 0) {
        traits |= kSyncAfterWrite;
        // Cached pages would answer reads in place of the medium: written out, then dropped.
        const int err = fdatasync(fd) != 0 ? errno : posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        if (err != 0) {
            close(fd);
            setErrno(err);
            return {};
        }
    }
    setErrno(0);
    return Handle(fd, traits);
}

bool PosixPlatform::CloseHandle(std::intptr_t native) {
    if (close(static_cast<int>(native)) != 0)
        return fail();
    return true;
}

// Interrupted reads are retried. One read call is made, so bytesRead may be less than the buffer,
// and 0 means end of file.
bool PosixPlatform::ReadFile(Handle& file, std::span<std::byte> buffer, std::uint32_t& bytesRead) {
    bytesRead = 0;
    ssize_t n;
    do
        n = read(static_cast<int>(file.native()), buffer.data(), buffer.size());
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return fail();
    bytesRead = static_cast<std::uint32_t>(n);
    return true;
}

// One write call is made: a partial write is reported through bytesWritten, not retried. With
// kSyncAfterWrite each write is followed by fdatasync, so data goes to the device on every call
// even though O_DIRECT could not be set.
bool PosixPlatform::WriteFile(Handle& file, std::span<const std::byte> buffer,
                              std::uint32_t& bytesWritten) {
    bytesWritten = 0;
    const int fd = static_cast<int>(file.native());
    ssize_t n;
    do
        n = write(fd, buffer.data(), buffer.size());
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return fail();
    if ((file.traits() & kSyncAfterWrite) && fdatasync(fd) != 0)
        return fail();
    bytesWritten = static_cast<std::uint32_t>(n);
    return true;
}

std::int64_t PosixPlatform::SetFilePointer(Handle& file, std::int64_t distance,
                                           std::uint32_t moveMethod) {
    // An unknown move method fails with ERROR_INVALID_PARAMETER before lseek.
    int whence = moveMethod == FILE_BEGIN     ? SEEK_SET
                 : moveMethod == FILE_CURRENT ? SEEK_CUR
                 : moveMethod == FILE_END     ? SEEK_END
                                              : -1;
    if (whence < 0) {
        setErrno(EINVAL);
        return INVALID_SET_FILE_POINTER;
    }
    off_t pos = lseek(static_cast<int>(file.native()), distance, whence);
    if (pos < 0) {
        // lseek reports EINVAL for a resulting negative position, which is reported as
        // ERROR_NEGATIVE_SEEK; e.g. FILE_CURRENT with -10 at position 4.
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    setErrno(0);
    return pos;
}

// Sets the size to the current position. An equal or smaller position truncates; a larger one
// tries fallocate and falls back to writing zeros.
bool PosixPlatform::SetEndOfFile(Handle& file) {
    const int fd = static_cast<int>(file.native());
    const off_t pos = lseek(fd, 0, SEEK_CUR);
    struct stat st {};
    if (pos < 0 || fstat(fd, &st) != 0)
        return fail();
    if (pos <= st.st_size) {
        if (ftruncate(fd, pos) != 0)
            return fail();
        return true;
    }
    // Growing a file takes the space for real, as callers rely on: a sparse end would let a
    // volume look fuller than it is.
    if (fallocate(fd, 0, st.st_size, pos - st.st_size) == 0)
        return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
        // A refused allocation may keep what it got beyond the end; give it back.
        const int err = errno;
        (void)!ftruncate(fd, st.st_size);
        setErrno(err);
        return false;
    }
    // File systems without allocation calls (FUSE): zeros, appended from the old end.
    std::uint64_t free = 0;
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n > 0) {
        target[n] = '\0';
        if (GetDiskFreeSpaceEx(folderOf(target), nullptr, nullptr, &free) &&
            std::uint64_t(pos - st.st_size) > free) {
            setErrno(ENOSPC);
            return false;
        }
    }
    // O_DIRECT is dropped for the zero fill, since its alignment rules need not hold for these
    // writes. The original flags are restored afterwards.
    const int flags = fcntl(fd, F_GETFL);
    if (flags & O_DIRECT)
        fcntl(fd, F_SETFL, flags & ~O_DIRECT);
    // 1 MiB of zeros is allocated once. Growing by 2.5 MiB takes writes of 1, 1 and 0.5 MiB, or
    // more writes if some are short.
    static const std::vector<char> zeros(1 << 20, 0);
    bool ok = true;
    int err = 0;
    for (off_t at = st.st_size; at < pos && ok;) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<off_t>(pos - at, zeros.size()));
        const ssize_t written = pwrite(fd, zeros.data(), chunk, at);
        // A write of 0 bytes is treated as a full disk, so the loop cannot spin.
        if (written <= 0) {
            ok = false;
            err = written < 0 ? errno : ENOSPC;
        } else {
            at += written;
        }
    }
    if (!ok) // give back what was taken; the error that counts is the write's
        (void)!ftruncate(fd, st.st_size);
    if (flags & O_DIRECT)
        fcntl(fd, F_SETFL, flags);
    if (!ok) {
        setErrno(err);
        return false;
    }
    return true;
}

// fdatasync flushes the data and the metadata needed to read it back, not e.g. timestamps.
bool PosixPlatform::FlushFileBuffers(Handle& file) {
    if (fdatasync(static_cast<int>(file.native())) != 0)
        return fail();
    return true;
}

std::int64_t PosixPlatform::GetFileSize(Handle& file) {
    const int fd = static_cast<int>(file.native());
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        fail();
        return INVALID_FILE_SIZE;
    }
    // For block devices st_size does not give the device's size, so it comes from BLKGETSIZE64 in
    // bytes.
    if (S_ISBLK(st.st_mode)) {
        std::uint64_t bytes = 0;
        if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
            fail();
            return INVALID_FILE_SIZE;
        }
        return static_cast<std::int64_t>(bytes);
    }
    setErrno(0);
    return st.st_size;
}

namespace {

// Unlike attributesOf, this gives only the type bit, with no read-only, hidden or inode flags.
// Device and inode numbers identify the file as a volume serial and file index would.
BY_HANDLE_FILE_INFORMATION informationOf(const struct stat& st) {
    BY_HANDLE_FILE_INFORMATION info;
    info.FileAttributes = S_ISDIR(st.st_mode)   ? FILE_ATTRIBUTE_DIRECTORY
                          : S_ISREG(st.st_mode) ? FILE_ATTRIBUTE_NORMAL
                          : S_ISLNK(st.st_mode) ? FILE_ATTRIBUTE_REPARSE_POINT
                                                : FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
    info.VolumeSerialNumber = st.st_dev;
    info.FileIndex = st.st_ino;
    info.NumberOfLinks = static_cast<std::uint32_t>(st.st_nlink);
    return info;
}

} // namespace

bool PosixPlatform::GetFileInformationByHandle(Handle& file, BY_HANDLE_FILE_INFORMATION& info) {
    struct stat st {};
    if (fstat(static_cast<int>(file.native()), &st) != 0)
        return fail();
    info = informationOf(st);
    setErrno(0);
    return true;
}

bool PosixPlatform::GetFileInformation(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    struct stat st {};
    // lstat is used, so a link describes itself, not its target.
    if (path.empty() || lstat(path.c_str(), &st) != 0)
        return path.empty() ? (setErrno(ENOENT), false) : fail();
    info = informationOf(st);
    setErrno(0);
    return true;
}

std::uint32_t PosixPlatform::GetFileAttributes(const std::string& path) {
    const std::string target = stripTrailingSlash(path);
    struct stat st {};
    if (target.empty() || lstat(target.c_str(), &st) != 0) {
        fail();
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string folder = folderOf(target);
    // The folder is opened with links followed. If the open fails, dirFd is -1 and attributesOf's
    // openat fails, leaving out inode flags. For "/" the name passed is absolute, so dirFd is not
    // consulted.
    int dirFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::uint32_t attributes = attributesOf(st, target == "/" ? "/" : nameOf(target), dirFd);
    if (dirFd >= 0)
        close(dirFd);
    return attributes;
}

// Links are left unchanged and reported as success. Setting read-only removes all three write
// bits, while clearing it adds only the owner's: 0644 becomes 0444, and back again 0644.
bool PosixPlatform::SetFileAttributes(const std::string& path, std::uint32_t attributes) {
    // Only read-only has a POSIX counterpart; hidden is part of the name.
    ParentFolder parent(path);
    struct stat st {};
    if (parent.fd < 0 || fstatat(parent.fd, parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail();
    if (S_ISLNK(st.st_mode))
        return true;
    mode_t mode = st.st_mode & 07777;
    mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | 0200);
    if (wanted != mode &&
        fchmodat(parent.fd, parent.name.c_str(), wanted, AT_SYMLINK_NOFOLLOW) != 0)
        return fail();
    return true;
}

// A directory is refused with EACCES before unlinking. Any other entry, a link included, has its
// name removed itself.
bool PosixPlatform::DeleteFile(const std::string& path) {
    ParentFolder parent(path);
    if (parent.fd < 0)
        return fail();
    struct stat st {};
    if (fstatat(parent.fd, parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
        setErrno(EACCES);
        return false;
    }
    if (unlinkat(parent.fd, parent.name.c_str(), 0) != 0)
        return fail();
    return true;
}

bool PosixPlatform::CreateDirectory(const std::string& path) {
    ParentFolder parent(path);
    if (parent.fd < 0 || mkdirat(parent.fd, parent.name.c_str(), 0777) != 0)
        return fail();
    return true;
}

bool PosixPlatform::CreateOwnerOnlyDirectory(const std::string& path) {
    ParentFolder parent(path);
    // The mode is set again after the umask had its say: 0700 exactly.
    if (parent.fd < 0 || mkdirat(parent.fd, parent.name.c_str(), 0700) != 0 ||
        fchmodat(parent.fd, parent.name.c_str(), 0700, AT_SYMLINK_NOFOLLOW) != 0)
        return fail();
    return true;
}

bool PosixPlatform::RemoveDirectory(const std::string& path) {
    ParentFolder parent(path);
    if (parent.fd < 0 || unlinkat(parent.fd, parent.name.c_str(), AT_REMOVEDIR) != 0)
        return fail();
    return true;
}

// Refuses to overwrite an existing target. A rename that only changes the letter case of the same
// entry is allowed.
bool PosixPlatform::MoveFile(const std::string& from, const std::string& to) {
    const std::string source = stripTrailingSlash(from);
    const std::string target = stripTrailingSlash(to);
    // A name onto itself, or a change of case only where the file system ignores case, is a
    // rename of the same entry, not a replacement.
    if (source == target)
        return GetFileAttributes(source) != INVALID_FILE_ATTRIBUTES;
    const bool sameFolder = folderOf(source) == folderOf(target);
    ParentFolder oldFolder(source);
    if (oldFolder.fd < 0)
        return fail();
    // A rename within its folder, six for every wiped entry, reaches the folder once.
    std::optional<ParentFolder> otherFolder;
    // The target's folder is opened only when it differs; emplace inside the condition constructs
    // it just in that case.
    if (!sameFolder && (otherFolder.emplace(target), otherFolder->fd < 0))
        return fail();
    const int oldFd = oldFolder.fd, newFd = sameFolder ? oldFolder.fd : otherFolder->fd;
    const std::string newEntry = sameFolder ? nameOf(target) : otherFolder->name;
    const char* oldName = oldFolder.name.c_str();
    const char* newName = newEntry.c_str();
    struct stat src {
    }, dst{};
    // Here the names match apart from case and resolve to the same inode: either the file system
    // ignores case or the names are hard links. A plain renameat is used, because RENAME_NOREPLACE
    // would refuse the existing target.
    if (sameFolder && AsciiLowerCase(nameOf(source)) == AsciiLowerCase(nameOf(target)) &&
        fstatat(oldFd, oldName, &src, AT_SYMLINK_NOFOLLOW) == 0 &&
        fstatat(newFd, newName, &dst, AT_SYMLINK_NOFOLLOW) == 0 && src.st_dev == dst.st_dev &&
        src.st_ino == dst.st_ino) {
        if (renameat(oldFd, oldName, newFd, newName) != 0)
            return fail();
        // Two hard links that differ in case only: rename leaves both.
        if (fstatat(oldFd, oldName, &src, AT_SYMLINK_NOFOLLOW) == 0 &&
            nameOf(source) != nameOf(target) && !S_ISDIR(src.st_mode) && src.st_nlink > 1) {
            setErrno(EEXIST);
            return false;
        }
        return true;
    }
    // Otherwise the target must not exist; RENAME_NOREPLACE makes the check and the rename one
    // step.
    if (renameat2(oldFd, oldName, newFd, newName, RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL, ENOSYS and EOPNOTSUPP mean the flag is unsupported; any other error is final.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return fail();
    // File systems without RENAME_NOREPLACE (FUSE): check, then rename. A hard link would
    // be atomic but FAT and NTFS through FUSE have none either.
    struct stat st {};
    if (fstatat(newFd, newName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        setErrno(EEXIST);
        return false;
    }
    if (renameat(oldFd, oldName, newFd, newName) != 0)
        return fail();
    return true;
}

// Renames over an existing target, then fsyncs the target's folder. An EINVAL from that fsync
// still counts as success.
bool PosixPlatform::ReplaceFile(const std::string& from, const std::string& to) {
    ParentFolder oldFolder(from);
    ParentFolder newFolder(to);
    if (oldFolder.fd < 0 || newFolder.fd < 0 ||
        renameat(oldFolder.fd, oldFolder.name.c_str(), newFolder.fd, newFolder.name.c_str()) != 0)
        return fail();
    // The new name reaches the medium with its folder.
    const int folder = openat(newFolder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = folder >= 0 && (fsync(folder) == 0 || errno == EINVAL);
    // errno is taken right after fsync, so close cannot change the reported error.
    const int error = errno;
    if (folder >= 0)
        close(folder);
    return synced || (setErrno(error), false);
}

// Any earlier search in rec is closed first. The whole folder is read at once: each entry that
// passes the mask and the attribute filter goes into rec.pending, the list is sorted by byte-wise
// name, and FindNext then supplies the first result.
int PosixPlatform::FindFirst(const std::string& pathAndMask, std::uint32_t attrFilter,
                             TSearchRec& rec) {
    FindClose(rec);
    const std::string folder = folderOf(pathAndMask);
    const std::string mask = nameOf(pathAndMask);
    int dirFd = OpenBeneathMount(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
    if (dirFd < 0) {
        // Maps the errno left by OpenBeneathMount; the mapped code is the return value.
        setErrno(errno);
        return static_cast<int>(GetLastError());
    }
    // fdopendir takes over dirFd on success, so only the failure path closes it directly. dirFd
    // stays usable for fstatat while the stream is open.
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        setErrno(errno);
        close(dirFd);
        return static_cast<int>(GetLastError());
    }
    // An entry is skipped when it has any of these four attributes that attrFilter does not ask
    // for.
    const std::uint32_t excluded = ~attrFilter & (faHidden | faSysFile | faVolumeID | faDirectory);
    while (const dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (!matchesMask(mask.c_str(), name.c_str()))
            continue;
        struct stat st {};
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // vanished meanwhile
        TSearchRec found;
        found.Attr = attributesOf(st, name, dirFd);
        if (found.Attr & excluded)
            continue;
        found.Name = std::move(name);
        // Only regular files report a size, and Time is the modification time in seconds.
        found.Size = S_ISREG(st.st_mode) ? st.st_size : 0;
        found.Time = st.st_mtime;
        rec.pending.push_back(std::move(found));
    }
    closedir(dir);
    std::sort(rec.pending.begin(), rec.pending.end(),
              [](const TSearchRec& a, const TSearchRec& b) { return a.Name < b.Name; });
    return FindNext(rec);
}

// Byte counts are block counts times the fragment size. f_bavail leaves out blocks reserved for
// root, so available can be below free. For FAT through FUSE, FuseFatSpace's figures replace both,
// with no reserve.
bool PosixPlatform::GetDiskFreeSpaceEx(const std::string& path, std::uint64_t* freeToCaller,
                                       std::uint64_t* totalBytes, std::uint64_t* totalFree) {
    struct statvfs vfs {};
    if (statvfs(path.c_str(), &vfs) != 0)
        return fail();
    std::uint64_t total = std::uint64_t(vfs.f_blocks) * vfs.f_frsize;
    std::uint64_t free = std::uint64_t(vfs.f_bfree) * vfs.f_frsize;
    std::uint64_t available = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
    if (FatSpace fat; FuseFatSpace(path, fat))
        total = fat.totalBytes, free = available = fat.freeBytes;
    if (freeToCaller)
        *freeToCaller = available;
    if (totalBytes)
        *totalBytes = total;
    if (totalFree)
        *totalFree = free;
    return true;
}

// A cluster is reported as 512-byte sectors. A 4096-byte fragment gives 8 sectors of 512 bytes; a
// fragment under 512 bytes becomes one sector of that size.
bool PosixPlatform::GetDiskFreeSpace(const std::string& rootPath, std::uint32_t* sectorsPerCluster,
                                     std::uint32_t* bytesPerSector, std::uint32_t* freeClusters,
                                     std::uint32_t* totalClusters) {
    struct statvfs vfs {};
    if (statvfs(rootPath.c_str(), &vfs) != 0)
        return fail();
    // The fragment size is the unit the file system allocates; sectors are counted as 512.
    std::uint64_t cluster = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    std::uint64_t free = std::uint64_t(vfs.f_bfree) * vfs.f_frsize;
    std::uint64_t total = std::uint64_t(vfs.f_blocks) * vfs.f_frsize;
    if (FatSpace fat; FuseFatSpace(rootPath, fat))
        cluster = fat.clusterSize, free = fat.freeBytes, total = fat.totalBytes;
    // Counts too large for the 32-bit outputs saturate, e.g. 2^33 clusters are reported as
    // 4294967295.
    auto clamp = [](std::uint64_t value) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
    };
    if (bytesPerSector)
        *bytesPerSector = cluster < 512 ? static_cast<std::uint32_t>(cluster) : 512;
    if (sectorsPerCluster)
        *sectorsPerCluster = cluster < 512 ? 1 : static_cast<std::uint32_t>(cluster / 512);
    if (freeClusters)
        *freeClusters = clamp(free / cluster);
    if (totalClusters)
        *totalClusters = clamp(total / cluster);
    return true;
}

// The mapping is anonymous and private, page-aligned, and filled with zeros by the kernel. A zero
// size fails with EINVAL before mmap is tried.
PageBuffer PosixPlatform::VirtualAlloc(std::size_t size) {
    if (size == 0) {
        setErrno(EINVAL);
        return {};
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) {
        fail();
        return {};
    }
    return PageBuffer(static_cast<std::byte*>(data), size);
}

// size must match what VirtualAlloc was given; munmap's result is ignored.
void PosixPlatform::VirtualFree(std::byte* data, std::size_t size) {
    munmap(data, size);
}

std::array<std::uint8_t, 16> PosixPlatform::CoCreateGuid() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked or fail, so the loop repeats until all 16 are
    // filled.
    while (got < bytes.size()) {
        ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
    }
    // For example, a byte 6 of 0xAB becomes 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // variant 1
    return bytes;
}

std::string PosixPlatform::GetModuleFileName() {
    std::string path(4096, '\0');
    // readlink does not terminate its text, so the string is cut to the returned length.
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) {
        fail();
        return {};
    }
    path.resize(static_cast<std::size_t>(n));
    return path;
}

// When running as root, SUDO_UID and then PKEXEC_UID name the user the program was started from,
// so the name and home folder are that user's. For any other uid the variables are ignored. The
// home folder is returned with a trailing '/'.
bool PosixPlatform::GetUserIdentity(std::uint32_t& userId, std::string& userName,
                                    std::string& homeFolder) {
    uid_t uid = getuid();
    // Who asked for the rights: sudo and pkexec each name the user they started from.
    for (const char* variable : {"SUDO_UID", "PKEXEC_UID"})
        if (const char* started = std::getenv(variable); started && *started && uid == 0) {
            uid = static_cast<uid_t>(std::strtoul(started, nullptr, 10));
            break;
        }
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        setErrno(ENOENT);
        return false;
    }
    userId = uid;
    userName = found->pw_name;
    homeFolder = found->pw_dir;
    if (homeFolder.empty() || homeFolder.back() != '/')
        homeFolder += '/';
    return true;
}

// Sets both the owner and that user's primary group. lchown changes a link itself, not its target.
bool PosixPlatform::GiveFileTo(const std::string& path, std::uint32_t userId) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(static_cast<uid_t>(userId), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        !found) {
        setErrno(ENOENT);
        return false;
    }
    if (lchown(path.c_str(), found->pw_uid, found->pw_gid) != 0)
        return fail();
    return true;
}

// One PosixPlatform per process, created on first use.
Platform& systemPlatform() {
    static PosixPlatform instance;
    return instance;
}

// An effective uid of 0 counts as administrator.
bool PosixPlatform::IsUserAnAdmin() {
    return geteuid() == 0;
}

// Maps the three standard handles to descriptors 0, 1 and 2; any other value is not a console.
bool PosixPlatform::IsConsole(std::uint32_t stdHandle) {
    const int fd = stdHandle == STD_INPUT_HANDLE    ? 0
                   : stdHandle == STD_OUTPUT_HANDLE ? 1
                   : stdHandle == STD_ERROR_HANDLE  ? 2
                                                    : -1;
    return fd >= 0 && isatty(fd);
}

namespace {

// Shared with the signal handler, hence atomic, so the handler can load it without locks.
std::atomic<PHANDLER_ROUTINE> ctrlHandler{nullptr};

// SIGINT becomes CTRL_C_EVENT and SIGTERM CTRL_CLOSE_EVENT. The handler runs in signal context.
extern "C" void onCtrlSignal(int number) {
    if (const PHANDLER_ROUTINE handler = ctrlHandler.load())
        handler(number == SIGINT ? CTRL_C_EVENT : CTRL_CLOSE_EVENT);
}

} // namespace

// One handler at a time: the program has one way to end its work.
bool PosixPlatform::SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, bool add) {
    const PHANDLER_ROUTINE current = ctrlHandler.load();
    // A null handler is EINVAL. Adding fails with EBUSY while a different handler is set, though
    // adding the same one again succeeds. Removing fails with ENOENT unless the handler is the
    // current one.
    if (!handler || (add ? current && current != handler : current != handler)) {
        setErrno(!handler ? EINVAL : add ? EBUSY : ENOENT);
        return false;
    }
    ctrlHandler.store(add ? handler : nullptr);
    struct sigaction action {};
    // Removing the handler restores the default actions for both signals.
    action.sa_handler = add ? onCtrlSignal : SIG_DFL;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGINT, &action, nullptr) != 0 || sigaction(SIGTERM, &action, nullptr) != 0)
        return fail();
    return true;
}

bool PosixPlatform::InternetGetConnectedState() {
    return HasDefaultRoute("/proc/net/route", "/proc/net/ipv6_route");
}

} // namespace purgix
