#include "DiskLayout.h"

#include <algorithm>
#include <blkid/blkid.h>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <libfdisk/libfdisk.h>
#include <linux/blkpg.h>
#include <linux/fs.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace purgix {
namespace {

// Image files have no sector size of their own; 512 is what every tool assumes for them.
constexpr std::uint32_t kImageSectorSize = 512;
// libblkid reports partition starts and sizes in 512-byte units whatever the sector size.
constexpr std::int64_t kBlkidUnit = 512;

bool Fail(std::uint32_t code) {
    SetLastError(code);
    return false;
}

// The disk's sysfs `removable` flag; a partition has none of its own and asks its disk.
bool IsRemovable(dev_t dev) {
    const std::string node =
        "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    struct stat st {};
    const bool partition = ::stat((node + "/partition").c_str(), &st) == 0;
    std::ifstream in(node + (partition ? "/../removable" : "/removable"));
    int flag = 0;
    return (in >> flag) && flag == 1;
}

// What kind of disk fd is and its logical sector size; false (error set) for anything else.
bool Classify(int fd, struct stat& st, std::uint32_t& sectorSize) {
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return Fail(ERROR_INVALID_HANDLE);
    if (S_ISREG(st.st_mode)) {
        sectorSize = kImageSectorSize;
        return true;
    }
    if (!S_ISBLK(st.st_mode))
        return Fail(ERROR_NOT_SUPPORTED);
    int size = 0;
    if (::ioctl(fd, BLKSSZGET, &size) != 0 || size <= 0)
        return Fail(ERROR_IO_DEVICE);
    sectorSize = static_cast<std::uint32_t>(size);
    return true;
}

struct ProbeDeleter {
    void operator()(blkid_probe pr) const { blkid_free_probe(pr); }
};
using Probe = std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeDeleter>;

// "ebd0a0a2-b9e5-…" -> "{EBD0A0A2-B9E5-…}"
std::string BracedUpper(const char* guid) {
    if (!guid || !*guid)
        return {};
    std::string text = "{";
    for (const char* c = guid; *c; ++c)
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return text + "}";
}

bool StyleOf(blkid_parttable table, std::uint32_t& style) {
    const char* type = table ? blkid_parttable_get_type(table) : nullptr;
    if (type && std::strcmp(type, "dos") == 0)
        style = PARTITION_STYLE_MBR;
    else if (type && std::strcmp(type, "gpt") == 0)
        style = PARTITION_STYLE_GPT;
    else
        return false;
    return true;
}

// libblkid reads small unaligned buffers with lseek + read: direct I/O would make every read
// fail, and the caller's file position must survive the probe. Both come back afterwards.
class BufferedReads {
public:
    explicit BufferedReads(int fd)
        : fd_(fd), position_(::lseek(fd, 0, SEEK_CUR)), flags_(::fcntl(fd, F_GETFL)) {
        if (flags_ != -1 && (flags_ & O_DIRECT))
            ::fcntl(fd, F_SETFL, flags_ & ~O_DIRECT);
    }
    ~BufferedReads() {
        if (flags_ != -1 && (flags_ & O_DIRECT))
            ::fcntl(fd_, F_SETFL, flags_);
        if (position_ >= 0)
            ::lseek(fd_, position_, SEEK_SET);
    }
    BufferedReads(const BufferedReads&) = delete;
    BufferedReads& operator=(const BufferedReads&) = delete;

private:
    int fd_;
    off_t position_;
    int flags_;
};

// The usable range of the GPT whose header lies at headerOffset: its first and last usable LBA,
// cut to the disk. None where the header cannot be read or names no range inside the disk.
void ReadGptUsableRange(int fd, std::int64_t headerOffset, std::uint32_t sectorSize,
                        std::int64_t diskSize, DRIVE_LAYOUT_INFORMATION_EX& layout) {
    std::uint8_t header[92];
    if (headerOffset < 0 || ::pread(fd, header, sizeof header, headerOffset) != sizeof header ||
        std::memcmp(header, "EFI PART", 8) != 0)
        return;
    auto lba = [&](int at) {
        std::uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
            value = value << 8 | header[at + i];
        return value;
    };
    const std::uint64_t sectors = static_cast<std::uint64_t>(diskSize) / sectorSize;
    const std::uint64_t first = lba(40);
    const std::uint64_t last = std::min(lba(48), sectors - 1);
    if (sectors == 0 || first > last)
        return;
    layout.StartingUsableOffset = static_cast<std::int64_t>(first * sectorSize);
    layout.UsableLength = static_cast<std::int64_t>((last - first + 1) * sectorSize);
}

} // namespace

