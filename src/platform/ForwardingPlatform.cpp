/*
 * Implements every platform call by passing it to inner_ with the same arguments and returning
 * inner_'s result as it is; no method checks, converts or keeps anything of its own. Output
 * parameters, Handle references and buffers are handed on by reference, so inner_ fills the
 * caller's own objects and sees the caller's handles. inner_ is dereferenced on every call, so it
 * must point to an object before any method is called.
 */
#include "ForwardingPlatform.h"

namespace purgix {

// The error code is inner_'s, so a failing call made through this object and the GetLastError that
// follows read one and the same error state.
std::uint32_t ForwardingPlatform::GetLastError() {
    return inner_->GetLastError();
}

void ForwardingPlatform::SetLastError(std::uint32_t code) {
    inner_->SetLastError(code);
}

std::string ForwardingPlatform::FormatMessage(std::uint32_t code) {
    return inner_->FormatMessage(code);
}

void ForwardingPlatform::OutputDebugString(const std::string& text) {
    inner_->OutputDebugString(text);
}

// Flags and access bits reach inner_ as given; their meaning is inner_'s alone.
Handle ForwardingPlatform::CreateFile(const std::string& path, std::uint32_t desiredAccess,
                                      std::uint32_t shareMode, std::uint32_t creationDisposition,
                                      std::uint32_t flagsAndAttributes) {
    return inner_->CreateFile(path, desiredAccess, shareMode, creationDisposition,
                              flagsAndAttributes);
}

// original goes on by reference, so any change inner_ makes to it is seen by the caller.
Handle ForwardingPlatform::ReOpenFile(Handle& original, std::uint32_t desiredAccess,
                                      std::uint32_t shareMode, std::uint32_t flagsAndAttributes) {
    return inner_->ReOpenFile(original, desiredAccess, shareMode, flagsAndAttributes);
}

// Takes the raw native value rather than a Handle, passed on unchanged.
bool ForwardingPlatform::CloseHandle(std::intptr_t native) {
    return inner_->CloseHandle(native);
}

// The span covers the caller's own buffer, so inner_ reads into and writes from it directly; the
// byte counts are the caller's variables.
bool ForwardingPlatform::ReadFile(Handle& file, std::span<std::byte> buffer,
                                  std::uint32_t& bytesRead) {
    return inner_->ReadFile(file, buffer, bytesRead);
}

bool ForwardingPlatform::WriteFile(Handle& file, std::span<const std::byte> buffer,
                                   std::uint32_t& bytesWritten) {
    return inner_->WriteFile(file, buffer, bytesWritten);
}

std::int64_t ForwardingPlatform::SetFilePointer(Handle& file, std::int64_t distance,
                                                std::uint32_t moveMethod) {
    return inner_->SetFilePointer(file, distance, moveMethod);
}

bool ForwardingPlatform::SetEndOfFile(Handle& file) {
    return inner_->SetEndOfFile(file);
}

bool ForwardingPlatform::FlushFileBuffers(Handle& file) {
    return inner_->FlushFileBuffers(file);
}

std::int64_t ForwardingPlatform::GetFileSize(Handle& file) {
    return inner_->GetFileSize(file);
}

// ranges is the caller's vector; whatever inner_ leaves in it is what the caller gets.
bool ForwardingPlatform::QueryAllocatedRanges(Handle& file, std::int64_t length,
                                              std::vector<FILE_ALLOCATED_RANGE_BUFFER>& ranges) {
    return inner_->QueryAllocatedRanges(file, length, ranges);
}

bool ForwardingPlatform::GetFileInformationByHandle(Handle& file,
                                                    BY_HANDLE_FILE_INFORMATION& info) {
    return inner_->GetFileInformationByHandle(file, info);
}

bool ForwardingPlatform::GetFileInformation(const std::string& path,
                                            BY_HANDLE_FILE_INFORMATION& info) {
    return inner_->GetFileInformation(path, info);
}

std::uint32_t ForwardingPlatform::GetFileAttributes(const std::string& path) {
    return inner_->GetFileAttributes(path);
}

bool ForwardingPlatform::SetFileAttributes(const std::string& path, std::uint32_t attributes) {
    return inner_->SetFileAttributes(path, attributes);
}

bool ForwardingPlatform::DeleteFile(const std::string& path) {
    return inner_->DeleteFile(path);
}

bool ForwardingPlatform::CreateDirectory(const std::string& path) {
    return inner_->CreateDirectory(path);
}

bool ForwardingPlatform::CreateOwnerOnlyDirectory(const std::string& path) {
    return inner_->CreateOwnerOnlyDirectory(path);
}

bool ForwardingPlatform::RemoveDirectory(const std::string& path) {
    return inner_->RemoveDirectory(path);
}

bool ForwardingPlatform::MoveFile(const std::string& from, const std::string& to) {
    return inner_->MoveFile(from, to);
}

bool ForwardingPlatform::ReplaceFile(const std::string& from, const std::string& to) {
    return inner_->ReplaceFile(from, to);
}

int ForwardingPlatform::FindFirst(const std::string& pathAndMask, std::uint32_t attrFilter,
                                  TSearchRec& rec) {
    return inner_->FindFirst(pathAndMask, attrFilter, rec);
}

// The time pointers are passed on as given, a null one included, so which times are set or read is
// decided by inner_.
bool ForwardingPlatform::SetFileTime(Handle& file, const FILETIME* creation,
                                     const FILETIME* lastAccess, const FILETIME* lastWrite) {
    return inner_->SetFileTime(file, creation, lastAccess, lastWrite);
}

bool ForwardingPlatform::GetFileTime(Handle& file, FILETIME* creation, FILETIME* lastAccess,
                                     FILETIME* lastWrite) {
    return inner_->GetFileTime(file, creation, lastAccess, lastWrite);
}

bool ForwardingPlatform::QueryStreamInformation(Handle& file, std::vector<std::string>& streams) {
    return inner_->QueryStreamInformation(file, streams);
}

std::string ForwardingPlatform::GetFinalPathName(const std::string& path) {
    return inner_->GetFinalPathName(path);
}

std::string ForwardingPlatform::GetFullPathName(const std::string& path) {
    return inner_->GetFullPathName(path);
}

bool ForwardingPlatform::ResolveLinks(const std::string& path, LINK_TARGET& target) {
    return inner_->ResolveLinks(path, target);
}

bool ForwardingPlatform::ListExtendedAttributes(const std::string& path,
                                                std::vector<std::string>& names) {
    return inner_->ListExtendedAttributes(path, names);
}

bool ForwardingPlatform::GetExtendedAttribute(const std::string& path, const std::string& name,
                                              std::vector<std::byte>& value) {
    return inner_->GetExtendedAttribute(path, name, value);
}

bool ForwardingPlatform::SetExtendedAttribute(const std::string& path, const std::string& name,
                                              std::span<const std::byte> value) {
    return inner_->SetExtendedAttribute(path, name, value);
}

bool ForwardingPlatform::RemoveExtendedAttribute(const std::string& path, const std::string& name) {
    return inner_->RemoveExtendedAttribute(path, name);
}

bool ForwardingPlatform::FlushVolume(const std::string& path) {
    return inner_->FlushVolume(path);
}

bool ForwardingPlatform::EraseVolumeJournal(const std::string& path) {
    return inner_->EraseVolumeJournal(path);
}

bool ForwardingPlatform::OverwritesInPlace(const std::string& path) {
    return inner_->OverwritesInPlace(path);
}

bool ForwardingPlatform::FlushFolder(const std::string& folder) {
    return inner_->FlushFolder(folder);
}

bool ForwardingPlatform::SfcIsFileProtected(const std::string& fullPath) {
    return inner_->SfcIsFileProtected(fullPath);
}

// time is the caller's object, filled by inner_.
void ForwardingPlatform::GetLocalTime(SYSTEMTIME& time) {
    inner_->GetLocalTime(time);
}

std::uint32_t ForwardingPlatform::GetTickCount() {
    return inner_->GetTickCount();
}

bool ForwardingPlatform::LocalFileTimeToFileTime(FILETIME local, FILETIME& utc) {
    return inner_->LocalFileTimeToFileTime(local, utc);
}

bool ForwardingPlatform::FileTimeToLocalFileTime(FILETIME utc, FILETIME& local) {
    return inner_->FileTimeToLocalFileTime(utc, local);
}

void ForwardingPlatform::Sleep(std::uint32_t milliseconds) {
    inner_->Sleep(milliseconds);
}

// Each size pointer reaches inner_ as given, null or not.
bool ForwardingPlatform::GetDiskFreeSpaceEx(const std::string& path, std::uint64_t* freeToCaller,
                                            std::uint64_t* totalBytes, std::uint64_t* totalFree) {
    return inner_->GetDiskFreeSpaceEx(path, freeToCaller, totalBytes, totalFree);
}

// As with the call above, every output pointer goes on unchanged.
bool ForwardingPlatform::GetDiskFreeSpace(const std::string& rootPath,
                                          std::uint32_t* sectorsPerCluster,
                                          std::uint32_t* bytesPerSector,
                                          std::uint32_t* freeClusters,
                                          std::uint32_t* totalClusters) {
    return inner_->GetDiskFreeSpace(rootPath, sectorsPerCluster, bytesPerSector, freeClusters,
                                    totalClusters);
}

std::uint64_t ForwardingPlatform::ReservedVolumeBytes(const std::string& rootPath) {
    return inner_->ReservedVolumeBytes(rootPath);
}

bool ForwardingPlatform::SetReservedVolumeBytes(const std::string& rootPath, std::uint64_t bytes) {
    return inner_->SetReservedVolumeBytes(rootPath, bytes);
}

std::uint32_t ForwardingPlatform::FreeFolderEntriesBeforeGap(const std::string& folder) {
    return inner_->FreeFolderEntriesBeforeGap(folder);
}

bool ForwardingPlatform::GetFatFolderEntries(const std::string& folder, FatFolderEntries& entries) {
    return inner_->GetFatFolderEntries(folder, entries);
}

// The buffer from inner_ is returned to the caller; VirtualFree below hands data and size back to
// the same inner_.
PageBuffer ForwardingPlatform::VirtualAlloc(std::size_t size) {
    return inner_->VirtualAlloc(size);
}

void ForwardingPlatform::VirtualFree(std::byte* data, std::size_t size) {
    inner_->VirtualFree(data, size);
}

// The 16 bytes come from inner_ and are returned by value.
std::array<std::uint8_t, 16> ForwardingPlatform::CoCreateGuid() {
    return inner_->CoCreateGuid();
}

std::string ForwardingPlatform::GetModuleFileName() {
    return inner_->GetModuleFileName();
}

bool ForwardingPlatform::GetUserIdentity(std::uint32_t& userId, std::string& userName,
                                         std::string& homeFolder) {
    return inner_->GetUserIdentity(userId, userName, homeFolder);
}

bool ForwardingPlatform::GiveFileTo(const std::string& path, std::uint32_t userId) {
    return inner_->GiveFileTo(path, userId);
}

bool ForwardingPlatform::IsUserAnAdmin() {
    return inner_->IsUserAnAdmin();
}

bool ForwardingPlatform::IsConsole(std::uint32_t stdHandle) {
    return inner_->IsConsole(stdHandle);
}

bool ForwardingPlatform::SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, bool add) {
    return inner_->SetConsoleCtrlHandler(handler, add);
}

