// Drives, volumes and disks of the POSIX backend.
#include "DiskLayout.h"
#include "FileReader.h"
#include "LinuxSystem.h"
#include "PosixPlatform.h"
#include "formats/NtfsVolume.h"
#include "platform/DriveMap.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace purgix {

namespace {

// Looks at the processes before one holding a device counts as its user, and the pause between.
constexpr int kHolderLooks = 3;
// With three looks and this pause, a process is reported only after it is found at look 1, then
// after 100 ms at look 2, then after another 100 ms at look 3. That is about 200 ms of waiting in
// all, and no pause follows the last look.
constexpr std::chrono::milliseconds kHolderPause{100};

// Stores the code as the platform's last error and always returns false. Callers can therefore
// write "return failWith(...)" or "ok || failWith(...)".
bool failWith(std::uint32_t code) {
    platform().SetLastError(code);
    return false;
}

// The handle's native value is used as a POSIX file descriptor, narrowed to int.
int fdOf(Handle& handle) {
    return static_cast<int>(handle.native());
}

// Reads the descriptor's symlink under /proc/self/fd. readlink writes no terminator, so the string
// is built from the returned length n. A failed read or a zero length gives an empty string.
std::string pathOfDescriptor(int fd) {
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// Device and inode together identify one file, whatever path spelling or hard link led to it.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The loop device's backing file, if path is an attached loop device.
bool loopBackingFile(const struct stat& device, struct stat& backing) {
    // Only block devices qualify. A device without a loop backing_file entry yields an empty read
    // and returns false. So does a backing file that no longer stats.
    BlockDeviceIdentity identity;
    if (!S_ISBLK(device.st_mode) || !IdentifyBlockDevice(device.st_rdev, identity))
        return false;
    const std::string file = ReadSysfs("/sys/block/" + identity.diskName + "/loop/backing_file");
    return !file.empty() && stat(file.c_str(), &backing) == 0;
}

// Whether a disk of the map is the disk behind 'disk' (a whole block device or an image).
bool isSameDisk(const std::string& mapped, const struct stat& disk, bool diskIsBlock) {
    // Three cases. Both sides are block devices and compare device numbers. The disk is a loop
    // device and the map holds its image. Or the disk is an image, which the map names either
    // directly or through the loop device serving it.
    struct stat entry {};
    if (stat(mapped.c_str(), &entry) != 0)
        return false;
    if (diskIsBlock && S_ISBLK(entry.st_mode))
        return entry.st_rdev == disk.st_rdev;
    struct stat backing {};
    if (diskIsBlock) // an image in the map, attached as this loop device
        return S_ISREG(entry.st_mode) && loopBackingFile(disk, backing) && sameFile(backing, entry);
    if (S_ISREG(entry.st_mode))
        return sameFile(entry, disk);
    return loopBackingFile(entry, backing) && sameFile(backing, disk);
}

// The loop device that serves an image file ("/dev/loop3"), or empty.
std::string loopServing(const struct stat& image) {
    // Scans loop0, loop1 and so on, and returns the first whose backing file is the image. Missing
    // names are skipped up to loop255. After that, the first missing name ends the scan. If only
    // loop0 to loop7 exist, names up to loop255 are still probed and loop256 stops the loop.
    for (int n = 0;; ++n) {
        const std::string name = "loop" + std::to_string(n);
        if (access(("/sys/block/" + name).c_str(), F_OK) != 0) {
            if (n > 255)
                break;
            continue;
        }
        struct stat backing {};
        const std::string file = ReadSysfs("/sys/block/" + name + "/loop/backing_file");
        if (!file.empty() && stat(file.c_str(), &backing) == 0 && sameFile(backing, image))
            return "/dev/" + name;
    }
    return {};
}

// A disk image is the program's alone while no loop device serves it and no other handle of
// the program holds it (sharing markers and this lock are locks of the same kind).
bool lockImage(int fd, const struct stat& image) {
    // An image served by a loop device can be changed through that device, so it is refused as
    // busy before any lock is tried.
    if (!loopServing(image).empty())
        return failWith(ERROR_BUSY);
    // The zeroed l_start and l_len make the lock cover the whole file, however far it grows.
    // F_OFD_SETLK does not wait, and it conflicts with locks of other open descriptions, including
    // ones held in this same process.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0)
        return failWith(ERROR_ACCESS_DENIED);
    return true;
}

bool isRemote(const std::string& type) {
    // regex_match must cover the whole type. "nfs", "nfs4", "smb3" and "fuse.sshfs" match, but
    // "nfsd" does not. The static pattern is compiled once.
    static const std::regex remote("nfs4?|cifs|smb3?|9p|ceph|glusterfs|afs|fuse\\.sshfs|davfs");
    return std::regex_match(type, remote);
}

// Reads the removable flag of the whole disk behind the source. Sources that are not block
// devices, such as image files, always count as not removable.
bool isRemovable(const std::string& source) {
    struct stat st {};
    BlockDeviceIdentity identity;
    return stat(source.c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
           IdentifyBlockDevice(st.st_rdev, identity) &&
           ReadSysfs("/sys/block/" + identity.diskName + "/removable") == "1";
}

// A file reference without its upper 16 bits, which count the record's reuse.
std::int64_t recordNumber(std::int64_t fileReference) {
    // Keeps the lower 48 bits. For example, 0x0005000000000023 becomes 0x23, which is record 35.
    return fileReference & 0xFFFFFFFFFFFF;
}

} // namespace

// Bit n stands for the letter 'A' + n. With C and E mapped, bits 2 and 4 give 0x14.
std::uint32_t PosixPlatform::GetLogicalDrives() {
    std::uint32_t mask = 0;
    const auto map = CurrentDriveMap();
    for (const auto& [letter, point] : map->letters)
        mask |= 1u << (letter - 'A');
    return mask;
}

// Upper-cases the letter before the lookup, so 'c' and 'C' find the same root. An unmapped letter
// gives an empty string.
std::string PosixPlatform::DriveRootPath(char letter) {
    const auto map = CurrentDriveMap();
    auto found =
        map->letters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
    return found == map->letters.end() ? std::string() : found->second;
}

char PosixPlatform::DriveOfPath(const std::string& path) {
    return CurrentDriveMap()->LetterOf(path);
}

// The checks go by file system type first, so tmpfs and remote mounts are classified before any
// block source is needed. Of the rest, only those whose source is a removable block device are
// removable, and a mount with no source is unknown.
std::uint32_t PosixPlatform::GetDriveType(const std::string& rootPath) {
    const auto mounts = ReadMountInfo();
    const MountEntry* mount = FindMount(mounts, rootPath);
    if (!mount)
        return DRIVE_NO_ROOT_DIR;
    if (isRemote(mount->fsType))
        return DRIVE_REMOTE;
    if (mount->fsType == "iso9660" || mount->fsType == "udf")
        return DRIVE_CDROM;
    if (mount->fsType == "tmpfs" || mount->fsType == "ramfs")
        return DRIVE_RAMDISK;
    const std::string source = VolumeSourceOf(*mount);
    if (source.empty())
        return DRIVE_UNKNOWN;
    return isRemovable(source) ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

bool PosixPlatform::GetVolumeNameForVolumeMountPoint(const std::string& mountPoint,
                                                     std::string& volumeName) {
    // The volume name is the mount's source path. The "||" returns true when it is non-empty, and
    // otherwise sets ERROR_FILE_NOT_FOUND.
    const auto mounts = ReadMountInfo();
    const MountEntry* mount = FindMount(mounts, mountPoint);
    volumeName = mount ? VolumeSourceOf(*mount) : std::string();
    return !volumeName.empty() || failWith(ERROR_FILE_NOT_FOUND);
}

// Walks up the folders while each parent stays on the device of the path itself. For /home/u/file
// with /home mounted separately, the walk passes /home/u and /home, then stops at "/", whose
// device differs. The result is "/home/".
bool PosixPlatform::GetVolumePathName(const std::string& path, std::string& volumePathName) {
    volumePathName.clear();
    std::string current = path;
    if (current.empty())
        return failWith(ERROR_PATH_NOT_FOUND);
    if (current[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return failWith(ErrorFromErrno(errno));
        // A relative path is joined to the working folder as text; its "." and ".." parts are kept
        // as given.
        current = std::string(cwd) + "/" + current;
    }
    // Trailing slashes are dropped, but "/" alone is kept.
    while (current.size() > 1 && current.back() == '/')
        current.pop_back();
    // The path itself as it is (a link belongs where it lies), its folders as they lead on.
    struct stat start {};
    // lstat is used, so a symbolic link belongs to the volume where the link lies, not where it
    // points.
    if (lstat(current.c_str(), &start) != 0)
        return failWith(ErrorFromErrno(errno));
    while (current != "/") {
        const auto slash = current.rfind('/');
        const std::string parent = slash == 0 ? "/" : current.substr(0, slash);
        struct stat up {};
        if (stat(parent.c_str(), &up) != 0 || up.st_dev != start.st_dev)
            break;
        current = parent;
    }
    // The result always ends in '/', and the root stays "/".
    volumePathName = current == "/" ? current : current + "/";
    return true;
}

// The root, the empty path and paths of only slashes are never mount points. A bare name is
// compared with ".".
bool PosixPlatform::IsMountPoint(const std::string& path) {
    std::string entry = path;
    while (entry.size() > 1 && entry.back() == '/')
        entry.pop_back();
    if (entry.empty() || entry == "/")
        return false;
    const auto slash = entry.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : entry.substr(0, slash));
    // The mount id tells bind mounts of the same file system apart, which share its device.
    struct statx self {
    }, parent{};
    // The entry is read without following a link, so a link is judged by where it lies. Its folder
    // is followed.
    if (statx(AT_FDCWD, entry.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &self) != 0 ||
        statx(AT_FDCWD, folder.c_str(), 0, STATX_MNT_ID, &parent) != 0)
        return false;
    // The mount id is compared only when both results report it in stx_mask. Otherwise, a change
    // of device numbers decides.
    if ((self.stx_mask & parent.stx_mask & STATX_MNT_ID) && self.stx_mnt_id != parent.stx_mnt_id)
        return true;
    return self.stx_dev_major != parent.stx_dev_major || self.stx_dev_minor != parent.stx_dev_minor;
}

bool PosixPlatform::GetVolumeInformation(const std::string& rootPath, std::string* volumeLabel,
                                         std::uint32_t* maxComponentLength,
                                         std::uint32_t* fileSystemFlags,
                                         std::string* fileSystemName) {
    const auto mounts = ReadMountInfo();
    const MountEntry* mount = FindMount(mounts, rootPath);
    if (!mount)
        return failWith(ERROR_PATH_NOT_FOUND);
    FileSystemProbe probe;
    const std::string source = VolumeSourceOf(*mount);
    if (!source.empty())
        ProbeFileSystem(source, probe);
    std::string type = mount->fsType;
    // FUSE mounts report a generic type, so the probed type replaces it when the probe found one.
    if (type == "fuse" || type == "fuseblk" || type.rfind("fuse.", 0) == 0)
        type = probe.type.empty() ? type : probe.type;
    std::string name = type;
    // For example, "ntfs3" is shown as "NTFS", and vfat becomes "FAT32" only when the probe
    // reports that version. Other types pass through unchanged, such as "ext4".
    if (type == "ntfs" || type == "ntfs3")
        name = "NTFS";
    else if (type == "vfat" || type == "msdos" || type == "fat")
        name = probe.version == "FAT32" ? "FAT32" : "FAT";
    else if (type == "exfat")
        name = "exFAT";
    if (fileSystemName)
        *fileSystemName = name;
    if (volumeLabel)
        *volumeLabel = probe.label;
    if (maxComponentLength) {
        // When statvfs fails, 255 is reported as the name length.
        struct statvfs vfs {};
        *maxComponentLength = statvfs(rootPath.c_str(), &vfs) == 0 ? vfs.f_namemax : 255;
    }
    if (fileSystemFlags) {
        // Only the read-only bit is translated; every other flag stays 0.
        struct statvfs vfs {};
        *fileSystemFlags = statvfs(rootPath.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY)
                               ? FILE_READ_ONLY_VOLUME
                               : 0;
    }
    return true;
}

// A label is looked up only when the path is exactly its letter's root path. Otherwise the path,
// without one trailing slash, is the name. For root "/mnt/data/" on letter D with label "Data",
// the name is "Data (D:)". The name is cut to 260 characters. The icon index is the drive type for
// lettered paths and 0 otherwise.
bool PosixPlatform::SHGetFileInfo(const std::string& path, std::string& displayName,
                                  std::int32_t& iconIndex) {
    const char letter = DriveOfPath(path);
    std::string label;
    if (letter && DriveRootPath(letter) == path)
        GetVolumeInformation(path, &label, nullptr, nullptr, nullptr);
    std::string name = label;
    if (name.empty()) {
        name = path;
        if (name.size() > 1 && name.back() == '/')
            name.pop_back();
    }
    if (letter)
        name += std::string(" (") + letter + ":)";
    displayName = name.substr(0, 260);
    iconIndex = static_cast<std::int32_t>(letter ? GetDriveType(path) : 0);
    return true;
}

// Maps a disk number to its path in the drive map; an unknown number gives an empty string.
std::string PosixPlatform::PhysicalDrivePath(std::int32_t diskNumber) {
    const auto map = CurrentDriveMap();
    auto found = map->disks.find(diskNumber);
    return found == map->disks.end() ? std::string() : found->second;
}

namespace {

// Whether a block device or image (a mount's source, a swap area) lies on the mapped disk.
bool onDisk(const std::string& source, const std::string& disk) {
    // A block source is reduced to its whole disk, so a partition such as sda2 matches the mapped
    // disk. Images are compared as files by isSameDisk.
    struct stat st {};
    if (source.empty() || stat(source.c_str(), &st) != 0)
        return false;
    if (S_ISBLK(st.st_mode)) {
        BlockDeviceIdentity identity;
        if (!IdentifyBlockDevice(st.st_rdev, identity))
            return false;
        st.st_rdev = identity.disk;
    }
    return isSameDisk(disk, st, S_ISBLK(st.st_mode));
}

} // namespace

namespace {

// The first process that has a file, its working folder, its root or a mapping on one of the
// mounted file systems, or (this one aside) has open what isDevice recognises.
bool processUsing(const std::function<bool(const struct stat&)>& isDevice,
                  const std::vector<MountEntry>& mounts, DeviceUse& use) {
    // Returns the first mount whose device equals the given device number.
    auto mountOf = [&](dev_t device) -> const MountEntry* {
        for (const MountEntry& mount : mounts)
            if (mount.device == device)
                return &mount;
        return nullptr;
    };
    // This process's own handles of the device are the wipe's; its files on a mount are not.
    bool self = false;
    // Any file of any process that lies on one of the mounts counts, this process included. Only
    // this process's open device handles are exempt from isDevice. A path that fails to stat, such
    // as another user's process, counts as unused.
    auto uses = [&](const std::string& path) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0)
            return false;
        if (const MountEntry* mount = mountOf(st.st_dev)) {
            use.mountPoint = mount->mountPoint;
            return true;
        }
        return !self && isDevice(st);
    };
    // Each maps line has address, permissions, offset, device and inode. Anonymous mappings have
    // inode 0 and are skipped. The device is hexadecimal major:minor, so "fd:00" reads as major
    // 253, minor 0.
    auto maps = [&](const std::string& file) {
        std::ifstream in(file);
        std::string address, permissions, offset, device, inode;
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            unsigned major = 0, minor = 0;
            char colon = 0;
            if (!(fields >> address >> permissions >> offset >> device >> inode) || inode == "0")
                continue;
            std::istringstream(device) >> std::hex >> major >> colon >> minor;
            if (const MountEntry* mount = mountOf(makedev(major, minor))) {
                use.mountPoint = mount->mountPoint;
                return true;
            }
        }
        return false;
    };
    DIR* processes = opendir("/proc");
    if (!processes)
        return false;
    const std::string ownId = std::to_string(getpid());
    bool found = false;
    // Once found is set, readdir is no longer called, which ends the loop. Entries that are not
    // process ids are skipped.
    while (const dirent* process = found ? nullptr : readdir(processes)) {
        if (!std::isdigit(static_cast<unsigned char>(process->d_name[0])))
            continue;
        self = process->d_name == ownId;
        const std::string base = std::string("/proc/") + process->d_name;
        found = uses(base + "/cwd") || uses(base + "/root");
        // Open descriptors are checked only if cwd and root did not match. The inner loop likewise
        // stops at the first match.
        if (DIR* fds = found ? nullptr : opendir((base + "/fd").c_str())) {
            while (const dirent* fd = found ? nullptr : readdir(fds))
                found = fd->d_name[0] != '.' && uses(base + "/fd/" + fd->d_name);
            closedir(fds);
        }
        // Mappings matter only for the mounts, so they are read only when there is at least one
        // mount.
        found = found || (!mounts.empty() && maps(base + "/maps"));
        if (found) {
            // The id and name come from the process that matched last, which is the only one,
            // since the loop ends right after.
            use.processId = std::atoi(process->d_name);
            use.processName = ReadSysfs(base + "/comm");
        }
    }
    closedir(processes);
    return found;
}

// The devices that hold a block device or one of its partitions (device mapper, RAID).
std::string holderOf(const struct stat& device) {
    // Resolves the device's sysfs folder. A whole disk's partitions are its subfolders that
    // contain a "partition" file. The device's own holders are checked first, then each
    // partition's. For example, a dm-0 built on sda2 gives "/dev/dm-0".
    char resolved[PATH_MAX];
    const std::string node = "/sys/dev/block/" + std::to_string(major(device.st_rdev)) + ":" +
                             std::to_string(minor(device.st_rdev));
    if (!realpath(node.c_str(), resolved))
        return {};
    const std::string path = resolved;
    std::vector<std::string> folders{path + "/holders"};
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.' &&
                access((path + "/" + entry->d_name + "/partition").c_str(), F_OK) == 0)
                folders.push_back(path + "/" + entry->d_name + "/holders");
        closedir(dir);
    }
    for (const std::string& folder : folders)
        if (DIR* dir = opendir(folder.c_str())) {
            std::string holder;
            // Stops reading the folder after the first entry that is not a dot entry.
            while (const dirent* entry = holder.empty() ? readdir(dir) : nullptr)
                if (entry->d_name[0] != '.')
                    holder = std::string("/dev/") + entry->d_name;
            closedir(dir);
            if (!holder.empty())
                return holder;
        }
    return {};
}

} // namespace

