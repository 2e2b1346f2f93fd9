// The system's headers for the Windows backend. The platform interface names its calls and
// constants as Win32 does, with the same values; the system's macros of those names would
// rename them, so they go, and the backend uses the interface's constants.
#pragma once

#include <windows.h>
// after windows.h, which they need
#include <bcrypt.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <winioctl.h>

#undef CREATE_ALWAYS
#undef CREATE_NEW
#undef CTRL_CLOSE_EVENT
#undef CTRL_C_EVENT
#undef CloseHandle
#undef CoCreateGuid
#undef CreateDirectory
#undef CreateFile
#undef DRIVE_CDROM
#undef DRIVE_FIXED
#undef DRIVE_NO_ROOT_DIR
#undef DRIVE_RAMDISK
#undef DRIVE_REMOTE
#undef DRIVE_REMOVABLE
#undef DRIVE_UNKNOWN
#undef DeleteDriveLayout
#undef DeleteFile
#undef DismountVolume
#undef DriveOfPath
#undef DriveRootPath
#undef ERROR_ACCESS_DENIED
#undef ERROR_ALREADY_EXISTS
#undef ERROR_BUSY
#undef ERROR_CALL_NOT_IMPLEMENTED
#undef ERROR_CANT_RESOLVE_FILENAME
#undef ERROR_CUSTOM_BASE
#undef ERROR_DIR_NOT_EMPTY
#undef ERROR_DISK_FULL
#undef ERROR_FILENAME_EXCED_RANGE
#undef ERROR_FILE_EXISTS
#undef ERROR_FILE_NOT_FOUND
#undef ERROR_HANDLE_EOF
#undef ERROR_INVALID_HANDLE
#undef ERROR_INVALID_NAME
#undef ERROR_INVALID_PARAMETER
#undef ERROR_IO_DEVICE
#undef ERROR_NEGATIVE_SEEK
#undef ERROR_NOT_ENOUGH_MEMORY
#undef ERROR_NOT_READY
#undef ERROR_NOT_SAME_DEVICE
#undef ERROR_NOT_SUPPORTED
#undef ERROR_NO_MORE_FILES
#undef ERROR_PATH_NOT_FOUND
#undef ERROR_SHARING_VIOLATION
#undef ERROR_TOO_MANY_OPEN_FILES
#undef ERROR_WRITE_FAULT
#undef ERROR_WRITE_PROTECT
#undef EraseVolumeJournal
#undef FILE_ATTRIBUTE_ARCHIVE
#undef FILE_ATTRIBUTE_COMPRESSED
#undef FILE_ATTRIBUTE_DEVICE
#undef FILE_ATTRIBUTE_DIRECTORY
#undef FILE_ATTRIBUTE_ENCRYPTED
#undef FILE_ATTRIBUTE_HIDDEN
#undef FILE_ATTRIBUTE_NORMAL
#undef FILE_ATTRIBUTE_NOT_CONTENT_INDEXED
#undef FILE_ATTRIBUTE_READONLY
#undef FILE_ATTRIBUTE_REPARSE_POINT
#undef FILE_ATTRIBUTE_SPARSE_FILE
#undef FILE_ATTRIBUTE_SYSTEM
#undef FILE_BEGIN
#undef FILE_CURRENT
#undef FILE_DEVICE_DISK
#undef FILE_END
#undef FILE_FLAG_BACKUP_SEMANTICS
#undef FILE_FLAG_NO_BUFFERING
#undef FILE_FLAG_OPEN_REPARSE_POINT
#undef FILE_FLAG_SEQUENTIAL_SCAN
#undef FILE_FLAG_WRITE_THROUGH
#undef FILE_READ_ONLY_VOLUME
#undef FILE_SHARE_DELETE
#undef FILE_SHARE_READ
#undef FILE_SHARE_WRITE
#undef FileTimeToLocalFileTime
#undef FindFirst
#undef FixedMedia
#undef FlushFileBuffers
#undef FlushFolder
#undef FlushVolume
#undef FormatMessage
#undef FreeFolderEntriesBeforeGap
#undef GENERIC_READ
#undef GENERIC_WRITE
#undef GetCompression
#undef GetDeviceNumber
#undef GetDiskFreeSpace
#undef GetDiskFreeSpaceEx
#undef GetDriveGeometryEx
#undef GetDriveLayoutEx
#undef GetDriveType
#undef GetExtendedAttribute
#undef GetFatFolderEntries
#undef GetFileAttributes
#undef GetFileInformation
#undef GetFileInformationByHandle
#undef GetFileSize
#undef GetFileTime
#undef GetFinalPathName
#undef GetFullPathName
#undef GetLocalTime
#undef GetLogicalDrives
#undef GetModuleFileName
#undef GetNtfsFileRecord
#undef GetNtfsFolderIndex
#undef GetNtfsMftBitmap
#undef GetNtfsMftRecord
#undef GetNtfsVolumeData
#undef GetUserIdentity
#undef GetVolumeInformation
#undef GetVolumeNameForVolumeMountPoint
#undef GetVolumePathName
#undef INVALID_FILE_ATTRIBUTES
#undef INVALID_FILE_SIZE
#undef INVALID_SET_FILE_POINTER
#undef InternetGetConnectedState
#undef IsConsole
#undef IsMountPoint
#undef IsUserAnAdmin
#undef ListExtendedAttributes
#undef LocalFileTimeToFileTime
#undef LockVolume
#undef MoveFile
#undef NO_ERROR
#undef OPEN_ALWAYS
#undef OPEN_EXISTING
#undef OutputDebugString
#undef OverwritesInPlace
#undef PARTITION_STYLE_GPT
#undef PARTITION_STYLE_MBR
#undef PARTITION_STYLE_RAW
#undef PartitionDevicePath
#undef PhysicalDrivePath
#undef QueryAllocatedRanges
#undef QueryStreamInformation
#undef ReOpenFile
#undef ReadFile
#undef RemovableMedia
#undef RemoveDirectory
#undef RemoveExtendedAttribute
#undef ReservedVolumeBytes
#undef SEM_FAILCRITICALERRORS
#undef SHGetFileInfo
#undef STD_ERROR_HANDLE
#undef STD_INPUT_HANDLE
#undef STD_OUTPUT_HANDLE
#undef SetCompression
#undef SetConsoleCtrlHandler
#undef SetDriveLayout
#undef SetEndOfFile
#undef SetErrorMode
#undef SetExtendedAttribute
#undef SetFileAttributes
#undef SetFilePointer
#undef SetFileTime
#undef SetReservedVolumeBytes
#undef SfcIsFileProtected
#undef SystemUseOfDisk
#undef SystemUseOfPath
#undef TRUNCATE_EXISTING
#undef UseOfDevice
#undef VirtualAlloc
#undef VirtualFree
#undef WmiQuery
#undef WriteFile
#undef WriterOfFile
#undef faAnyFile
#undef faArchive
#undef faDirectory
#undef faHidden
#undef faReadOnly
#undef faSysFile
#undef faVolumeID
#include "platform/Platform.h"