bool ForwardingPlatform::InternetGetConnectedState() {
    return inner_->InternetGetConnectedState();
}

std::uint32_t ForwardingPlatform::SetErrorMode(std::uint32_t mode) {
    return inner_->SetErrorMode(mode);
}

std::uint32_t ForwardingPlatform::GetLogicalDrives() {
    return inner_->GetLogicalDrives();
}

// Letter and path lookups are inner_'s, so they follow whatever drive map inner_ uses.
std::string ForwardingPlatform::DriveRootPath(char letter) {
    return inner_->DriveRootPath(letter);
}

char ForwardingPlatform::DriveOfPath(const std::string& path) {
    return inner_->DriveOfPath(path);
}

std::uint32_t ForwardingPlatform::GetDriveType(const std::string& rootPath) {
    return inner_->GetDriveType(rootPath);
}

// All four output pointers go to inner_ as given, so a caller can ask for only some of the values
// if inner_ allows it.
bool ForwardingPlatform::GetVolumeInformation(const std::string& rootPath, std::string* volumeLabel,
                                              std::uint32_t* maxComponentLength,
                                              std::uint32_t* fileSystemFlags,
                                              std::string* fileSystemName) {
    return inner_->GetVolumeInformation(rootPath, volumeLabel, maxComponentLength, fileSystemFlags,
                                        fileSystemName);
}

