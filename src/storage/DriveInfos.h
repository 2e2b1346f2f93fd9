// Snapshots of drives (volumes with their file-system parameters) and of physical disks with
// their layouts. Everything is read in the constructors; unknown values are -1 (device and
// partition numbers) or 0 (sizes, cluster size).
#pragma once

#include "DriveErase.h"
#include "platform/Platform.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace purgix {

using TDriveType = std::uint8_t; // the DRIVE_* values

// File-system codes.
inline constexpr std::uint8_t fsUnknown = 0;
inline constexpr std::uint8_t fsFatUndetermined = 1;
inline constexpr std::uint8_t fsFat12 = 2;
inline constexpr std::uint8_t fsFat16 = 3;
inline constexpr std::uint8_t fsFat32 = 4;
inline constexpr std::uint8_t fsNtfs = 5;

class TNTFSInfos {
public:
    NTFS_VOLUME_DATA_BUFFER VolumeData;

    // Of the volume mounted at Root.
    void Read(const std::string& Root);
};

class TFATInfos {
public:
    std::uint8_t SectorsPerCluster = 0;
    std::uint8_t NumberOfFats = 0;
    std::uint32_t TotalSectors = 0;
    std::uint32_t FatSize = 0;
    std::int32_t RootDirSector = 0;
    std::uint16_t ReservedSectors = 0;
    std::uint16_t BytesPerSector = 0;
    std::uint16_t RootEntryCount = 0;
    std::uint32_t RootDirSectors = 0;
    std::uint32_t FirstDataSector = 0;
    std::uint32_t BytesPerCluster = 0; // wide enough for 64 KiB clusters
    std::uint32_t RootCluster = 0;
    std::uint32_t ClusterCount = 0;
    std::uint8_t FatType = 0;

    void Read(const std::string& Root);
    // Evaluates a boot sector; false (FatType 0) when its geometry is unusable.
    bool Evaluate(const std::byte* bootSector);
};

class TDriveInfo {
public:
    explicit TDriveInfo(char DriveLetter);
    // The volume mounted at Root, with or without a letter (DriveLetter 0).
    explicit TDriveInfo(const std::string& Root);
    ~TDriveInfo();
    TDriveInfo(const TDriveInfo&) = delete;
    TDriveInfo& operator=(const TDriveInfo&) = delete;

    char DriveLetter = 0;
    std::string VolumeName;
    TDriveType DriveType = DRIVE_UNKNOWN;
    std::unique_ptr<TFATInfos> FATInfos;
    std::unique_ptr<TNTFSInfos> NTFSInfos;
    std::int64_t TotalSize = 0;
    std::int64_t FreeSize = 0;
    std::int32_t DeviceNumber = -1;
    std::int32_t PartitionNumber = -1;
    std::uint32_t ClusterSize = 0;
    std::int32_t DeviceType = -1;
    std::string DisplayName;
    std::int32_t IconIndex = 0;
    std::uint8_t FileSystem = fsUnknown;
    std::int32_t SectorsPerCluster = 0;
    std::uint32_t SavedErrorMode = 0;

    // The text for FileSystem; other codes leave Text unchanged.
    void FileSystemName(std::string& Text) const;
    // The file system as the system itself names it ("ext4"), for codes that are 0.
    std::string ProbedFileSystem;
};

// How a drive's file system is shown: FileSystemName, and for file systems without a code the
// name the system gives them ("ext4").
std::string FileSystemText(const TDriveInfo& Drive);

class TDeviceInfo;

class TDevicePartitionInformation {
public:
    explicit TDevicePartitionInformation(TDeviceInfo* device) : Device(device) {}

    std::int64_t StartingOffset = 0;
    std::int32_t PartitionNumber = 0;
    std::int64_t PartitionLength = 0;
    std::int32_t PartitionStyle = 0;
    char DriveLetter = 0;
    bool IsPartition = false;
    TDeviceInfo* Device = nullptr;
    std::string GptPartitionType;
    std::uint16_t MbrPartitionType = 0;
};

class TDeviceInfo {
public:
    explicit TDeviceInfo(std::int32_t DiskNumber);
    TDeviceInfo(const TDeviceInfo&) = delete;
    TDeviceInfo& operator=(const TDeviceInfo&) = delete;

    DISK_GEOMETRY_EX Geometry;
    bool Valid = false;
    std::string Caption;
    std::string DevicePath;
    std::int64_t DiskSize = 0;
    std::int32_t DiskNumber = -1;
    // The first disk number that names the same device (an image and the loop device serving
    // it, two nodes of one device are one disk); DiskNumber when no other does.
    std::int32_t SameDeviceAs = -1;
    std::string SerialNumber;
    std::string FirmwareRevision;
    STORAGE_MEDIA_INFO Media;
    // What the drive's controller says it can erase; none where it was not asked or did not
    // answer.
    std::optional<TDriveErase> Erase;

    std::int32_t PartitionCount() const { return static_cast<std::int32_t>(Partitions.size()); }
    // Whether any entry is a partition: without one, the disk's only area is the whole device.
    bool HasPartitions() const;
    TDevicePartitionInformation& Partition(std::int32_t Index) const {
        return *Partitions.at(static_cast<std::size_t>(Index));
    }
    void ReadWmiProperties(const std::string& DeviceId);

private:
    void sortPartitions();
    std::vector<std::unique_ptr<TDevicePartitionInformation>> Partitions;
};

// Who or what keeps a whole disk from being overwritten now: a use of the disk or of one of its
// partitions (du_none when nothing does).
DeviceUse UseOfDisk(const TDeviceInfo& Device);
// The same for an entry of a disk's layout. A partition with a device of its own may be mounted
// while nobody uses it: the job unmounts it. An area of a disk without partitions is the whole
// device: it is taken as the disk is, and a file system or other volume found on it is no free
// space (du_signature).
DeviceUse UseOfDiskItem(const TDevicePartitionInformation& Item);

bool IsExtendedPartitionType(std::uint8_t PartitionType);
// The name of an MBR partition type; unknown types leave Text unchanged.
void PartitionTypeName(std::uint16_t PartitionType, std::string& Text);

// A disk's model, or its device where the system names no model.
std::string DiskName(const TDeviceInfo& Device);
// How the program names a disk ("Model: 1,00 GB") and an entry of its layout
// ("(nicht partitionierter Bereich)", "Laufwerk T:\", "Partition 2 (LINUX NATIVE)").
std::string DiskCaption(const TDeviceInfo& Device);
std::string DiskItemCaption(const TDevicePartitionInformation& Item);
// The type of a partition as its caption ends ("(LINUX NATIVE)"); empty for a common data one.
std::string PartitionTypeCaption(const TDevicePartitionInformation& Item);

// Flash keeps overwritten blocks in reserve where no overwrite reaches them; discarding a range
// lets the drive erase them. Rotating disks and what the system cannot see into are not flash.
bool IsFlashMedia(const STORAGE_MEDIA_INFO& Media);
// The kind of a medium for people ("NVMe-SSD") and for scripts ("nvme").
std::string MediaKindText(TMediaKind Kind);
std::string MediaKindName(TMediaKind Kind);
// The medium and its abilities in one line of a report or a list ("SSD, Discard möglich").
std::string MediaText(const STORAGE_MEDIA_INFO& Media);

// Serial numbers as the management service reports them: hexadecimal text of byte-swapped
// characters. Text that is not an even run of hexadecimal digits is plain and kept.
std::string DecodeHexSerial(const std::string& Text);
std::string SwapCharPairs(const std::string& Text);

} // namespace purgix