bool ReadDriveGeometry(int fd, DISK_GEOMETRY_EX& geometry) {
    struct stat st {};
    std::uint32_t sectorSize = 0;
    if (!Classify(fd, st, sectorSize))
        return false;
    DISK_GEOMETRY_EX result;
    result.Geometry.BytesPerSector = sectorSize;
    result.Geometry.MediaType = FixedMedia;
    if (S_ISBLK(st.st_mode)) {
        std::uint64_t size = 0;
        if (::ioctl(fd, BLKGETSIZE64, &size) != 0 || size > INT64_MAX)
            return Fail(ERROR_IO_DEVICE);
        result.DiskSize = static_cast<std::int64_t>(size);
        if (IsRemovable(st.st_rdev))
            result.Geometry.MediaType = RemovableMedia;
    } else {
        result.DiskSize = st.st_size;
    }
    // Nothing to read or overwrite: an empty card reader, a zero-length image.
    if (result.DiskSize == 0)
        return Fail(ERROR_NOT_READY);
    result.Geometry.TracksPerCylinder = 255;
    result.Geometry.SectorsPerTrack = 63;
    result.Geometry.Cylinders = result.DiskSize / (255LL * 63 * sectorSize);
    geometry = result;
    return true;
}

bool ReadDriveLayout(int fd, DRIVE_LAYOUT_INFORMATION_EX& layout) {
    struct stat st {};
    std::uint32_t sectorSize = 0;
    if (!Classify(fd, st, sectorSize))
        return false;
    BufferedReads buffered(fd);
    Probe pr(blkid_new_probe());
    if (!pr)
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    if (blkid_probe_set_device(pr.get(), fd, 0, 0) != 0 ||
        blkid_probe_set_sectorsize(pr.get(), sectorSize) != 0 ||
        blkid_probe_enable_superblocks(pr.get(), 0) != 0 ||
        blkid_probe_enable_partitions(pr.get(), 1) != 0)
        return Fail(ERROR_IO_DEVICE);
    const int found = blkid_do_fullprobe(pr.get()); // 0 a table, 1 none, < 0 error
    if (found < 0)
        return Fail(ERROR_IO_DEVICE);

    DRIVE_LAYOUT_INFORMATION_EX result;
    blkid_partlist list = found == 0 ? blkid_probe_get_partitions(pr.get()) : nullptr;
    // A table we cannot describe (Mac, Sun, a protective MBR whose GPT is gone) counts as none.
    if (list && StyleOf(blkid_partlist_get_table(list), result.PartitionStyle)) {
        const std::int64_t diskSize = blkid_probe_get_size(pr.get());
        if (result.PartitionStyle == PARTITION_STYLE_GPT)
            ReadGptUsableRange(fd, blkid_parttable_get_offset(blkid_partlist_get_table(list)),
                               sectorSize, diskSize, result);
        const int count = blkid_partlist_numof_partitions(list);
        for (int i = 0; i < count; ++i) {
            blkid_partition part = blkid_partlist_get_partition(list, i);
            PARTITION_INFORMATION_EX entry;
            // Labels nested inside a partition (BSD, Solaris) have no entry of their own.
            if (!part || !StyleOf(blkid_partition_get_table(part), entry.PartitionStyle))
                continue;
            // Like the kernel: drop what starts past the end, cut what runs over it, so no
            // consumer is sent beyond the medium (or grows an image file) by a bad table.
            const std::int64_t start = blkid_partition_get_start(part);
            const std::int64_t size = blkid_partition_get_size(part);
            if (start < 0 || size <= 0 || start >= diskSize / kBlkidUnit)
                continue;
            entry.StartingOffset = start * kBlkidUnit;
            entry.PartitionLength = std::min(size, diskSize / kBlkidUnit - start) * kBlkidUnit;
            entry.PartitionNumber = blkid_partition_get_partno(part);
            if (entry.PartitionStyle == PARTITION_STYLE_MBR)
                entry.MbrPartitionType = static_cast<std::uint8_t>(blkid_partition_get_type(part));
            else
                entry.GptPartitionType = BracedUpper(blkid_partition_get_type_string(part));
            result.PartitionEntry.push_back(std::move(entry));
        }
    }
    layout = std::move(result);
    return true;
}

