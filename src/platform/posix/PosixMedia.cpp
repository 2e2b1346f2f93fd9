// What a disk's medium is (sysfs), the requests that let flash drop what was overwritten
// (discard of a device range, trim of a volume's free space) and the drives' own commands (NVMe
// admin, SCSI pass-through).
#include "LinuxSystem.h"
#include "PosixPlatform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fs.h>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace purgix {

namespace {

// Records errno as the platform's last error and returns false, so callers can end with
// `ioctl(...) == 0 || failWithErrno()`. ENOSYS joins ENOTTY as ERROR_NOT_SUPPORTED, which lets
// callers tell a missing capability from a failed request.
bool failWithErrno() {
    // ENOTTY: a driver that knows no such request at all.
    platform().SetLastError(errno == ENOTTY || errno == ENOSYS
                                ? ERROR_NOT_SUPPORTED
                                : PosixPlatform::ErrorFromErrno(errno));
    return false;
}

// strtoull yields 0 for text that starts with no digits, such as an empty string, so an absent
// attribute reads as zero.
std::uint64_t sysfsNumber(const std::string& path) {
    return std::strtoull(ReadSysfs(path).c_str(), nullptr, 10);
}

// The tests run in order and the first match wins. A device whose resolved sysfs path contains
// "/usb" is mk_usb even when its name starts with nvme. The rotational flag only chooses between
// mk_rotating and mk_ssd when no earlier test matched.
TMediaKind kindOf(const std::string& name, const std::string& devicePath, bool rotational) {
    // A bridge hides what it carries and mostly blocks the drive's own commands: it comes first.
    if (devicePath.find("/usb") != std::string::npos)
        return TMediaKind::mk_usb;
    if (name.starts_with("nvme"))
        return TMediaKind::mk_nvme;
    if (name.starts_with("mmcblk"))
        return TMediaKind::mk_flashCard;
    // Paths under sysfs's virtual devices folder and virtio paths are caught here, as are xvd
    // names.
    if (devicePath.find("/virtual/") != std::string::npos ||
        devicePath.find("/virtio") != std::string::npos || name.starts_with("xvd"))
        return TMediaKind::mk_virtual;
    return rotational ? TMediaKind::mk_rotating : TMediaKind::mk_ssd;
}

} // namespace

