// A platform that hands every call to another one, by default the system's backend. Tests
// and fault injection derive from it and change only the calls they are about, over whatever
// backend runs below.
#pragma once

#include "Platform.h"

namespace purgix {

// Derives from Platform, overriding its virtual calls, and keeps a non-owning pointer to another
// Platform chosen at construction. A subclass overrides only the calls it wants to change.
// Installed through ScopedPlatform, it is what platform() and the free GetLastError and
// SetLastError shorthands reach. Handle::Close and PageBuffer's release go through platform() when
// they run. A handle or buffer made while this is installed but released after the scope ends is
// therefore released by whatever platform is current then. FindNext and FindClose are not virtual
// in Platform, so they cannot be overridden here.
class ForwardingPlatform : public Platform {
public:
    // The default argument is systemPlatform(), not platform(). A ForwardingPlatform built while a
    // ScopedPlatform is active still wraps the system backend and skips the installed one, unless
    // platform() is passed explicitly. The referenced platform must outlive this object, whose
    // implicit destructor never deletes it.
    explicit ForwardingPlatform(Platform& inner = systemPlatform()) : inner_(&inner) {}

    // Platform's own GetLastError and SetLastError share one thread_local code per thread among
    // every instance that keeps them. Overriding them decides where a subclass's error codes live.
    std::uint32_t GetLastError() override;
    void SetLastError(std::uint32_t code) override;
    std::string FormatMessage(std::uint32_t code) override;
    // OutputSystemError feeds FormatMessage's text into this call, both through platform(), so
    // overriding either one changes what it writes.
    void OutputDebugString(const std::string& text) override;
    // ReadWholeFile and WriteWholeFile open through this call. A subclass that fails it makes them
    // return false with whatever last error it leaves.
    Handle CreateFile(const std::string& path, std::uint32_t desiredAccess, std::uint32_t shareMode,
                      std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) override;
    Handle ReOpenFile(Handle& original, std::uint32_t desiredAccess, std::uint32_t shareMode,
                      std::uint32_t flagsAndAttributes) override;
    // Takes the raw native value because Handle::Close clears its own fields before calling
    // platform().CloseHandle. An override sees an already invalid Handle, and a false result only
    // makes Close return false.
    bool CloseHandle(std::intptr_t native) override;
    bool ReadFile(Handle& file, std::span<std::byte> buffer, std::uint32_t& bytesRead) override;
    bool WriteFile(Handle& file, std::span<const std::byte> buffer,
                   std::uint32_t& bytesWritten) override;
    std::int64_t SetFilePointer(Handle& file, std::int64_t distance,
                                std::uint32_t moveMethod) override;
    bool SetEndOfFile(Handle& file) override;
    bool FlushFileBuffers(Handle& file) override;
    std::int64_t GetFileSize(Handle& file) override;
    bool QueryAllocatedRanges(Handle& file, std::int64_t length,
                              std::vector<FILE_ALLOCATED_RANGE_BUFFER>& ranges) override;
    bool GetFileInformationByHandle(Handle& file, BY_HANDLE_FILE_INFORMATION& info) override;
    bool GetFileInformation(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) override;
    std::uint32_t GetFileAttributes(const std::string& path) override;
    bool SetFileAttributes(const std::string& path, std::uint32_t attributes) override;
    bool DeleteFile(const std::string& path) override;
    bool CreateDirectory(const std::string& path) override;
    bool CreateOwnerOnlyDirectory(const std::string& path) override;
    bool RemoveDirectory(const std::string& path) override;
    bool MoveFile(const std::string& from, const std::string& to) override;
    bool ReplaceFile(const std::string& from, const std::string& to) override;
    // The only hook into a listing. Platform::FindNext hands out rec.pending one entry per call
    // from index rec.next, and FindClose empties it. A subclass that fills rec itself must
    // therefore put the later entries into rec.pending, with rec.next at 0, for them to be listed.
    int FindFirst(const std::string& pathAndMask, std::uint32_t attrFilter,
                  TSearchRec& rec) override;
    bool SetFileTime(Handle& file, const FILETIME* creation, const FILETIME* lastAccess,
                     const FILETIME* lastWrite) override;
    bool GetFileTime(Handle& file, FILETIME* creation, FILETIME* lastAccess,
                     FILETIME* lastWrite) override;
    bool QueryStreamInformation(Handle& file, std::vector<std::string>& streams) override;
    std::string GetFinalPathName(const std::string& path) override;
    std::string GetFullPathName(const std::string& path) override;
    bool ResolveLinks(const std::string& path, LINK_TARGET& target) override;
    bool ListExtendedAttributes(const std::string& path, std::vector<std::string>& names) override;
    bool GetExtendedAttribute(const std::string& path, const std::string& name,
                              std::vector<std::byte>& value) override;
    bool SetExtendedAttribute(const std::string& path, const std::string& name,
                              std::span<const std::byte> value) override;
    bool RemoveExtendedAttribute(const std::string& path, const std::string& name) override;
    bool FlushVolume(const std::string& path) override;
    bool EraseVolumeJournal(const std::string& path) override;
    bool OverwritesInPlace(const std::string& path) override;
    bool FlushFolder(const std::string& folder) override;
    bool SfcIsFileProtected(const std::string& fullPath) override;
    void GetLocalTime(SYSTEMTIME& time) override;
    std::uint32_t GetTickCount() override;
    bool LocalFileTimeToFileTime(FILETIME local, FILETIME& utc) override;
    bool FileTimeToLocalFileTime(FILETIME utc, FILETIME& local) override;
    void Sleep(std::uint32_t milliseconds) override;
    bool GetDiskFreeSpaceEx(const std::string& path, std::uint64_t* freeToCaller,
                            std::uint64_t* totalBytes, std::uint64_t* totalFree) override;
    bool GetDiskFreeSpace(const std::string& rootPath, std::uint32_t* sectorsPerCluster,
                          std::uint32_t* bytesPerSector, std::uint32_t* freeClusters,
                          std::uint32_t* totalClusters) override;
    std::uint64_t ReservedVolumeBytes(const std::string& rootPath) override;
    bool SetReservedVolumeBytes(const std::string& rootPath, std::uint64_t bytes) override;
    std::uint32_t FreeFolderEntriesBeforeGap(const std::string& folder) override;
    bool GetFatFolderEntries(const std::string& folder, FatFolderEntries& entries) override;
    // The returned buffer is freed by PageBuffer's destructor through platform().VirtualFree, not
    // through the platform that allocated it. An override here pairs with the VirtualFree override
    // only while this object stays installed.
    PageBuffer VirtualAlloc(std::size_t size) override;
    void VirtualFree(std::byte* data, std::size_t size) override;
    std::array<std::uint8_t, 16> CoCreateGuid() override;
    std::string GetModuleFileName() override;
    bool GetUserIdentity(std::uint32_t& userId, std::string& userName,
                         std::string& homeFolder) override;
    bool GiveFileTo(const std::string& path, std::uint32_t userId) override;
    bool IsUserAnAdmin() override;
    bool IsConsole(std::uint32_t stdHandle) override;
    bool SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, bool add) override;
    bool InternetGetConnectedState() override;
    // Platform's default keeps the mode in one static atomic shared by all instances and returns
    // the previous value.
    std::uint32_t SetErrorMode(std::uint32_t mode) override;
    std::uint32_t GetLogicalDrives() override;
    std::string DriveRootPath(char letter) override;
    char DriveOfPath(const std::string& path) override;
    std::uint32_t GetDriveType(const std::string& rootPath) override;
    bool GetVolumeInformation(const std::string& rootPath, std::string* volumeLabel,
                              std::uint32_t* maxComponentLength, std::uint32_t* fileSystemFlags,
                              std::string* fileSystemName) override;
    bool GetVolumeNameForVolumeMountPoint(const std::string& mountPoint,
                                          std::string& volumeName) override;
    bool GetVolumePathName(const std::string& path, std::string& volumePathName) override;
    bool IsMountPoint(const std::string& path) override;
    bool SHGetFileInfo(const std::string& path, std::string& displayName,
                       std::int32_t& iconIndex) override;
    std::string PhysicalDrivePath(std::int32_t diskNumber) override;
    std::string SystemUseOfDisk(std::int32_t diskNumber) override;
    TSystemPathUse SystemUseOfPath(const std::string& path) override;
    DeviceUse UseOfDevice(const std::string& path) override;
    // Platform's default returns an empty string, meaning no signature found. Overriding it lets a
    // subclass report one.
    std::string VolumeSignatureAt(Handle& device, std::int64_t offset,
                                  std::int64_t length) override;
    DeviceUse WriterOfFile(const std::string& path) override;
    bool GetDeviceNumber(Handle& device, STORAGE_DEVICE_NUMBER& number) override;
    bool LockVolume(Handle& volume) override;
    bool DismountVolume(Handle& volume) override;
    bool GetNtfsVolumeData(Handle& volume, NTFS_VOLUME_DATA_BUFFER& data) override;
    bool GetNtfsFileRecord(Handle& volume, std::int64_t fileReference,
                           std::vector<std::uint8_t>& record) override;
    bool GetNtfsFolderIndex(Handle& volume, std::int64_t fileReference,
                            NTFS_FOLDER_INDEX& index) override;
    bool GetNtfsMftBitmap(Handle& volume, std::vector<std::uint8_t>& bitmap) override;
    bool GetNtfsMftRecord(Handle& volume, std::int64_t number, NTFS_MFT_RECORD& record) override;
    bool GetDriveGeometryEx(Handle& disk, DISK_GEOMETRY_EX& geometry) override;
    bool GetDriveLayoutEx(Handle& disk, DRIVE_LAYOUT_INFORMATION_EX& layout) override;
    bool DeleteDriveLayout(Handle& disk) override;
    bool SetDriveLayout(Handle& disk, const DRIVE_LAYOUT_INFORMATION_EX& layout) override;
    bool GetStorageMediaInfo(const std::string& devicePath, STORAGE_MEDIA_INFO& media) override;
    bool DiscardRange(Handle& device, std::int64_t offset, std::int64_t length,
                      bool secure) override;
    bool TrimVolume(const std::string& rootPath, std::uint64_t& trimmedBytes) override;
    bool NvmeAdminCommand(Handle& device, const NvmeCommand& command,
                          std::vector<std::uint8_t>& data, std::uint16_t& status) override;
    bool ScsiPassThrough(Handle& device, const ScsiCommand& command, ScsiAnswer& answer) override;
    std::string PartitionDevicePath(std::int32_t diskNumber, std::int32_t partitionNumber,
                                    std::int64_t offset, std::int64_t length) override;
    bool GetCompression(Handle& file, std::uint16_t& state) override;
    bool SetCompression(Handle& file, std::uint16_t state) override;
    std::int32_t WmiQuery(const std::string& query, T2DimStrArray& table,
                          std::int32_t& objectCount) override;

private:
    // Not owned. A copy of this object, which the implicit copy constructor allows, shares the
    // same target.
    Platform* inner_; // a pointer, so that a fake can be reset by assignment
};

} // namespace purgix
