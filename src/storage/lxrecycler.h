// What lies in the recycle bins of a drive: the Windows bins ($Recycle.Bin with $I/$R pairs,
// RECYCLER and RECYCLED with an INFO2 index) and the freedesktop trash of the user who started
// the program, so that the items can be added to a wipe job.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace purgix {

// Days since 1899-12-30 00:00, the fraction being the time of day.
using TDateTime = double;

// An index file of a bin that exists but cannot be opened or read.
class RecyclerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TRecylceEntry {
    std::string PhysicalName;   // where the item lies in the bin; folders end with '/'
    std::string FormerPath;     // where it was before deletion; empty when unknown
    TDateTime DeletionTime = 0; // local time; 0 when unknown
    std::int64_t Size = 0;
    bool IsFolder = false;
    // Joins FormerPath with a child's name: '\' for Windows bins, '/' for freedesktop trash.
    char FormerDelimiter = '\\';
    std::vector<std::unique_ptr<TRecylceEntry>> Children;

    // Lists the folder's content into Children, depth first; symbolic links are items, never
    // followed. OnProcessMessages runs before the first and every hundredth item of a folder.
    void ReadChildren(const std::function<void()>& OnProcessMessages = {});
};

class TLxRecycler {
public:
    std::vector<std::unique_ptr<TRecylceEntry>> Entries;
    std::function<void()> OnProcessMessages;

    // Replaces Entries with the bins of the drive. Raises RecyclerError for an index file that
    // cannot be read; the entries found until then stay.
    void ReadDrive(char DriveLetter);
    // Appends the $I/$R pairs of one folder of a $Recycle.Bin.
    void ReadRecycleBinFolder(const std::string& Folder);
    // Appends the items that the INFO2 file of a RECYCLER or RECYCLED folder lists.
    void ReadInfo2Folder(const std::string& Folder);
    // Appends the items of a freedesktop trash (the folder holding files/ and info/); relative
    // former paths are taken relative to DriveRoot.
    void ReadTrashFolder(const std::string& Folder, const std::string& DriveRoot);
};

// What a bin keeps about one of its items besides the item: where it came from.
struct TRecycleBookkeeping {
    std::string IndexFile;          // the item's .trashinfo or $I file, or the bin's INFO2
    std::int64_t RecordOffset = -1; // INFO2: where the item's record lies; -1: a file of its own
    std::size_t RecordSize = 0;
};
// The bookkeeping of the bin item that lies at PhysicalName (a folder with or without its
// trailing '/'); false for a path that is no item of a bin or whose bin keeps nothing about it.
// Raises RecyclerError for an INFO2 file that cannot be read.
bool FindRecycleBookkeeping(const std::string& PhysicalName, TRecycleBookkeeping& Bookkeeping);

// Helpers of the bin formats, exposed for tests.
namespace recycler {

// Windows-1252 bytes to UTF-8; the five unassigned bytes map to the C1 controls as Windows does.
std::string Ansi1252ToUtf8(std::string_view text);
// The name INFO2 gives a deleted item: "D", the drive letter, the index, the extension of the
// former path's last part (a Windows path: '\' or '/' separate parts).
std::string Info2BinName(std::uint32_t index, std::uint32_t driveNumber,
                         const std::string& formerPath);
// "%41" -> "A"; malformed escapes and "%00" stay as they are.
std::string PercentDecode(std::string_view text);

// What a $I file of a $Recycle.Bin says about its item. Version 1 keeps the former path in 260
// characters at 24; version 2 its length at 24 and the path at 28.
struct RecycleBinIndex {
    std::int64_t Size = 0; // 0 when it does not fit
    TDateTime DeletionTime = 0;
    std::string FormerPath; // empty when the file does not hold the length it announces
};
// False when the data is too short for the header.
bool ParseRecycleBinIndex(std::span<const std::byte> data, RecycleBinIndex& index);

// The record size an INFO2 header announces; 0 when no record could be read with it.
std::size_t Info2RecordSize(std::span<const std::byte> header);
struct Info2Record {
    std::string FormerPath; // UTF-8
    std::uint32_t Index = 0, Drive = 0;
    std::int64_t Size = 0;
    TDateTime DeletionTime = 0;
};
// One record of Info2RecordSize bytes; false for a record that names no item (emptied when the
// item left the bin, or without a drive letter).
bool ParseInfo2Record(std::span<const std::byte> record, Info2Record& entry);

// The [Trash Info] group of a .trashinfo file.
struct TrashInfo {
    std::string Path; // percent-decoded, as written
    TDateTime DeletionTime = 0;
};
TrashInfo ParseTrashInfo(std::string_view text);

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond = 0);
// 100 ns units since 1601-01-01 UTC to local time; 0 for 0 or a time out of range.
TDateTime FileTimeToLocalDateTime(std::uint64_t fileTime);
// "YYYY-MM-DDThh:mm:ss" (local time) as a freedesktop DeletionDate has it; 0 when malformed.
TDateTime ParseTrashDate(std::string_view text);

} // namespace recycler

} // namespace purgix