// media is reset first, so a failed call leaves no stale fields. Regular files are treated as
// images. Block devices are read through their whole-disk sysfs folder. Any other type, or a block
// device that IdentifyBlockDevice cannot map, fails with ERROR_NOT_SUPPORTED.
bool PosixPlatform::GetStorageMediaInfo(const std::string& devicePath, STORAGE_MEDIA_INFO& media) {
    media = STORAGE_MEDIA_INFO{};
    struct stat st {};
    if (stat(devicePath.c_str(), &st) != 0)
        return failWithErrno();
    if (S_ISREG(st.st_mode)) {
        // Holes punched into the file are what discard is for an image.
        media.Kind = TMediaKind::mk_image;
        // An image allows a fixed 1 GiB (1 << 30) per discard request. Its granularity is the file
        // system's preferred I/O block size from stat.
        media.DiscardMaxBytes = std::uint64_t(1) << 30;
        media.DiscardGranularity = static_cast<std::uint32_t>(st.st_blksize);
        return true;
    }
    BlockDeviceIdentity identity;
    if (!S_ISBLK(st.st_mode) || !IdentifyBlockDevice(st.st_rdev, identity)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    const std::string disk = "/sys/block/" + identity.diskName;
    char resolved[PATH_MAX];
    // realpath turns the /sys/block link into the device's place in the sysfs tree, which carries
    // the bus path that kindOf looks for. If it fails, the unresolved link is used and only the
    // name tests can match.
    const std::string device = realpath(disk.c_str(), resolved) ? resolved : disk;
    // Compared as the exact text "1", so an unreadable attribute counts as false.
    media.Rotational = ReadSysfs(disk + "/queue/rotational") == "1";
    media.Removable = ReadSysfs(disk + "/removable") == "1";
    media.DiscardMaxBytes = sysfsNumber(disk + "/queue/discard_max_bytes");
    media.DiscardGranularity =
        static_cast<std::uint32_t>(sysfsNumber(disk + "/queue/discard_granularity"));
    media.Kind = kindOf(identity.diskName, device, media.Rotational);
    if (media.Kind == TMediaKind::mk_nvme)
        media.NvmeNamespace = static_cast<std::uint32_t>(sysfsNumber(disk + "/nsid"));
    return true;
}

// The handle is checked before the range. An unusable handle gives ERROR_INVALID_HANDLE; a
// negative offset or a non-positive length gives ERROR_INVALID_PARAMETER. Regular files get a hole
// punched with KEEP_SIZE, so their length is unchanged. Block devices get BLKDISCARD or
// BLKSECDISCARD, and other types are unsupported.
bool PosixPlatform::DiscardRange(Handle& device, std::int64_t offset, std::int64_t length,
                                 bool secure) {
    const int fd = static_cast<int>(device.native());
    struct stat st {};
    if (!device.valid() || fstat(fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (offset < 0 || length <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        // A file keeps no copies elsewhere that a secure discard could reach.
        if (secure) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return false;
        }
        return fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, length) == 0 ||
               failWithErrno();
    }
    if (!S_ISBLK(st.st_mode)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    // The block discard ioctls take a two-element {start, length} array in bytes.
    std::uint64_t range[2] = {static_cast<std::uint64_t>(offset),
                              static_cast<std::uint64_t>(length)};
    return ioctl(fd, secure ? BLKSECDISCARD : BLKDISCARD, range) == 0 || failWithErrno();
}

// data is sized to command.DataLength and zeroed before the call. Its buffer address is the
// transfer buffer for either direction. status is cleared first, so a failed ioctl reports 0.
bool PosixPlatform::NvmeAdminCommand(Handle& device, const NvmeCommand& command,
                                     std::vector<std::uint8_t>& data, std::uint16_t& status) {
    data.assign(command.DataLength, 0);
    status = 0;
    nvme_admin_cmd cmd{};
    cmd.opcode = command.Opcode;
    cmd.nsid = command.Nsid;
    cmd.addr = reinterpret_cast<std::uintptr_t>(data.data());
    cmd.data_len = command.DataLength;
    cmd.cdw10 = command.Cdw[0];
    cmd.cdw11 = command.Cdw[1];
    cmd.cdw12 = command.Cdw[2];
    cmd.cdw13 = command.Cdw[3];
    cmd.cdw14 = command.Cdw[4];
    cmd.cdw15 = command.Cdw[5];
    cmd.timeout_ms = command.TimeoutMs;
    const int answer = ioctl(static_cast<int>(device.native()), NVME_IOCTL_ADMIN_CMD, &cmd);
    if (answer < 0)
        return failWithErrno();
    // A non-negative ioctl result carries the NVMe completion status. Masking keeps the low 15
    // bits, e.g. an answer of 0x8002 is reported as 0x0002.
    status = static_cast<std::uint16_t>(answer & 0x7FFF);
    return true;
}

bool PosixPlatform::ScsiPassThrough(Handle& device, const ScsiCommand& command,
                                    ScsiAnswer& answer) {
    answer = ScsiAnswer{};
    std::vector<std::uint8_t> cdb = command.Cdb;
    std::vector<std::uint8_t> out = command.Data;
    answer.Sense.assign(64, 0);
    answer.Data.assign(command.DataLength, 0);
    sg_io_hdr_t io{};
    // 'S' marks the sg version 3 header that the SG_IO ioctl expects.
    io.interface_id = 'S';
    io.cmdp = cdb.data();
    io.cmd_len = static_cast<unsigned char>(cdb.size());
    io.sbp = answer.Sense.data();
    io.mx_sb_len = static_cast<unsigned char>(answer.Sense.size());
    io.timeout = command.TimeoutMs;
    switch (command.Direction) {
    case ScsiDirection::None:
        io.dxfer_direction = SG_DXFER_NONE;
        break;
    case ScsiDirection::FromDevice:
        io.dxfer_direction = SG_DXFER_FROM_DEV;
        io.dxferp = answer.Data.data();
        io.dxfer_len = static_cast<unsigned>(answer.Data.size());
        break;
    case ScsiDirection::ToDevice:
        io.dxfer_direction = SG_DXFER_TO_DEV;
        io.dxferp = out.data();
        io.dxfer_len = static_cast<unsigned>(out.size());
        break;
    }
    if (ioctl(static_cast<int>(device.native()), SG_IO, &io) < 0) {
        // EINVAL: a block device whose driver has no pass-through (loop, virtio, mmc).
        if (errno == EINVAL)
            errno = ENOTTY;
        return failWithErrno();
    }
    answer.Status = io.status;
    answer.HostStatus = io.host_status;
    answer.DriverStatus = io.driver_status;
    // sb_len_wr is the number of sense bytes the device actually wrote, so an empty Sense means no
    // sense data.
    answer.Sense.resize(io.sb_len_wr);
    if (command.Direction == ScsiDirection::FromDevice)
        answer.Data.resize(answer.Data.size() - static_cast<std::size_t>(std::max(io.resid, 0)));
    return true;
}

// The mount's root is opened as a directory. A read-only file system is refused with
// ERROR_WRITE_PROTECT before any request. Then FITRIM covers the whole volume: start 0, length
// ULLONG_MAX, minimum extent 0. If fstatvfs itself fails, the trim is still attempted.
bool PosixPlatform::TrimVolume(const std::string& rootPath, std::uint64_t& trimmedBytes) {
    trimmedBytes = 0;
    const int fd = open(rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failWithErrno();
    struct statvfs vfs {};
    if (fstatvfs(fd, &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) {
        close(fd);
        SetLastError(ERROR_WRITE_PROTECT);
        return false;
    }
    fstrim_range range{0, ULLONG_MAX, 0};
    const bool trimmed = ioctl(fd, FITRIM, &range) == 0 || failWithErrno();
    close(fd);
    if (trimmed)
        trimmedBytes = range.len;
    return trimmed;
}

} // namespace purgix
