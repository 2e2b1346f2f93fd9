// File times, data streams, clocks and the system's own files in the POSIX backend.
#include "LinuxSystem.h"
#include "PosixPlatform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace purgix {

namespace {

constexpr FILETIME kUnixEpoch = 116444736000000000LL; // 1970-01-01 in FILETIME
// FILETIME ticks are 100 ns, so there are ten million per second.
constexpr FILETIME kPerSecond = 10000000LL;

// Subtracting the epoch gives ticks since 1970. Before 1970 the C++ remainder is negative, so
// seconds drops by one and the remainder is made positive: -1 tick gives seconds -1 and 999999900
// ns.
timespec toTimespec(FILETIME time) {
    const FILETIME since = time - kUnixEpoch;
    FILETIME seconds = since / kPerSecond;
    FILETIME rest = since % kPerSecond;
    if (rest < 0) {
        rest += kPerSecond;
        --seconds;
    }
    return {static_cast<time_t>(seconds), static_cast<long>(rest * 100)};
}

// Nanoseconds below 100 are dropped.
FILETIME fromUnix(time_t seconds, long nanoseconds) {
    return kUnixEpoch + FILETIME(seconds) * kPerSecond + nanoseconds / 100;
}

// The entry itself: a folder's trailing slash would make the calls follow a link.
std::string entryPath(const std::string& path) {
    // "/a/b//" gives "/a/b", and "/" stays "/".
    return path.size() > 1 && path.back() == '/' ? path.substr(0, path.find_last_not_of('/') + 1)
                                                 : path;
}

// Always returns false, so a caller can record errno as the platform's last error and fail in one
// statement.
bool failed() {
    platform().SetLastError(PosixPlatform::ErrorFromErrno(errno));
    return false;
}

// Every path the package manager installed.
const std::unordered_set<std::string>& packageFiles() {
    // Built once, on the first call, from the dpkg .list files and kept for the rest of the
    // process. Without that folder the set is empty.
    static const std::unordered_set<std::string> files = [] {
        std::unordered_set<std::string> all;
        const std::string folder = "/var/lib/dpkg/info/";
        DIR* dir = opendir(folder.c_str());
        if (!dir)
            return all;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The length check requires at least one character before ".list".
            if (name.size() < 6 || name.compare(name.size() - 5, 5, ".list") != 0)
                continue;
            std::ifstream list(folder + name);
            for (std::string line; std::getline(list, line);)
                if (!line.empty())
                    all.insert(line);
        }
        closedir(dir);
        return all;
    }();
    return files;
}

// Appends [start, end), or merges it into the last range when the two touch or overlap: last {0,
// 4096} plus [4096, 8192) becomes {0, 8192}. The merge only works when callers add ranges in
// increasing start order. An empty or reversed range is ignored.
void addRange(std::vector<FILE_ALLOCATED_RANGE_BUFFER>& ranges, std::int64_t start,
              std::int64_t end) {
    if (start >= end)
        return;
    if (!ranges.empty() && ranges.back().FileOffset + ranges.back().Length >= start)
        ranges.back().Length = std::max(ranges.back().Length, end - ranges.back().FileOffset);
    else
        ranges.push_back({start, end - start});
}

