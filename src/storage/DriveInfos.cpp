/*
 * Reads a volume's file-system figures and a physical disk's identity, medium, erase abilities and
 * layout through the platform layer, and turns them into the codes and captions the program shows.
 * TDriveInfo tells NTFS, FAT and other volumes apart and takes their sizes from the NTFS volume
 * data, from a FAT boot sector that TFATInfos evaluates, or from the generic free-space queries.
 * TDeviceInfo lists a disk's used partitions, gives them their drive letters, then adds an
 * unpartitioned area for every gap inside the range its partition table leaves to partitions,
 * keeping all entries sorted by offset. Both constructors switch off critical-error dialogs:
 * TDriveInfo keeps them off until it is destroyed, TDeviceInfo only while it is being built.
 */
#include "DriveInfos.h"

#include "DeviceAccess.h"
#include "FormatSize.h"
#include "formats/FatVolume.h"
#include "formats/Strings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <span>

namespace purgix {

namespace {

// The boot sector of the volume at root, read into sector; false when the read fails.
bool readBootSector(const std::string& root, std::array<std::byte, 512>& sector) {
    return ReadVolumeSectors(root, 1, 512, 0, sector);
}

// Bytes up to 32 (controls and the space) are cut from both ends, so "\0AB " gives "AB". The cast
// to unsigned char keeps bytes above 127 from counting as controls.
std::string trimControls(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32)
        --last;
    return text.substr(first, last - first);
}

// Non-empty, of even length and made only of hexadecimal digits: "4142" passes, while "414" and ""
// do not.
bool isEvenHex(const std::string& text) {
    return !text.empty() && text.size() % 2 == 0 &&
           std::all_of(text.begin(), text.end(), [](char c) { return HexDigitValue(c) >= 0; });
}

} // namespace

// --- NTFS -------------------------------------------------------------------------------------

void TNTFSInfos::Read(const std::string& Root) {
    Handle volume;
    OpenVolume(Root, volume);
    NTFS_VOLUME_DATA_BUFFER data;
    // VolumeData is assigned only when the volume opened and the query succeeded; otherwise it
    // keeps what it held.
    if (volume.valid() && platform().GetNtfsVolumeData(volume, data))
        VolumeData = data;
    CloseVolume(volume);
}

// --- FAT --------------------------------------------------------------------------------------

void TFATInfos::Read(const std::string& Root) {
    std::array<std::byte, 512> sector{};
    // On a failed read FatType keeps its initial 0, which callers take as an unusable boot sector.
    if (!readBootSector(Root, sector))
        return;
    Evaluate(sector.data());
}

bool TFATInfos::Evaluate(const std::byte* bs) {
    FatBootSector boot;
    // A boot sector that describes no volume would have us count clusters that are not there.
    if (!ParseFatBootSector(std::span(reinterpret_cast<const std::uint8_t*>(bs), 512), boot)) {
        FatType = 0;
        return false;
    }
    BytesPerSector = static_cast<std::uint16_t>(boot.bytesPerSector);
    SectorsPerCluster = static_cast<std::uint8_t>(boot.sectorsPerCluster);
    ReservedSectors = static_cast<std::uint16_t>(boot.reservedSectors);
    NumberOfFats = static_cast<std::uint8_t>(boot.fats);
    RootEntryCount = static_cast<std::uint16_t>(boot.rootEntries);
    TotalSectors = boot.totalSectors;
    BytesPerCluster = boot.bytesPerSector * boot.sectorsPerCluster;
    FatSize = boot.fatSize;
    RootDirSectors = boot.rootSectors;
    FirstDataSector = boot.firstDataSector;
    ClusterCount = boot.clusters;
    // The FAT type follows from the cluster count alone: 4084 clusters make FAT12, 4085 to 65524
    // make FAT16, and 65525 or more make FAT32.
    FatType = ClusterCount < 4085 ? fsFat12 : ClusterCount < 65525 ? fsFat16 : fsFat32;
    RootCluster = boot.rootCluster;
    // On FAT32 the root is a cluster chain, so its first sector is (RootCluster - 2) *
    // SectorsPerCluster + FirstDataSector, e.g. cluster 2 with a data area at sector 16384 gives
    // 16384. On FAT12 and FAT16 it sits right behind the reserved sectors and the FATs, e.g. 1 + 2
    // * 9 = 19.
    RootDirSector =
        boot.fat32Layout
            ? static_cast<std::int32_t>((RootCluster - 2) * SectorsPerCluster + FirstDataSector)
            : static_cast<std::int32_t>(ReservedSectors + NumberOfFats * FatSize);
    return true;
}

