// The system layer: Win32-shaped calls with C++ types, one virtual function per call, so that
// engine code reads like the algorithms it implements and a second backend can follow.
#pragma once

#include "formats/DriveCommands.h"
#include "formats/NtfsVolume.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace purgix {

// Access, sharing, disposition and flag values as Win32 defines them.
inline constexpr std::uint32_t GENERIC_READ = 0x80000000u;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;

inline constexpr std::uint32_t FILE_SHARE_READ = 0x1;
inline constexpr std::uint32_t FILE_SHARE_WRITE = 0x2;
inline constexpr std::uint32_t FILE_SHARE_DELETE = 0x4;

inline constexpr std::uint32_t CREATE_NEW = 1;
inline constexpr std::uint32_t CREATE_ALWAYS = 2;
inline constexpr std::uint32_t OPEN_EXISTING = 3;
inline constexpr std::uint32_t OPEN_ALWAYS = 4;
inline constexpr std::uint32_t TRUNCATE_EXISTING = 5;

inline constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr std::uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr std::uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr std::uint32_t FILE_ATTRIBUTE_DEVICE = 0x40; // devices, FIFOs, sockets
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr std::uint32_t FILE_ATTRIBUTE_SPARSE_FILE = 0x200;
inline constexpr std::uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr std::uint32_t FILE_ATTRIBUTE_COMPRESSED = 0x800;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NOT_CONTENT_INDEXED = 0x2000;
inline constexpr std::uint32_t FILE_ATTRIBUTE_ENCRYPTED = 0x4000;
inline constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// File system flags of GetVolumeInformation.
inline constexpr std::uint32_t FILE_READ_ONLY_VOLUME = 0x00080000u;

inline constexpr std::uint32_t FILE_FLAG_WRITE_THROUGH = 0x80000000u;
inline constexpr std::uint32_t FILE_FLAG_NO_BUFFERING = 0x20000000u;
inline constexpr std::uint32_t FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
inline constexpr std::uint32_t FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;
// With no access: the entry itself, whatever it is (a link as the link), only to be looked at.
inline constexpr std::uint32_t FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000u;
// Not Win32's: a file created by the call only its owner may read or write, from the start
// (a file that names what was destroyed); an existing one is given those rights.
inline constexpr std::uint32_t FILE_FLAG_OWNER_ONLY = 0x00010000u;

inline constexpr std::uint32_t FILE_BEGIN = 0;
inline constexpr std::uint32_t FILE_CURRENT = 1;
inline constexpr std::uint32_t FILE_END = 2;
inline constexpr std::int64_t INVALID_SET_FILE_POINTER = -1;
inline constexpr std::int64_t INVALID_FILE_SIZE = -1;

// Attribute filters of FindFirst.
inline constexpr std::uint32_t faReadOnly = 0x01;
inline constexpr std::uint32_t faHidden = 0x02;
inline constexpr std::uint32_t faSysFile = 0x04;
inline constexpr std::uint32_t faVolumeID = 0x08;
inline constexpr std::uint32_t faDirectory = 0x10;
inline constexpr std::uint32_t faArchive = 0x20;
inline constexpr std::uint32_t faAnyFile = 0x3F;

// Drive types of GetDriveType.
inline constexpr std::uint32_t DRIVE_UNKNOWN = 0;
inline constexpr std::uint32_t DRIVE_NO_ROOT_DIR = 1;
inline constexpr std::uint32_t DRIVE_REMOVABLE = 2;
inline constexpr std::uint32_t DRIVE_FIXED = 3;
inline constexpr std::uint32_t DRIVE_REMOTE = 4;
inline constexpr std::uint32_t DRIVE_CDROM = 5;
inline constexpr std::uint32_t DRIVE_RAMDISK = 6;

inline constexpr std::uint32_t SEM_FAILCRITICALERRORS = 0x0001;

