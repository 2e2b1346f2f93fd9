/*
 * Gathers what the POSIX backend learns from Linux itself. It parses /proc/self/mountinfo into
 * MountEntry records and finds the device or image behind a mount, searching process command lines
 * for FUSE daemons that do not name it. It maps a block device to its disk and partition through
 * sysfs and asks libblkid for a volume's type. For FAT volumes served through FUSE, it finds the
 * holding mount in a freshly read table, opens the backing device or image and hands a FileReader
 * to the format readers. It also scans the kernel's IPv4 and IPv6 route tables for a usable
 * default route.
 */
#include "LinuxSystem.h"

#include "FileReader.h"
#include "formats/FatVolume.h"

#include <algorithm>
#include <blkid/blkid.h>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace purgix {

namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Replaces \ooo with the byte of that octal value, so "\040" becomes a blank. A backslash
        // that is not followed by three octal digits is kept as it is.
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string octal = text.substr(i + 1, 3);
            if (octal.size() == 3 && octal.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::strtol(octal.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Only absolute paths count, and stat follows links, so a link to a device node or image passes.
bool isDeviceOrFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 &&
           (S_ISBLK(st.st_mode) || S_ISREG(st.st_mode));
}

std::vector<std::string> commandLineOf(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    // cmdline separates arguments with NUL bytes. A process that has exited or cannot be read
    // gives an empty list.
    while (std::getline(in, arg, '\0'))
        args.push_back(arg);
    return args;
}

// The image or device that process pid serves at mountPoint: its command line holds the mount
// point and, before it, an image or device; empty for any other process.
std::string imageServedBy(const std::string& pid, const std::string& mountPoint) {
    const auto args = commandLineOf(pid);
    // Starts at 1 to skip the program name. Each argument that resolves to exactly the mount point
    // is a candidate.
    for (std::size_t i = 1; i < args.size(); ++i) {
        char resolved[PATH_MAX];
        if (!realpath(args[i].c_str(), resolved) || mountPoint != resolved)
            continue;
        // Walks backwards from the argument just before the mount point: j-- > 1 runs j from i-1
        // down to 1. An argument right after -o is option text and is skipped, and the first one
        // that resolves to a block device or regular file wins.
        for (std::size_t j = i; j-- > 1;) {
            if (args[j - 1] == "-o")
                continue;
            if (realpath(args[j].c_str(), resolved) && isDeviceOrFile(resolved))
                return resolved;
        }
    }
    return {};
}

// A FUSE daemon that does not name its image in the mount table. The search reads every
// process, so the daemon found last for a mount point is asked first.
std::string fuseImageOf(const std::string& mountPoint) {
    // Shared by all callers. The lock also keeps /proc scans from running at the same time.
    static std::mutex mutex;
    static std::map<std::string, std::string> daemons; // mount point -> process id
    const std::lock_guard lock(mutex);
    // The cached process id may since belong to another process or to none, so only a non-empty
    // answer from it is used; otherwise the full scan runs.
    if (const auto known = daemons.find(mountPoint); known != daemons.end())
        if (std::string image = imageServedBy(known->second, mountPoint); !image.empty())
            return image;
    DIR* proc = opendir("/proc");
    if (!proc)
        return {};
    std::string found;
    while (const dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        // Only all-digit entries of /proc are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        found = imageServedBy(pid, mountPoint);
        if (!found.empty()) {
            // Only a process that serves the mount point is cached. When none is found, the result
            // stays empty and nothing is stored.
            daemons[mountPoint] = pid;
            break;
        }
    }
    closedir(proc);
    return found;
}

} // namespace