#include <string>

namespace purgix::win32 {

// Turns the platform's UTF-8 text into the UTF-16 that the wide Win32 calls take. Narrow is its
// inverse and is used on the names and paths the system hands back, so valid UTF-8 that goes
// through both comes back exactly as it was given.
std::wstring Wide(const std::string& text);
// Converts UTF-16 from the system back to UTF-8 for the platform interface. An empty string gives
// an empty one without calling the system.
std::string Narrow(const std::wstring& text);
// A path for the wide calls: '/' as '\', and absolute paths with the \\?\ prefix, so that no
// length limit or name rewriting applies; device paths (\\.\) as they are.
std::wstring LongPath(const std::string& path);

// The platform's times are the system's, as one number.
inline FILETIME FromNative(const ::FILETIME& time) {
    // The high half goes to the upper 32 bits, so dwHighDateTime 1 and dwLowDateTime 2 give
    // 4294967298. The number counts the same 100-nanosecond ticks since 1601 as the native pair,
    // so values can be compared and subtracted directly.
    return static_cast<FILETIME>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                 time.dwLowDateTime);
}

// The inverse of FromNative. The brace order follows the native struct, whose low half comes
// first.
inline ::FILETIME ToNative(FILETIME time) {
    const auto value = static_cast<std::uint64_t>(time);
    // The DWORD cast keeps the low 32 bits and the shift gives the high 32, so 4294967298 becomes
    // low 2, high 1.
    return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// The platform's Handle carries the native value as an integer, and this casts it back for the
// Win32 calls. No validity check happens here; ReOpenFile tests its Handle before it gets this
// far.
inline HANDLE Native(Handle& handle) {
    return reinterpret_cast<HANDLE>(handle.native());
}

// Records the calling thread's Win32 error as the platform's last error; false.
bool Fail();
// Records the given code instead of the thread's, for failures that the backend detects itself,
// such as a growth beyond the free space. It also returns false, so a caller can write return
// FailWith(code) or FailWith(code), Handle().
bool FailWith(std::uint32_t code);

} // namespace purgix::win32
