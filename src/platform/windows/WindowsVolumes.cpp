// Drives, volumes and disks over Win32 and the device-control requests of the same names.
#include "WindowsPlatform.h"
#include "formats/NtfsVolume.h"
#include "formats/Strings.h"
#include "platform/DiskDriveQuery.h"
#include "platform/DriveMap.h"
#include "platform/Path.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace purgix {

using win32::Fail;
using win32::FailWith;
using win32::LongPath;
using win32::Narrow;
using win32::Native;
using win32::Wide;

namespace {

// mapLock guards installed, current and currentFile. installed is a map set through UseDriveMap
// and takes precedence over everything else. current is the map last built from the system or from
// the file named in PURGIX_DRIVES, and currentFile records which source it came from, empty for
// the system. readings counts each rebuild and is atomic, so DriveMapReadings reads it without the
// lock.
std::mutex mapLock;
std::shared_ptr<const DriveMap> installed;
std::shared_ptr<const DriveMap> current;
std::string currentFile;
std::atomic<std::uint64_t> readings{0};

// A volume's device for the requests: "\\.\T:".
std::wstring volumeDevice(const std::string& rootPath) {
    // Only the first two characters of the root are kept, so "D:\" and "D:\mount\" both give
    // "\\.\D:".
    return L"\\\\.\\" + Wide(rootPath.substr(0, 2));
}

// The bytes of a volume or disk for the on-disk format readers; any offset, through an aligned
// buffer, since the handle may be unbuffered.
class HandleReader : public ByteReader {
public:
    // The handle is borrowed and never closed here. The bounce buffer is allocated on the first
    // read and reused by later reads through the same reader.
    explicit HandleReader(HANDLE handle) : handle_(handle) {}

    // Splits each request into whole 4096-byte blocks at 4096-aligned offsets, reads them into an
    // aligned buffer and copies out only the requested bytes, so callers may ask for any offset
    // and length. Returns true only when all size bytes were copied.
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t size) override {
        constexpr std::size_t kAlign = 4096;
        constexpr std::size_t kBounce = 64 * 1024;
        // Rejects a range whose end would pass the largest signed 64-bit offset, so offset plus
        // size below cannot overflow.
        if (offset > static_cast<std::uint64_t>(INT64_MAX) - size)
            return fail(ReadFault::PastEnd);
        // The extra kAlign bytes leave room to round the buffer's start up to a 4096 boundary and
        // still have kBounce usable bytes after it.
        if (bounce_.empty())
            bounce_.resize(kBounce + kAlign);
        auto* aligned = reinterpret_cast<std::uint8_t*>(
            (reinterpret_cast<std::uintptr_t>(bounce_.data()) + kAlign - 1) & ~(kAlign - 1));
        while (size > 0) {
            // Example: offset 5000 and size 100 give base 4096, skip 904 and span (904 + 100 +
            // 4095) rounded down to a multiple of 4096, which is 4096. One block is read and its
            // bytes 904 to 1003 are copied. A longer request is capped at 64 KiB per pass, and the
            // loop continues from the advanced offset.
            const std::uint64_t base = offset & ~std::uint64_t{kAlign - 1};
            const auto skip = static_cast<std::size_t>(offset - base);
            const std::size_t span = std::min(kBounce, (skip + size + kAlign - 1) & ~(kAlign - 1));
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(base);
            at.OffsetHigh = static_cast<DWORD>(base >> 32);
            DWORD got = 0;
            // A read that stops at the end of the handle reports ERROR_HANDLE_EOF. That is not
            // treated as a failure here; the bytes actually received decide instead.
            if (!::ReadFile(handle_, aligned, static_cast<DWORD>(span), &got, &at) &&
                ::GetLastError() != ERROR_HANDLE_EOF)
                return fail(ReadFault::Unreadable, ::GetLastError());
            // When nothing arrives past skip, the requested offset lies beyond the data, so the
            // read fails as PastEnd instead of looping on zero progress.
            if (got <= skip)
                return fail(ReadFault::PastEnd);
            const std::size_t n = std::min(size, static_cast<std::size_t>(got) - skip);
            std::memcpy(out, aligned + skip, n);
            out += n;
            size -= n;
            offset += n;
        }
        return true;
    }