bool ForwardingPlatform::GetVolumeNameForVolumeMountPoint(const std::string& mountPoint,
                                                          std::string& volumeName) {
    return inner_->GetVolumeNameForVolumeMountPoint(mountPoint, volumeName);
}

bool ForwardingPlatform::GetVolumePathName(const std::string& path, std::string& volumePathName) {
    return inner_->GetVolumePathName(path, volumePathName);
}

bool ForwardingPlatform::IsMountPoint(const std::string& path) {
    return inner_->IsMountPoint(path);
}

bool ForwardingPlatform::SHGetFileInfo(const std::string& path, std::string& displayName,
                                       std::int32_t& iconIndex) {
    return inner_->SHGetFileInfo(path, displayName, iconIndex);
}

// Disk numbers are passed through without range checks.
std::string ForwardingPlatform::PhysicalDrivePath(std::int32_t diskNumber) {
    return inner_->PhysicalDrivePath(diskNumber);
}

std::string ForwardingPlatform::SystemUseOfDisk(std::int32_t diskNumber) {
    return inner_->SystemUseOfDisk(diskNumber);
}

TSystemPathUse ForwardingPlatform::SystemUseOfPath(const std::string& path) {
    return inner_->SystemUseOfPath(path);
}

DeviceUse ForwardingPlatform::UseOfDevice(const std::string& path) {
    return inner_->UseOfDevice(path);
}

std::string ForwardingPlatform::VolumeSignatureAt(Handle& device, std::int64_t offset,
                                                  std::int64_t length) {
    return inner_->VolumeSignatureAt(device, offset, length);
}

