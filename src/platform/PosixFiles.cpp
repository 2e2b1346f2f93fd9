// File times, data streams, clocks and the system's own files in the POSIX backend.
#include "Platform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace purgix {

namespace {

constexpr FILETIME kUnixEpoch = 116444736000000000LL; // 1970-01-01 in FILETIME
// FILETIME counts 100-nanosecond ticks, so one second is ten million ticks, and one tick is 100 ns
// when converting to and from timespec.
constexpr FILETIME kPerSecond = 10000000LL;

// Converts an absolute FILETIME into seconds and nanoseconds relative to the Unix epoch, the form
// futimens and localtime_r take.
timespec toTimespec(FILETIME time) {
    const FILETIME since = time - kUnixEpoch;
    FILETIME seconds = since / kPerSecond;
    FILETIME rest = since % kPerSecond;
    // C++ division truncates toward zero, so times before 1970 leave a negative remainder.
    // Borrowing one second keeps tv_nsec in 0..999999999. For example, 5 ticks before the epoch
    // gives seconds 0 and rest -5, which becomes {-1, 999999500}.
    if (rest < 0) {
        rest += kPerSecond;
        --seconds;
    }
    return {static_cast<time_t>(seconds), static_cast<long>(rest * 100)};
}

FILETIME fromUnix(time_t seconds, long nanoseconds) {
    // Any nanoseconds below 100 are dropped by the integer division.
    return kUnixEpoch + FILETIME(seconds) * kPerSecond + nanoseconds / 100;
}

// The entry itself: a folder's trailing slash would make the calls follow a link.
std::string entryPath(const std::string& path) {
    // A trailing run of slashes is cut back to the last other character, so "/tmp/dir//" becomes
    // "/tmp/dir". A lone "/" is left unchanged.
    return path.size() > 1 && path.back() == '/' ? path.substr(0, path.find_last_not_of('/') + 1)
                                                 : path;
}

bool failed() {
    // Maps the current errno into the platform's last error and always returns false, so callers
    // can write "call() == 0 || failed()".
    platform().SetLastError(PosixPlatform::ErrorFromErrno(errno));
    return false;
}

// Every path the package manager installed.
const std::unordered_set<std::string>& packageFiles() {
    // The set is built once, on the first call, and reused for the rest of the process. If the
    // folder cannot be opened, the empty set is cached as well.
    static const std::unordered_set<std::string> files = [] {
        std::unordered_set<std::string> all;
        const std::string folder = "/var/lib/dpkg/info/";
        DIR* dir = opendir(folder.c_str());
        if (!dir)
            return all;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // Only files ending in ".list" with at least one character before the suffix are read.
            // Each non-empty line in them is treated as one installed path.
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

} // namespace

bool PosixPlatform::SetFileTime(Handle& file, const FILETIME* /*creation: not settable here*/,
                                const FILETIME* lastAccess, const FILETIME* lastWrite) {
    timespec times[2];
    // Index 0 is the access time and index 1 the modification time, as futimens expects.
    // UTIME_OMIT leaves the time that was not passed unchanged. The creation argument is ignored
    // entirely.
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
    // The creation value is taken from st_ctim, which holds the inode's last status change time.
    if (creation)
        *creation = fromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    if (lastAccess)
        *lastAccess = fromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    if (lastWrite)
        *lastWrite = fromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return true;
}

std::int64_t PosixPlatform::QueryPerformanceCounter() {
    // Returns nanoseconds from the monotonic steady clock, so a difference between two calls
    // divided by one billion gives seconds.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool PosixPlatform::GetCompression(Handle& file, std::uint16_t& state) {
    const int fd = static_cast<int>(file.native());
    int flags = 0;
    // The inode flag ioctl is tried first. If it fails for any reason, its errno is discarded and
    // the NTFS attribute word is read instead.
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        state = (flags & FS_COMPR_FL) ? 1 : 0;
        return true;
    }
    unsigned char ntfs[4];
    if (fgetxattr(fd, "system.ntfs_attrib", ntfs, sizeof ntfs) == sizeof ntfs) {
        // Byte 1 of the little-endian 32-bit attribute word holds bits 8 to 15, so 0x08 there is
        // bit 0x0800 of the word.
        state = (ntfs[1] & 0x08) ? 1 : 0; // FILE_ATTRIBUTE_COMPRESSED, little-endian
        return true;
    }
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

bool PosixPlatform::SetCompression(Handle& file, std::uint16_t state) {
    const int fd = static_cast<int>(file.native());
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        // This read-modify-write keeps every other inode flag as it was. Only the compression bit
        // is changed.
        flags = state ? (flags | FS_COMPR_FL) : (flags & ~FS_COMPR_FL);
        if (ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0)
            return true;
        // Once the flag ioctl has been accepted, a failed write is reported directly and the xattr
        // path is not tried.
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    unsigned char ntfs[4];
    if (fgetxattr(fd, "system.ntfs_attrib", ntfs, sizeof ntfs) == sizeof ntfs) {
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
    // The unnamed data stream is always listed first, even when the attribute query fails.
    streams = {"::$DATA"};
    std::string names(65536, '\0');
    // The buffer holds at most 64 KiB of names. A longer list makes the call fail, and the
    // function then returns just the unnamed stream.
    const ssize_t n =
        fgetxattr(static_cast<int>(file.native()), "ntfs.streams.list", names.data(), names.size());
    if (n <= 0)
        return true; // no named streams, or a file system without them
    names.resize(static_cast<std::size_t>(n));
    std::size_t start = 0;
    // Names are NUL-separated, and empty pieces are skipped. For example, "a\0b" yields ":a:$DATA"
    // and ":b:$DATA".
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

bool PosixPlatform::SfcIsFileProtected(const std::string& fullPath) {
    const auto& files = packageFiles();
    if (files.count(fullPath))
        return true;
    // Merged /usr: the lists name /bin/ls where the file lives at /usr/bin/ls, and back.
    char resolved[PATH_MAX];
    // A path that cannot be resolved, such as one that does not exist, counts as unprotected.
    if (!realpath(fullPath.c_str(), resolved))
        return false;
    const std::string real = resolved;
    if (files.count(real))
        return true;
    // Strips the four characters "/usr", so "/usr/bin/ls" is also looked up as "/bin/ls".
    return real.rfind("/usr/", 0) == 0 && files.count(real.substr(4));
}

void PosixPlatform::GetLocalTime(SYSTEMTIME& time) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    FILETIME local = 0;
    // Takes the current UTC instant, shifts it by the local offset in effect at that moment, then
    // breaks it into calendar fields.
    FileTimeToLocalFileTime(fromUnix(now.tv_sec, now.tv_nsec), local);
    FileTimeToSystemTime(local, time);
}

std::uint32_t PosixPlatform::GetTickCount() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    // Milliseconds since the steady clock's epoch, truncated to 32 bits. The value wraps about
    // every 49.7 days, so only differences between calls are meaningful.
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
    // A value of -1 lets mktime decide whether daylight saving applies to the given local wall
    // time.
    broken.tm_isdst = -1;
    const time_t seconds = mktime(&broken);
    // mktime works in whole seconds, so the sub-second ticks of the input are added back from its
    // remainder.
    utc = fromUnix(seconds, 0) + (local % kPerSecond);
    return true;
}

bool PosixPlatform::FileTimeToLocalFileTime(FILETIME utc, FILETIME& local) {
    const timespec when = toTimespec(utc);
    tm broken{};
    if (!localtime_r(&when.tv_sec, &broken))
        return false;
    // tm_gmtoff is seconds east of UTC. An offset of +3600 adds 36,000,000,000 ticks.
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
        // Querying with a null buffer returns the size needed. A file system without xattr support
        // (ENOTSUP) counts as success with an empty list.
        const ssize_t size = llistxattr(entry.c_str(), nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP ? true : failed();
        std::string list(static_cast<std::size_t>(size), '\0');
        const ssize_t n = llistxattr(entry.c_str(), list.data(), list.size());
        // ERANGE means attributes were added after the size query, so the size is queried again.
        if (n < 0 && errno == ERANGE)
            continue;
        if (n < 0)
            return failed();
        list.resize(static_cast<std::size_t>(n));
        for (std::size_t start = 0; start < list.size();) {
            // std::min turns npos into the end of the list, so a final name without a NUL
            // terminator is still taken.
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
        // A missing attribute fails here, with the errno mapped into the last error.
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
    // XATTR_REPLACE makes this call only overwrite an attribute that already exists. An absent
    // name fails instead of being created.
    return lsetxattr(entryPath(path).c_str(), name.c_str(), value.data(), value.size(),
                     XATTR_REPLACE) == 0 ||
           failed();
}

bool PosixPlatform::RemoveExtendedAttribute(const std::string& path, const std::string& name) {
    return lremovexattr(entryPath(path).c_str(), name.c_str()) == 0 || failed();
}

bool PosixPlatform::FlushVolume(const std::string& path) {
    // O_NOFOLLOW makes a path that names a symbolic link fail. O_NONBLOCK keeps the open from
    // waiting on FIFOs or devices.
    const int fd = open(entryPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return failed();
    // syncfs flushes the whole file system that holds the entry. The descriptor is closed whatever
    // the result.
    const bool flushed = syncfs(fd) == 0 || failed();
    close(fd);
    return flushed;
}

} // namespace purgix