    // GetFileSizeEx answers for a file, and a raw volume or disk handle falls back to the disk
    // length request. Returns 0 when neither answers, which callers cannot tell apart from an
    // empty device.
    std::uint64_t size() const override {
        LARGE_INTEGER size{};
        if (GetFileSizeEx(handle_, &size))
            return static_cast<std::uint64_t>(size.QuadPart);
        GET_LENGTH_INFORMATION length{};
        DWORD bytes = 0;
        if (DeviceIoControl(handle_, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length,
                            &bytes, nullptr))
            return static_cast<std::uint64_t>(length.Length.QuadPart);
        return 0;
    }

private:
    HANDLE handle_;
    std::vector<std::uint8_t> bounce_;
};

// An NTFS file reference holds the record number in its low 48 bits and a sequence number in the
// high 16; for example, 0x0005000000000023 gives record 0x23.
std::int64_t recordNumber(std::int64_t fileReference) {
    return fileReference & 0x0000FFFFFFFFFFFFLL;
}

// Sends one device request with In as input and Out as output, their sizes taken from the types. A
// null pointer sends no buffer in that direction. The const_cast is needed because DeviceIoControl
// takes a non-const input pointer. On failure the result is that of Fail().
template <typename In, typename Out>
bool control(Handle& device, DWORD code, const In* in, Out* out) {
    DWORD bytes = 0;
    return DeviceIoControl(Native(device), code, const_cast<In*>(in), in ? sizeof(In) : 0, out,
                           out ? sizeof(Out) : 0, &bytes, nullptr) ||
           Fail();
}

// Serves requests that carry no data either way, such as lock, dismount, delete layout and update
// properties.
bool control(Handle& device, DWORD code) {
    return control<char, char>(device, code, nullptr, nullptr);
}

} // namespace

// Builds the map from the live system, with one entry per set bit of the logical-drive mask and
// one per PhysicalDriveN that opens. For example, mask 0x0C gives "C:\" and "D:\".
DriveMap DriveMap::FromSystem() {
    DriveMap map;
    const DWORD letters = ::GetLogicalDrives();
    for (int i = 0; i < 26; ++i)
        if (letters & (1u << i))
            map.letters[static_cast<char>('A' + i)] =
                std::string(1, static_cast<char>('A' + i)) + ":\\";
    // Disk numbers are dense from 0 on most systems; a gap of a few is allowed.
    for (int number = 0, missing = 0; number < 255 && missing < 8; ++number) {
        // missing counts every number that fails to open, not only consecutive ones, so probing
        // ends at the eighth failure or after number 254. For example, with disks 0, 1 and 3
        // present, number 2 raises missing to 1, probing goes on, and it stops at number 10.
        const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(number);
        // Access 0 only asks whether the device exists, so no read rights are needed. The handle
        // is closed at once, and only the path is kept.
        HANDLE disk = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        if (disk == INVALID_HANDLE_VALUE) {
            ++missing;
            continue;
        }
        ::CloseHandle(disk);
        map.disks[number] = path;
    }
    return map;
}

// An installed map is returned as it is. Otherwise the cached map is reused until ReloadDriveMap
// drops it or PURGIX_DRIVES names a different file, and it is then rebuilt under the lock. The
// returned pointer keeps its map alive even after a later call replaces it.
std::shared_ptr<const DriveMap> CurrentDriveMap() {
    std::lock_guard<std::mutex> guard(mapLock);
    if (installed)
        return installed;
    // An unset variable and an empty one both mean the live system.
    const char* named = std::getenv("PURGIX_DRIVES");
    const std::string file = named ? named : "";
    if (!current || currentFile != file) {
        current = std::make_shared<const DriveMap>(file.empty() ? DriveMap::FromSystem()
                                                                : DriveMap::FromFile(file));
        currentFile = file;
        ++readings;
    }
    return current;
}

// Only the cached map is dropped; an installed map stays in force until UseDriveMap is called
// again.
void ReloadDriveMap() {
    std::lock_guard<std::mutex> guard(mapLock);
    current.reset();
}

// A caller can compare two counts to see whether the map was rebuilt in between.
std::uint64_t DriveMapReadings() {
    return readings;
}

// Passing null removes the installed map, so CurrentDriveMap builds from the system or the file
// again.
void UseDriveMap(std::shared_ptr<const DriveMap> map) {
    std::lock_guard<std::mutex> guard(mapLock);
    installed = std::move(map);
}

// Each output pointer may be null and is then skipped. freeToCaller respects the caller's quota
// and may be smaller than totalFree.
bool WindowsPlatform::GetDiskFreeSpaceEx(const std::string& path, std::uint64_t* freeToCaller,
                                         std::uint64_t* totalBytes, std::uint64_t* totalFree) {
    ULARGE_INTEGER available{}, total{}, free{};
    if (!::GetDiskFreeSpaceExW(LongPath(path).c_str(), &available, &total, &free))
        return Fail();
    if (freeToCaller)
        *freeToCaller = available.QuadPart;
    if (totalBytes)
        *totalBytes = total.QuadPart;
    if (totalFree)
        *totalFree = free.QuadPart;
    return true;
}

