// What lies in the recycle bins of a drive: the Windows bins ($Recycle.Bin with $I/$R pairs,
// RECYCLER and RECYCLED with an INFO2 index) and the freedesktop trash of the user who started
// the program, so that the items can be added to a wipe job.
#pragma once

#include "formats/RecycleRecords.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace purgix {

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

namespace recycler {

// 100 ns units since 1601-01-01 UTC to local time; 0 for 0 or a time out of range.
TDateTime FileTimeToLocalDateTime(std::uint64_t fileTime);

} // namespace recycler

} // namespace purgix
