// Whole disks, partitions and unpartitioned areas, overwritten sector by sector.
#include "LxWiper.h"
#include "PassWriter.h"
#include "WipeLog.h"
#include "methods/Random.h"
#include "storage/DeviceAccess.h"
#include "storage/DriveInfos.h"
#include "storage/FormatSize.h"

#include <algorithm>

namespace purgix {

namespace {

constexpr std::uint32_t kDeviceBufferSize = 51200000;
constexpr std::uint32_t kDeviceFlags = FILE_FLAG_WRITE_THROUGH | FILE_FLAG_NO_BUFFERING;
// The first partition of a new table starts at 1 MiB; an MBR addresses 2^32 sectors at most.
constexpr std::int64_t kFirstPartitionOffset = 1 << 20;
constexpr std::int64_t kMbrSectorLimit = std::int64_t(1) << 32;
constexpr std::uint8_t kFat32PartitionType = 0x0B;
constexpr std::uint64_t kDiscardChunkLimit = std::uint64_t(1) << 30;

// The entry of the layout (a partition, else an area) that starts at Offset, if any.
const TDevicePartitionInformation* entryAt(const TDeviceInfo& Device, std::int64_t Offset) {
    const TDevicePartitionInformation* found = nullptr;
    for (std::int32_t i = 0; i < Device.PartitionCount(); ++i) {
        const TDevicePartitionInformation& item = Device.Partition(i);
        if (item.StartingOffset == Offset && (!found || item.IsPartition))
            found = &item;
    }
    return found;
}

// Whether the range [Offset, Offset + Length) still lies outside every partition and the table.
// Why the area can no longer be written; empty when it is still free. A layout that cannot be
// read is not taken for a partition: a failing device must be named as such.
std::string areaTaken(Handle& disk, std::int64_t Offset, std::int64_t Length, std::int64_t Sector) {
    DRIVE_LAYOUT_INFORMATION_EX layout;
    if (!platform().GetDriveLayoutEx(disk, layout))
        return "die Aufteilung des Datenträgers kann nicht gelesen werden";
    // An MBR's first sector; a GPT's headers and entries at both ends, outside its usable range.
    const std::int64_t usableEnd = layout.StartingUsableOffset + layout.UsableLength;
    if ((layout.PartitionStyle == PARTITION_STYLE_MBR && Offset < Sector) ||
        (layout.PartitionStyle == PARTITION_STYLE_GPT &&
         (Offset < layout.StartingUsableOffset || Offset + Length > usableEnd)))
        return "der Bereich überschneidet sich mit der Partitionstabelle";
    const bool overlaps =
        std::any_of(layout.PartitionEntry.begin(), layout.PartitionEntry.end(),
                    [&](const PARTITION_INFORMATION_EX& entry) {
                        return Offset < entry.StartingOffset + entry.PartitionLength &&
                               entry.StartingOffset < Offset + Length;
                    });
    return overlaps ? "der Bereich überschneidet sich inzwischen mit einer Partition" : "";
}

// Whether an opened volume is the partition Number of the disk, not some other device that
// took the letter since the disk was read.
bool isPartitionOf(Handle& volume, const TDeviceInfo& Device, std::int32_t Number) {
    STORAGE_DEVICE_NUMBER number;
    return platform().GetDeviceNumber(volume, number) && number.DeviceNumber == Device.DiskNumber &&
           number.PartitionNumber == Number;
}

// Why a device could not be claimed, for the report.
std::string claimRefusal(const std::string& Path) {
    const std::string use = DeviceUseText(platform().UseOfDevice(Path));
    return use.empty() ? "kann nicht exklusiv geöffnet werden" : use;
}

} // namespace

void TLxWiper::DiscardWritten(const TDeviceInfo& Device, Handle& Written, std::int64_t Offset,
                              std::int64_t Length) {
    const STORAGE_MEDIA_INFO& media = Device.Media;
    if (Settings.Discard == dm_off || (Settings.Discard == dm_default && !IsFlashMedia(media)))
        return;
    const std::string prefix = Device.Caption + "=> Überschriebener Bereich ";
    if (media.DiscardMaxBytes == 0) {
        LogSuccess(prefix + "nicht verworfen: das Gerät kennt kein Discard.");
        return;
    }
    // Requests as large as the queue takes, whole granules, so that the stop is heard between
    // them; the device would split a larger one anyway.
    const std::int64_t granule = std::max<std::int64_t>(media.DiscardGranularity, 512);
    std::int64_t chunk = static_cast<std::int64_t>(
        std::min<std::uint64_t>(media.DiscardMaxBytes, kDiscardChunkLimit));
    chunk = std::max(chunk / granule * granule, granule);
    bool secure = true;
    std::int64_t done = 0;
    while (done < Length) {
        if (PauseGate)
            PauseGate();
        if (Stop.stop_requested()) {
            LogError(prefix + "nur teilweise verworfen (" + FormatSize(done) +
                     "), Abbruch durch Anwender.");
            return;
        }
        const std::int64_t count = std::min(chunk, Length - done);
        if (platform().DiscardRange(Written, Offset + done, count, secure)) {
            done += count;
            continue;
        }
        const std::uint32_t error = GetLastError();
        if (secure && done == 0 && error == ERROR_NOT_SUPPORTED) {
            secure = false;
            continue;
        }
        LogError(prefix +
                 (error == ERROR_NOT_SUPPORTED
                      ? std::string("nicht verworfen: das Gerät lehnt Discard ab.")
                      : "konnte nicht verworfen werden (" + platform().FormatMessage(error) + "; " +
                            FormatSize(done) + " verworfen)."));
        return;
    }
    LogSuccess(prefix + "verworfen (" + (secure ? "sicheres Discard" : "Discard") + ", " +
               FormatSize(Length) + ").");
}

void TLxWiper::logDeviceHeader(const TDeviceInfo& Device, const std::string& Path) {
    UnderWay(Device.Caption + " (" + Path + ")");
    LogHeaderLine("Datenträger: " + Device.Caption + " (" + Device.DevicePath + ")" +
                  (Path != Device.DevicePath ? ", geschrieben über " + Path : ""));
    LogHeaderLine("Medium: " + MediaText(Device.Media));
    if (Device.Erase)
        LogHeaderLine("Löschbefehle des Laufwerks: " + DriveEraseText(*Device.Erase));
}

Handle TLxWiper::openDevice(const std::string& Path, const std::string& Prefix) {
    Handle handle = Path.empty() ? Handle()
                                 : platform().CreateFile(Path, GENERIC_READ | GENERIC_WRITE,
                                                         FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                         OPEN_EXISTING, kDeviceFlags);
    if (!handle.valid())
        LogError(Prefix +
                 " => Fehler beim exklusiven Zugriff, Laufwerk kann nicht gesperrt werden");
    return handle;
}

bool TLxWiper::claimDisk(Handle& Disk, const std::string& Path, std::string& Refusal) {
    // The claim comes first: it fails while any partition is mounted or in use, and then not
    // even the table may be touched.
    if (!platform().LockVolume(Disk)) {
        Refusal = claimRefusal(Path);
        return false;
    }
    return true;
}

void TLxWiper::reinitDisk(const TDeviceInfo& Device, Handle& Disk, bool Complete) {
    if (!Settings.ReinitDisk)
        return;
    // One not wiped to its end gets no table: a fresh one would make it look ready for use
    // while old data lies behind it.
    if (!Complete)
        LogError(Device.Caption + "=> Datenträger nicht vollständig überschrieben, er bleibt ohne "
                                  "Partitionstabelle.");
    else if (InitializeDisk(Disk))
        LogSuccess(Device.Caption + "=> Laufwerk wurde erfolgreich partitioniert.");
}

bool TLxWiper::DeleteDriveLayout(Handle& Disk) {
    const bool deleted = platform().DeleteDriveLayout(Disk);
    if (!deleted)
        platform().OutputDebugString("the old partitions stay known to the system");
    // Told before the first pass, which overwrites the table where its deletion failed: a job
    // killed from here on leaves a report that says the disk has none.
    appendToInterimReport(std::string(kInterimTableDeleted) + underWay_ + "\r\n", true);
    return deleted;
}

bool TLxWiper::InitializeDisk(Handle& Disk) {
    DISK_GEOMETRY_EX geometry;
    if (!platform().GetDriveGeometryEx(Disk, geometry))
        return false;
    const std::int64_t sector =
        geometry.Geometry.BytesPerSector > 0 ? geometry.Geometry.BytesPerSector : 512;
    const std::int64_t end = std::min(geometry.DiskSize / sector, kMbrSectorLimit) * sector;
    if (end <= kFirstPartitionOffset)
        return false;
    DRIVE_LAYOUT_INFORMATION_EX layout;
    layout.PartitionStyle = PARTITION_STYLE_MBR;
    // Disks sharing an id confuse every system that tells disks apart by it; 0 means none.
    do
        layout.MbrSignature = SystemEntropy();
    while (layout.MbrSignature == 0);
    PARTITION_INFORMATION_EX entry;
    entry.StartingOffset = kFirstPartitionOffset;
    entry.PartitionLength = end - kFirstPartitionOffset;
    entry.PartitionNumber = 1;
    entry.MbrPartitionType = kFat32PartitionType;
    layout.PartitionEntry.push_back(entry);
    return platform().SetDriveLayout(Disk, layout);
}

TWipeResult TLxWiper::WipeDevice(TDeviceInfo& Device, char DriveLetter, std::int64_t Offset,
                                 std::int64_t Length, bool WholeDisk) {
    const std::string prefix = Device.Caption;
    ItemDoneBytes = 0;
    BeginItem(phDevice);

    const TDevicePartitionInformation* entry = WholeDisk ? nullptr : entryAt(Device, Offset);
    const TDevicePartitionInformation* partition = entry && entry->IsPartition ? entry : nullptr;
    std::string path = Device.DevicePath;
    std::int64_t offset = Offset;
    bool volume = false;
    if (!WholeDisk && DriveLetter != '\0') {
        const std::string root = DriveRoot(DriveLetter);
        path = root.empty() ? std::string() : VolumeDevicePath(root);
        volume = true;
    } else if (partition) {
        // A partition the system knows is claimed as itself, so that nobody mounts or opens it
        // exclusively while it is written.
        const std::string device = platform().PartitionDevicePath(
            Device.DiskNumber, partition->PartitionNumber, Offset, Length);
        if (!device.empty()) {
            path = device;
            volume = true;
        }
    }
    if (volume)
        offset = 0;
    logDeviceHeader(Device, path);

    Handle handle = openDevice(path, prefix);
    if (!handle.valid())
        return wrFailed;

    // Unbuffered access takes whole sectors only; a range that is not would fail half-way.
    const std::int64_t sector =
        Device.Geometry.Geometry.BytesPerSector > 0 ? Device.Geometry.Geometry.BytesPerSector : 512;
    bool ours = Offset >= 0 && Length > 0 && Offset % sector == 0 && Length % sector == 0 &&
                Offset + Length <= Device.DiskSize;
    if (!ours)
        LogError(prefix + " (Bereich " + std::to_string(Offset) + " + " + std::to_string(Length) +
                 " Byte liegt nicht auf ganzen Sektoren des Datenträgers)");
    // Why the device is not ours, for the report; empty while nothing speaks against it.
    std::string refusal;
    auto claimed = [&](bool taken) {
        if (!taken)
            refusal = claimRefusal(path);
        return taken;
    };
    if (ours && WholeDisk) {
        ours = claimDisk(handle, path, refusal);
        if (ours)
            DeleteDriveLayout(handle);
    } else if (ours && volume) {
        ours = DriveLetter == '\0' ||
               (partition && isPartitionOf(handle, Device, partition->PartitionNumber));
        if (!ours)
            refusal = std::string(1, DriveLetter) + ": ist nicht mehr diese Partition";
        ours = ours && claimed(LockVolume(handle, true));
    } else if (ours && partition) {
        // The system has no device of its own for the partition: the whole disk or image is
        // claimed, so that nothing mounted from it is written under its feet.
        ours = claimed(platform().LockVolume(handle));
    } else if (ours) {
        const std::string taken = areaTaken(handle, Offset, Length, sector);
        ours = taken.empty();
        if (!ours) {
            LogError(prefix + " (" + taken + ")");
        } else if (!Device.HasPartitions()) {
            // The area is the whole device: asked and claimed as a disk is, and not while a
            // volume lies on it that a mount could find.
            const DeviceUse use = entry ? UseOfDiskItem(*entry) : DeviceUse{};
            refusal = DeviceUseText(use);
            ours = refusal.empty() && claimed(platform().LockVolume(handle));
        }
    }

    TWipeResult result = wrSuccess;
    verifier_.BeginItem();
    if (!ours || !WritePasses(*Algorithm, handle, kDeviceBufferSize, offset, Length, passBuffer_,
                              LastPass::Flushed, readBack(handle))) {
        // A write that failed: the pass and the bytes of that write, counted from the start of
        // what was opened, as its read-back would name them.
        if (ours && refusal.empty() && Length > 0) {
            const std::int64_t passes = Algorithm->Count();
            const std::int64_t pass = std::min(ItemDoneBytes / Length, passes - 1);
            const std::int64_t from = offset + ItemDoneBytes - pass * Length;
            const std::int64_t to = std::min(from + kDeviceBufferSize, offset + Length) - 1;
            refusal = "Durchgang " + std::to_string(pass + 1) + " von " + std::to_string(passes) +
                      ": Schreibfehler zwischen Byte " + std::to_string(from) + " und " +
                      std::to_string(to);
        }
        LogError(prefix + writeFailure("=> Fehler beim Zugriff auf Gerät" +
                                       (refusal.empty() ? "" : " (" + refusal + ")")));
        result = wrDeviceError;
    } else if (!Cancelled) {
        logVerified(prefix);
        DiscardWritten(Device, handle, offset, Length);
    }
    DoneBytes += ItemDoneBytes;
    // A disk that was never ours keeps its table.
    if (ours && WholeDisk)
        reinitDisk(Device, handle, result == wrSuccess && !Cancelled);
    return result;
}

} // namespace purgix