bool WindowsPlatform::GetDiskFreeSpace(const std::string& rootPath,
                                       std::uint32_t* sectorsPerCluster,
                                       std::uint32_t* bytesPerSector, std::uint32_t* freeClusters,
                                       std::uint32_t* totalClusters) {
    DWORD values[4] = {};
    if (!::GetDiskFreeSpaceW(Wide(rootPath).c_str(), &values[0], &values[1], &values[2],
                             &values[3]))
        return Fail();
    // The order matches values, which is the order GetDiskFreeSpaceW fills them in. A null pointer
    // skips its value.
    std::uint32_t* wanted[4] = {sectorsPerCluster, bytesPerSector, freeClusters, totalClusters};
    for (int i = 0; i < 4; ++i)
        if (wanted[i])
            *wanted[i] = values[i];
    return true;
}

// Windows keeps no free space back from the administrator.
std::uint64_t WindowsPlatform::ReservedVolumeBytes(const std::string&) {
    return 0;
}

bool WindowsPlatform::SetReservedVolumeBytes(const std::string&, std::uint64_t) {
    return FailWith(ERROR_NOT_SUPPORTED);
}

// Windows' own FAT driver lays names across gaps safely.
std::uint32_t WindowsPlatform::FreeFolderEntriesBeforeGap(const std::string&) {
    return UINT32_MAX;
}

bool WindowsPlatform::GetFatFolderEntries(const std::string&, FatFolderEntries&) {
    return FailWith(ERROR_NOT_SUPPORTED);
}

// Flushes the whole volume that holds path. The volume device is opened with write access because
// FlushFileBuffers on a volume requires it.
bool WindowsPlatform::FlushVolume(const std::string& path) {
    std::string root;
    if (!GetVolumePathName(path, root))
        return false;
    HANDLE volume =
        CreateFileW(volumeDevice(root).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE)
        return Fail();
    // A drive that stands for a folder of another system (wine's) opens as that folder: its
    // flush reaches no file, and it answers no disk request.
    GET_LENGTH_INFORMATION length{};
    DWORD bytes = 0;
    const bool device = ::DeviceIoControl(volume, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length,
                                          sizeof length, &bytes, nullptr);
    // The flush runs only when the length request succeeded; otherwise the result is false with
    // ERROR_NOT_SUPPORTED. The handle is closed on both paths.
    const bool ok = device ? ::FlushFileBuffers(volume) || Fail() : FailWith(ERROR_NOT_SUPPORTED);
    ::CloseHandle(volume);
    return ok;
}

// The logs of Windows' own file systems hold metadata only, as on Linux; a volume whose file
// system the system cannot name (another system's, served through a layer) may keep a journal
// out of this program's reach.
bool WindowsPlatform::EraseVolumeJournal(const std::string& path) {
    // Always returns false, and only the error differs. It is ERROR_NOT_SUPPORTED for a file
    // system in the list below. It is ERROR_CALL_NOT_IMPLEMENTED for any other name, or when the
    // root or the name cannot be found.
    std::string root, fileSystem;
    const bool known = GetVolumePathName(path, root) &&
                       GetVolumeInformation(root, nullptr, nullptr, nullptr, &fileSystem);
    // The comparison is exact and case-sensitive against the name GetVolumeInformationW reports.
    for (const char* own : {"NTFS", "FAT", "FAT32", "exFAT", "ReFS", "UDF", "CDFS"})
        if (known && fileSystem == own)
            return FailWith(ERROR_NOT_SUPPORTED);
    return FailWith(ERROR_CALL_NOT_IMPLEMENTED);
}

// Only a volume known to be ReFS answers false. When the root or the file system cannot be found,
// overwriting in place is assumed.
bool WindowsPlatform::OverwritesInPlace(const std::string& path) {
    std::string root, fileSystem;
    return !GetVolumePathName(path, root) ||
           !GetVolumeInformation(root, nullptr, nullptr, nullptr, &fileSystem) ||
           fileSystem != "ReFS";
}

// Built from the drive map rather than the system, so a map from a file or from UseDriveMap
// changes the result. Bit 0 stands for A, as in the Win32 mask.
std::uint32_t WindowsPlatform::GetLogicalDrives() {
    std::uint32_t mask = 0;
    for (const auto& [letter, root] : CurrentDriveMap()->letters)
        mask |= 1u << (letter - 'A');
    return mask;
}