// --- Drives -----------------------------------------------------------------------------------

TDriveInfo::TDriveInfo(char Letter) : TDriveInfo(DriveRoot(Letter)) {
    // The string constructor leaves DriveLetter 0, so it is set only here.
    DriveLetter = Letter;
}

TDriveInfo::TDriveInfo(const std::string& root) {
    // Keeps the system from showing a dialog for a drive without a medium; the destructor restores
    // the saved mode.
    SavedErrorMode = platform().SetErrorMode(SEM_FAILCRITICALERRORS);
    // An empty root counts as DRIVE_NO_ROOT_DIR and skips every query below that needs a path.
    DriveType =
        static_cast<TDriveType>(root.empty() ? DRIVE_NO_ROOT_DIR : platform().GetDriveType(root));
    if (!root.empty())
        platform().SHGetFileInfo(root, DisplayName, IconIndex);
    VolumeName = root.empty() ? std::string() : VolumeDevicePath(root);

    Handle volume;
    OpenVolume(root, volume);
    GetDeviceNumber(volume, DeviceType, DeviceNumber, PartitionNumber);
    CloseVolume(volume);

    // NTFS is tested first; a FAT volume stays fsFatUndetermined until its boot sector tells the
    // type.
    FileSystem = IsNtfsVolume(root) ? fsNtfs : IsFatVolume(root) ? fsFatUndetermined : fsUnknown;
    if (FileSystem == fsNtfs) {
        NTFSInfos = std::make_unique<TNTFSInfos>();
        NTFSInfos->Read(root);
        const NTFS_VOLUME_DATA_BUFFER& data = NTFSInfos->VolumeData;
        // For example, 1,000,000 clusters of 4096 bytes give 4,096,000,000 bytes.
        TotalSize = data.TotalClusters * data.BytesPerCluster;
        FreeSize = data.FreeClusters * data.BytesPerCluster;
        ClusterSize = data.BytesPerCluster;
        // A zero sector size leaves the volume data unusable for the sizes, so they are taken from
        // the generic query instead, and FreeSize stays 0 when that query fails too.
        if (data.BytesPerSector > 0) {
            SectorsPerCluster =
                static_cast<std::int32_t>(data.BytesPerCluster / data.BytesPerSector);
        } else {
            std::uint64_t total = 0, free = 0;
            FreeSize = 0;
            if (platform().GetDiskFreeSpaceEx(root, nullptr, &total, &free)) {
                TotalSize = static_cast<std::int64_t>(total);
                FreeSize = static_cast<std::int64_t>(free);
            }
            SectorsPerCluster = 0;
        }
    } else if (FileSystem == fsFatUndetermined) {
        FATInfos = std::make_unique<TFATInfos>();
        FATInfos->Read(root);
        // The FAT type codes are the file-system codes, and a boot sector that failed leaves
        // fsUnknown here.
        FileSystem = FATInfos->FatType;
        // Widened before the product: 2,000,000 clusters of 32768 bytes make 65,536,000,000, which
        // 32 bits cannot hold.
        TotalSize = std::int64_t(FATInfos->ClusterCount) * FATInfos->BytesPerCluster;
        // An unusable boot sector leaves the cluster size unknown.
        ClusterSize = FATInfos->FatType ? FATInfos->BytesPerCluster : 0;
        SectorsPerCluster = FATInfos->FatType ? FATInfos->SectorsPerCluster : 0;
        std::uint64_t total = 0, free = 0;
        // The result is not checked: when the query fails, total and free stay 0, so FreeSize
        // becomes 0 and TotalSize keeps the boot sector's figure.
        platform().GetDiskFreeSpaceEx(root, nullptr, &total, &free);
        if (TotalSize == 0)
            TotalSize = static_cast<std::int64_t>(total);
        FreeSize = static_cast<std::int64_t>(free);
    } else if (!root.empty()) {
        // Other file systems: the generic volume query, so that they can be wiped too.
        std::uint64_t total = 0, free = 0;
        if (platform().GetDiskFreeSpaceEx(root, nullptr, &total, &free)) {
            TotalSize = static_cast<std::int64_t>(total);
            FreeSize = static_cast<std::int64_t>(free);
        }
        std::uint32_t sectorsPerCluster = 0, bytesPerSector = 0;
        if (platform().GetDiskFreeSpace(root, &sectorsPerCluster, &bytesPerSector, nullptr,
                                        nullptr)) {
            ClusterSize = sectorsPerCluster * bytesPerSector;
            SectorsPerCluster = static_cast<std::int32_t>(sectorsPerCluster);
        }
        // The name the system gives is kept only for these volumes, for FileSystemText.
        platform().GetVolumeInformation(root, nullptr, nullptr, nullptr, &ProbedFileSystem);
    }
}

