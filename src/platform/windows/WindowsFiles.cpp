// Files, folders and streams over the wide Win32 calls.
#include "WindowsPlatform.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <sddl.h>
#include <vector>

namespace purgix {

using win32::Fail;
using win32::FailWith;
using win32::FromNative;
using win32::LongPath;
using win32::Narrow;
using win32::Native;
using win32::ToNative;
using win32::Wide;

namespace win32 {

// Works in two passes. The first call, with no buffer, returns the number of UTF-16 units needed,
// and the second fills a string of exactly that size, so no terminator is stored. A failed first
// call returns 0 and so yields an empty string.
std::wstring Wide(const std::string& text) {
    if (text.empty())
        return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// Uses the same two-pass scheme as Wide: it measures in bytes, then converts into a string of
// exactly that length.
std::string Narrow(const std::wstring& text) {
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                        nullptr, nullptr);
    return narrow;
}

// 'C:/a/b' becomes '\\?\C:\a\b' and '\\srv\share\f' becomes '\\?\UNC\srv\share\f'. Relative forms
// such as 'a\b' or 'C:a' stay as given, because the prefix turns off the system's resolution
// against the current folder.
std::wstring LongPath(const std::string& path) {
    std::wstring wide = Wide(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    // A path that is already prefixed, or a device path, is returned after the slash swap alone.
    if (wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\"))
        return wide;
    // A drive letter followed by ':\' marks an absolute DOS path.
    if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\')
        return L"\\\\?\\" + wide;
    // Any other leading double backslash is a network share, and the UNC prefix takes the place of
    // its two backslashes.
    if (wide.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + wide.substr(2);
    return wide;
}

bool Fail() {
    SetLastError(::GetLastError());
    return false;
}

bool FailWith(std::uint32_t code) {
    SetLastError(code);
    return false;
}

} // namespace win32

namespace {

// The archive bit says nothing about a file here; without other bits a file is "normal", as
// the engine expects of a plain file.
std::uint32_t attributesOf(DWORD attributes) {
    // The archive bit alone clears to 0 and so reads as normal, while hidden plus archive reads as
    // hidden only. Every other bit passes through unchanged.
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// Wraps a CreateFileW-style result in a Handle. On INVALID_HANDLE_VALUE the thread's error is
// recorded and an empty Handle comes back, which callers test with valid() or in a boolean
// context.
Handle handleOf(HANDLE native) {
    if (native == INVALID_HANDLE_VALUE) {
        Fail();
        return {};
    }
    return {reinterpret_cast<std::intptr_t>(native), 0};
}

// Keeps the trailing separator: 'C:\a\b.txt' gives 'C:\a\', and a bare 'b.txt' gives an empty
// string. Either kind of slash counts.
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Windows' own rules for '*' and '?', letter case ignored.
bool matchesMask(const std::wstring& mask, const std::wstring& name) {
    // FindFirst applies this to every entry of a full '*' listing, so the mask is checked against
    // the long name of each entry.
    return PathMatchSpecW(name.c_str(), mask.c_str()) != FALSE;
}

// FILETIME ticks of 1970-01-01.
constexpr std::int64_t kUnixEpoch = 116444736000000000LL;

} // namespace

// Every open in this backend goes through here. FILE_FLAG_OWNER_ONLY is never passed to the
// system: it chooses the branch below, which masks it off and creates the file with a restricted
// DACL.
Handle WindowsPlatform::CreateFile(const std::string& path, std::uint32_t desiredAccess,
                                   std::uint32_t shareMode, std::uint32_t creationDisposition,
                                   std::uint32_t flagsAndAttributes) {
    // Folders open too, and a link is opened as the link: never followed.
    flagsAndAttributes |= FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    if (!(flagsAndAttributes & FILE_FLAG_OWNER_ONLY))
        return handleOf(::CreateFileW(LongPath(path).c_str(), desiredAccess, shareMode, nullptr,
                                      creationDisposition, flagsAndAttributes, nullptr));
    // Its owner, the system and the administrators; nothing inherited from the folder.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The system allocates the descriptor, and it must go back through LocalFree, which happens on
    // every path once this call succeeds.
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;;FA;;;OW)(A;;FA;;;SY)(A;;FA;;;BA)", SDDL_REVISION_1, &descriptor, nullptr))
        return Fail(), Handle();
    // bInheritHandle is FALSE, so child processes do not get the handle.
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    // WRITE_DAC is added so that this same handle can rewrite the DACL just below, whatever access
    // the caller asked for.
    Handle file = handleOf(::CreateFileW(LongPath(path).c_str(), desiredAccess | WRITE_DAC,
                                         shareMode, &security, creationDisposition,
                                         flagsAndAttributes & ~FILE_FLAG_OWNER_ONLY, nullptr));
    // An existing file keeps the rights it had from its creation; they are set anew.
    if (file.valid() &&
        !::SetKernelObjectSecurity(Native(file), DACL_SECURITY_INFORMATION, descriptor)) {
        // The handle is dropped and the call fails, so a caller never receives a file whose rights
        // could not be set.
        Fail();
        file = Handle();
    }
    ::LocalFree(descriptor);
    return file;
}

// Adds the same two flags as CreateFile, so a folder or a link reopens the way it was first
// opened.
Handle WindowsPlatform::ReOpenFile(Handle& original, std::uint32_t desiredAccess,
                                   std::uint32_t shareMode, std::uint32_t flagsAndAttributes) {
    // An empty Handle fails with ERROR_INVALID_HANDLE before the system is called.
    if (!original.valid())
        return FailWith(ERROR_INVALID_HANDLE), Handle();
    return handleOf(::ReOpenFile(Native(original), desiredAccess, shareMode,
                                 flagsAndAttributes | FILE_FLAG_BACKUP_SEMANTICS |
                                     FILE_FLAG_OPEN_REPARSE_POINT));
}

bool WindowsPlatform::CloseHandle(std::intptr_t native) {
    // This is the a || Fail() idiom used throughout: it gives true on success, and otherwise
    // records the thread's error and gives false.
    return ::CloseHandle(reinterpret_cast<HANDLE>(native)) || Fail();
}

// bytesRead is written on every path, including a failed read.
bool WindowsPlatform::ReadFile(Handle& file, std::span<std::byte> buffer,
                               std::uint32_t& bytesRead) {
    DWORD got = 0;
    const bool ok =
        ::ReadFile(Native(file), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr);
    bytesRead = got;
    // The end of a file is a read of 0 bytes, as elsewhere.
    return ok || ::GetLastError() == ERROR_HANDLE_EOF || Fail();
}

bool WindowsPlatform::WriteFile(Handle& file, std::span<const std::byte> buffer,
                                std::uint32_t& bytesWritten) {
    DWORD written = 0;
    const bool ok = ::WriteFile(Native(file), buffer.data(), static_cast<DWORD>(buffer.size()),
                                &written, nullptr);
    bytesWritten = written;
    return ok || Fail();
}

// moveMethod passes straight through, because the platform's FILE_BEGIN, FILE_CURRENT and FILE_END
// have the system's values. The result is the new absolute position, or INVALID_SET_FILE_POINTER
// with the error recorded.
std::int64_t WindowsPlatform::SetFilePointer(Handle& file, std::int64_t distance,
                                             std::uint32_t moveMethod) {
    LARGE_INTEGER to{}, now{};
    to.QuadPart = distance;
    if (!::SetFilePointerEx(Native(file), to, &now, moveMethod))
        return Fail(), INVALID_SET_FILE_POINTER;
    return now.QuadPart;
}

// Cuts or extends the file to the current file pointer. With size 1000 and the pointer at 400, the
// file is truncated to 400. With the pointer at 5000, it grows to 5000 and reserves those blocks
// first.
bool WindowsPlatform::SetEndOfFile(Handle& file) {
    const HANDLE handle = Native(file);
    LARGE_INTEGER end{}, old{};
    // A move of 0 from FILE_CURRENT reads the pointer without changing it. end is the length
    // wanted and old is the length now.
    if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, &end, FILE_CURRENT) ||
        !::GetFileSizeEx(handle, &old))
        return Fail();
    // Shrinking, or keeping the same length, needs no space, so the plain call is enough.
    if (end.QuadPart <= old.QuadPart)
        return ::SetEndOfFile(handle) || Fail();
    // Growing a file takes the space for real, as callers rely on: a sparse end would let a
    // volume look fuller than it is and fail the writes that come.
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize = end;
    // Reserving the blocks before the end moves makes a growth that does not fit fail at this
    // call.
    if (::SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation))
        return ::SetEndOfFile(handle) || Fail();
    // Only a refusal of the request itself leads to the fallback below. Any other failure, such as
    // a full disk, is returned as it is.
    if (const DWORD refused = ::GetLastError();
        refused != ERROR_CALL_NOT_IMPLEMENTED && refused != ERROR_NOT_SUPPORTED)
        return Fail();
    // Systems without the allocation request (wine over a Linux file system) grow files sparse:
    // zeros, appended from the old end, take the blocks, in pieces of whole sectors from
    // page-aligned memory, as unbuffered handles need. A growth beyond the free space is refused
    // before a byte is written.
    std::wstring path(32768, L'\0');
    // The file's own final path names the volume for the free-space query. 32768 units hold the
    // longest path the system allows.
    const DWORD length = ::GetFinalPathNameByHandleW(
        handle, path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
    if (length == 0 || length >= path.size())
        return Fail();
    path.resize(length);
    // The path is trimmed to its folder, trailing backslash kept, because GetDiskFreeSpaceExW
    // takes a folder.
    path.resize(path.find_last_of(L'\\') + 1);
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr))
        return Fail();
    // available is the space this caller may use. Growing from 1 MiB to 5 MiB needs 4 MiB, so the
    // call fails with ERROR_DISK_FULL if less than that is free.
    if (std::uint64_t(end.QuadPart - old.QuadPart) > available.QuadPart)
        return FailWith(ERROR_DISK_FULL);
    // Writes 1 MiB of zeros at a time. VirtualAlloc returns zero-filled, page-aligned memory, so
    // the buffer needs no clearing.
    constexpr DWORD kZeros = 1 << 20;
    void* zeros = ::VirtualAlloc(nullptr, kZeros, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!zeros)
        return Fail();
    // Writing starts at the old end. An error of 0 means the loop goes on; any other value ends it
    // and is kept for the report.
    DWORD error = ::SetFilePointerEx(handle, old, nullptr, FILE_BEGIN) ? 0 : ::GetLastError();
    for (std::int64_t at = old.QuadPart; error == 0 && at < end.QuadPart;) {
        DWORD written = 0;
        // Growing by 2.5 MiB writes 1 MiB, then 1 MiB, then 0.5 MiB.
        const auto chunk = static_cast<DWORD>(std::min<std::int64_t>(end.QuadPart - at, kZeros));
        // A write that succeeds with 0 bytes would otherwise loop forever, so it is taken as a
        // full disk.
        if (!::WriteFile(handle, zeros, chunk, &written, nullptr))
            error = ::GetLastError();
        else if (written == 0)
            error = ERROR_DISK_FULL;
        // Advancing by what was written rather than by chunk keeps at equal to the file's length.
        // On success the loop leaves the pointer at end, where the caller had put it.
        at += written;
    }
    ::VirtualFree(zeros, 0, MEM_RELEASE);
    if (error == 0)
        return true;
    // Give back what was taken; the error that counts is the write's.
    if (::SetFilePointerEx(handle, old, nullptr, FILE_BEGIN))
        ::SetEndOfFile(handle);
    return FailWith(error);
}