// The letter is upper-cased before the lookup, so 'c' finds "C:\". An unmapped letter gives an
// empty string.
std::string WindowsPlatform::DriveRootPath(char letter) {
    const auto map = CurrentDriveMap();
    const auto found =
        map->letters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
    return found == map->letters.end() ? std::string() : found->second;
}

char WindowsPlatform::DriveOfPath(const std::string& path) {
    return CurrentDriveMap()->LetterOf(path);
}

// GetDriveTypeW expects a root with a trailing backslash, so "C:" is passed as "C:\".
std::uint32_t WindowsPlatform::GetDriveType(const std::string& rootPath) {
    return ::GetDriveTypeW(Wide(IncludeTrailingPathDelimiter(rootPath)).c_str());
}

bool WindowsPlatform::GetVolumeInformation(const std::string& rootPath, std::string* volumeLabel,
                                           std::uint32_t* maxComponentLength,
                                           std::uint32_t* fileSystemFlags,
                                           std::string* fileSystemName) {
    wchar_t label[MAX_PATH + 1] = {}, fileSystem[MAX_PATH + 1] = {};
    DWORD serial = 0, maxLength = 0, flags = 0;
    // MAX_PATH + 1 is the largest buffer size the API documents for the label and the file system
    // name. The serial number is read but not returned.
    if (!::GetVolumeInformationW(Wide(IncludeTrailingPathDelimiter(rootPath)).c_str(), label,
                                 MAX_PATH + 1, &serial, &maxLength, &flags, fileSystem,
                                 MAX_PATH + 1))
        return Fail();
    if (volumeLabel)
        *volumeLabel = Narrow(label);
    if (maxComponentLength)
        *maxComponentLength = maxLength;
    if (fileSystemFlags)
        *fileSystemFlags = flags;
    if (fileSystemName)
        *fileSystemName = Narrow(fileSystem);
    return true;
}

bool WindowsPlatform::GetVolumeNameForVolumeMountPoint(const std::string& mountPoint,
                                                       std::string& volumeName) {
    wchar_t name[MAX_PATH] = {};
    // This API needs the mount point to end in a backslash. The name received has the form
    // "\\?\Volume{...}\".
    if (!::GetVolumeNameForVolumeMountPointW(Wide(IncludeTrailingPathDelimiter(mountPoint)).c_str(),
                                             name, MAX_PATH))
        return Fail();
    volumeName = Narrow(name);
    return true;
}

bool WindowsPlatform::GetVolumePathName(const std::string& path, std::string& volumePathName) {
    std::wstring wide = Wide(path);
    // Forward slashes are turned into backslashes so paths written either way resolve. The output
    // buffer is the input length plus MAX_PATH characters, and the result is read up to its first
    // null.
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    std::wstring root(wide.size() + MAX_PATH, L'\0');
    if (!::GetVolumePathNameW(wide.c_str(), root.data(), static_cast<DWORD>(root.size())))
        return Fail();
    volumePathName = IncludeTrailingPathDelimiter(Narrow(root.c_str()));
    return true;
}

// True when path is the root of its own volume. Both sides are compared as exact strings with a
// trailing delimiter, so "C:" and "C:\" both match a volume path of "C:\", while "C:\Data" matches
// only when a volume is mounted there.
bool WindowsPlatform::IsMountPoint(const std::string& path) {
    std::string root;
    return GetVolumePathName(path, root) && root == IncludeTrailingPathDelimiter(path);
}

bool WindowsPlatform::SHGetFileInfo(const std::string& path, std::string& displayName,
                                    std::int32_t& iconIndex) {
    SHFILEINFOW info{};
    // Every failure is reported as ERROR_FILE_NOT_FOUND, whatever the shell's reason.
    if (!::SHGetFileInfoW(Wide(path).c_str(), 0, &info, sizeof info,
                          SHGFI_DISPLAYNAME | SHGFI_SYSICONINDEX))
        return FailWith(ERROR_FILE_NOT_FOUND);
    displayName = Narrow(info.szDisplayName);
    iconIndex = info.iIcon;
    return true;
}

// Read from the drive map, so a disk number absent from the map gives an empty string even if the
// device exists.
std::string WindowsPlatform::PhysicalDrivePath(std::int32_t diskNumber) {
    const auto map = CurrentDriveMap();
    const auto found = map->disks.find(diskNumber);
    return found == map->disks.end() ? std::string() : found->second;
}