// Standard handles of IsConsole, and the events of SetConsoleCtrlHandler.
inline constexpr std::uint32_t STD_INPUT_HANDLE = static_cast<std::uint32_t>(-10);
inline constexpr std::uint32_t STD_OUTPUT_HANDLE = static_cast<std::uint32_t>(-11);
inline constexpr std::uint32_t STD_ERROR_HANDLE = static_cast<std::uint32_t>(-12);
inline constexpr std::uint32_t CTRL_C_EVENT = 0;
inline constexpr std::uint32_t CTRL_CLOSE_EVENT = 2;
using PHANDLER_ROUTINE = bool (*)(std::uint32_t ctrlType);

inline constexpr std::uint32_t FILE_DEVICE_DISK = 0x07;

// Media types of DISK_GEOMETRY.
inline constexpr std::uint32_t RemovableMedia = 11;
inline constexpr std::uint32_t FixedMedia = 12;

inline constexpr std::uint32_t PARTITION_STYLE_MBR = 0;
inline constexpr std::uint32_t PARTITION_STYLE_GPT = 1;
inline constexpr std::uint32_t PARTITION_STYLE_RAW = 2;

// Answer of the device-number request: the disk and the partition on it (0: a whole disk or
// an image file).
// What an open handle is: its attributes as GetFileAttributes gives them (without the inode
// flags), the volume and index that identify the file, and how many names it has.
struct FatFolderEntries; // formats/FatVolume.h

struct BY_HANDLE_FILE_INFORMATION {
    std::uint32_t FileAttributes = 0;
    std::uint64_t VolumeSerialNumber = 0;
    std::uint64_t FileIndex = 0;
    std::uint32_t NumberOfLinks = 0;
};

struct STORAGE_DEVICE_NUMBER {
    std::int32_t DeviceType = -1;
    std::int32_t DeviceNumber = -1;
    std::int32_t PartitionNumber = -1;
};

struct DISK_GEOMETRY {
    std::int64_t Cylinders = 0;
    std::uint32_t MediaType = 0;
    std::uint32_t TracksPerCylinder = 0;
    std::uint32_t SectorsPerTrack = 0;
    std::uint32_t BytesPerSector = 0;
};

struct DISK_GEOMETRY_EX {
    DISK_GEOMETRY Geometry;
    std::int64_t DiskSize = 0;
};

// One entry of a partition table. Logical partitions and extended containers of an MBR table
// are entries too.
struct PARTITION_INFORMATION_EX {
    std::uint32_t PartitionStyle = PARTITION_STYLE_MBR;
    std::int64_t StartingOffset = 0;
    std::int64_t PartitionLength = 0;
    std::int32_t PartitionNumber = 0; // as the system numbers the partition's device
    std::uint8_t MbrPartitionType = 0;
    std::string GptPartitionType; // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper case
};

// One range of a file that holds blocks on the volume.
struct FILE_ALLOCATED_RANGE_BUFFER {
    std::int64_t FileOffset = 0;
    std::int64_t Length = 0;
};

struct DRIVE_LAYOUT_INFORMATION_EX {
    std::uint32_t PartitionStyle = PARTITION_STYLE_RAW;
    std::uint32_t MbrSignature = 0; // the disk id an MBR table is written with
    // GPT: the bytes between its first and last usable LBA; the headers and tables lie outside.
    std::int64_t StartingUsableOffset = 0;
    std::int64_t UsableLength = 0;
    std::vector<PARTITION_INFORMATION_EX> PartitionEntry;
};

// What a disk's medium is, as far as the system tells.
enum class TMediaKind : std::uint8_t {
    mk_unknown,
    mk_rotating,  // spinning platters
    mk_ssd,       // flash behind a SATA or SAS controller
    mk_nvme,      // flash on the NVMe bus
    mk_flashCard, // eMMC or SD card
    mk_usb,       // behind a USB bridge, whatever it holds
    mk_virtual,   // a loop, network or mapped device of the system itself
    mk_image      // a disk image file
};

// A disk's medium and what it can do besides being written.
struct STORAGE_MEDIA_INFO {
    TMediaKind Kind = TMediaKind::mk_unknown;
    bool Rotational = false;
    bool Removable = false;
    std::uint64_t DiscardMaxBytes = 0; // largest discard the device takes at once; 0: none
    std::uint32_t DiscardGranularity = 0;
    std::uint32_t NvmeNamespace = 0; // the namespace an NVMe disk is; 0: none or not known
};