namespace {

// Where the volumes the running system needs besides its root are mounted.
bool isSystemMountPoint(const std::string& mountPoint) {
    // The whole mount point must match: "/home" and "/home/user" match, but "/homes" does not. "/"
    // is handled separately by callers.
    static const std::regex systemFolder("/(boot|usr|var|etc|opt|srv|home)(/.*)?");
    return std::regex_match(mountPoint, systemFolder);
}

// The folders at the top of a system volume that the system cannot do without.
bool isSystemFolderName(const std::string& name) {
    static const std::set<std::string> names{"bin", "boot", "dev",  "efi",  "etc", "home", "media",
                                             "mnt", "opt",  "proc", "root", "run", "sbin", "snap",
                                             "srv", "sys",  "tmp",  "usr",  "var"};
    // The prefix test also covers "lib", "lib64" and any other name starting with "lib".
    return names.count(name) || name.rfind("lib", 0) == 0;
}

// Removes trailing slashes, but keeps "/" on its own.
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The path the system would act on: "." and ".." and links in the folders above resolved. The
// last part is kept when it is a link, which is wiped itself, unless a trailing '/' makes the
// system follow it.
std::string resolvedPath(const std::string& path) {
    // For "/tmp/link", a link to /etc, the link is kept and only its folder is resolved, giving
    // "/tmp/link". "/tmp/link/" is followed and gives "/etc".
    const std::string plain = withoutTrailingSlash(path);
    const bool followed = plain.size() < path.size();
    const std::size_t slash = plain.rfind('/');
    const std::string name = slash == std::string::npos ? plain : plain.substr(slash + 1);
    struct stat st {};
    const bool link = !followed && name != "." && name != ".." && lstat(plain.c_str(), &st) == 0 &&
                      S_ISLNK(st.st_mode);
    char resolved[PATH_MAX];
    if (!link && realpath(plain.c_str(), resolved))
        return resolved;
    // Only for a link: its folder is resolved, and the link's own name is appended.
    const std::string parent = slash == std::string::npos ? "." : plain.substr(0, slash + 1);
    if (link && realpath(parent.c_str(), resolved)) {
        const std::string folder = resolved;
        // A link directly under "/" gives "/name", not "//name".
        return (folder == "/" ? "" : folder) + "/" + name;
    }
    // When the path cannot be resolved, it is normalised as text. "/a/./b/../c" becomes "/a/c".
    // "/a/b/.." becomes "/a/", whose trailing slash is removed.
    return withoutTrailingSlash(std::filesystem::path(plain).lexically_normal().string());
}

} // namespace