std::string WindowsPlatform::SystemUseOfDisk(std::int32_t diskNumber) {
    wchar_t windows[MAX_PATH] = {};
    if (!GetSystemWindowsDirectoryW(windows, MAX_PATH))
        return {};
    // The first three characters of the Windows directory give the system root, for example "C:\"
    // from "C:\Windows". volumeDevice then opens "\\.\C:" with access 0, which is enough for the
    // device-number request.
    const std::string systemRoot = Narrow(windows).substr(0, 3);
    Handle volume{reinterpret_cast<std::intptr_t>(CreateFileW(volumeDevice(systemRoot).c_str(), 0,
                                                              FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                              nullptr, OPEN_EXISTING, 0, nullptr)),
                  0};
    STORAGE_DEVICE_NUMBER number;
    // Matches when the system volume's device number equals diskNumber. Any failure to open or
    // query gives an empty string, the same as no system use.
    if (volume && GetDeviceNumber(volume, number) && number.DeviceNumber == diskNumber)
        return "enthält das laufende System";
    return {};
}

// Returns a refusal with a German and an English message for the system drive's root and for the
// listed top-level system folders. Any other path, or a failure to find the Windows directory,
// gives an empty result.
TSystemPathUse WindowsPlatform::SystemUseOfPath(const std::string& path) {
    const std::string full = ExcludeTrailingPathDelimiter(GetFullPathName(path));
    auto refused = [&](const std::string& english, const std::string& german) {
        return TSystemPathUse{"\"" + full + "\" ist " + german + " und wird nicht vernichtet.",
                              full + " is " + english + " and is never wiped"};
    };
    wchar_t windows[MAX_PATH] = {};
    if (!GetSystemWindowsDirectoryW(windows, MAX_PATH))
        return {};
    const std::string systemRoot = Narrow(windows).substr(0, 2); // "C:"
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    const std::string target = lower(full);
    // The comparisons are case-insensitive through lower. Any target of two characters or fewer
    // takes the same refusal, so "D:" (another drive's root once the trailing delimiter is
    // removed) and an empty path are refused too.
    if (target == lower(systemRoot) || target.size() <= 2)
        return refused("the root of the system drive", "das Wurzelverzeichnis des Systemlaufwerks");
    // rfind returns 2 only for a direct child of a drive root, such as "c:\windows"; deeper paths
    // such as "c:\windows\temp" are not matched here.
    if (target.rfind('\\') == 2 && target.starts_with(lower(systemRoot))) {
        for (const char* folder :
             {"windows", "program files", "program files (x86)", "programdata", "users",
              "$recycle.bin", "system volume information", "boot", "recovery"})
            if (target.substr(3) == folder)
                return refused("a system folder of the system drive",
                               "ein Systemordner des Systemlaufwerks");
    }
    return {};
}

// Windows itself refuses to lock a volume in use; who uses it is not asked beforehand.
DeviceUse WindowsPlatform::UseOfDevice(const std::string&) {
    return {};
}

// A wipe opens a file without sharing: Windows refuses it while any other handle is open.
DeviceUse WindowsPlatform::WriterOfFile(const std::string&) {
    return {};
}

// Translates the native result into the program's own STORAGE_DEVICE_NUMBER of the same name,
// casting each field to a signed 32-bit value.
bool WindowsPlatform::GetDeviceNumber(Handle& device, STORAGE_DEVICE_NUMBER& number) {
    ::STORAGE_DEVICE_NUMBER native{};
    if (!control(device, IOCTL_STORAGE_GET_DEVICE_NUMBER, static_cast<char*>(nullptr), &native))
        return false;
    number.DeviceType = static_cast<std::int32_t>(native.DeviceType);
    number.DeviceNumber = static_cast<std::int32_t>(native.DeviceNumber);
    number.PartitionNumber = static_cast<std::int32_t>(native.PartitionNumber);
    return true;
}

bool WindowsPlatform::LockVolume(Handle& volume) {
    return control(volume, FSCTL_LOCK_VOLUME);
}

bool WindowsPlatform::DismountVolume(Handle& volume) {
    return control(volume, FSCTL_DISMOUNT_VOLUME);
}

// Each NTFS reader below wraps the volume handle in a fresh HandleReader, so its bounce buffer
// lives for this one call only. ReportRead receives both the reader and the reading function's
// result.
bool WindowsPlatform::GetNtfsVolumeData(Handle& volume, NTFS_VOLUME_DATA_BUFFER& data) {
    HandleReader reader(Native(volume));
    return ReportRead(reader, ReadNtfsVolumeData(reader, data));
}

