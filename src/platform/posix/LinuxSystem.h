// What the POSIX backend reads from Linux itself: the mount table, sysfs, libblkid.
// Internal to the backend.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace purgix {

struct MountEntry {
    std::string root;       // the mounted folder of the file system ("/" unless a bind mount)
    std::string mountPoint; // without trailing '/', except "/"
    std::string fsType;     // "ext4", "fuse", "fuse.fusefat", "fuseblk", …
    std::string source;     // "/dev/loop3", "/tmp/a.img", "fusefat", …
    dev_t device = 0;       // the st_dev of files on this mount
};

std::vector<MountEntry> ReadMountInfo();
// The mount table as last read: read again only when the kernel says it changed. The generation
// grows with every reading, so that what is built from the table knows when to follow.
struct MountTable {
    std::vector<MountEntry> mounts;
    std::uint64_t generation = 0;
};
std::shared_ptr<const MountTable> CurrentMountTable();
// The mount whose mount point is exactly path (with or without trailing '/'), or nullptr.
const MountEntry* FindMount(const std::vector<MountEntry>& mounts, const std::string& path);
// The block device or image file that serves a mount; empty for virtual file systems.
std::string VolumeSourceOf(const MountEntry& mount);

// Opens path (open(2) flags) from the mount that holds it without following a link or entering
// another mount on the way, the last part included; -1 with errno set (ELOOP, EXDEV) otherwise.
int OpenBeneathMount(const std::string& path, int flags, unsigned mode = 0);

// The folder of path's last part, opened that way (O_PATH), so that the last part can be handled
// with *at() calls that neither follow it nor look at the folders above again. fd is -1 with
// errno set when the folder cannot be reached so.
struct ParentFolder {
    explicit ParentFolder(const std::string& path);
    ~ParentFolder();
    ParentFolder(const ParentFolder&) = delete;
    ParentFolder& operator=(const ParentFolder&) = delete;
    int fd = -1;
    std::string name; // "." for "/"
};

// Whether the routing tables (/proc/net/route, /proc/net/ipv6_route) hold a usable default route.
bool HasDefaultRoute(const std::string& ipv4Table, const std::string& ipv6Table);

// The first line of a sysfs file, trimmed; empty when missing.
std::string ReadSysfs(const std::string& path);

// The whole disk and partition number of a block device: disk 'rdev' and 0 for a disk.
struct BlockDeviceIdentity {
    dev_t disk = 0;
    int partition = 0;
    std::string diskName; // "loop3", "sda"
};
bool IdentifyBlockDevice(dev_t rdev, BlockDeviceIdentity& identity);

// A file system's identity as libblkid reads it from a device or image.
struct FileSystemProbe {
    std::string type;    // "ntfs", "vfat", "ext4", …
    std::string version; // "FAT12", "FAT16", "FAT32" for vfat
    std::string label;
};
bool ProbeFileSystem(const std::string& device, FileSystemProbe& probe);

struct FatSpace;
// The space of a FAT volume served through FUSE, counted from its own table: the FUSE server's
// statfs answers cannot be trusted. False for any other volume.
bool FuseFatSpace(const std::string& path, FatSpace& space);
// ReadFreeEntriesBeforeGap for a folder of a FAT volume served through FUSE; kNoEntryGap for any
// other folder.
std::uint32_t FuseFatFreeEntriesBeforeGap(const std::string& folder);
struct FatFolderEntries;
// ReadFatFolderEntries for a folder of a FAT volume served through FUSE; false for any other
// folder.
bool FuseFatFolderEntries(const std::string& folder, FatFolderEntries& entries);

} // namespace purgix