TDriveInfo::~TDriveInfo() {
    platform().SetErrorMode(SavedErrorMode);
}

void TDriveInfo::FileSystemName(std::string& Text) const {
    // The array is indexed by the file-system codes 0 to 5.
    static constexpr const char* names[] = {"?", "FAT?", "FAT12", "FAT16", "FAT32", "NTFS"};
    if (FileSystem < std::size(names))
        Text = names[FileSystem];
}

std::string FileSystemText(const TDriveInfo& Drive) {
    // A system name is shown only for volumes without a code of their own.
    if (Drive.FileSystem == fsUnknown && !Drive.ProbedFileSystem.empty())
        return Drive.ProbedFileSystem;
    std::string text;
    Drive.FileSystemName(text);
    return text;
}

// --- Disks ------------------------------------------------------------------------------------

DeviceUse UseOfDisk(const TDeviceInfo& Device) {
    return platform().UseOfDevice(Device.DevicePath);
}

DeviceUse UseOfDiskItem(const TDevicePartitionInformation& Item) {
    const TDeviceInfo& disk = *Item.Device;
    // Without a device of its own, the partition is judged by the whole disk's use, mounts
    // included. With its own device, a mere mount counts as no use.
    if (Item.IsPartition) {
        // Without a device of its own the partition's whole disk is taken, mounts and all.
        const std::string device = platform().PartitionDevicePath(
            disk.DiskNumber, Item.PartitionNumber, Item.StartingOffset, Item.PartitionLength);
        const DeviceUse use = platform().UseOfDevice(device.empty() ? disk.DevicePath : device);
        return !device.empty() && use.kind == DeviceUse::du_mounted ? DeviceUse{} : use;
    }
    // A gap between partitions belongs to no volume, so nothing holds it.
    if (disk.HasPartitions())
        return {};
    DeviceUse use = UseOfDisk(disk);
    if (use.kind != DeviceUse::du_none)
        return use;
    // The disk is free of users, yet a file system written straight onto the unpartitioned device
    // is still found through its signature anywhere within DiskSize.
    Handle device = platform().CreateFile(disk.DevicePath, GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          OPEN_EXISTING, 0);
    use.signature = platform().VolumeSignatureAt(device, 0, disk.DiskSize);
    if (!use.signature.empty())
        use.kind = DeviceUse::du_signature;
    return use;
}

bool IsExtendedPartitionType(std::uint8_t PartitionType) {
    // 0x05 and 0x0F are the two MBR types this code treats as extended containers.
    return PartitionType == 0x05 || PartitionType == 0x0F;
}

void PartitionTypeName(std::uint16_t PartitionType, std::string& Text) {
    switch (PartitionType) {
    case 0x01:
        Text = "FAT12 PARTITION";
        break;
    case 0x04:
        Text = "FAT16 PARTITION";
        break;
    case 0x07:
        Text = "NTFS PARTITION";
        break;
    case 0x0B:
        Text = "FAT32 PARTITION";
        break;
    case 0x42:
    case 0x82:
        Text = "LINUX SWAP PARTITION";
        break;
    case 0x43:
    case 0x83:
        Text = "LINUX NATIVE";
        break;
    case 0x84:
        Text = "HIBERNATION PARTITION";
        break;
    case 0xAF:
        Text = "MAC OS X PARTITION";
        break;
    case 0xEE:
        Text = "EFI/GPT SYSTEM PARTITION";
        break;
    default:
        break;
    }
}