bool WindowsPlatform::GetNtfsFileRecord(Handle& volume, std::int64_t fileReference,
                                        std::vector<std::uint8_t>& record) {
    HandleReader reader(Native(volume));
    // The reference is cut to its record number, dropping the sequence number, before the record
    // is read. The same happens for the folder index below.
    return ReportRead(reader, ReadNtfsFileRecord(reader, recordNumber(fileReference), record));
}

bool WindowsPlatform::GetNtfsFolderIndex(Handle& volume, std::int64_t fileReference,
                                         NTFS_FOLDER_INDEX& index) {
    HandleReader reader(Native(volume));
    return ReportRead(reader, ReadNtfsFolderIndex(reader, recordNumber(fileReference), index));
}

bool WindowsPlatform::GetNtfsMftBitmap(Handle& volume, std::vector<std::uint8_t>& bitmap) {
    HandleReader reader(Native(volume));
    return ReportRead(reader, ReadNtfsMftBitmap(reader, bitmap));
}

bool WindowsPlatform::GetNtfsMftRecord(Handle& volume, std::int64_t number,
                                       NTFS_MFT_RECORD& record) {
    HandleReader reader(Native(volume));
    return ReportRead(reader, ReadNtfsMftRecord(reader, number, record));
}

// Copies the native geometry into the program's own DISK_GEOMETRY_EX, turning the 64-bit integer
// unions into plain values and the media type into an unsigned number.
bool WindowsPlatform::GetDriveGeometryEx(Handle& disk, DISK_GEOMETRY_EX& geometry) {
    ::DISK_GEOMETRY_EX native{};
    if (!control(disk, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, static_cast<char*>(nullptr), &native))
        return false;
    geometry.Geometry.Cylinders = native.Geometry.Cylinders.QuadPart;
    geometry.Geometry.MediaType = static_cast<std::uint32_t>(native.Geometry.MediaType);
    geometry.Geometry.TracksPerCylinder = native.Geometry.TracksPerCylinder;
    geometry.Geometry.SectorsPerTrack = native.Geometry.SectorsPerTrack;
    geometry.Geometry.BytesPerSector = native.Geometry.BytesPerSector;
    geometry.DiskSize = native.DiskSize.QuadPart;
    return true;
}

namespace {

// Formats a GUID as upper-case hexadecimal in braces: 38 characters plus the terminator, which
// fits the 40-byte buffer.
std::string guidText(const GUID& guid) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

} // namespace

bool WindowsPlatform::GetDriveLayoutEx(Handle& disk, DRIVE_LAYOUT_INFORMATION_EX& layout) {
    // 8192 words of 8 bytes give a 64 KiB buffer aligned for the structure's 64-bit fields. A disk
    // whose layout does not fit makes the request fail.
    std::vector<std::uint64_t> buffer(8192);
    DWORD bytes = 0;
    if (!DeviceIoControl(Native(disk), IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size() * sizeof buffer[0]), &bytes, nullptr))
        return Fail();
    const auto* native = reinterpret_cast<const ::DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
    // layout is reset first, so fields of the other partition style keep their defaults.
    layout = {};
    layout.PartitionStyle = native->PartitionStyle;
    if (native->PartitionStyle == PARTITION_STYLE_MBR)
        layout.MbrSignature = native->Mbr.Signature;
    if (native->PartitionStyle == PARTITION_STYLE_GPT) {
        layout.StartingUsableOffset = native->Gpt.StartingUsableOffset.QuadPart;
        layout.UsableLength = native->Gpt.UsableLength.QuadPart;
    }
    for (DWORD i = 0; i < native->PartitionCount; ++i) {
        const ::PARTITION_INFORMATION_EX& entry = native->PartitionEntry[i];
        // GPT entries are all kept, but MBR slots of type 0 are skipped, so PartitionEntry may
        // hold fewer entries than PartitionCount.
        if (entry.PartitionStyle == PARTITION_STYLE_MBR && entry.Mbr.PartitionType == 0)
            continue; // an empty slot of the table
        PARTITION_INFORMATION_EX partition;
        partition.PartitionStyle = entry.PartitionStyle;
        partition.StartingOffset = entry.StartingOffset.QuadPart;
        partition.PartitionLength = entry.PartitionLength.QuadPart;
        partition.PartitionNumber = static_cast<std::int32_t>(entry.PartitionNumber);
        if (entry.PartitionStyle == PARTITION_STYLE_MBR)
            partition.MbrPartitionType = entry.Mbr.PartitionType;
        else
            partition.GptPartitionType = guidText(entry.Gpt.PartitionType);
        layout.PartitionEntry.push_back(partition);
    }
    return true;
}

