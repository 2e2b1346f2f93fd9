#include "DiskLayout.h"

#include <algorithm>
#include <blkid/blkid.h>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <type_traits>
#include <unistd.h>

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

} // namespace purgix