DeviceUse ForwardingPlatform::WriterOfFile(const std::string& path) {
    return inner_->WriterOfFile(path);
}

bool ForwardingPlatform::GetDeviceNumber(Handle& device, STORAGE_DEVICE_NUMBER& number) {
    return inner_->GetDeviceNumber(device, number);
}

bool ForwardingPlatform::LockVolume(Handle& volume) {
    return inner_->LockVolume(volume);
}

bool ForwardingPlatform::DismountVolume(Handle& volume) {
    return inner_->DismountVolume(volume);
}

// The NTFS queries fill the caller's buffers and records through inner_.
bool ForwardingPlatform::GetNtfsVolumeData(Handle& volume, NTFS_VOLUME_DATA_BUFFER& data) {
    return inner_->GetNtfsVolumeData(volume, data);
}

bool ForwardingPlatform::GetNtfsFileRecord(Handle& volume, std::int64_t fileReference,
                                           std::vector<std::uint8_t>& record) {
    return inner_->GetNtfsFileRecord(volume, fileReference, record);
}

bool ForwardingPlatform::GetNtfsFolderIndex(Handle& volume, std::int64_t fileReference,
                                            NTFS_FOLDER_INDEX& index) {
    return inner_->GetNtfsFolderIndex(volume, fileReference, index);
}

bool ForwardingPlatform::GetNtfsMftBitmap(Handle& volume, std::vector<std::uint8_t>& bitmap) {
    return inner_->GetNtfsMftBitmap(volume, bitmap);
}

bool ForwardingPlatform::GetNtfsMftRecord(Handle& volume, std::int64_t number,
                                          NTFS_MFT_RECORD& record) {
    return inner_->GetNtfsMftRecord(volume, number, record);
}

// geometry and layout are the caller's structures; DeleteDriveLayout and SetDriveLayout act on the
// same disk Handle through inner_.
bool ForwardingPlatform::GetDriveGeometryEx(Handle& disk, DISK_GEOMETRY_EX& geometry) {
    return inner_->GetDriveGeometryEx(disk, geometry);
}

bool ForwardingPlatform::GetDriveLayoutEx(Handle& disk, DRIVE_LAYOUT_INFORMATION_EX& layout) {
    return inner_->GetDriveLayoutEx(disk, layout);
}

bool ForwardingPlatform::DeleteDriveLayout(Handle& disk) {
    return inner_->DeleteDriveLayout(disk);
}

bool ForwardingPlatform::SetDriveLayout(Handle& disk, const DRIVE_LAYOUT_INFORMATION_EX& layout) {
    return inner_->SetDriveLayout(disk, layout);
}

bool ForwardingPlatform::GetStorageMediaInfo(const std::string& devicePath,
                                             STORAGE_MEDIA_INFO& media) {
    return inner_->GetStorageMediaInfo(devicePath, media);
}

// Offset, length and the secure flag reach inner_ unchanged; so do the command blocks below and
// their answers.
bool ForwardingPlatform::DiscardRange(Handle& device, std::int64_t offset, std::int64_t length,
                                      bool secure) {
    return inner_->DiscardRange(device, offset, length, secure);
}

bool ForwardingPlatform::NvmeAdminCommand(Handle& device, const NvmeCommand& command,
                                          std::vector<std::uint8_t>& data, std::uint16_t& status) {
    return inner_->NvmeAdminCommand(device, command, data, status);
}

bool ForwardingPlatform::ScsiPassThrough(Handle& device, const ScsiCommand& command,
                                         ScsiAnswer& answer) {
    return inner_->ScsiPassThrough(device, command, answer);
}

bool ForwardingPlatform::TrimVolume(const std::string& rootPath, std::uint64_t& trimmedBytes) {
    return inner_->TrimVolume(rootPath, trimmedBytes);
}

// The four numbers are handed on as given; the path is inner_'s.
std::string ForwardingPlatform::PartitionDevicePath(std::int32_t diskNumber,
                                                    std::int32_t partitionNumber,
                                                    std::int64_t offset, std::int64_t length) {
    return inner_->PartitionDevicePath(diskNumber, partitionNumber, offset, length);
}

bool ForwardingPlatform::GetCompression(Handle& file, std::uint16_t& state) {
    return inner_->GetCompression(file, state);
}

bool ForwardingPlatform::SetCompression(Handle& file, std::uint16_t state) {
    return inner_->SetCompression(file, state);
}

// table and objectCount are the caller's, filled by inner_; the returned code is inner_'s.
std::int32_t ForwardingPlatform::WmiQuery(const std::string& query, T2DimStrArray& table,
                                          std::int32_t& objectCount) {
    return inner_->WmiQuery(query, table, objectCount);
}

} // namespace purgix
