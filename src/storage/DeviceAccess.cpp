/*
 * Wraps the platform layer for volumes and paths: finding a volume's device, opening, locking and
 * closing it, reading raw sectors, describing who holds a device, and listing or walking files.
 * Volume work runs OpenVolume first, then the requests or ReadSectors on that handle, then
 * CloseVolume. The handle is opened unbuffered, which is why ReadSectors copies through an aligned
 * page buffer. The listing helpers build on FindFirst/FindNext and expect folder paths that end
 * with the separator, and WalkFileSelection drives a recursive walk through ListFiles, IsDirectory
 * and FileExists.
 */
#include "DeviceAccess.h"

#include "platform/Path.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace purgix {

namespace {

// True only for a non-empty run of decimal digits, so a name ending in "()" is not taken as
// numbered.
bool isDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Extension with its dot, taken after the last folder separator.
std::string::size_type extensionStart(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind(PathDelim);
    // A dot inside a folder name is no extension: for "/a.b/file" the dot at 3 lies before the
    // slash at 4, so the start is the path's end and the extension is empty; a path without any
    // dot gets the same result.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path.size();
    return dot;
}

} // namespace

std::string DriveRoot(char DriveLetter) {
    return platform().DriveRootPath(DriveLetter);
}

std::string VolumeDevicePath(const std::string& MountPoint) {
    std::string name;
    // On failure the partly filled name is dropped, and the empty string means no device.
    if (!platform().GetVolumeNameForVolumeMountPoint(MountPoint, name))
        return {};
    return name;
}

std::string VolumeRootOf(const std::string& Path) {
    std::string root;
    return platform().GetVolumePathName(Path, root) ? root : std::string();
}

std::int32_t OpenVolume(const std::string& Root, Handle& handle) {
    handle = {};
    // An empty Root skips the lookup, which leaves the handle invalid and the result 1.
    const std::string path = Root.empty() ? std::string() : VolumeDevicePath(Root);
    // Read-only access that shares read, write and delete with other users; without buffering,
    // every read must be sector-aligned in size, offset and memory.
    if (!path.empty())
        handle = platform().CreateFile(
            path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            OPEN_EXISTING, FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN);
    return handle.valid() ? 0 : 1;
}

std::int32_t CloseVolume(Handle& handle) {
    // Closing an invalid handle gives 3 and never touches it.
    if (!handle.valid())
        return 3;
    handle.Close();
    return 0;
}

bool GetDeviceNumber(Handle& handle, std::int32_t& DeviceType, std::int32_t& DeviceNumber,
                     std::int32_t& PartitionNumber) {
    // Set before any check so every failing path reports -1.
    DeviceType = DeviceNumber = PartitionNumber = -1;
    STORAGE_DEVICE_NUMBER number;
    if (!handle.valid() || !platform().GetDeviceNumber(handle, number))
        return false;
    DeviceType = number.DeviceType;
    DeviceNumber = number.DeviceNumber;
    PartitionNumber = number.PartitionNumber;
    return true;
}

bool GetVolumeDeviceNumber(char DriveLetter, std::int32_t& DeviceType, std::int32_t& DeviceNumber,
                           std::int32_t& PartitionNumber) {
    Handle handle;
    // When the volume cannot be opened, the outputs are returned untouched rather than set to -1,
    // because GetDeviceNumber never runs.
    if (OpenVolume(DriveRoot(DriveLetter), handle) != 0)
        return false;
    const bool result = GetDeviceNumber(handle, DeviceType, DeviceNumber, PartitionNumber);
    // The handle is closed whatever the request returned.
    CloseVolume(handle);
    return result;
}

bool LockVolume(Handle& handle, bool Dismount) {
    // The lock is tried first even when dismounting; when it already succeeded, the dismount still
    // runs and the second lock attempt is skipped.
    const bool locked = platform().LockVolume(handle);
    if (!Dismount)
        return locked;
    // A mounted volume refuses the claim; once it is unmounted the claim can be taken. Without
    // the claim the volume is not ours, whatever the dismount said.
    return platform().DismountVolume(handle) && (locked || platform().LockVolume(handle));
}