// A calendar time as the system hands it out (local or UTC, as the call says).
struct SYSTEMTIME {
    std::uint16_t wYear = 0;
    std::uint16_t wMonth = 0;
    std::uint16_t wDayOfWeek = 0;
    std::uint16_t wDay = 0;
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
    std::uint16_t wMilliseconds = 0;
};

// 100-nanosecond intervals since 1601-01-01.
using FILETIME = std::int64_t;

// Calendar arithmetic, no system involved.
bool SystemTimeToFileTime(const SYSTEMTIME& time, FILETIME& fileTime);
bool FileTimeToSystemTime(FILETIME fileTime, SYSTEMTIME& time);

// The answer of a management query: row 0 holds "Instance" and the property names, row k the
// number k and the values of object k.
using T2DimStrArray = std::vector<std::vector<std::string>>;

// Error codes (GetLastError). Codes the system has no Win32 name for carry ERROR_CUSTOM_BASE.
inline constexpr std::uint32_t NO_ERROR = 0;
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr std::uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::uint32_t ERROR_NOT_SAME_DEVICE = 17;
inline constexpr std::uint32_t ERROR_NO_MORE_FILES = 18;
inline constexpr std::uint32_t ERROR_WRITE_PROTECT = 19;
inline constexpr std::uint32_t ERROR_NOT_READY = 21;
inline constexpr std::uint32_t ERROR_WRITE_FAULT = 29;
inline constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
inline constexpr std::uint32_t ERROR_HANDLE_EOF = 38;
inline constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
inline constexpr std::uint32_t ERROR_FILE_EXISTS = 80;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_DISK_FULL = 112;
inline constexpr std::uint32_t ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr std::uint32_t ERROR_INVALID_NAME = 123;
inline constexpr std::uint32_t ERROR_NEGATIVE_SEEK = 131;
inline constexpr std::uint32_t ERROR_DIR_NOT_EMPTY = 145;
inline constexpr std::uint32_t ERROR_BUSY = 170;
inline constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr std::uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr std::uint32_t ERROR_IO_DEVICE = 1117;
inline constexpr std::uint32_t ERROR_CANT_RESOLVE_FILENAME = 1921;
inline constexpr std::uint32_t ERROR_CUSTOM_BASE = 0x20000000u;

// An open file or device. Closes itself; movable, not copyable.
class Handle {
public:
    Handle() = default;
    Handle(std::intptr_t native, std::uint32_t traits) : native_(native), traits_(traits) {}
    Handle(Handle&& other) noexcept { *this = std::move(other); }
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Close(); }

    bool valid() const { return native_ >= 0; }
    explicit operator bool() const { return valid(); }
    std::intptr_t native() const { return native_; }
    std::uint32_t traits() const { return traits_; }
    // Closes through the platform; true when the handle was open and closed without error.
    bool Close();

private:
    std::intptr_t native_ = -1;
    std::uint32_t traits_ = 0; // backend-defined facts about the open (e.g. a buffering fallback)
};

// Page-aligned memory from VirtualAlloc; released on destruction.
class PageBuffer {
public:
    PageBuffer() = default;
    PageBuffer(std::byte* data, std::size_t size) : data_(data), size_(size) {}
    PageBuffer(PageBuffer&& other) noexcept { *this = std::move(other); }
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    ~PageBuffer();