std::string DiskName(const TDeviceInfo& Device) {
    return Device.Caption.empty() ? Device.DevicePath : Device.Caption;
}

std::string DiskCaption(const TDeviceInfo& Device) {
    return DiskName(Device) + ": " + FormatSize(Device.DiskSize);
}

std::string DiskItemCaption(const TDevicePartitionInformation& Item) {
    // Unpartitioned areas come first, then lettered partitions by letter; others get their number
    // and type, e.g. partition 2 of type 0x83 reads "Partition 2 (LINUX NATIVE)".
    if (!Item.IsPartition)
        return "(nicht partitionierter Bereich)";
    if (Item.DriveLetter)
        return std::string("Laufwerk ") + Item.DriveLetter + ":\\";
    return "Partition " + std::to_string(Item.PartitionNumber) + " " + PartitionTypeCaption(Item);
}

std::string PartitionTypeCaption(const TDevicePartitionInformation& Item) {
    if (Item.PartitionStyle != static_cast<std::int32_t>(PARTITION_STYLE_MBR))
        return AsciiUpperCase(Item.GptPartitionType) != "{EBD0A0A2-B9E5-4433-87C0-68B6B72699C7}"
                   ? "(EFI/GPT System Partition)"
                   : "";
    std::string name;
    PartitionTypeName(Item.MbrPartitionType, name);
    return "(" + name + ")";
}

std::string DecodeHexSerial(const std::string& Text) {
    if (!isEvenHex(Text))
        return trimControls(Text);
    std::string decoded;
    // Each pair of digits becomes one byte: "3132" gives "12".
    for (std::size_t i = 0; i + 1 < Text.size(); i += 2)
        decoded += static_cast<char>(HexDigitValue(Text[i]) * 16 + HexDigitValue(Text[i + 1]));
    return trimControls(decoded);
}

std::string SwapCharPairs(const std::string& Text) {
    std::string result = Text; // an odd last character stays where it is
    // For example, "2143" becomes "1234".
    for (std::size_t i = 0; i + 1 < result.size(); i += 2)
        std::swap(result[i], result[i + 1]);
    return trimControls(result);
}

bool IsFlashMedia(const STORAGE_MEDIA_INFO& Media) {
    switch (Media.Kind) {
    case TMediaKind::mk_ssd:
    case TMediaKind::mk_nvme:
    case TMediaKind::mk_flashCard:
        return true;
    // A USB drive counts as flash only when it does not report rotating.
    case TMediaKind::mk_usb: // sticks and card readers; a bridged hard disk says it rotates
        return !Media.Rotational;
    default:
        return false;
    }
}

std::string MediaKindText(TMediaKind Kind) {
    switch (Kind) {
    case TMediaKind::mk_rotating:
        return "Festplatte (rotierend)";
    case TMediaKind::mk_ssd:
        return "SSD";
    case TMediaKind::mk_nvme:
        return "NVMe-SSD";
    case TMediaKind::mk_flashCard:
        return "eMMC/SD-Karte";
    case TMediaKind::mk_usb:
        return "USB-Datenträger";
    case TMediaKind::mk_virtual:
        return "virtueller Datenträger";
    case TMediaKind::mk_image:
        return "Abbilddatei";
    case TMediaKind::mk_unknown:
        break;
    }
    return "unbekannter Datenträger";
}

std::string MediaKindName(TMediaKind Kind) {
    switch (Kind) {
    case TMediaKind::mk_rotating:
        return "rotating";
    case TMediaKind::mk_ssd:
        return "ssd";
    case TMediaKind::mk_nvme:
        return "nvme";
    case TMediaKind::mk_flashCard:
        return "emmc-sd";
    case TMediaKind::mk_usb:
        return "usb";
    case TMediaKind::mk_virtual:
        return "virtual";
    case TMediaKind::mk_image:
        return "image";
    case TMediaKind::mk_unknown:
        break;
    }
    return "unknown";
}