// Returns a German and an English refusal when the resolved path is the root of a protected
// volume, or a system folder directly under one. Otherwise it returns an empty result. For
// "/tmp/x/../../etc", the target is "/etc". Its parent "/" is the running system's root and "etc"
// is a system folder, so the text shows "/tmp/x/../../etc (/etc)".
TSystemPathUse PosixPlatform::SystemUseOfPath(const std::string& path) {
    const std::string target = resolvedPath(path);
    const std::string given = withoutTrailingSlash(path);
    const std::string shown = target == given ? given : given + " (" + target + ")";
    auto refused = [&](const std::string& english, const std::string& german) {
        return TSystemPathUse{"\"" + shown + "\" ist " + german + " und wird nicht vernichtet.",
                              shown + " is " + english + " and is never wiped"};
    };

    struct Volume {
        std::string root, english, german;
    };
    std::vector<Volume> volumes{{"/", "the running system", "des laufenden Systems"}};
    char resolved[PATH_MAX];
    // The C: root is resolved too, so that it compares equal with resolved targets.
    if (const std::string c = DriveRootPath('C'); !c.empty() && realpath(c.c_str(), resolved))
        volumes.push_back({resolved, "the system drive C:", "des Systemlaufwerks C:"});
    for (const MountEntry& mount : ReadMountInfo())
        if (isSystemMountPoint(mount.mountPoint))
            volumes.push_back({mount.mountPoint, "a volume the running system needs",
                               "eines Datenträgers, den das laufende System benötigt"});

    const std::size_t slash = target.rfind('/');
    const std::string parent = slash == 0 ? "/" : target.substr(0, slash);
    for (const Volume& volume : volumes) {
        if (target == volume.root)
            return refused("the root of " + volume.english,
                           "das Wurzelverzeichnis " + volume.german);
        // For the root itself, rfind yields 0 and "/" would name no folder, so the root is
        // excluded here.
        if (target != "/" && parent == volume.root && isSystemFolderName(target.substr(slash + 1)))
            return refused("a system folder of " + volume.english,
                           "ein Systemordner " + volume.german);
    }
    return {};
}