// The update runs only after a successful delete and makes the system re-read the now empty table.
bool WindowsPlatform::DeleteDriveLayout(Handle& disk) {
    return control(disk, IOCTL_DISK_DELETE_DRIVE_LAYOUT) &&
           control(disk, IOCTL_DISK_UPDATE_PROPERTIES);
}

// Always writes an MBR table, whatever PartitionStyle layout holds. The disk is first reset to an
// empty MBR with the given signature, then the entries are written, then the system re-reads the
// disk. A failure stops the sequence at that step.
bool WindowsPlatform::SetDriveLayout(Handle& disk, const DRIVE_LAYOUT_INFORMATION_EX& layout) {
    CREATE_DISK create{};
    create.PartitionStyle = ::PARTITION_STYLE_MBR;
    create.Mbr.Signature = layout.MbrSignature;
    if (!control(disk, IOCTL_DISK_CREATE_DISK, &create, static_cast<char*>(nullptr)))
        return false;
    // The entry count is rounded up to a multiple of four, with a minimum of four: 0 or 3 entries
    // give 4, and 5 give 8.
    const std::size_t count = std::max<std::size_t>(4, (layout.PartitionEntry.size() + 3) / 4 * 4);
    // The buffer is counted in 8-byte words for alignment, with one word added to cover the
    // division's rounding. vector zeroes it, so unused slots start empty.
    std::vector<std::uint64_t> buffer(
        (sizeof(::DRIVE_LAYOUT_INFORMATION_EX) + count * sizeof(::PARTITION_INFORMATION_EX)) / 8 +
        1);
    auto* native = reinterpret_cast<::DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
    native->PartitionStyle = ::PARTITION_STYLE_MBR;
    native->PartitionCount = static_cast<DWORD>(count);
    native->Mbr.Signature = layout.MbrSignature;
    for (std::size_t i = 0; i < layout.PartitionEntry.size(); ++i) {
        const PARTITION_INFORMATION_EX& entry = layout.PartitionEntry[i];
        ::PARTITION_INFORMATION_EX& out = native->PartitionEntry[i];
        out.PartitionStyle = ::PARTITION_STYLE_MBR;
        out.StartingOffset.QuadPart = entry.StartingOffset;
        out.PartitionLength.QuadPart = entry.PartitionLength;
        out.PartitionNumber = static_cast<DWORD>(entry.PartitionNumber);
        out.RewritePartition = TRUE;
        out.Mbr.PartitionType = entry.MbrPartitionType;
        out.Mbr.RecognizedPartition = TRUE;
    }
    // Slots past the given entries are also marked for rewriting, so they are written as empty
    // rather than left as they were on disk.
    for (std::size_t i = layout.PartitionEntry.size(); i < count; ++i)
        native->PartitionEntry[i].RewritePartition = TRUE;
    DWORD bytes = 0;
    return (DeviceIoControl(Native(disk), IOCTL_DISK_SET_DRIVE_LAYOUT_EX, native,
                            static_cast<DWORD>(buffer.size() * sizeof buffer[0]), nullptr, 0,
                            &bytes, nullptr) ||
            Fail()) &&
           control(disk, IOCTL_DISK_UPDATE_PROPERTIES);
}

// Returns the device path only when the partition with that number exists and its start and length
// equal offset and length. A mismatch or any failure gives an empty string, so a renumbered
// partition is not taken for the expected one.
std::string WindowsPlatform::PartitionDevicePath(std::int32_t diskNumber,
                                                 std::int32_t partitionNumber, std::int64_t offset,
                                                 std::int64_t length) {
    const std::string path = "\\\\?\\GLOBALROOT\\Device\\Harddisk" + std::to_string(diskNumber) +
                             "\\Partition" + std::to_string(partitionNumber);
    Handle partition{reinterpret_cast<std::intptr_t>(
                         CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr)),
                     0};
    ::PARTITION_INFORMATION_EX info{};
    if (!partition ||
        !control(partition, IOCTL_DISK_GET_PARTITION_INFO_EX, static_cast<char*>(nullptr), &info) ||
        info.StartingOffset.QuadPart != offset || info.PartitionLength.QuadPart != length)
        return {};
    return path;
}