std::string VolumeSignature(int fd, std::int64_t offset, std::int64_t length) {
    struct stat st {};
    std::uint32_t sectorSize = 0;
    if (length <= 0 || !Classify(fd, st, sectorSize))
        return {};
    BufferedReads buffered(fd);
    Probe pr(blkid_new_probe());
    if (!pr || blkid_probe_set_device(pr.get(), fd, offset, length) != 0 ||
        blkid_probe_enable_superblocks(pr.get(), 1) != 0 ||
        blkid_probe_set_superblocks_flags(pr.get(), BLKID_SUBLKS_TYPE) != 0 ||
        blkid_probe_enable_partitions(pr.get(), 0) != 0)
        return {};
    // The first signature found: two that contradict each other are still not free space.
    if (blkid_do_probe(pr.get()) != 0)
        return {};
    const char* type = nullptr;
    return blkid_probe_lookup_value(pr.get(), "TYPE", &type, nullptr) == 0 && type ? type : "?";
}

} // namespace purgix

namespace purgix {
namespace {

// GPT keeps its header and 128 entries of 128 bytes behind the MBR and a copy at the end.
constexpr std::int64_t kGptTableBytes = 128 * 128;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Writes Length zero bytes at Offset; the buffer is aligned for direct I/O.
bool ZeroRange(int fd, std::int64_t offset, std::int64_t length) {
    void* raw = nullptr;
    if (length <= 0 || ::posix_memalign(&raw, 4096, static_cast<std::size_t>(length)) != 0)
        return length <= 0;
    std::unique_ptr<void, FreeDeleter> buffer(raw);
    std::memset(raw, 0, static_cast<std::size_t>(length));
    return ::pwrite(fd, raw, static_cast<std::size_t>(length), offset) == length;
}

std::string SysfsNode(dev_t dev) {
    return "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
}

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

struct KernelPartition {
    std::string name; // "loop3p1"
    int number = 0;
    std::int64_t start = 0, size = 0; // 512-byte units, as sysfs counts
    dev_t dev = 0;
};

// The partitions the kernel knows on a block disk.
std::vector<KernelPartition> KernelPartitions(dev_t disk) {
    std::vector<KernelPartition> partitions;
    char resolved[PATH_MAX];
    if (!realpath(SysfsNode(disk).c_str(), resolved))
        return partitions;
    DIR* dir = ::opendir(resolved);
    if (!dir)
        return partitions;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string path = std::string(resolved) + "/" + entry->d_name;
        const std::string number = FirstLine(path + "/partition");
        unsigned maj = 0, min = 0;
        if (entry->d_name[0] == '.' || number.empty() ||
            std::sscanf(FirstLine(path + "/dev").c_str(), "%u:%u", &maj, &min) != 2)
            continue;
        KernelPartition p;
        p.name = entry->d_name;
        p.number = std::atoi(number.c_str());
        p.start = std::atoll(FirstLine(path + "/start").c_str());
        p.size = std::atoll(FirstLine(path + "/size").c_str());
        p.dev = makedev(maj, min);
        partitions.push_back(std::move(p));
    }
    ::closedir(dir);
    return partitions;
}

bool DropKernelPartitions(int fd, dev_t disk) {
    bool all = true;
    for (const KernelPartition& p : KernelPartitions(disk)) {
        blkpg_partition part{};
        part.pno = p.number;
        blkpg_ioctl_arg arg{};
        arg.op = BLKPG_DEL_PARTITION;
        arg.datalen = sizeof part;
        arg.data = &part;
        all = ::ioctl(fd, BLKPG, &arg) == 0 && all;
    }
    return all;
}

struct ContextDeleter {
    void operator()(fdisk_context* cxt) const { fdisk_unref_context(cxt); }
};
struct PartitionDeleter {
    void operator()(fdisk_partition* pa) const { fdisk_unref_partition(pa); }
};
struct TableDeleter {
    void operator()(fdisk_table* tb) const { fdisk_unref_table(tb); }
};

} // namespace

