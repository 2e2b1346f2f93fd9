// Whether a chosen target may be wiped: the one place both front ends ask before a job is built.
// The engine checks again as it writes; these answers come first, so that nothing starts that
// would be refused, and every front end refuses the same targets for the same reasons.
#pragma once

#include "storage/DriveInfos.h"

#include <cstdint>
#include <string>
#include <vector>

namespace purgix {

enum TTargetRule : std::uint8_t {
    tr_allowed,
    tr_missing,      // a path: nothing there
    tr_systemPath,   // a path: the root or a system folder of a volume the system needs
    tr_noDrive,      // a path: on no drive of the drive map
    tr_unknownDrive, // a volume: its letter is bound to nothing
    tr_noVolume,     // a volume: nothing is mounted where its letter leads
    tr_givenTwice,   // a disk or an entry: its bytes were chosen before, under this or another
                     // number of the same device
    tr_systemDisk,   // a disk or an entry of it: the running system needs the disk, or a
                     // volume on it is at work
    tr_inUse,        // a disk or an entry: mounted, swap, claimed, or used by a process
    tr_volumeOnArea, // the area of a device without a table: a file system or volume lies on it
};

// The answer for one target. German is the reason as the window words it: for a disk or an
// entry of the disk list the phrase after its name ("enthält das laufende System"), for
// anything else a sentence of its own. The facts beside it let a front end word it its own way.
struct TTargetVerdict {
    TTargetRule Rule = tr_allowed;
    std::string German;
    TSystemPathUse PathUse;                // tr_systemPath
    std::string Root;                      // tr_noVolume: where the letter leads
    DeviceUse Use;                         // tr_inUse, tr_volumeOnArea; tr_systemDisk: its disk's
    const TDeviceInfo* SameDisk = nullptr; // tr_givenTwice: the disk chosen before
    bool Allowed() const { return Rule == tr_allowed; }
};

// Disks and entries chosen before the one asked about, in the order they were chosen.
struct TDiskChoice {
    std::vector<const TDeviceInfo*> Disks;
    std::vector<const TDevicePartitionInformation*> Items;
};

// A use as the predicate of a sentence about the device ("ist eingehängt unter /mnt", "wird als
// Auslagerungsspeicher verwendet").
std::string UsePhrase(const DeviceUse& Use);

// A file or folder, given as a full path.
TTargetVerdict CheckFileTarget(const std::string& Path);
// The free space of a drive.
TTargetVerdict CheckFreeSpaceTarget(char DriveLetter);
// A whole disk, with its table and every entry: not the system's, nothing on it used or mounted,
// not chosen before.
TTargetVerdict CheckDiskTarget(const TDeviceInfo& Disk, const TDiskChoice& Before = {});
// A partition or area of a disk. A partition with a device of its own may be mounted while
// nobody uses it: the job unmounts it.
TTargetVerdict CheckDiskItemTarget(const TDevicePartitionInformation& Item,
                                   const TDiskChoice& Before = {});

} // namespace purgix