bool WindowsPlatform::FlushFileBuffers(Handle& file) {
    return ::FlushFileBuffers(Native(file)) || Fail();
}

// Returns the 64-bit size, or INVALID_FILE_SIZE with the error recorded.
std::int64_t WindowsPlatform::GetFileSize(Handle& file) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(Native(file), &size))
        return Fail(), INVALID_FILE_SIZE;
    return size.QuadPart;
}

// Lists the allocated parts of [0, length) as merged ranges, so a fully sparse file gives an empty
// list. Results arrive in batches of 64 entries. When the system reports ERROR_MORE_DATA, the
// query starts again just past the last range returned.
bool WindowsPlatform::QueryAllocatedRanges(Handle& file, std::int64_t length,
                                           std::vector<FILE_ALLOCATED_RANGE_BUFFER>& ranges) {
    ranges.clear();
    ::FILE_ALLOCATED_RANGE_BUFFER query{};
    query.Length.QuadPart = length;
    std::vector<::FILE_ALLOCATED_RANGE_BUFFER> found(64);
    for (;;) {
        DWORD bytes = 0;
        const bool ok = DeviceIoControl(
            Native(file), FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, found.data(),
            static_cast<DWORD>(found.size() * sizeof found[0]), &bytes, nullptr);
        const DWORD error = ok ? 0 : ::GetLastError();
        if (!ok && error != ERROR_MORE_DATA)
            return Fail();
        const std::size_t count = bytes / sizeof found[0];
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t start = found[i].FileOffset.QuadPart;
            const std::int64_t size = found[i].Length.QuadPart;
            // Ranges that touch are joined, across batches too: [0, 4096) followed by [4096, 8192)
            // become one range of 8192 bytes.
            if (!ranges.empty() && ranges.back().FileOffset + ranges.back().Length == start)
                ranges.back().Length += size;
            else
                ranges.push_back({start, size});
        }
        // Success means the list is complete. A more-data batch with no entries also stops here,
        // because the next query would not move forward.
        if (ok || count == 0)
            return true;
        // A batch that ends with offset 65536 and length 4096 makes the next query run from 69632
        // up to length.
        const std::int64_t next =
            found[count - 1].FileOffset.QuadPart + found[count - 1].Length.QuadPart;
        query.Length.QuadPart = length - next;
        query.FileOffset.QuadPart = next;
    }
}

