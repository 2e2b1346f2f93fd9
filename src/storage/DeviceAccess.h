// Volume and disk handles, device requests, raw sector reads and the shared path and listing
// helpers. Folder paths end with '/'.
#pragma once

#include "platform/Platform.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace purgix {

using TStringList = std::vector<std::string>;

// The device or image behind the volume mounted at MountPoint; empty when there is none.
std::string VolumeDevicePath(const std::string& MountPoint);
// Opens the volume mounted at Root for reading: 0 when Handle is valid, else 1.
std::int32_t OpenVolume(const std::string& Root, Handle& handle);
// 0 when an open handle was closed, else 3; Handle is invalid afterwards.
std::int32_t CloseVolume(Handle& handle);
// All three outputs -1 unless the request succeeds.
bool GetDeviceNumber(Handle& handle, std::int32_t& DeviceType, std::int32_t& DeviceNumber,
                     std::int32_t& PartitionNumber);
bool GetVolumeDeviceNumber(char DriveLetter, std::int32_t& DeviceType, std::int32_t& DeviceNumber,
                           std::int32_t& PartitionNumber);
// Claims the volume exclusively; with Dismount, unmounts it first when it is mounted and idle.
bool LockVolume(Handle& handle, bool Dismount);
// Why a device cannot be taken, as reports say it ("eingehängt unter /mnt/daten"); empty
// when nobody uses it.
std::string DeviceUseText(const DeviceUse& Use);

// Of the volume mounted at Root.
bool IsNtfsVolume(const std::string& Root);
bool IsFatVolume(const std::string& Root);

// Reads SectorCount sectors from StartSector into Buffer (at least that many bytes).
bool ReadSectors(Handle& handle, std::uint16_t SectorCount, std::uint32_t SectorSize,
                 std::int64_t StartSector, std::span<std::byte> Buffer);
bool ReadVolumeSectors(const std::string& Root, std::uint16_t SectorCount, std::uint32_t SectorSize,
                       std::int64_t StartSector, std::span<std::byte> Buffer);

bool IsDirectory(const std::string& Path);
// An existing entry that is not a folder.
bool FileExists(const std::string& Path);
// The size that the totals of a file selection count for an entry: a file's length; 0 for a
// folder, a link or anything else.
std::int64_t EntrySize(const std::string& Path);
// The first of FileName, name(1).ext, name(2).ext … that no file has.
std::string UniqueFileName(const std::string& FileName);
// Appends the sub-folders of Folder (pre-order when Recursive), each ending with '/'.
void ListSubFolders(const std::string& Folder, TStringList& List, bool Recursive);
// Appends Folder's entries matching Mask and the filter; with Recursive, deeper folders first.
void ListFiles(TStringList& List, const std::string& Mask, const std::string& Folder,
               bool Recursive, std::uint32_t Attributes);

// The entry step of a file selection for one chosen path: a folder's entries in name order, each
// walked the same way, then the folder itself (ending with '/'); anything else that exists as it
// is. Links in the folders above the chosen path are resolved once, here; below it links are
// entries of their own and never followed, and the walk stays on the chosen folder's file
// system: a folder mounted inside it is visited without its contents.
void WalkFileSelection(const std::string& Path,
                       const std::function<void(const std::string& Entry)>& Visit);

// The root path of a drive (its mount point, ending with '/'), empty when it has none.
std::string DriveRoot(char DriveLetter);
// The root of the file system Path lives on (its mount point, ending with '/'), whatever drive
// letters the map gives; empty when Path cannot be reached.
std::string VolumeRootOf(const std::string& Path);

} // namespace purgix