std::vector<MountEntry> ReadMountInfo() {
    std::vector<MountEntry> mounts;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, majmin, root, point, options, field;
        // A mountinfo line holds id, parent id, major:minor, root, mount point and options, then
        // optional fields ended by a lone "-", then the file system type, the source and the super
        // options.
        fields >> id >> parent >> majmin >> root >> point >> options;
        while (fields >> field && field != "-") {
        }
        MountEntry mount;
        fields >> mount.fsType >> mount.source;
        mount.root = unescape(root);
        mount.mountPoint = unescape(point);
        mount.source = unescape(mount.source);
        unsigned major = 0, minor = 0;
        // A malformed major:minor leaves device at 0.
        if (std::sscanf(majmin.c_str(), "%u:%u", &major, &minor) == 2)
            mount.device = makedev(major, minor);
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

const MountEntry* FindMount(const std::vector<MountEntry>& mounts, const std::string& path) {
    std::string point = path;
    // Trailing slashes are removed, so "/mnt/a/" matches "/mnt/a", while "/" stays "/".
    while (point.size() > 1 && point.back() == '/')
        point.pop_back();
    const MountEntry* found = nullptr;
    for (const MountEntry& mount : mounts) // the last mount on a point is the visible one
        if (mount.mountPoint == point)
            found = &mount;
    return found;
}

std::string VolumeSourceOf(const MountEntry& mount) {
    const bool fuse =
        mount.fsType == "fuse" || mount.fsType == "fuseblk" || mount.fsType.rfind("fuse.", 0) == 0;
    // An existing absolute device or file source is used as it is for FUSE mounts and for sources
    // under /dev/. A kernel file system whose source is, say, /tmp/a.img gives an empty result.
    if (isDeviceOrFile(mount.source) && (fuse || mount.source.rfind("/dev/", 0) == 0))
        return mount.source;
    // A FUSE mount whose source is only a name such as "fusefat" is traced through its daemon's
    // command line.
    if (fuse)
        return fuseImageOf(mount.mountPoint);
    return {};
}

std::string ReadSysfs(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    // Trailing blanks and the line end go first, then leading blanks. A missing file reads as
    // empty.
    const auto last = line.find_last_not_of(" \t\r\n");
    line.erase(last == std::string::npos ? 0 : last + 1);
    const auto first = line.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : line.substr(first);
}

bool IdentifyBlockDevice(dev_t rdev, BlockDeviceIdentity& identity) {
    const std::string node =
        "/sys/dev/block/" + std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev));
    char resolved[PATH_MAX];
    // The /sys/dev/block link resolves to the device's folder. A partition's folder lies inside
    // its disk's folder, as in .../block/sda/sda1.
    if (!realpath(node.c_str(), resolved))
        return false;
    std::string path = resolved;
    // Only partitions have a partition file. For them, the parent folder's dev file gives the
    // disk's major:minor.
    const std::string partition = ReadSysfs(path + "/partition");
    if (!partition.empty()) {
        identity.partition = std::atoi(partition.c_str());
        path = path.substr(0, path.rfind('/'));
        unsigned diskMajor = 0, diskMinor = 0;
        if (std::sscanf(ReadSysfs(path + "/dev").c_str(), "%u:%u", &diskMajor, &diskMinor) != 2)
            return false;
        identity.disk = makedev(diskMajor, diskMinor);
    } else {
        identity.partition = 0;
        identity.disk = rdev;
    }
    // The last path part names the disk, so "sda" results for both sda and sda1.
    identity.diskName = path.substr(path.rfind('/') + 1);
    return true;
}

bool ProbeFileSystem(const std::string& device, FileSystemProbe& probe) {
    blkid_probe pr = blkid_new_probe_from_filename(device.c_str());
    if (!pr)
        return false;
    blkid_probe_enable_superblocks(pr, 1);
    blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL |
                                              BLKID_SUBLKS_VERSION);
    // blkid_do_safeprobe returns 0 only for a single unambiguous signature. Nothing found, an
    // ambiguous result or an error all give false and leave probe untouched.
    const bool found = blkid_do_safeprobe(pr) == 0;
    if (found) {
        // A value that libblkid did not report reads as empty.
        auto value = [&](const char* name) {
            const char* data = nullptr;
            return blkid_probe_lookup_value(pr, name, &data, nullptr) == 0 && data
                       ? std::string(data)
                       : std::string();
        };
        probe.type = value("TYPE");
        probe.version = value("VERSION");
        probe.label = value("LABEL");
    }
    // The probe is freed on both the found and the not-found path.
    blkid_free_probe(pr);
    return found;
}