// Attributes go through the same filter used everywhere else. The halves of the file index become
// one 64-bit number, which together with the volume serial number identifies a file on its volume,
// so hard links to the same file compare equal.
bool WindowsPlatform::GetFileInformationByHandle(Handle& file, BY_HANDLE_FILE_INFORMATION& info) {
    ::BY_HANDLE_FILE_INFORMATION native{};
    if (!::GetFileInformationByHandle(Native(file), &native))
        return Fail();
    info.FileAttributes = attributesOf(native.dwFileAttributes);
    info.VolumeSerialNumber = native.dwVolumeSerialNumber;
    info.FileIndex =
        (static_cast<std::uint64_t>(native.nFileIndexHigh) << 32) | native.nFileIndexLow;
    info.NumberOfLinks = native.nNumberOfLinks;
    return true;
}

bool WindowsPlatform::GetFileInformation(const std::string& path,
                                         BY_HANDLE_FILE_INFORMATION& info) {
    // Access 0 asks for no data rights, only metadata, and the full sharing mode lets the open
    // succeed on files that others hold open. A link is described rather than its target, because
    // CreateFile opens links as themselves.
    Handle entry = CreateFile(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              OPEN_EXISTING, 0);
    return entry && GetFileInformationByHandle(entry, info);
}

// Returns the filtered attributes, or INVALID_FILE_ATTRIBUTES with the error recorded.
std::uint32_t WindowsPlatform::GetFileAttributes(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(LongPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Fail(), INVALID_FILE_ATTRIBUTES;
    return attributesOf(attributes);
}

bool WindowsPlatform::SetFileAttributes(const std::string& path, std::uint32_t attributes) {
    return ::SetFileAttributesW(LongPath(path).c_str(), attributes) || Fail();
}

bool WindowsPlatform::DeleteFile(const std::string& path) {
    return ::DeleteFileW(LongPath(path).c_str()) || Fail();
}

bool WindowsPlatform::CreateDirectory(const std::string& path) {
    return ::CreateDirectoryW(LongPath(path).c_str(), nullptr) || Fail();
}

// The folder inherits the rights of its parent, as the program's other folders on Windows do.
bool WindowsPlatform::CreateOwnerOnlyDirectory(const std::string& path) {
    return CreateDirectory(path);
}

// std::filesystem::canonical follows every link in the path and fails if the path or its target
// does not exist. kind and Size describe the final target, with Size 0 for anything but a regular
// file. Any failure records the std::error_code value as the error.
bool WindowsPlatform::ResolveLinks(const std::string& path, LINK_TARGET& target) {
    std::error_code error;
    const std::filesystem::path resolved =
        std::filesystem::canonical(std::filesystem::path(Wide(path)), error);
    const std::filesystem::file_status status =
        error ? std::filesystem::file_status() : std::filesystem::status(resolved, error);
    // A path that resolves but whose status shows that nothing exists is reported as
    // ERROR_FILE_NOT_FOUND.
    if (error || !std::filesystem::exists(status))
        return FailWith(error ? static_cast<std::uint32_t>(error.value()) : ERROR_FILE_NOT_FOUND);
    target.kind = std::filesystem::is_regular_file(status) ? LINK_TARGET::lt_file
                  : std::filesystem::is_directory(status)  ? LINK_TARGET::lt_folder
                                                           : LINK_TARGET::lt_other;
    target.Size = target.kind == LINK_TARGET::lt_file
                      ? static_cast<std::int64_t>(std::filesystem::file_size(resolved, error))
                      : 0;
    if (error)
        return FailWith(static_cast<std::uint32_t>(error.value()));
    target.Path = Narrow(resolved.wstring());
    return true;
}

bool WindowsPlatform::RemoveDirectory(const std::string& path) {
    return ::RemoveDirectoryW(LongPath(path).c_str()) || Fail();
}

// MOVEFILE_WRITE_THROUGH makes the call return only once the move has reached the disk. Without
// MOVEFILE_COPY_ALLOWED, a move to another volume fails instead of copying.
bool WindowsPlatform::MoveFile(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING an existing target is never replaced.
    return ::MoveFileExW(LongPath(from).c_str(), LongPath(to).c_str(), MOVEFILE_WRITE_THROUGH) ||
           Fail();
}

// Works like MoveFile, except that an existing target is replaced.
bool WindowsPlatform::ReplaceFile(const std::string& from, const std::string& to) {
    return ::MoveFileExW(LongPath(from).c_str(), LongPath(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
           Fail();
}

// Reads the whole folder at once. It lists every entry with '*', keeps those whose name matches
// the mask and whose attributes pass the filter, sorts them by name, and hands the first out
// through FindNext, leaving the rest in rec.pending.
int WindowsPlatform::FindFirst(const std::string& pathAndMask, std::uint32_t attrFilter,
                               TSearchRec& rec) {
    FindClose(rec);
    const std::string folder = folderOf(pathAndMask);
    // The mask is whatever follows the last separator: 'C:\a\*.txt' gives the folder 'C:\a\' and
    // the mask '*.txt'.
    const std::wstring mask = Wide(pathAndMask.substr(folder.size()));
    WIN32_FIND_DATAW data{};
    // A mask with no folder searches the current folder.
    HANDLE find =
        FindFirstFileExW(LongPath((folder.empty() ? std::string(".\\") : folder) + "*").c_str(),
                         FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        Fail();
        // The error is recorded and also returned as the result.
        return static_cast<int>(GetLastError());
    }
    // An entry is dropped when it carries a hidden, system, volume-ID or folder bit that the
    // caller did not ask for. With attrFilter set to faDirectory, plain files and folders are kept
    // but hidden and system entries are dropped. Plain files always pass.
    const std::uint32_t excluded = ~attrFilter & (faHidden | faSysFile | faVolumeID | faDirectory);
    do {
        if (!matchesMask(mask, data.cFileName))
            continue;
        TSearchRec found;
        found.Attr = attributesOf(data.dwFileAttributes);
        if (found.Attr & excluded)
            continue;
        found.Name = Narrow(data.cFileName);
        found.Size =
            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                ? 0
                : static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                            data.nFileSizeLow);
        // Converts to seconds since 1970: ticks since 1601, minus the epoch, divided by 10^7 ticks
        // per second. A write time 10^7 ticks after the epoch gives 1.
        found.Time = (FromNative(data.ftLastWriteTime) - kUnixEpoch) / 10000000;
        rec.pending.push_back(std::move(found));
    } while (FindNextFileW(find, &data));
    ::FindClose(find);
    // Orders entries by the UTF-8 bytes of their names, so case matters and 'B' sorts before 'a'.
    std::sort(rec.pending.begin(), rec.pending.end(),
              [](const TSearchRec& a, const TSearchRec& b) { return a.Name < b.Name; });
    return FindNext(rec);
}

// A null or zero time becomes a null pointer, which tells the system to leave that time alone. If
// only a nonzero lastWrite is given, the write time alone is set.
bool WindowsPlatform::SetFileTime(Handle& file, const FILETIME* creation,
                                  const FILETIME* lastAccess, const FILETIME* lastWrite) {
    ::FILETIME times[3]{};
    const FILETIME* given[3] = {creation, lastAccess, lastWrite};
    ::FILETIME* pass[3] = {};
    for (int i = 0; i < 3; ++i)
        if (given[i] && *given[i] != 0) {
            times[i] = ToNative(*given[i]);
            pass[i] = &times[i];
        }
    return ::SetFileTime(Native(file), pass[0], pass[1], pass[2]) || Fail();
}

// All three times are read in one call, and only the requested ones are copied out.
bool WindowsPlatform::GetFileTime(Handle& file, FILETIME* creation, FILETIME* lastAccess,
                                  FILETIME* lastWrite) {
    ::FILETIME times[3]{};
    if (!::GetFileTime(Native(file), &times[0], &times[1], &times[2]))
        return Fail();
    FILETIME* wanted[3] = {creation, lastAccess, lastWrite};
    for (int i = 0; i < 3; ++i)
        if (wanted[i])
            *wanted[i] = FromNative(times[i]);
    return true;
}

// state holds the 16-bit compression format value that FSCTL_GET_COMPRESSION returns.
bool WindowsPlatform::GetCompression(Handle& file, std::uint16_t& state) {
    USHORT value = 0;
    DWORD bytes = 0;
    if (!DeviceIoControl(Native(file), FSCTL_GET_COMPRESSION, nullptr, 0, &value, sizeof value,
                         &bytes, nullptr))
        return Fail();
    state = value;
    return true;
}

bool WindowsPlatform::SetCompression(Handle& file, std::uint16_t state) {
    USHORT value = state;
    DWORD bytes = 0;
    return DeviceIoControl(Native(file), FSCTL_SET_COMPRESSION, &value, sizeof value, nullptr, 0,
                           &bytes, nullptr) ||
           Fail();
}

// Names come as the system writes them, such as '::$DATA' for the unnamed stream. Entries are
// chained by NextEntryOffset, with 0 marking the last one. Each name length is in bytes and is
// halved to get UTF-16 units.
bool WindowsPlatform::QueryStreamInformation(Handle& file, std::vector<std::string>& streams) {
    streams.clear();
    std::vector<std::uint64_t> buffer(8192); // 8-byte aligned, as the entries need
    if (!GetFileInformationByHandleEx(Native(file), FileStreamInfo, buffer.data(),
                                      static_cast<DWORD>(buffer.size() * sizeof buffer[0]))) {
        const DWORD error = ::GetLastError();
        // A folder has no unnamed stream; a file system without streams has only that one.
        if (error == ERROR_HANDLE_EOF)
            return true;
        // A system or file system that cannot answer the query is taken to hold only the unnamed
        // stream.
        if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
            error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED) {
            streams.push_back("::$DATA");
            return true;
        }
        return Fail();
    }
    const auto* at = reinterpret_cast<const std::byte*>(buffer.data());
    for (;;) {
        const auto* entry = reinterpret_cast<const FILE_STREAM_INFO*>(at);
        streams.push_back(
            Narrow(std::wstring(entry->StreamName, entry->StreamNameLength / sizeof(WCHAR))));
        if (entry->NextEntryOffset == 0)
            return true;
        at += entry->NextEntryOffset;
    }
}

// Resolves links in the folder part only: the folder is opened with links followed, its final path
// is taken, and the last name is appended as given. 'C:\link\f.txt', where link points to
// 'D:\data', gives 'D:\data\f.txt'. Any failure falls back to the full path, or to path itself if
// no full path can be built.
std::string WindowsPlatform::GetFinalPathName(const std::string& path) {
    const std::string full = GetFullPathName(path);
    if (full.empty())
        return path;
    const std::string folder = folderOf(full);
    // This open does not follow a link; it only checks that the folder exists before the second
    // open.
    Handle opened = CreateFile(folder, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               OPEN_EXISTING, 0);
    if (!opened)
        return full;
    std::wstring resolved(32768, L'\0');
    // The folder itself, with the links above it followed.
    Handle followed = handleOf(::CreateFileW(
        LongPath(folder).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const DWORD size =
        followed ? GetFinalPathNameByHandleW(Native(followed), resolved.data(),
                                             static_cast<DWORD>(resolved.size()), VOLUME_NAME_DOS)
                 : 0;
    if (size == 0 || size >= resolved.size())
        return full;
    resolved.resize(size);
    // The long-path prefixes the system returns are stripped: '\\?\UNC\srv\x' becomes '\\srv\x',
    // and '\\?\C:\x' becomes 'C:\x'.
    if (resolved.starts_with(L"\\\\?\\UNC\\"))
        resolved = L"\\\\" + resolved.substr(8);
    else if (resolved.starts_with(L"\\\\?\\"))
        resolved = resolved.substr(4);
    std::string result = Narrow(resolved);
    // A root such as 'C:\' already ends in a backslash, so no second one is added.
    if (!result.ends_with('\\'))
        result += '\\';
    return result + full.substr(folder.size());
}

// Resolves the path against the current folder and drive. A failure, or a result that does not fit
// in 32768 units, gives an empty string.
std::string WindowsPlatform::GetFullPathName(const std::string& path) {
    std::wstring wide = Wide(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    std::wstring full(32768, L'\0');
    const DWORD size =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size == 0 || size >= full.size())
        return Fail(), std::string();
    full.resize(size);
    return Narrow(full);
}

// The file systems of Windows keep no attributes of this kind that a program can list.
bool WindowsPlatform::ListExtendedAttributes(const std::string&, std::vector<std::string>& names) {
    names.clear();
    return true;
}

// Every attribute call other than listing fails with ERROR_NOT_SUPPORTED.
bool WindowsPlatform::GetExtendedAttribute(const std::string&, const std::string&,
                                           std::vector<std::byte>&) {
    return FailWith(ERROR_NOT_SUPPORTED);
}

bool WindowsPlatform::SetExtendedAttribute(const std::string&, const std::string&,
                                           std::span<const std::byte>) {
    return FailWith(ERROR_NOT_SUPPORTED);
}

bool WindowsPlatform::RemoveExtendedAttribute(const std::string&, const std::string&) {
    return FailWith(ERROR_NOT_SUPPORTED);
}

// FlushFileBuffers needs a handle with write access, hence GENERIC_WRITE on a folder. CreateFile's
// backup-semantics flag is what lets a folder open at all.
bool WindowsPlatform::FlushFolder(const std::string& folder) {
    Handle opened =
        CreateFile(folder, GENERIC_READ | GENERIC_WRITE,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0);
    return opened && FlushFileBuffers(opened);
}

// The library is loaded and the function looked up once, on the first call, inside a thread-safe
// static, and the library stays loaded. If either is missing, every call returns false. The first
// argument, a server handle, is passed as null.
bool WindowsPlatform::SfcIsFileProtected(const std::string& fullPath) {
    using Query = BOOL(WINAPI*)(HANDLE, LPCWSTR);
    static const auto query = [] {
        HMODULE sfc = LoadLibraryW(L"sfc.dll");
        return sfc ? reinterpret_cast<Query>(
                         reinterpret_cast<void*>(GetProcAddress(sfc, "SfcIsFileProtected")))
                   : nullptr;
    }();
    return query && query(nullptr, Wide(fullPath).c_str());
}

} // namespace purgix