bool EraseDriveLayout(int fd) {
    struct stat st {};
    std::uint32_t sectorSize = 0;
    DISK_GEOMETRY_EX geometry;
    if (!Classify(fd, st, sectorSize) || !ReadDriveGeometry(fd, geometry))
        return false;
    const std::int64_t sector = sectorSize;
    const std::int64_t size = geometry.DiskSize;
    // MBR, GPT header and table at the start; table and header copy at the end.
    const std::int64_t head = std::min(size, 2 * sector + kGptTableBytes);
    const std::int64_t tailStart = std::max(head, size - (sector + kGptTableBytes));
    if (!ZeroRange(fd, 0, head) || !ZeroRange(fd, tailStart, size - tailStart) || ::fsync(fd) != 0)
        return Fail(ERROR_IO_DEVICE);
    if (S_ISBLK(st.st_mode) && !DropKernelPartitions(fd, st.st_rdev))
        return Fail(ERROR_BUSY);
    return true;
}

bool WriteMbrLayout(int fd, const DRIVE_LAYOUT_INFORMATION_EX& layout) {
    struct stat st {};
    std::uint32_t sectorSize = 0;
    if (!Classify(fd, st, sectorSize))
        return false;
    if (layout.PartitionStyle != PARTITION_STYLE_MBR || layout.PartitionEntry.size() > 4)
        return Fail(ERROR_INVALID_PARAMETER);
    // libfdisk reads small unaligned sectors through the same descriptor.
    BufferedReads buffered(fd);
    std::unique_ptr<fdisk_context, ContextDeleter> cxt(fdisk_new_context());
    if (!cxt || fdisk_assign_device_by_fd(cxt.get(), fd, "disk", 0) != 0)
        return Fail(ERROR_IO_DEVICE);
    fdisk_disable_dialogs(cxt.get(), 1);
    std::unique_ptr<fdisk_table, TableDeleter> before(fdisk_new_table());
    char id[16];
    std::snprintf(id, sizeof id, "0x%08x", layout.MbrSignature);
    if (!before || fdisk_create_disklabel(cxt.get(), "dos") != 0 ||
        fdisk_set_disklabel_id_from_string(cxt.get(), id) != 0)
        return Fail(ERROR_IO_DEVICE);
    fdisk_label* label = fdisk_get_label(cxt.get(), "dos");
    for (std::size_t i = 0; i < layout.PartitionEntry.size(); ++i) {
        const PARTITION_INFORMATION_EX& entry = layout.PartitionEntry[i];
        if (entry.StartingOffset % sectorSize != 0 || entry.PartitionLength % sectorSize != 0 ||
            entry.PartitionLength <= 0)
            return Fail(ERROR_INVALID_PARAMETER);
        std::unique_ptr<fdisk_partition, PartitionDeleter> pa(fdisk_new_partition());
        fdisk_parttype* type = fdisk_label_get_parttype_from_code(label, entry.MbrPartitionType);
        if (!pa || !type ||
            fdisk_partition_set_start(
                pa.get(), static_cast<std::uint64_t>(entry.StartingOffset / sectorSize)) != 0 ||
            fdisk_partition_set_size(
                pa.get(), static_cast<std::uint64_t>(entry.PartitionLength / sectorSize)) != 0 ||
            fdisk_partition_set_partno(pa.get(), i) != 0 ||
            fdisk_partition_set_type(pa.get(), type) != 0 ||
            fdisk_add_partition(cxt.get(), pa.get(), nullptr) != 0)
            return Fail(ERROR_INVALID_PARAMETER);
    }
    if (fdisk_write_disklabel(cxt.get()) != 0 || ::fsync(fd) != 0)
        return Fail(ERROR_IO_DEVICE);
    // The kernel parses no table by itself here: every partition is handed over one by one.
    if (S_ISBLK(st.st_mode) && fdisk_reread_changes(cxt.get(), before.get()) != 0)
        return Fail(ERROR_BUSY);
    return true;
}

std::string KernelPartitionDevice(dev_t disk, int partitionNumber, std::int64_t offset,
                                  std::int64_t length) {
    for (const KernelPartition& p : KernelPartitions(disk)) {
        if (p.number != partitionNumber || p.start * 512 != offset || p.size * 512 != length)
            continue;
        const std::string node = "/dev/" + p.name;
        struct stat st {};
        if (::stat(node.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == p.dev)
            return node;
    }
    return {};
}

} // namespace purgix