// Checks in a fixed order, and the first use found wins. The order is: a process, swap, a mount, a
// loop device serving an image, and then an exclusive claim on a block device. An empty result
// means the device is unused, or that the path is neither a block device nor a regular file.
DeviceUse PosixPlatform::UseOfDevice(const std::string& path) {
    DeviceUse use;
    struct stat target {};
    if (stat(path.c_str(), &target) != 0 || !(S_ISBLK(target.st_mode) || S_ISREG(target.st_mode)))
        return use;
    const bool image = S_ISREG(target.st_mode);
    // The target itself, one of its partitions, or a loop device serving the image.
    auto onTarget = [&](const struct stat& st) {
        struct stat backing {};
        BlockDeviceIdentity identity;
        if (image)
            return S_ISREG(st.st_mode) ? sameFile(st, target)
                                       : loopBackingFile(st, backing) && sameFile(backing, target);
        return S_ISBLK(st.st_mode) &&
               (st.st_rdev == target.st_rdev ||
                (IdentifyBlockDevice(st.st_rdev, identity) && identity.disk == target.st_rdev));
    };
    // Keeps only the mounts whose source is the target, one of its partitions, or a loop device of
    // the image.
    std::vector<MountEntry> mounts;
    for (const MountEntry& mount : ReadMountInfo()) {
        struct stat source {};
        const std::string file = VolumeSourceOf(mount);
        if (!file.empty() && stat(file.c_str(), &source) == 0 && onTarget(source))
            mounts.push_back(mount);
    }
    // A probe (blkid, losetup listing the loop devices) holds a device for a moment only; a
    // process that uses it still holds it a moment later.
    for (int look = 1;; ++look) {
        DeviceUse holder;
        if (!processUsing(onTarget, mounts, holder))
            break;
        if (look == kHolderLooks) {
            holder.kind = DeviceUse::du_process;
            return holder;
        }
        std::this_thread::sleep_for(kHolderPause);
    }
    std::ifstream swaps("/proc/swaps");
    std::string line;
    std::getline(swaps, line); // the header
    // The first field of each line is the swap area. It counts when it is the target or lies on
    // it, or when it is a swap file on one of the target's mounts; only in that last case is the
    // mount point reported.
    while (std::getline(swaps, line)) {
        struct stat area {};
        if (stat(line.substr(0, line.find_first_of(" \t")).c_str(), &area) != 0)
            continue;
        const auto mount = std::find_if(mounts.begin(), mounts.end(), [&](const MountEntry& m) {
            return m.device == area.st_dev;
        });
        if (onTarget(area) || mount != mounts.end()) {
            use.kind = DeviceUse::du_swap;
            use.mountPoint = mount != mounts.end() ? mount->mountPoint : std::string();
            return use;
        }
    }
    if (!mounts.empty()) {
        use.kind = DeviceUse::du_mounted;
        // With several mounts, the first one read is reported.
        use.mountPoint = mounts.front().mountPoint;
        return use;
    }
    // Images get only the loop check; the exclusive open below applies to block devices.
    if (image) {
        use.holder = loopServing(target);
        if (!use.holder.empty())
            use.kind = DeviceUse::du_claimed;
        return use;
    }
    // Opening a block device with O_EXCL fails with EBUSY while it is mounted or exclusively
    // claimed elsewhere. The probe is closed at once. Any other error leaves the device reported
    // as unused.
    const int probe = open(path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (probe >= 0) {
        close(probe);
    } else if (errno == EBUSY) {
        use.kind = DeviceUse::du_claimed;
        use.holder = holderOf(target);
    }
    return use;
}

// Returns a German reason, or an empty string when nothing on the disk needs it. Idle mounts that
// are not system mounts pass, and so do unmapped disks.
std::string PosixPlatform::SystemUseOfDisk(std::int32_t diskNumber) {
    const std::string disk = PhysicalDrivePath(diskNumber);
    if (disk.empty())
        return {};
    for (const MountEntry& mount : ReadMountInfo()) {
        if (!onDisk(VolumeSourceOf(mount), disk))
            continue;
        if (mount.mountPoint == "/")
            return "enthält das laufende System";
        if (isSystemMountPoint(mount.mountPoint))
            return "wird vom System verwendet (" + mount.mountPoint + ")";
        // An idle volume is unmounted by the job; one in use could not be.
        DeviceUse use;
        // The device test always answers false, so only files, working folders, roots and mappings
        // on this one mount count.
        if (processUsing([](const struct stat&) { return false; }, {mount}, use))
            return "ist eingehängt und wird verwendet (" + mount.mountPoint + ")";
    }
    std::ifstream swaps("/proc/swaps");
    std::string line;
    std::getline(swaps, line); // the header
    while (std::getline(swaps, line)) {
        const std::string area = line.substr(0, line.find_first_of(" \t"));
        if (onDisk(area, disk))
            return "wird als Auslagerungsspeicher verwendet";
    }
    return {};
}

namespace {

// The sysfs file of ext4's reserve for the volume mounted at rootPath, and its cluster size;
// empty for any other volume.
std::string reservedClustersFile(const std::string& rootPath, std::uint64_t& clusterSize) {
    // Only an ext4 mount whose source is a block device qualifies. The last part of the device's
    // resolved sysfs path names its ext4 folder. For ".../block/sda/sda2", that gives
    // "/sys/fs/ext4/sda2/reserved_clusters".
    const auto mounts = ReadMountInfo();
    const MountEntry* mount = FindMount(mounts, rootPath);
    struct stat st {};
    struct statvfs vfs {};
    if (!mount || mount->fsType != "ext4" || stat(mount->source.c_str(), &st) != 0 ||
        !S_ISBLK(st.st_mode) || statvfs(rootPath.c_str(), &vfs) != 0)
        return {};
    char resolved[PATH_MAX];
    const std::string node = "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                             std::to_string(minor(st.st_rdev));
    if (!realpath(node.c_str(), resolved))
        return {};
    const std::string name = std::string(resolved).substr(std::string(resolved).rfind('/') + 1);
    clusterSize = vfs.f_frsize;
    return "/sys/fs/ext4/" + name + "/reserved_clusters";
}

} // namespace

// Clusters times cluster size. For example, 4096 clusters of 4096 bytes give 16777216 bytes.
// Anything but an ext4 block volume gives 0.
std::uint64_t PosixPlatform::ReservedVolumeBytes(const std::string& rootPath) {
    std::uint64_t clusterSize = 0;
    const std::string file = reservedClustersFile(rootPath, clusterSize);
    const std::string clusters = file.empty() ? std::string() : ReadSysfs(file);
    return clusters.empty() ? 0 : std::strtoull(clusters.c_str(), nullptr, 10) * clusterSize;
}

// The byte count is rounded down to whole clusters. For example, 10000 bytes with 4096-byte
// clusters writes 2, which reserves 8192 bytes.
bool PosixPlatform::SetReservedVolumeBytes(const std::string& rootPath, std::uint64_t bytes) {
    std::uint64_t clusterSize = 0;
    const std::string file = reservedClustersFile(rootPath, clusterSize);
    if (file.empty() || clusterSize == 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    std::ofstream out(file);
    // The flush comes before the check, so a failed write shows in the stream state.
    out << bytes / clusterSize << std::flush;
    if (!out) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

std::uint32_t PosixPlatform::FreeFolderEntriesBeforeGap(const std::string& folder) {
    return FuseFatFreeEntriesBeforeGap(folder);
}

bool PosixPlatform::GetFatFolderEntries(const std::string& folder, FatFolderEntries& entries) {
    // Any failure of the helper is reported as not supported.
    if (!FuseFatFolderEntries(folder, entries)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    return true;
}

std::string PosixPlatform::VolumeSignatureAt(Handle& device, std::int64_t offset,
                                             std::int64_t length) {
    // An invalid handle gives an empty string without setting an error.
    return device.valid() ? VolumeSignature(fdOf(device), offset, length) : std::string();
}

// A block device is reduced to its whole disk and its partition number. An image file is its own
// disk with partition 0. The disk number is the map's entry that isSameDisk matches.
bool PosixPlatform::GetDeviceNumber(Handle& device, STORAGE_DEVICE_NUMBER& number) {
    struct stat st {};
    if (!device.valid() || fstat(fdOf(device), &st) != 0)
        return failWith(ERROR_INVALID_HANDLE);
    struct stat disk = st;
    std::int32_t partition = 0;
    if (S_ISBLK(st.st_mode)) {
        BlockDeviceIdentity identity;
        if (!IdentifyBlockDevice(st.st_rdev, identity))
            return failWith(ERROR_NOT_SUPPORTED);
        disk.st_rdev = identity.disk;
        partition = identity.partition;
    } else if (!S_ISREG(st.st_mode)) {
        return failWith(ERROR_NOT_SUPPORTED);
    }
    const auto map = CurrentDriveMap();
    for (const auto& [diskNumber, path] : map->disks)
        if (isSameDisk(path, disk, S_ISBLK(st.st_mode))) {
            number.DeviceType = static_cast<std::int32_t>(FILE_DEVICE_DISK);
            number.DeviceNumber = diskNumber;
            number.PartitionNumber = partition;
            return true;
        }
    return failWith(ERROR_FILE_NOT_FOUND);
}

// Images get an open-description lock. Block devices get an O_EXCL reopen by the descriptor's
// path, which keeps the access mode and the O_DIRECT and O_DSYNC flags. dup3 then puts the claim
// under the handle's descriptor number, and releases the old open file description.
bool PosixPlatform::LockVolume(Handle& volume) {
    struct stat st {};
    if (!volume.valid() || fstat(fdOf(volume), &st) != 0)
        return failWith(ERROR_INVALID_HANDLE);
    if (S_ISREG(st.st_mode))
        return lockImage(fdOf(volume), st);
    if (!S_ISBLK(st.st_mode))
        return failWith(ERROR_NOT_SUPPORTED);
    // An exclusive claim lives as long as its descriptor: it takes the handle's place.
    const int mode = fcntl(fdOf(volume), F_GETFL) & (O_ACCMODE | O_DIRECT | O_DSYNC);
    const int claimed = open(pathOfDescriptor(fdOf(volume)).c_str(), mode | O_EXCL | O_CLOEXEC);
    if (claimed < 0)
        return failWith(errno == EBUSY ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
    // The file position of the old description is carried over to the new one. errno is saved
    // because close may change it.
    const off_t position = lseek(fdOf(volume), 0, SEEK_CUR);
    const bool replaced = dup3(claimed, fdOf(volume), O_CLOEXEC) >= 0;
    const int err = errno;
    close(claimed);
    if (!replaced)
        return failWith(ErrorFromErrno(err));
    lseek(fdOf(volume), position, SEEK_SET);
    return true;
}

// Unmounts every mount whose source is this device or image, bind mounts included, and stops at
// the first failure. A volume that is not mounted succeeds. umount2 with no flags fails with EBUSY
// on a mount still in use.
bool PosixPlatform::DismountVolume(Handle& volume) {
    struct stat st {};
    if (!volume.valid() || fstat(fdOf(volume), &st) != 0)
        return failWith(ERROR_INVALID_HANDLE);
    for (const MountEntry& mount : ReadMountInfo()) {
        struct stat source {};
        const std::string path = VolumeSourceOf(mount);
        if (path.empty() || stat(path.c_str(), &source) != 0)
            continue;
        const bool same = S_ISBLK(st.st_mode)
                              ? S_ISBLK(source.st_mode) && source.st_rdev == st.st_rdev
                              : sameFile(source, st);
        if (same && umount2(mount.mountPoint.c_str(), 0) != 0)
            return failWith(errno == EBUSY ? ERROR_BUSY : ErrorFromErrno(errno));
    }
    return true;
}

// Each NTFS call wraps the descriptor in a FileReader and passes the read's outcome through
// ReportRead.
bool PosixPlatform::GetNtfsVolumeData(Handle& volume, NTFS_VOLUME_DATA_BUFFER& data) {
    if (!volume.valid())
        return failWith(ERROR_INVALID_HANDLE);
    FileReader reader(fdOf(volume));
    return ReportRead(reader, ReadNtfsVolumeData(reader, data));
}

bool PosixPlatform::GetNtfsFileRecord(Handle& volume, std::int64_t fileReference,
                                      std::vector<std::uint8_t>& record) {
    if (!volume.valid())
        return failWith(ERROR_INVALID_HANDLE);
    FileReader reader(fdOf(volume));
    // The reuse count is removed, so the record number alone addresses the record.
    return ReportRead(reader, ReadNtfsFileRecord(reader, recordNumber(fileReference), record));
}

bool PosixPlatform::GetNtfsFolderIndex(Handle& volume, std::int64_t fileReference,
                                       NTFS_FOLDER_INDEX& index) {
    if (!volume.valid())
        return failWith(ERROR_INVALID_HANDLE);
    FileReader reader(fdOf(volume));
    return ReportRead(reader, ReadNtfsFolderIndex(reader, recordNumber(fileReference), index));
}

bool PosixPlatform::GetNtfsMftBitmap(Handle& volume, std::vector<std::uint8_t>& bitmap) {
    if (!volume.valid())
        return failWith(ERROR_INVALID_HANDLE);
    FileReader reader(fdOf(volume));
    return ReportRead(reader, ReadNtfsMftBitmap(reader, bitmap));
}

bool PosixPlatform::GetNtfsMftRecord(Handle& volume, std::int64_t number, NTFS_MFT_RECORD& record) {
    if (!volume.valid())
        return failWith(ERROR_INVALID_HANDLE);
    FileReader reader(fdOf(volume));
    return ReportRead(reader, ReadNtfsMftRecord(reader, number, record));
}

// The geometry and layout calls below check the handle, then hand the descriptor to the disk
// layout functions.
bool PosixPlatform::GetDriveGeometryEx(Handle& disk, DISK_GEOMETRY_EX& geometry) {
    if (!disk.valid())
        return failWith(ERROR_INVALID_HANDLE);
    return ReadDriveGeometry(fdOf(disk), geometry);
}

bool PosixPlatform::GetDriveLayoutEx(Handle& disk, DRIVE_LAYOUT_INFORMATION_EX& layout) {
    if (!disk.valid())
        return failWith(ERROR_INVALID_HANDLE);
    return ReadDriveLayout(fdOf(disk), layout);
}

bool PosixPlatform::DeleteDriveLayout(Handle& disk) {
    if (!disk.valid())
        return failWith(ERROR_INVALID_HANDLE);
    return EraseDriveLayout(fdOf(disk));
}

bool PosixPlatform::SetDriveLayout(Handle& disk, const DRIVE_LAYOUT_INFORMATION_EX& layout) {
    if (!disk.valid())
        return failWith(ERROR_INVALID_HANDLE);
    // The layout is written through WriteMbrLayout.
    return WriteMbrLayout(fdOf(disk), layout);
}

// Maps a disk number and partition to a device path. An image disk is served through a loop
// device, which must start at offset 0 so that its partitions match the image's. substr(5) drops
// "/dev/" to form the sysfs name. An empty result means no such device.
std::string PosixPlatform::PartitionDevicePath(std::int32_t diskNumber,
                                               std::int32_t partitionNumber, std::int64_t offset,
                                               std::int64_t length) {
    struct stat st {};
    const std::string disk = PhysicalDrivePath(diskNumber);
    if (disk.empty() || stat(disk.c_str(), &st) != 0)
        return {};
    if (S_ISREG(st.st_mode)) {
        // Its partitions are the partitions of a loop device that serves it from its start.
        const std::string loop = loopServing(st);
        if (loop.empty() || ReadSysfs("/sys/block/" + loop.substr(5) + "/loop/offset") != "0" ||
            stat(loop.c_str(), &st) != 0)
            return {};
    }
    if (!S_ISBLK(st.st_mode))
        return {};
    return KernelPartitionDevice(st.st_rdev, partitionNumber, offset, length);
}

} // namespace purgix