// The disk properties come from the storage property query, not from the management service.
std::int32_t WindowsPlatform::WmiQuery(const std::string& query, T2DimStrArray& table,
                                       std::int32_t& objectCount) {
    table.clear();
    objectCount = 0;
    std::vector<std::string> names;
    std::int32_t diskNumber = 0;
    // ParseDiskDriveQuery supplies the column names and the disk number. A query it does not
    // accept returns -1 with ERROR_NOT_SUPPORTED, and the comma operator discards FailWith's
    // result.
    if (!ParseDiskDriveQuery(query, names, diskNumber))
        return FailWith(ERROR_NOT_SUPPORTED), -1;
    // The first row of table is always the header of names, and the returned count leaves out the
    // first name.
    table.push_back(names);
    const auto columns = static_cast<std::int32_t>(names.size() - 1);
    const std::string device = PhysicalDrivePath(diskNumber);
    // A disk missing from the drive map, or one whose descriptor cannot be read, still returns the
    // column count, with only the header row and objectCount 0.
    if (device.empty())
        return columns;
    Handle disk = CreateFile(device, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    STORAGE_PROPERTY_QUERY request{};
    request.PropertyId = StorageDeviceProperty;
    request.QueryType = PropertyStandardQuery;
    // 512 words give a 4 KiB buffer for the descriptor and the strings that follow it.
    std::vector<std::uint64_t> buffer(512);
    DWORD bytes = 0;
    if (!disk ||
        !DeviceIoControl(Native(disk), IOCTL_STORAGE_QUERY_PROPERTY, &request, sizeof request,
                         buffer.data(), static_cast<DWORD>(buffer.size() * sizeof buffer[0]),
                         &bytes, nullptr))
        return columns;
    const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer.data());
    // A text of the descriptor by its offset; "NULL" as the management service has it for none.
    auto text = [&](DWORD offset) {
        // An offset of 0 means the descriptor has no such string. Offsets at or past the bytes
        // received are ignored, and strnlen keeps the read within them. Surrounding spaces are
        // removed, so a value of only spaces gives an empty string.
        if (offset == 0 || offset >= bytes)
            return std::string();
        const char* start = reinterpret_cast<const char*>(buffer.data()) + offset;
        std::string value(start, strnlen(start, bytes - offset));
        const auto first = value.find_first_not_of(' ');
        const auto last = value.find_last_not_of(' ');
        return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    };
    std::string model = text(descriptor->VendorIdOffset);
    const std::string product = text(descriptor->ProductIdOffset);
    // Vendor and product are joined by a space when both exist; otherwise whichever exists is
    // used. For example, an empty vendor and the product "Virtual Disk" give "Virtual Disk".
    model = model.empty() ? product : product.empty() ? model : model + " " + product;
    // Disks without a model of their own (virtual ones) are named after their number, so that
    // reports and lists can tell them apart.
    if (model.empty())
        model = "Datenträger " + std::to_string(diskNumber);
    const std::string firmware = text(descriptor->ProductRevisionOffset);
    const std::string serial = text(descriptor->SerialNumberOffset);
    // The single row starts with "1". Column names are matched case-insensitively, "caption" and
    // "model" both receive the model, and unknown columns or empty values become "NULL".
    std::vector<std::string> row{"1"};
    for (std::size_t i = 1; i < names.size(); ++i) {
        const std::string name = AsciiLowerCase(names[i]);
        const std::string value = name == "caption" || name == "model" ? model
                                  : name == "firmwarerevision"         ? firmware
                                  : name == "serialnumber"             ? serial
                                                                       : std::string();
        row.push_back(value.empty() ? "NULL" : value);
    }
    table.push_back(row);
    objectCount = 1;
    return columns;
}

// The medium, discard, trim and the drives' own commands are not served on this system yet:
// every caller takes ERROR_NOT_SUPPORTED as "the device cannot", and a disk of unknown medium is
// overwritten only, as a rotating one.
bool WindowsPlatform::GetStorageMediaInfo(const std::string&, STORAGE_MEDIA_INFO&) {
    // Leaves the info untouched; only the error is set.
    return FailWith(ERROR_NOT_SUPPORTED);
}

bool WindowsPlatform::DiscardRange(Handle&, std::int64_t, std::int64_t, bool) {
    return FailWith(ERROR_NOT_SUPPORTED);
}

bool WindowsPlatform::NvmeAdminCommand(Handle&, const NvmeCommand&, std::vector<std::uint8_t>&,
                                       std::uint16_t&) {
    return FailWith(ERROR_NOT_SUPPORTED);
}

bool WindowsPlatform::ScsiPassThrough(Handle&, const ScsiCommand&, ScsiAnswer&) {
    return FailWith(ERROR_NOT_SUPPORTED);
}

bool WindowsPlatform::TrimVolume(const std::string&, std::uint64_t&) {
    return FailWith(ERROR_NOT_SUPPORTED);
}

} // namespace purgix