// The extent map, which also names blocks that were allocated but never written (a hole to
// SEEK_DATA on some file systems, yet blocks that may hold old data).
bool fiemapRanges(int fd, std::int64_t length, std::vector<FILE_ALLOCATED_RANGE_BUFFER>& ranges) {
    constexpr std::uint32_t kExtents = 256;
    std::vector<std::byte> buffer(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    std::int64_t next = 0;
    while (next < length) {
        // The whole buffer is zeroed each round because the kernel writes its results into the
        // same buffer.
        std::fill(buffer.begin(), buffer.end(), std::byte{0});
        map->fm_start = static_cast<std::uint64_t>(next);
        // Each round asks from the end of the furthest extent seen so far up to length.
        map->fm_length = static_cast<std::uint64_t>(length - next);
        map->fm_flags = FIEMAP_FLAG_SYNC; // delayed allocations get their blocks first
        map->fm_extent_count = kExtents;
        if (ioctl(fd, FS_IOC_FIEMAP, map) != 0)
            return false;
        // No more extents means the rest up to length is unallocated.
        if (map->fm_mapped_extents == 0)
            break;
        bool last = false;
        for (std::uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& extent = map->fm_extents[i];
            const auto start = static_cast<std::int64_t>(extent.fe_logical);
            const auto end = static_cast<std::int64_t>(extent.fe_logical + extent.fe_length);
            // Extents are clipped to [0, length), so blocks past length are not reported.
            addRange(ranges, std::max<std::int64_t>(start, 0), std::min(end, length));
            next = std::max(next, end);
            last = last || (extent.fe_flags & FIEMAP_EXTENT_LAST) != 0;
        }
        // When all 256 slots fill and none carries the last flag, another round starts at next.
        if (last)
            break;
    }
    return true;
}

bool seekRanges(int fd, std::int64_t length, std::vector<FILE_ALLOCATED_RANGE_BUFFER>& ranges) {
    // The position is saved and restored because SEEK_DATA and SEEK_HOLE move the descriptor's
    // file offset.
    const off_t saved = lseek(fd, 0, SEEK_CUR);
    off_t position = 0;
    bool ok = saved >= 0;
    while (ok && position < length) {
        const off_t data = lseek(fd, position, SEEK_DATA);
        // ENXIO means there is no data at or after position, which ends the scan successfully. Any
        // other error makes the whole method fail.
        if (data < 0) {
            ok = errno == ENXIO; // no data behind position
            break;
        }
        if (data >= length)
            break;
        // Every file has an implicit hole at its end, so hole always ends the data run.
        const off_t hole = lseek(fd, data, SEEK_HOLE);
        ok = hole >= 0;
        if (ok)
            addRange(ranges, data, std::min<std::int64_t>(hole, length));
        position = hole;
    }
    if (saved >= 0)
        lseek(fd, saved, SEEK_SET);
    return ok;
}

} // namespace

// FIEMAP is tried first because it also reports blocks that were allocated but never written;
// SEEK_DATA and SEEK_HOLE are the fallback. ranges is cleared before each try so that a partial
// answer from a failed method is not kept.
bool PosixPlatform::QueryAllocatedRanges(Handle& file, std::int64_t length,
                                         std::vector<FILE_ALLOCATED_RANGE_BUFFER>& ranges) {
    const int fd = static_cast<int>(file.native());
    ranges.clear();
    if (fiemapRanges(fd, length, ranges))
        return true;
    ranges.clear();
    if (seekRanges(fd, length, ranges))
        return true;
    ranges.clear();
    SetLastError(ErrorFromErrno(errno));
    return false;
}