namespace {

// The device or image of the FAT volume served through FUSE that holds path, and where path lies
// inside that volume; false for any other volume.
bool fuseFatVolume(const std::string& path, std::string& source, std::string& inside) {
    const MountEntry* holder = nullptr;
    const auto mounts = ReadMountInfo();
    for (const MountEntry& mount : mounts) {
        const std::string& point = mount.mountPoint;
        // A mount point holds path when it is a prefix that ends at a part boundary: /mnt/a holds
        // /mnt/a and /mnt/a/b but not /mnt/ab, and "/" holds everything.
        const bool contains =
            path.compare(0, point.size(), point) == 0 &&
            (point == "/" || path.size() == point.size() || path[point.size()] == '/');
        // The longest holding point is the innermost mount. The >= lets a later mount of equal
        // length win, since the last mount on a point is the visible one.
        if (contains && (!holder || point.size() >= holder->mountPoint.size()))
            holder = &mount;
    }
    // Only fuse, fuseblk and fuse.* types pass.
    if (!holder || holder->fsType.rfind("fuse", 0) != 0)
        return false;
    source = VolumeSourceOf(*holder);
    FileSystemProbe probe;
    // Only libblkid's "vfat" type qualifies.
    if (source.empty() || !ProbeFileSystem(source, probe) || probe.type != "vfat")
        return false;
    // The place of path inside the volume: /mnt/usb/a/b on /mnt/usb gives /a/b, and the mount
    // point itself gives an empty string.
    inside = path.substr(std::min(path.size(), holder->mountPoint.size()));
    return true;
}

// What read (the volume's bytes, place inside) gives for the device or image of the FAT volume
// served through FUSE that holds path; otherwise for any other path.
template <typename Result, typename Read>
Result readFuseFat(const std::string& path, Result otherwise, Read read) {
    std::string source, inside;
    if (!fuseFatVolume(path, source, inside))
        return otherwise;
    // The descriptor opens read-only and lives only for this one call. The FileReader that uses it
    // is destroyed after the descriptor is closed, which is harmless because its destructor does
    // not touch the descriptor.
    const int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return otherwise;
    FileReader bytes(fd);
    const Result result = read(bytes, inside);
    close(fd);
    return result;
}

} // namespace

bool FuseFatSpace(const std::string& path, FatSpace& space) {
    return readFuseFat(path, false, [&](ByteReader& bytes, const std::string&) {
        return ReadFatSpace(bytes, space);
    });
}

std::uint32_t FuseFatFreeEntriesBeforeGap(const std::string& folder) {
    // kNoEntryGap comes back both for other volumes and when the device or image cannot be opened.
    return readFuseFat(folder, kNoEntryGap, [](ByteReader& bytes, const std::string& inside) {
        return ReadFreeEntriesBeforeGap(bytes, inside);
    });
}

bool FuseFatFolderEntries(const std::string& folder, FatFolderEntries& entries) {
    return readFuseFat(folder, false, [&](ByteReader& bytes, const std::string& inside) {
        return ReadFatFolderEntries(bytes, inside, entries);
    });
}

namespace {

bool tableHasDefault(const std::string& file, bool ipv6) {
    std::ifstream table(file);
    if (!table)
        return false;
    // A default route must have the up bit set and the reject bit clear.
    constexpr unsigned long kUp = 0x1, kReject = 0x200;
    std::string line;
    // Only the IPv4 file starts with a line of column titles.
    if (!ipv6)
        std::getline(table, line); // column titles
    while (std::getline(table, line)) {
        std::istringstream in(line);
        const std::vector<std::string> f{std::istream_iterator<std::string>(in), {}};
        // Flags are hexadecimal. A field that is empty or has anything after the digits fails.
        const auto flagsOf = [](const std::string& hex, unsigned long& flags) {
            char* end = nullptr;
            flags = std::strtoul(hex.c_str(), &end, 16);
            return !hex.empty() && *end == '\0';
        };
        unsigned long flags = 0;
        if (ipv6) {
            // destination, prefix length, source, source prefix, next hop, metric, refs,
            // use, flags, device
            if (f.size() < 10 || std::count(f[0].begin(), f[0].end(), '0') != 32 || f[1] != "00" ||
                f[9] == "lo")
                continue;
            if (flagsOf(f[8], flags) && (flags & kUp) && !(flags & kReject))
                return true;
        } else {
            // device, destination, gateway, flags, refs, use, metric, mask
            if (f.size() < 8 || f[1] != "00000000" || f[7] != "00000000")
                continue;
            if (flagsOf(f[3], flags) && (flags & kUp) && !(flags & kReject))
                return true;
        }
    }
    return false;
}

} // namespace

// An unreadable table counts as having no default route. IPv4 is checked first, and IPv6 only when
// it finds none.
bool HasDefaultRoute(const std::string& ipv4Table, const std::string& ipv6Table) {
    return tableHasDefault(ipv4Table, false) || tableHasDefault(ipv6Table, true);
}

} // namespace purgix