std::string DeviceUseText(const DeviceUse& Use) {
    // Built once because the process and swap texts append it when a mount point is known, e.g.
    // "verwendet von Prozess 42 name, eingehängt unter /mnt/x".
    const std::string mounted = "eingehängt unter " + Use.mountPoint;
    switch (Use.kind) {
    // No use yields the empty text through the final return.
    case DeviceUse::du_none:
        break;
    case DeviceUse::du_process:
        return "verwendet von Prozess " + std::to_string(Use.processId) + " " + Use.processName +
               (Use.mountPoint.empty() ? "" : ", " + mounted);
    case DeviceUse::du_swap:
        return "als Auslagerungsspeicher verwendet" +
               (Use.mountPoint.empty() ? "" : ", " + mounted);
    case DeviceUse::du_mounted:
        return mounted;
    case DeviceUse::du_claimed:
        return "von einem anderen Programm belegt" +
               (Use.holder.empty() ? "" : " (" + Use.holder + ")");
    case DeviceUse::du_signature:
        return "enthält ein Dateisystem oder einen Datenträger (" + Use.signature +
               "), keinen freien Bereich";
    }
    return {};
}

namespace {

std::string fileSystemName(const std::string& Root) {
    std::string name;
    // An empty Root skips the query, so both volume tests answer false.
    if (!Root.empty())
        platform().GetVolumeInformation(Root, nullptr, nullptr, nullptr, &name);
    return name;
}

} // namespace

bool IsNtfsVolume(const std::string& Root) {
    return fileSystemName(Root) == "NTFS";
}

bool IsFatVolume(const std::string& Root) {
    const std::string name = fileSystemName(Root);
    return name == "FAT" || name == "FAT32";
}

