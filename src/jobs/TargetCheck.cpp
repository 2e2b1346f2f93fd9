#include "TargetCheck.h"

#include "storage/DeviceAccess.h"

namespace purgix {

namespace {

TTargetVerdict refused(TTargetRule rule, std::string german) {
    TTargetVerdict verdict;
    verdict.Rule = rule;
    verdict.German = std::move(german);
    return verdict;
}

std::string diskNumber(const TDeviceInfo& disk) {
    return "Datenträger " + std::to_string(disk.DiskNumber);
}

// A whole disk holds every entry of its device.
bool overlaps(const TDevicePartitionInformation* item, const TDevicePartitionInformation& other) {
    return !item || (item->StartingOffset < other.StartingOffset + other.PartitionLength &&
                     other.StartingOffset < item->StartingOffset + item->PartitionLength);
}

// Bytes of one device chosen twice, under one number or two, are refused the second time.
TTargetVerdict chosenBefore(const TDeviceInfo& disk, const TDevicePartitionInformation* item,
                            const TDiskChoice& before) {
    const std::string what =
        item ? DiskItemCaption(*item) + " auf " + diskNumber(disk) : diskNumber(disk);
    TTargetVerdict verdict;
    for (const TDeviceInfo* other : before.Disks)
        if (other->SameDeviceAs == disk.SameDeviceAs) {
            verdict =
                refused(tr_givenTwice, what +
                                           (item ? " liegt auf dem schon ganz gewählten "
                                                 : " ist dasselbe Gerät wie der schon gewählte ") +
                                           diskNumber(*other) + ".");
            verdict.SameDisk = other;
            return verdict;
        }
    for (const TDevicePartitionInformation* other : before.Items)
        if (other->Device->SameDeviceAs == disk.SameDeviceAs && overlaps(item, *other)) {
            verdict =
                refused(tr_givenTwice,
                        what +
                            (item ? " überschneidet sich mit dem schon gewählten Eintrag "
                                  : " enthält den schon gewählten Eintrag ") +
                            DiskItemCaption(*other) + " auf " + diskNumber(*other->Device) + ".");
            verdict.SameDisk = other->Device;
            return verdict;
        }
    return verdict;
}

} // namespace

std::string UsePhrase(const DeviceUse& Use) {
    switch (Use.kind) {
    case DeviceUse::du_process:
    case DeviceUse::du_swap:
        return "wird " + DeviceUseText(Use);
    case DeviceUse::du_signature:
        return DeviceUseText(Use);
    default:
        return "ist " + DeviceUseText(Use);
    }
}

TTargetVerdict CheckFileTarget(const std::string& Path) {
    if (platform().GetFileAttributes(Path) == INVALID_FILE_ATTRIBUTES)
        return refused(tr_missing, "\"" + Path + "\" existiert nicht.");
    if (const TSystemPathUse use = platform().SystemUseOfPath(Path)) {
        TTargetVerdict verdict = refused(tr_systemPath, use.German);
        verdict.PathUse = use;
        return verdict;
    }
    // Every job of files belongs to a drive: its report names it.
    if (!platform().DriveOfPath(Path))
        return refused(tr_noDrive, "\"" + Path +
                                       "\" liegt auf keinem Laufwerk der Laufwerkszuordnung und "
                                       "wird nicht vernichtet.");
    return {};
}

TTargetVerdict CheckFreeSpaceTarget(char DriveLetter) {
    const std::string drive = std::string("Laufwerk ") + DriveLetter + ":";
    const std::string root = platform().DriveRootPath(DriveLetter);
    if (root.empty())
        return refused(tr_unknownDrive, drive + " ist unbekannt.");
    // A letter bound to a plain folder would fill the volume that holds the folder.
    if (platform().GetDriveType(root) == DRIVE_NO_ROOT_DIR) {
        TTargetVerdict verdict = refused(tr_noVolume, drive + " ist kein Datenträger: unter " +
                                                          root + " ist nichts eingehängt.");
        verdict.Root = root;
        return verdict;
    }
    return {};
}

TTargetVerdict CheckDiskTarget(const TDeviceInfo& Disk, const TDiskChoice& Before) {
    TTargetVerdict verdict = chosenBefore(Disk, nullptr, Before);
    if (!verdict.Allowed())
        return verdict;
    // A disk is taken whole: every mount on it, idle or not, stands in the way. Both facts are
    // kept, so that a front end may name the use where the system's need is no word of its own.
    const DeviceUse use = UseOfDisk(Disk);
    if (const std::string system = platform().SystemUseOfDisk(Disk.DiskNumber); !system.empty())
        verdict = refused(tr_systemDisk, system);
    else if (use.kind != DeviceUse::du_none)
        verdict = refused(tr_inUse, UsePhrase(use));
    verdict.Use = use;
    return verdict;
}

TTargetVerdict CheckDiskItemTarget(const TDevicePartitionInformation& Item,
                                   const TDiskChoice& Before) {
    const TDeviceInfo& disk = *Item.Device;
    TTargetVerdict verdict = chosenBefore(disk, &Item, Before);
    if (!verdict.Allowed())
        return verdict;
    const DeviceUse use = UseOfDiskItem(Item);
    if (use.kind != DeviceUse::du_none) {
        verdict = refused(use.kind == DeviceUse::du_signature ? tr_volumeOnArea : tr_inUse,
                          DeviceUseText(use));
        verdict.Use = use;
        return verdict;
    }
    // Nothing on a disk the system needs, or whose volumes are at work, is chosen entry by entry
    // either; the use of the disk is told beside it.
    if (const std::string system = platform().SystemUseOfDisk(disk.DiskNumber); !system.empty()) {
        verdict = refused(tr_systemDisk, system);
        verdict.Use = UseOfDisk(disk);
    }
    return verdict;
}

} // namespace purgix