std::string MediaText(const STORAGE_MEDIA_INFO& Media) {
    return MediaKindText(Media.Kind) +
           (Media.DiscardMaxBytes > 0 ? ", Discard möglich" : ", kein Discard");
}

void TDeviceInfo::ReadWmiProperties(const std::string& DeviceId) {
    // DeviceId goes between the double quotes of the WQL string as it is.
    const std::string query =
        "SELECT Caption,FirmwareRevision,SerialNumber FROM Win32_DiskDrive WHERE DeviceID =\"" +
        DeviceId + "\"";
    Caption.clear();
    FirmwareRevision.clear();
    T2DimStrArray table;
    std::int32_t objects = 0;
    platform().WmiQuery(query, table, objects);
    // Row 0 holds the column names and row 1 the first object's values; further objects are
    // ignored. The column loop stops at the shorter of the two rows.
    if (objects > 0 && table.size() > 1) {
        for (std::size_t column = 0; column < table[0].size() && column < table[1].size();
             ++column) {
            const std::string name = AsciiLowerCase(table[0][column]);
            if (name == "firmwarerevision")
                FirmwareRevision = table[1][column];
            else if (name == "caption")
                Caption = table[1][column];
            else if (name == "serialnumber")
                SerialNumber = table[1][column];
        }
    }
    // Only hexadecimal text is the encoded form; a plain serial stays as it is.
    const bool encoded = isEvenHex(SerialNumber);
    // The service's literal "NULL" means no serial. An encoded one is decoded, then its byte pairs
    // swapped: "32313433" gives "2143" and then "1234".
    SerialNumber = SerialNumber == "NULL" ? std::string()
                   : encoded              ? SwapCharPairs(DecodeHexSerial(SerialNumber))
                                          : trimControls(SerialNumber);
}