bool PosixPlatform::SetFileTime(Handle& file, const FILETIME* /*creation: not settable here*/,
                                const FILETIME* lastAccess, const FILETIME* lastWrite) {
    timespec times[2];
    // A null time becomes UTIME_OMIT, so futimens leaves that time unchanged.
    times[0] = lastAccess ? toTimespec(*lastAccess) : timespec{0, UTIME_OMIT};
    times[1] = lastWrite ? toTimespec(*lastWrite) : timespec{0, UTIME_OMIT};
    if (futimens(static_cast<int>(file.native()), times) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    return true;
}

bool PosixPlatform::GetFileTime(Handle& file, FILETIME* creation, FILETIME* lastAccess,
                                FILETIME* lastWrite) {
    struct stat st {};
    if (fstat(static_cast<int>(file.native()), &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    // Each time is filled only when its pointer is non-null, converted from stat's seconds and
    // nanoseconds.
    if (creation)
        *creation = fromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    if (lastAccess)
        *lastAccess = fromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    if (lastWrite)
        *lastWrite = fromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return true;
}

// Asks the file system's flag word first. When that ioctl fails, it reads byte 1 of the
// system.ntfs_attrib extended attribute instead. state becomes 1 for compressed and 0 otherwise.
bool PosixPlatform::GetCompression(Handle& file, std::uint16_t& state) {
    const int fd = static_cast<int>(file.native());
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        state = (flags & FS_COMPR_FL) ? 1 : 0;
        return true;
    }
    unsigned char ntfs[4];
    if (fgetxattr(fd, "system.ntfs_attrib", ntfs, sizeof ntfs) == sizeof ntfs) {
        state = (ntfs[1] & 0x08) ? 1 : 0; // FILE_ATTRIBUTE_COMPRESSED, little-endian
        return true;
    }
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

bool PosixPlatform::SetCompression(Handle& file, std::uint16_t state) {
    const int fd = static_cast<int>(file.native());
    int flags = 0;
    // Once FS_IOC_GETFLAGS succeeds, a failing set is reported as an error; the NTFS attribute is
    // not tried.
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags = state ? (flags | FS_COMPR_FL) : (flags & ~FS_COMPR_FL);
        if (ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0)
            return true;
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    unsigned char ntfs[4];
    if (fgetxattr(fd, "system.ntfs_attrib", ntfs, sizeof ntfs) == sizeof ntfs) {
        // Only the compressed bit changes; the other attribute bytes are written back as they were
        // read.
        ntfs[1] = static_cast<unsigned char>(state ? (ntfs[1] | 0x08) : (ntfs[1] & ~0x08));
        if (fsetxattr(fd, "system.ntfs_attrib", ntfs, sizeof ntfs, 0) == 0)
            return true;
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

bool PosixPlatform::QueryStreamInformation(Handle& file, std::vector<std::string>& streams) {
    // The unnamed data stream is always listed first.
    streams = {"::$DATA"};
    // Names totalling more than 64 KiB make fgetxattr fail, which then reads as no named streams.
    std::string names(65536, '\0');
    const ssize_t n =
        fgetxattr(static_cast<int>(file.native()), "ntfs.streams.list", names.data(), names.size());
    if (n <= 0)
        return true; // no named streams, or a file system without them
    names.resize(static_cast<std::size_t>(n));
    std::size_t start = 0;
    while (start < names.size()) {
        std::size_t end = names.find('\0', start);
        if (end == std::string::npos)
            end = names.size();
        if (end > start)
            streams.push_back(":" + names.substr(start, end - start) + ":$DATA");
        start = end + 1;
    }
    return true;
}

// An absolute path comes back as given, without normalisation. A relative one is appended to the
// working folder, so "x" in /home gives /home/x. On a getcwd failure the result is empty and the
// last error is set.
std::string PosixPlatform::GetFullPathName(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) {
        failed();
        return {};
    }
    std::string full = cwd;
    if (full.back() != '/') // the working folder may be '/'
        full += '/';
    return full + path;
}

// Resolves links only in the folders above the last part, so a link as the last part keeps its own
// name: /a/l/x, where l links to /b, gives /b/x. Empty input, "/" and unresolvable folders return
// path unchanged, and a trailing slash that was given is put back.
std::string PosixPlatform::GetFinalPathName(const std::string& path) {
    std::string entry = path;
    while (entry.size() > 1 && entry.back() == '/')
        entry.pop_back();
    const auto slash = entry.rfind('/');
    // A bare name's folder is ".", and "/x" has the folder "/".
    const std::string above =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : entry.substr(0, slash));
    char resolved[PATH_MAX];
    if (entry.empty() || entry == "/" || !realpath(above.c_str(), resolved))
        return path;
    const std::string folder = resolved;
    std::string full = (folder == "/" ? "" : folder) + "/" +
                       entry.substr(slash == std::string::npos ? 0 : slash + 1);
    return entry.size() < path.size() ? full + "/" : full;
}

bool PosixPlatform::ResolveLinks(const std::string& path, LINK_TARGET& target) {
    char resolved[PATH_MAX];
    struct stat st {};
    if (path.empty() || !realpath(path.c_str(), resolved) || stat(resolved, &st) != 0)
        return path.empty() ? (errno = ENOENT, failed()) : failed();
    // Every link is followed, the last part included. kind and Size describe the target, and Size
    // is given only for regular files.
    target.kind = S_ISREG(st.st_mode)   ? LINK_TARGET::lt_file
                  : S_ISDIR(st.st_mode) ? LINK_TARGET::lt_folder
                  : S_ISBLK(st.st_mode) ? LINK_TARGET::lt_blockDevice
                                        : LINK_TARGET::lt_other;
    target.Size = S_ISREG(st.st_mode) ? st.st_size : 0;
    target.Path = resolved;
    return true;
}

bool PosixPlatform::SfcIsFileProtected(const std::string& fullPath) {
    const auto& files = packageFiles();
    if (files.count(fullPath))
        return true;
    // Merged /usr: the lists name /bin/ls where the file lives at /usr/bin/ls, and back.
    char resolved[PATH_MAX];
    if (!realpath(fullPath.c_str(), resolved))
        return false;
    const std::string real = resolved;
    if (files.count(real))
        return true;
    // "/usr/bin/ls" is also looked up as "/bin/ls" by dropping its first four characters.
    return real.rfind("/usr/", 0) == 0 && files.count(real.substr(4));
}

void PosixPlatform::GetLocalTime(SYSTEMTIME& time) {
    timespec now{};
    // Local time is the UTC clock plus the offset that FileTimeToLocalFileTime finds.
    clock_gettime(CLOCK_REALTIME, &now);
    FILETIME local = 0;
    FileTimeToLocalFileTime(fromUnix(now.tv_sec, now.tv_nsec), local);
    FileTimeToSystemTime(local, time);
}

// Milliseconds of the monotonic clock cut to 32 bits, so the count wraps about every 49.7 days and
// only differences between readings are meaningful.
std::uint32_t PosixPlatform::GetTickCount() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

bool PosixPlatform::LocalFileTimeToFileTime(FILETIME local, FILETIME& utc) {
    SYSTEMTIME parts;
    if (!FileTimeToSystemTime(local, parts))
        return false;
    tm broken{};
    broken.tm_year = parts.wYear - 1900;
    broken.tm_mon = parts.wMonth - 1;
    broken.tm_mday = parts.wDay;
    broken.tm_hour = parts.wHour;
    broken.tm_min = parts.wMinute;
    broken.tm_sec = parts.wSecond;
    // mktime reads the fields as local time, and tm_isdst -1 lets it choose daylight saving on its
    // own. The sub-second ticks, which the fields cannot hold, are added back afterwards.
    broken.tm_isdst = -1;
    const time_t seconds = mktime(&broken);
    utc = fromUnix(seconds, 0) + (local % kPerSecond);
    return true;
}

bool PosixPlatform::FileTimeToLocalFileTime(FILETIME utc, FILETIME& local) {
    const timespec when = toTimespec(utc);
    tm broken{};
    if (!localtime_r(&when.tv_sec, &broken))
        return false;
    // The offset applies at the instant utc itself, through tm_gmtoff, so a summer instant gets
    // the summer offset: UTC+1 with daylight saving adds 7200 s, or 72000000000 ticks.
    local = utc + FILETIME(broken.tm_gmtoff) * kPerSecond;
    return true;
}

void PosixPlatform::Sleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool PosixPlatform::ListExtendedAttributes(const std::string& path,
                                           std::vector<std::string>& names) {
    names.clear();
    const std::string entry = entryPath(path);
    // The list may grow between the two calls.
    for (;;) {
        // A zero-size call gives the length; ERANGE on the second call restarts with a new size
        // query.
        const ssize_t size = llistxattr(entry.c_str(), nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP ? true : failed();
        std::string list(static_cast<std::size_t>(size), '\0');
        const ssize_t n = llistxattr(entry.c_str(), list.data(), list.size());
        if (n < 0 && errno == ERANGE)
            continue;
        if (n < 0)
            return failed();
        list.resize(static_cast<std::size_t>(n));
        for (std::size_t start = 0; start < list.size();) {
            const std::size_t end = std::min(list.find('\0', start), list.size());
            if (end > start)
                names.push_back(list.substr(start, end - start));
            start = end + 1;
        }
        return true;
    }
}

bool PosixPlatform::GetExtendedAttribute(const std::string& path, const std::string& name,
                                         std::vector<std::byte>& value) {
    const std::string entry = entryPath(path);
    for (;;) {
        // Same size-then-read loop as ListExtendedAttributes, but here ENOTSUP is an error. The l*
        // calls act on a link itself, not on its target.
        const ssize_t size = lgetxattr(entry.c_str(), name.c_str(), nullptr, 0);
        if (size < 0)
            return failed();
        value.resize(static_cast<std::size_t>(size));
        const ssize_t n = lgetxattr(entry.c_str(), name.c_str(), value.data(), value.size());
        if (n < 0 && errno == ERANGE)
            continue;
        if (n < 0)
            return failed();
        value.resize(static_cast<std::size_t>(n));
        return true;
    }
}

bool PosixPlatform::SetExtendedAttribute(const std::string& path, const std::string& name,
                                         std::span<const std::byte> value) {
    // XATTR_REPLACE makes the call fail with ENODATA when the attribute does not exist, so only
    // existing attributes change.
    return lsetxattr(entryPath(path).c_str(), name.c_str(), value.data(), value.size(),
                     XATTR_REPLACE) == 0 ||
           failed();
}

bool PosixPlatform::RemoveExtendedAttribute(const std::string& path, const std::string& name) {
    return lremovexattr(entryPath(path).c_str(), name.c_str()) == 0 || failed();
}

bool PosixPlatform::FlushVolume(const std::string& path) {
    // O_NONBLOCK keeps a FIFO or device node from blocking the open, and O_NOFOLLOW refuses a link
    // as the last part. syncfs then flushes the whole file system that holds path.
    const int fd = open(entryPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return failed();
    const bool flushed = syncfs(fd) == 0 || failed();
    close(fd);
    return flushed;
}

namespace {

constexpr long kExtMagic = 0xEF53;
constexpr long kXfsMagic = 0x58465342;
// btrfs, bcachefs, ZFS, F2FS, NILFS.
constexpr long kNewPlaceMagics[] = {0x9123683E, 0xCA451A4E, 0x2FC12FC1, 0xF2F52010, 0x3434};
// The file system's own request (its header is not installed everywhere): committed
// transactions go to their places, then the journal's blocks are zeroed on the device.
constexpr unsigned long kExt4Checkpoint = _IOW('f', 43, std::uint32_t);
constexpr std::uint32_t kCheckpointZeroOut = 2;

} // namespace

bool PosixPlatform::EraseVolumeJournal(const std::string& path) {
    // Only an ext journal is erased. The volume must be writable and have the ext magic; XFS,
    // other types and a volume made without a journal each set their own last error.
    const int fd = open(entryPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return failed();
    struct statfs fs {};
    std::uint32_t flags = kCheckpointZeroOut;
    bool erased = false;
    struct statvfs vfs {};
    if (fstatfs(fd, &fs) != 0 || fstatvfs(fd, &vfs) != 0)
        failed();
    else if (vfs.f_flag & ST_RDONLY) // the checkpoint would still write the device
        SetLastError(ERROR_WRITE_PROTECT);
    else if (fs.f_type == kXfsMagic) // no request of the kernel zeroes its log
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    else if (fs.f_type != kExtMagic)
        SetLastError(ERROR_NOT_SUPPORTED);
    else if (ioctl(fd, kExt4Checkpoint, &flags) == 0)
        erased = true;
    else if (errno == ENODEV) // a volume made without a journal
        SetLastError(ERROR_NOT_SUPPORTED);
    else
        failed();
    close(fd);
    return erased;
}

// false for the types listed in kNewPlaceMagics, true for all others. statfs follows a link as the
// last part.
bool PosixPlatform::OverwritesInPlace(const std::string& path) {
    struct statfs fs {};
    // A volume that cannot be asked has already answered the steps before.
    if (statfs(entryPath(path).c_str(), &fs) != 0)
        return true;
    return std::find(std::begin(kNewPlaceMagics), std::end(kNewPlaceMagics), fs.f_type) ==
           std::end(kNewPlaceMagics);
}

bool PosixPlatform::FlushFolder(const std::string& folder) {
    // OpenBeneathMount follows no link and crosses no mount on the way, so the folder flushed is
    // the one under the path's own mount.
    const int fd = OpenBeneathMount(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return failed();
    // A file system that cannot sync one folder still writes it with the whole volume.
    const bool flushed = fsync(fd) == 0 || (errno == EINVAL && syncfs(fd) == 0) || failed();
    close(fd);
    return flushed;
}

namespace {

// Whether descriptor fd of the process in base was opened for writing, as its flags say.
bool openForWriting(const std::string& base, const char* fd) {
    // The fdinfo flags line is octal. Any access mode other than read-only counts as writing, and
    // a descriptor that has gone reads as false.
    std::ifstream info(base + "/fdinfo/" + fd);
    for (std::string line; std::getline(info, line);)
        if (line.rfind("flags:", 0) == 0) {
            // The +6 skips "flags:", and strtol skips the blanks that follow.
            const int flags = static_cast<int>(std::strtol(line.c_str() + 6, nullptr, 8));
            return (flags & O_ACCMODE) != O_RDONLY;
        }
    return false;
}

// Whether the process in base maps the file shared and writable.
bool mapsForWriting(const std::string& base, const struct stat& file) {
    // Fields are address range, permissions such as "rw-s", offset, device as hex major:minor, and
    // inode. Only shared writable maps count, because writes to a private map never reach the
    // file.
    std::ifstream maps(base + "/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string address, permissions, offset, device;
        ino_t inode = 0;
        unsigned major = 0, minor = 0;
        char colon = 0;
        if (!(fields >> address >> permissions >> offset >> device >> inode) ||
            inode != file.st_ino || permissions.size() < 4 || permissions[1] != 'w' ||
            permissions[3] != 's')
            continue;
        // A device field "fd:01" parses as major 0xfd and minor 1.
        std::istringstream(device) >> std::hex >> major >> colon >> minor;
        if (makedev(major, minor) == file.st_dev)
            return true;
    }
    return false;
}

} // namespace

// Finds another process that holds the file open for writing or maps it shared and writable, and
// stops at the first one. du_none comes back when there is none, when path is not a regular file,
// or when /proc cannot be opened.
DeviceUse PosixPlatform::WriterOfFile(const std::string& path) {
    DeviceUse use;
    struct stat file {};
    // lstat does not follow a link as the last part, so a link gives du_none.
    if (lstat(entryPath(path).c_str(), &file) != 0 || !S_ISREG(file.st_mode))
        return use;
    DIR* processes = opendir("/proc");
    if (!processes)
        return use;
    const std::string ownId = std::to_string(getpid());
    // The loop condition stops reading /proc once a writer is recorded.
    while (const dirent* process = use.kind == DeviceUse::du_none ? readdir(processes) : nullptr) {
        // The caller's own process is skipped, so its own handles never count.
        if (!std::isdigit(static_cast<unsigned char>(process->d_name[0])) ||
            process->d_name == ownId)
            continue;
        const std::string base = std::string("/proc/") + process->d_name;
        bool writes = false;
        if (DIR* fds = opendir((base + "/fd").c_str())) {
            while (const dirent* fd = writes ? nullptr : readdir(fds)) {
                struct stat open {};
                // stat follows the /proc fd link to the open file, and device plus inode identify
                // it under any name or hard link. A descriptor that cannot be examined does not
                // match.
                writes = fd->d_name[0] != '.' &&
                         stat((base + "/fd/" + fd->d_name).c_str(), &open) == 0 &&
                         open.st_dev == file.st_dev && open.st_ino == file.st_ino &&
                         openForWriting(base, fd->d_name);
            }
            closedir(fds);
        }
        if (writes || mapsForWriting(base, file)) {
            use.kind = DeviceUse::du_process;
            use.processId = std::atoi(process->d_name);
            // comm holds the process name, read and trimmed by ReadSysfs.
            use.processName = ReadSysfs(base + "/comm");
        }
    }
    closedir(processes);
    return use;
}

} // namespace purgix