    std::byte* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::span<std::byte> span() const { return {data_, size_}; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

// One directory entry as FindFirst/FindNext report it.
struct TSearchRec {
    std::string Name;
    std::uint32_t Attr = 0;
    std::int64_t Size = 0;
    std::int64_t Time = 0; // last write, seconds since 1970
    // Enumeration state, private to the platform.
    std::vector<TSearchRec> pending;
    std::size_t next = 0;
};

// Why a file or folder must never be wiped, in the window's words and the command line's, each
// naming the path; both empty when it may be wiped.
struct TSystemPathUse {
    std::string German;
    std::string English;
    explicit operator bool() const { return !English.empty(); }
};

// What a path finally names once every link in it is followed, the last part's too.
struct LINK_TARGET {
    enum Kind : std::uint8_t { lt_file, lt_folder, lt_blockDevice, lt_other };
    Kind kind = lt_other;
    std::int64_t Size = 0; // a file's length
    std::string Path;      // absolute, without links
};

// Who keeps a device from being taken for writing.
struct DeviceUse {
    enum Kind : std::uint8_t { du_none, du_process, du_swap, du_mounted, du_claimed, du_signature };
    Kind kind = du_none;
    std::string mountPoint;     // du_mounted; du_process and du_swap on a mounted file system
    std::int32_t processId = 0; // du_process
    std::string processName;    // du_process
    std::string holder;         // du_claimed: the device that holds it, when the system says
    std::string signature;      // du_signature: what lies there ("ext4", "swap", "crypto_LUKS")
};

class Platform {
public:
    virtual ~Platform() = default;

    // Last error of the calling thread.
    virtual std::uint32_t GetLastError();
    virtual void SetLastError(std::uint32_t code);
    // The system's message text for an error code, at most 500 characters.
    virtual std::string FormatMessage(std::uint32_t code) = 0;
    // Debugger output: a diagnostic line nobody but a developer sees.
    virtual void OutputDebugString(const std::string& text) = 0;

    // Files. Paths are native; symbolic links are never followed. The calls that open or change
    // a file or folder, and the folder listing, do not follow a link in any folder of the path
    // below the mount that holds it, nor enter another mount there (ERROR_CANT_RESOLVE_FILENAME,
    // ERROR_NOT_SAME_DEVICE): whoever may change those folders cannot redirect them.
    virtual Handle CreateFile(const std::string& path, std::uint32_t desiredAccess,
                              std::uint32_t shareMode, std::uint32_t creationDisposition,
                              std::uint32_t flagsAndAttributes) = 0;
    // A second view of an open file or device, for its own position and buffering; the
    // sharing of the original stands. With FILE_FLAG_NO_BUFFERING reads come from the medium,
    // not from a cache, also where the file system refuses unbuffered access.
    virtual Handle ReOpenFile(Handle& original, std::uint32_t desiredAccess,
                              std::uint32_t shareMode, std::uint32_t flagsAndAttributes) = 0;
    virtual bool CloseHandle(std::intptr_t native) = 0;
    virtual bool ReadFile(Handle& file, std::span<std::byte> buffer, std::uint32_t& bytesRead) = 0;
    virtual bool WriteFile(Handle& file, std::span<const std::byte> buffer,
                           std::uint32_t& bytesWritten) = 0;
    // New position, or INVALID_SET_FILE_POINTER with the last error set.
    virtual std::int64_t SetFilePointer(Handle& file, std::int64_t distance,
                                        std::uint32_t moveMethod) = 0;
    virtual bool SetEndOfFile(Handle& file) = 0;
    // Makes the data written through the handle durable, with what is needed to read it back.
    virtual bool FlushFileBuffers(Handle& file) = 0;
    // Size in bytes, or INVALID_FILE_SIZE with the last error set.
    virtual std::int64_t GetFileSize(Handle& file) = 0;
    // The ranges of [0, length) that hold blocks (also those allocated but never written), in
    // order and merged where they touch; false where the file system cannot tell.
    virtual bool QueryAllocatedRanges(Handle& file, std::int64_t length,
                                      std::vector<FILE_ALLOCATED_RANGE_BUFFER>& ranges) = 0;
    virtual bool GetFileInformationByHandle(Handle& file, BY_HANDLE_FILE_INFORMATION& info) = 0;
    // The same for the entry at path; a link it names is looked at, not followed.
    virtual bool GetFileInformation(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) = 0;

    virtual std::uint32_t GetFileAttributes(const std::string& path) = 0;
    virtual bool SetFileAttributes(const std::string& path, std::uint32_t attributes) = 0;
    virtual bool DeleteFile(const std::string& path) = 0;
    virtual bool CreateDirectory(const std::string& path) = 0;
    // A folder only its owner may enter, read or change, from the start.
    virtual bool CreateOwnerOnlyDirectory(const std::string& path) = 0;
    virtual bool RemoveDirectory(const std::string& path) = 0;
    // Never replaces an existing target.
    virtual bool MoveFile(const std::string& from, const std::string& to) = 0;
    // Puts the file from in place of to in one step: to is whole, the old or the new, at every
    // moment, also after a crash once the call returned.
    virtual bool ReplaceFile(const std::string& from, const std::string& to) = 0;

    // Directory listing in byte order of names. Result 0 on success, else an error code.
    // The filter works as on Windows: plain files always match, hidden, system, volume and
    // directory entries only when their bit is in the filter.
    virtual int FindFirst(const std::string& pathAndMask, std::uint32_t attrFilter,
                          TSearchRec& rec) = 0;
    int FindNext(TSearchRec& rec);
    void FindClose(TSearchRec& rec);

    // File times (0 or nullptr leaves a time as it is) and the data streams of a file, named
    // as the stream query reports them: "::$DATA" for the main stream, ":name:$DATA" for others.
    virtual bool SetFileTime(Handle& file, const FILETIME* creation, const FILETIME* lastAccess,
                             const FILETIME* lastWrite) = 0;
    // Creation time where the system keeps none is the last status change.
    virtual bool GetFileTime(Handle& file, FILETIME* creation, FILETIME* lastAccess,
                             FILETIME* lastWrite) = 0;
    virtual bool QueryStreamInformation(Handle& file, std::vector<std::string>& streams) = 0;
    // The absolute path with every link in the folders above its last part resolved (the last
    // part as it is, a trailing '/' kept): what the user means by a path, fixed once so that
    // the calls above can refuse links from then on. The path as it is when its folder does not
    // exist.
    virtual std::string GetFinalPathName(const std::string& path) = 0;
    // path, when relative, taken from the working folder; empty, with the last error set, when
    // that folder cannot be known.
    virtual std::string GetFullPathName(const std::string& path) = 0;
    // Follows every link of path, as a user who names a file or device means it (a settings
    // file, /dev/disk/by-id/…); false with the last error set when it names nothing.
    virtual bool ResolveLinks(const std::string& path, LINK_TARGET& target) = 0;
    // The extended attributes of an entry (never through a link), named with their namespace
    // ("user.x"); none on a file system without them.
    virtual bool ListExtendedAttributes(const std::string& path,
                                        std::vector<std::string>& names) = 0;
    virtual bool GetExtendedAttribute(const std::string& path, const std::string& name,
                                      std::vector<std::byte>& value) = 0;
    // Replaces the value of an existing attribute.
    virtual bool SetExtendedAttribute(const std::string& path, const std::string& name,
                                      std::span<const std::byte> value) = 0;
    virtual bool RemoveExtendedAttribute(const std::string& path, const std::string& name) = 0;
    // Writes what the volume holding path keeps in memory to its place on the volume, metadata
    // included: a block freed afterwards keeps the last version written to it, not an older one.
    // ERROR_NOT_SUPPORTED where the system has no flush of a whole volume (a drive that stands for
    // another system's folder): the caller then flushes what it wrote itself.
    virtual bool FlushVolume(const std::string& path) = 0;
    // Commits the journal of the volume holding path and overwrites every block of it: it keeps
    // copies of recent metadata (names, attribute values, small files' data) and, with some
    // mount options, of file data. ERROR_NOT_SUPPORTED where the volume keeps no such journal,
    // ERROR_CALL_NOT_IMPLEMENTED where it keeps one that cannot be overwritten,
    // ERROR_WRITE_PROTECT where it is mounted read-only.
    virtual bool EraseVolumeJournal(const std::string& path) = 0;
    // False for a volume that writes every change to a new place (copy-on-write, a log): the
    // old contents and names of a file stay in its free space after the file is overwritten.
    virtual bool OverwritesInPlace(const std::string& path) = 0;
    // Writes a folder's entries as they are now (names given, changed, removed) to the volume:
    // a removal is not undone by a power cut afterwards. Cheaper than the whole volume.
    virtual bool FlushFolder(const std::string& folder) = 0;
    // Whether the system's software installation owns the file (full path).
    virtual bool SfcIsFileProtected(const std::string& fullPath) = 0;

    // Clocks.
    virtual void GetLocalTime(SYSTEMTIME& time) = 0;
    virtual std::uint32_t GetTickCount() = 0;
    virtual bool LocalFileTimeToFileTime(FILETIME local, FILETIME& utc) = 0;
    virtual bool FileTimeToLocalFileTime(FILETIME utc, FILETIME& local) = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;

    virtual bool GetDiskFreeSpaceEx(const std::string& path, std::uint64_t* freeToCaller,
                                    std::uint64_t* totalBytes, std::uint64_t* totalFree) = 0;
    // The volume's allocation unit, as the generic volume query reports it.
    virtual bool GetDiskFreeSpace(const std::string& rootPath, std::uint32_t* sectorsPerCluster,
                                  std::uint32_t* bytesPerSector, std::uint32_t* freeClusters,
                                  std::uint32_t* totalClusters) = 0;

    // Free space the file system keeps back even from the administrator (bytes; 0 if none).
    virtual std::uint64_t ReservedVolumeBytes(const std::string& rootPath) = 0;
    // Sets that reserve (bytes, rounded down to clusters) where the system lets the administrator
    // change it; false elsewhere.
    virtual bool SetReservedVolumeBytes(const std::string& rootPath, std::uint64_t bytes) = 0;
    // How many free directory entries a new name in Folder can take at most without being laid
    // across a gap between the folder's clusters, which its file system server would damage data
    // around when the name is deleted again; UINT32_MAX where no such server is at work.
    virtual std::uint32_t FreeFolderEntriesBeforeGap(const std::string& folder) = 0;
    // What each entry of folder holds on the volume, where a FAT server in user space places
    // names by rules of its own; ERROR_NOT_SUPPORTED for other file systems.
    virtual bool GetFatFolderEntries(const std::string& folder, FatFolderEntries& entries) = 0;

    // Page-aligned, zeroed memory; an empty buffer with the last error set on failure.
    virtual PageBuffer VirtualAlloc(std::size_t size) = 0;
    virtual void VirtualFree(std::byte* data, std::size_t size) = 0;

    // 16 random bytes for a new GUID, from the system's entropy source.
    virtual std::array<std::uint8_t, 16> CoCreateGuid() = 0;

    // Full path of the running executable.
    virtual std::string GetModuleFileName() = 0;
    // The person who started the program (also through sudo): user id, name and home folder
    // (ending with '/').
    virtual bool GetUserIdentity(std::uint32_t& userId, std::string& userName,
                                 std::string& homeFolder) = 0;
    // Makes that person the owner of a file the program wrote for them (with the
    // administrator's rights its files are the administrator's).
    virtual bool GiveFileTo(const std::string& path, std::uint32_t userId) = 0;

    // Whether the program runs with the administrator's rights.
    virtual bool IsUserAnAdmin() = 0;

    // Whether a standard handle (STD_INPUT_HANDLE …) is a terminal a person types at or reads.
    virtual bool IsConsole(std::uint32_t stdHandle) = 0;
    // Adds or removes a handler for CTRL_C_EVENT and CTRL_CLOSE_EVENT (the end asked for by
    // the system); with one installed, the process no longer ends by them. The handler may run
    // at any moment on any thread: it may only set flags.
    virtual bool SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, bool add) = 0;

    // Whether the machine has a way out to the internet (a default route).
    virtual bool InternetGetConnectedState() = 0;

    // The process error mode; returns the previous one. Linux shows no critical-error boxes.
    virtual std::uint32_t SetErrorMode(std::uint32_t mode);

    // Drives and volumes. A drive's root path is its mount point, ending with '/'.
    virtual std::uint32_t GetLogicalDrives() = 0;          // bit 0 = A
    virtual std::string DriveRootPath(char letter) = 0;    // empty when the letter has no drive
    virtual char DriveOfPath(const std::string& path) = 0; // the drive holding path, or 0
    virtual std::uint32_t GetDriveType(const std::string& rootPath) = 0;
    virtual bool GetVolumeInformation(const std::string& rootPath, std::string* volumeLabel,
                                      std::uint32_t* maxComponentLength,
                                      std::uint32_t* fileSystemFlags,
                                      std::string* fileSystemName) = 0;
    // The device (or image) that serves the volume mounted at mountPoint.
    virtual bool GetVolumeNameForVolumeMountPoint(const std::string& mountPoint,
                                                  std::string& volumeName) = 0;
    // The mount point of the volume holding path (ending with '/'): the highest folder above
    // it on the same device. A path that is itself a mount point answers with itself.
    virtual bool GetVolumePathName(const std::string& path, std::string& volumePathName) = 0;
    // Whether something is mounted at path (a file system, or a folder or file bound there from
    // elsewhere), so that it belongs to another mount than its folder. A link is not followed.
    virtual bool IsMountPoint(const std::string& path) = 0;
    // The shell's name for a drive's root ("Daten (T:)") and its icon.
    virtual bool SHGetFileInfo(const std::string& path, std::string& displayName,
                               std::int32_t& iconIndex) = 0;
    // The device or image of a disk number; empty when there is no such disk.
    virtual std::string PhysicalDrivePath(std::int32_t diskNumber) = 0;
    // Why the running system needs the disk (its root, a system folder or swap lives on it);
    // empty when it does not.
    virtual std::string SystemUseOfDisk(std::int32_t diskNumber) = 0;
    // Whether path is '/', the root of a volume the running system needs (the system drive C:
    // or a mount at a system folder) or a system folder at the top of one of them. Links in the
    // folders above path are followed, a link that path itself names is not: only the link
    // would be wiped.
    virtual TSystemPathUse SystemUseOfPath(const std::string& path) = 0;
    // Who uses a device (a disk, a partition or a disk image) or, for a disk, one of its
    // partitions, in this order: a process (not this one) with the device open or with a file,
    // folder or mapping on a file system mounted from it; a swap area on it; a mount of it; an
    // exclusive claim of any other kind.
    virtual DeviceUse UseOfDevice(const std::string& path) = 0;
    // A process (not this one) that holds the file at path open for writing or has it mapped
    // writable and shared (du_process), else du_none: what it writes lands after an overwrite.
    virtual DeviceUse WriterOfFile(const std::string& path) = 0;

    // The file system or other volume (swap, an encrypted or pooled volume) whose signature lies
    // in [offset, offset + length) of an open disk or image, as the system's probe names it;
    // empty when none is found or the system has no such probe.
    virtual std::string VolumeSignatureAt(Handle& device, std::int64_t offset, std::int64_t length);

    // Device-control requests.
    virtual bool GetDeviceNumber(Handle& device, STORAGE_DEVICE_NUMBER& number) = 0;
    // Takes the device for this handle alone: a block device exclusively (refused while it is
    // mounted or claimed), a disk image by a lock (refused while attached as a loop device).
    virtual bool LockVolume(Handle& volume) = 0;
    virtual bool DismountVolume(Handle& volume) = 0;
    virtual bool GetNtfsVolumeData(Handle& volume, NTFS_VOLUME_DATA_BUFFER& data) = 0;
    // The record of a file, by its file reference (the file index of its handle).
    virtual bool GetNtfsFileRecord(Handle& volume, std::int64_t fileReference,
                                   std::vector<std::uint8_t>& record) = 0;
    // The index of a folder, by its file reference.
    virtual bool GetNtfsFolderIndex(Handle& volume, std::int64_t fileReference,
                                    NTFS_FOLDER_INDEX& index) = 0;
    // The MFT's own bitmap: bit n is set while record n is in use.
    virtual bool GetNtfsMftBitmap(Handle& volume, std::vector<std::uint8_t>& bitmap) = 0;
    // Record number of the MFT, also a free one; false when the slot holds a damaged record.
    virtual bool GetNtfsMftRecord(Handle& volume, std::int64_t number, NTFS_MFT_RECORD& record) = 0;
    virtual bool GetDriveGeometryEx(Handle& disk, DISK_GEOMETRY_EX& geometry) = 0;
    virtual bool GetDriveLayoutEx(Handle& disk, DRIVE_LAYOUT_INFORMATION_EX& layout) = 0;
    // Zeroes the disk's partition table (MBR, both GPT headers and tables) and makes the system
    // forget the partitions it knew.
    virtual bool DeleteDriveLayout(Handle& disk) = 0;
    // Writes an MBR table holding the entries of layout and hands it to the system.
    virtual bool SetDriveLayout(Handle& disk, const DRIVE_LAYOUT_INFORMATION_EX& layout) = 0;
    // The medium of a disk, partition (its disk's) or disk image.
    virtual bool GetStorageMediaInfo(const std::string& devicePath, STORAGE_MEDIA_INFO& media) = 0;
    // Tells the device that [offset, offset + length) of an open disk, partition or image holds
    // nothing any more, so that it may drop the blocks (an image's range becomes a hole). Secure
    // asks it to erase every copy it keeps of them as well. ERROR_NOT_SUPPORTED where it cannot.
    virtual bool DiscardRange(Handle& device, std::int64_t offset, std::int64_t length,
                              bool secure) = 0;
    // Sends an admin command to the NVMe controller of an open disk. True when the controller
    // answered: status is its status field (0: success), data what it handed back. False, with
    // ERROR_NOT_SUPPORTED, where the device is no NVMe controller the system lets commands
    // through to.
    virtual bool NvmeAdminCommand(Handle& device, const NvmeCommand& command,
                                  std::vector<std::uint8_t>& data, std::uint16_t& status) = 0;
    // Sends a SCSI command (or an ATA command wrapped in one) through the system's generic
    // pass-through to an open disk. True when it reached the transport: answer holds the SCSI
    // status, the sense bytes, what came back and the host and driver status (a bridge that
    // drops the command shows there). False, with ERROR_NOT_SUPPORTED, where the device takes
    // no pass-through at all.
    virtual bool ScsiPassThrough(Handle& device, const ScsiCommand& command,
                                 ScsiAnswer& answer) = 0;
    // Discards the free space of the volume mounted at rootPath; trimmedBytes as its file system
    // counts them. ERROR_NOT_SUPPORTED where the volume or its device cannot, ERROR_WRITE_PROTECT
    // where it is mounted read-only.
    virtual bool TrimVolume(const std::string& rootPath, std::uint64_t& trimmedBytes) = 0;
    // The device of a partition of a mapped disk (of the loop device serving it, for a disk
    // image), when the system knows the partition at exactly that offset and length; empty
    // otherwise.
    virtual std::string PartitionDevicePath(std::int32_t diskNumber, std::int32_t partitionNumber,
                                            std::int64_t offset, std::int64_t length) = 0;
    // Compression state of a folder or file: 0 none, otherwise compressed.
    virtual bool GetCompression(Handle& file, std::uint16_t& state) = 0;
    virtual bool SetCompression(Handle& file, std::uint16_t state) = 0;

    // A management query (WQL) on the local machine: the number of properties, -1 on error.
    virtual std::int32_t WmiQuery(const std::string& query, T2DimStrArray& table,
                                  std::int32_t& objectCount) = 0;
};

// The backend this program was built with (chosen by the build); what platform() gives unless
// another is installed.
Platform& systemPlatform();

// The process-wide platform.
Platform& platform();

// Installs another platform for its scope (tests, fault injection) and restores the previous.
class ScopedPlatform {
public:
    explicit ScopedPlatform(Platform& replacement);
    ~ScopedPlatform();
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    Platform* previous_;
};

// Shorthands that engine code uses like the system calls they stand for.
inline std::uint32_t GetLastError() {
    return platform().GetLastError();
}
inline void SetLastError(std::uint32_t code) {
    platform().SetLastError(code);
}
// Sets the last error for the fault that stopped a reader of on-disk formats, when ok is false;
// returns ok.
bool ReportRead(const ByteReader& bytes, bool ok);

// The whole content of the file that path finally names (links followed); false with the last
// error set, ERROR_ACCESS_DENIED for something that is no file.
bool ReadWholeFile(const std::string& path, std::string& bytes);
// Writes bytes as the whole content of the file at path (links in its folders followed),
// durably; false with the last error set.
bool WriteWholeFile(const std::string& path, std::string_view bytes);

// Puts the system's text for the code on the debugger output.
void OutputSystemError(std::uint32_t code);

} // namespace purgix