TDeviceInfo::TDeviceInfo(std::int32_t Number) {
    const std::uint32_t savedMode = platform().SetErrorMode(SEM_FAILCRITICALERRORS);
    DiskNumber = Number;
    DevicePath = platform().PhysicalDrivePath(Number);
    Handle disk;
    if (!DevicePath.empty())
        disk = platform().CreateFile(DevicePath, GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     OPEN_EXISTING, 0);
    // Without a geometry the disk stays Valid false with no entries, and the error mode is
    // restored before returning.
    if (!disk.valid() || !platform().GetDriveGeometryEx(disk, Geometry)) {
        platform().SetErrorMode(savedMode);
        return;
    }
    Valid = true;
    STORAGE_DEVICE_NUMBER same;
    // When the device number cannot be read, the disk counts as its own device.
    SameDeviceAs = platform().GetDeviceNumber(disk, same) ? same.DeviceNumber : Number;
    if (!platform().GetStorageMediaInfo(DevicePath, Media))
        Media = STORAGE_MEDIA_INFO{};
    TDriveErase erase;
    std::string refusal;
    // The erase abilities are only asked for kinds that take such commands; a refusal leaves Erase
    // empty, and its text is dropped.
    if (SanitizeCommandsReach(Media.Kind) && ProbeDriveErase(disk, Media, erase, refusal))
        Erase = erase;
    // The backslashes are doubled once for C++ and once more for the WQL string, so the query
    // compares against \\.\PhysicalDriveN.
    ReadWmiProperties("\\\\\\\\.\\\\PhysicalDrive" + std::to_string(Number));

    DRIVE_LAYOUT_INFORMATION_EX layout;
    if (!platform().GetDriveLayoutEx(disk, layout))
        layout = DRIVE_LAYOUT_INFORMATION_EX{};
    for (const PARTITION_INFORMATION_EX& entry : layout.PartitionEntry) {
        auto item = std::make_unique<TDevicePartitionInformation>(this);
        item->IsPartition = true;
        item->StartingOffset = entry.StartingOffset;
        item->PartitionLength = entry.PartitionLength;
        item->PartitionNumber = entry.PartitionNumber;
        item->PartitionStyle = static_cast<std::int32_t>(entry.PartitionStyle);
        if (entry.PartitionStyle == PARTITION_STYLE_MBR) {
            item->MbrPartitionType = entry.MbrPartitionType;
            // Unused slots and extended containers are not listed; space a skipped container
            // covers and no listed partition does becomes an unpartitioned area below.
            if (entry.MbrPartitionType == 0 || IsExtendedPartitionType(entry.MbrPartitionType))
                continue;
        } else if (entry.PartitionStyle == PARTITION_STYLE_GPT) {
            // GPT entries with no type or an all-zero type are unused slots.
            if (entry.GptPartitionType.empty() ||
                entry.GptPartitionType == "{00000000-0000-0000-0000-000000000000}")
                continue;
            item->GptPartitionType = entry.GptPartitionType;
        } else {
            continue;
        }
        Partitions.push_back(std::move(item));
    }

    // Drive letters A to Y of the volumes on this disk.
    const std::uint32_t drives = platform().GetLogicalDrives();
    // Bits 0 to 24 stand for the letters A to Y; the loop never looks at bit 25.
    for (int bit = 0; bit < 25; ++bit) {
        if (!(drives & (1u << bit)))
            continue;
        const char letter = static_cast<char>('A' + bit);
        std::int32_t type = -1, number = -1, partition = -1;
        // A volume is matched by disk number and then partition number; the first partition with
        // that number takes the letter.
        if (!GetVolumeDeviceNumber(letter, type, number, partition) || number != DiskNumber)
            continue;
        for (auto& item : Partitions)
            if (item->PartitionNumber == partition) {
                item->DriveLetter = letter;
                break;
            }
    }
    // All device queries are done here, so the handle is released before the layout is worked out
    // from memory.
    disk.Close();
    sortPartitions();

    // Unpartitioned areas: every gap between the running end and the next item, inside what
    // the table leaves to partitions: behind an MBR's first sector, between a GPT's first and
    // last usable LBA (nowhere on a GPT disk whose header says none).
    DiskSize = Geometry.DiskSize;
    std::int64_t first = 0;
    std::int64_t limit = DiskSize;
    if (layout.PartitionStyle == PARTITION_STYLE_MBR) {
        // An MBR disk's first sector holds the table itself, so areas start behind it, e.g. at
        // byte 512.
        first = static_cast<std::int64_t>(Geometry.Geometry.BytesPerSector);
    } else if (layout.PartitionStyle == PARTITION_STYLE_GPT) {
        first = layout.StartingUsableOffset;
        // A usable length of 0 makes limit equal first, so no area is added.
        limit = std::min(DiskSize, first + layout.UsableLength);
    }
    auto addArea = [&](std::int64_t start, std::int64_t end) {
        auto area = std::make_unique<TDevicePartitionInformation>(this);
        area->StartingOffset = start;
        area->PartitionLength = end - start;
        Partitions.push_back(std::move(area));
        // The list is sorted again at once, because the scan that restarts after each insertion
        // relies on offset order.
        sortPartitions();
    };
    std::int64_t end = first;
    // Each pass fills only the first gap it meets and then starts over; it ends once a pass finds
    // none. For a partition at 1048576 bytes on an MBR disk, the first pass adds the area 512 to
    // 1048576, and the second pass runs through without adding anything.
    for (bool inserted = true; inserted;) {
        inserted = false;
        end = first;
        for (const auto& item : Partitions) {
            // Clipping to limit keeps an area from reaching past the usable range when a partition
            // starts beyond it.
            if (std::min(item->StartingOffset, limit) > end) {
                addArea(end, std::min(item->StartingOffset, limit));
                inserted = true;
                break;
            }
            // A partition nested in an earlier one (a crafted table) must not end the run
            // early: the space behind it is still the earlier partition's.
            end = std::max(end, item->StartingOffset + item->PartitionLength);
        }
    }
    // The space between the last end and limit, e.g. behind the last partition.
    if (limit > end)
        addArea(end, limit);
    platform().SetErrorMode(savedMode);
}

bool TDeviceInfo::HasPartitions() const {
    // Unpartitioned areas do not count as partitions.
    return std::any_of(Partitions.begin(), Partitions.end(),
                       [](const auto& item) { return item->IsPartition; });
}

void TDeviceInfo::sortPartitions() {
    // A stable sort keeps entries with equal offsets in the order they were added.
    std::stable_sort(Partitions.begin(), Partitions.end(), [](const auto& a, const auto& b) {
        return a->StartingOffset < b->StartingOffset;
    });
}

} // namespace purgix