bool ReadSectors(Handle& handle, std::uint16_t SectorCount, std::uint32_t SectorSize,
                 std::int64_t StartSector, std::span<std::byte> Buffer) {
    if (!handle.valid())
        return false;
    // Both are widened before multiplying; 8 sectors of 512 bytes give 4096, and a zero count or
    // size is refused.
    const std::size_t bytes = std::size_t(SectorCount) * SectorSize;
    if (bytes == 0 || Buffer.size() < bytes)
        return false;
    // The byte offset is StartSector times SectorSize, e.g. sector 2048 of 512 bytes starts at
    // 1048576. The invalid marker can also be a valid low offset, so only a set last error counts
    // as failure.
    if (platform().SetFilePointer(handle, StartSector * SectorSize, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR) {
        OutputSystemError(GetLastError());
        return false;
    }
    // Unbuffered handles need an aligned buffer; the caller's may be anywhere.
    PageBuffer aligned = platform().VirtualAlloc(bytes);
    std::uint32_t read = 0;
    // A short read fails the whole call and leaves Buffer unchanged.
    if (!aligned || !platform().ReadFile(handle, aligned.span(), read) || read != bytes)
        return false;
    std::memcpy(Buffer.data(), aligned.data(), bytes);
    return true;
}

bool ReadVolumeSectors(const std::string& Root, std::uint16_t SectorCount, std::uint32_t SectorSize,
                       std::int64_t StartSector, std::span<std::byte> Buffer) {
    Handle handle;
    if (OpenVolume(Root, handle) != 0)
        return false;
    return ReadSectors(handle, SectorCount, SectorSize, StartSector, Buffer);
}

bool IsDirectory(const std::string& Path) {
    const std::uint32_t attributes = platform().GetFileAttributes(Path);
    // The invalid-attributes marker has the directory bit set, so it must be excluded before the
    // mask test.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const std::string& Path) {
    const std::uint32_t attributes = platform().GetFileAttributes(Path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::int64_t EntrySize(const std::string& Path) {
    constexpr std::uint32_t kNoFile =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    // Folders, reparse points and devices give 0 without resolving; only an entry that resolves to
    // a plain file reports its size.
    const std::uint32_t attributes = platform().GetFileAttributes(Path);
    LINK_TARGET target;
    // Not a link: resolving it names the entry itself.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kNoFile) ||
        !platform().ResolveLinks(Path, target) || target.kind != LINK_TARGET::lt_file)
        return 0;
    return target.Size;
}

std::string UniqueFileName(const std::string& FileName) {
    std::string name = FileName;
    // For "report(3).txt" the extension is ".txt" and the base "report(3)".
    const auto extStart = extensionStart(name);
    const std::string ext = name.substr(extStart);
    std::string base = name.substr(0, extStart);
    long long number = 1;
    const auto open = base.rfind('(');
    // A trailing "(n)" continues the count: the digits "3" give number 4 and the base "report", so
    // the first candidate becomes "report.txt".
    if (!base.empty() && base.back() == ')' && open != std::string::npos) {
        const std::string digits = base.substr(open + 1, base.size() - open - 2);
        // At most 17 digits keep stoll and the increment inside long long.
        if (isDigits(digits) && digits.size() < 18) {
            number = std::stoll(digits) + 1;
            base = base.substr(0, open);
            name = base + ext;
        }
    }
    std::string candidate = name;
    // The unnumbered name is tried first, then report(4).txt, report(5).txt and so on until no
    // file of that name exists; a folder of that name does not block it.
    while (FileExists(candidate))
        candidate = base + "(" + std::to_string(number++) + ")" + ext;
    return candidate;
}

void ListSubFolders(const std::string& Folder, TStringList& List, bool Recursive) {
    TStringList found;
    TSearchRec rec;
    // Folder must end with the separator, since the mask is appended directly.
    for (int r = platform().FindFirst(Folder + "*.*", faAnyFile, rec); r == 0;
         r = platform().FindNext(rec))
        if ((rec.Attr & FILE_ATTRIBUTE_DIRECTORY) && rec.Name != "." && rec.Name != "..")
            found.push_back(IncludeTrailingPathDelimiter(Folder + rec.Name));
    // The search is closed before recursing, so at most one search is open at a time.
    platform().FindClose(rec);
    // Each folder is appended before its own sub-folders, which gives pre-order.
    for (const std::string& folder : found) {
        List.push_back(folder);
        if (Recursive)
            ListSubFolders(folder, List, true);
    }
}

void ListFiles(TStringList& List, const std::string& Mask, const std::string& Folder,
               bool Recursive, std::uint32_t Attributes) {
    // Only direct sub-folders are listed here; each recursive call lists its own, so deeper
    // entries land before this folder's.
    if (Recursive) {
        TStringList folders;
        ListSubFolders(Folder, folders, false);
        for (const std::string& folder : folders)
            ListFiles(List, Mask, folder, true, Attributes);
    }
    TSearchRec rec;
    // The attribute filter goes to the search itself; dot entries are dropped, and folders appear
    // too when the filter admits them.
    for (int r = platform().FindFirst(Folder + Mask, Attributes, rec); r == 0;
         r = platform().FindNext(rec))
        if (rec.Name != "." && rec.Name != "..")
            List.push_back(Folder + rec.Name);
    platform().FindClose(rec);
}

namespace {

void walkSelection(const std::string& path, bool chosen,
                   const std::function<void(const std::string&)>& visit) {
    // Folders are walked post-order: contents first, then the folder itself.
    if (IsDirectory(path)) {
        const std::string folder = IncludeTrailingPathDelimiter(path);
        // Only the chosen folder is entered even when it is a mount point; mount points found
        // below it are visited but not entered.
        if (chosen || !platform().IsMountPoint(folder)) {
            TStringList entries;
            // Listed flat with faAnyFile: each entry is walked again with chosen false, so the
            // depth comes from walkSelection, not from ListFiles.
            ListFiles(entries, "*.*", folder, false, faAnyFile);
            for (const std::string& entry : entries)
                walkSelection(entry, false, visit);
        }
        visit(folder);
        return;
    }
    // A path that is neither a folder nor an existing file is skipped without a visit.
    if (FileExists(path))
        visit(path);
}

} // namespace

void WalkFileSelection(const std::string& Path,
                       const std::function<void(const std::string& Entry)>& Visit) {
    // Only the starting point is resolved to its final path; entries below it are passed on as
    // they are listed.
    walkSelection(platform().GetFinalPathName(Path), true, Visit);
}

} // namespace purgix
