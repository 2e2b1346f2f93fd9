// Overwriting the names of deleted files: new empty files with random names take over the free
// directory entries (FAT), file records and folder indexes (NTFS).
#include "FileGuards.h"
#include "LxWiper.h"
#include "formats/FatVolume.h"
#include "formats/NtfsIndexBlocks.h"
#include "methods/Random.h"
#include "platform/Path.h"
#include "storage/DeviceAccess.h"
#include "storage/DriveInfos.h"
#include "storage/lxrecycler.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <tuple>

namespace purgix {

namespace {

constexpr std::int64_t kFilesPerBatchFolder = 3000;
constexpr std::size_t kNtfsNameLength = 242;
// No FAT folder holds more entries; a folder that takes more is growing and gains nothing.
constexpr std::size_t kMaxFolderEntries = 65536;
constexpr std::int64_t kDefaultFileRecordSize = 1024;
// Names aimed at one block of an index before it counts as out of reach: an inner block only
// grows as the blocks below it split, and the names land below it.
constexpr std::size_t kTriesPerBlock = 32;
// Names aimed at blocks carry a count down in letters, so that each sorts before the last.
constexpr std::size_t kOrderLetters = 5;
constexpr std::size_t kNameOrders = 26 * 26 * 26 * 26 * 26;
// A resident attribute grows in steps of this size.
constexpr std::int64_t kRecordUnit = 8;
// Files between two looks at the records that told of deleted files.
constexpr std::int64_t kTracedCheckInterval = 256;
constexpr const char* kNotRemoved = " => Temporäre Dateien konnten nicht entfernt werden.";

std::string randomLetters(std::size_t count) {
    std::string letters(count, 'A');
    for (char& c : letters)
        c = static_cast<char>('A' + Random(26));
    return letters;
}

// Eight letters make an 8.3 name; ten make a long one, which takes one entry more.
std::string fatName(std::size_t baseLetters = 8) {
    std::string name = randomLetters(baseLetters);
    name += '.';
    return name + randomLetters(3);
}

struct MftState {
    std::int64_t validDataLength = 0;
    std::int64_t recordSize = 0;
};

// Through a new snapshot every time: the MFT grows while we watch.
MftState readMft(const std::string& Root) {
    const TDriveInfo info(Root);
    if (!info.NTFSInfos)
        return {};
    const NTFS_VOLUME_DATA_BUFFER& data = info.NTFSInfos->VolumeData;
    return {data.MftValidDataLength, data.BytesPerFileRecordSegment};
}

constexpr std::uint32_t kAttrStandardInformation = 0x10;
constexpr std::uint32_t kAttrFileName = 0x30;
constexpr std::uint32_t kAttrSecurityDescriptor = 0x50;
constexpr std::uint32_t kAttrData = 0x80;

// Whether a file-name attribute names one of our temporary files or batch folders.
bool ownName(const NTFS_ATTRIBUTE& attribute) {
    const std::vector<std::uint8_t>& v = attribute.Value;
    if (v.size() < 0x42 || 0x42 + 2 * std::size_t{v[0x40]} > v.size())
        return false;
    std::string name;
    for (std::size_t at = 0x42; at < 0x42 + 2 * std::size_t{v[0x40]}; at += 2) {
        if (v[at + 1] != 0 || v[at] >= 0x80)
            return false;
        name += static_cast<char>(v[at]);
    }
    static const std::regex batch(R"(~WIPE\d+)");
    return IsOwnTemporaryFile(name) || std::regex_match(name, batch);
}

// Whether a free record still tells of a file: its name, its data, a stream, or anything
// besides the standard information, a security descriptor and an empty unnamed data stream. A
// record that names one of our own temporary files tells nothing.
bool holdsTrace(const NTFS_MFT_RECORD& record) {
    const auto named = [](const NTFS_ATTRIBUTE& a) { return a.Type == kAttrFileName; };
    if (std::any_of(record.Attributes.begin(), record.Attributes.end(), named) &&
        std::all_of(record.Attributes.begin(), record.Attributes.end(),
                    [&](const NTFS_ATTRIBUTE& a) { return !named(a) || ownName(a); }))
        return false;
    return std::any_of(record.Attributes.begin(), record.Attributes.end(),
                       [](const NTFS_ATTRIBUTE& a) {
                           const bool emptyData = a.Type == kAttrData && a.Name.empty() &&
                                                  a.Resident && a.Value.empty();
                           return a.Type != kAttrStandardInformation &&
                                  a.Type != kAttrSecurityDescriptor && !emptyData;
                       });
}

// The free records of the MFT that tell of deleted files, with the sequence number each had: the
// driver counts it up when it frees a record again, and lays a record out anew when it takes
// it. A record that cannot be read is one of them, without a number.
using TracedRecords = std::map<std::int64_t, std::optional<std::uint16_t>>;

// Those among the first Records; false when the MFT's bitmap cannot be read.
bool freeRecordsWithTraces(const std::string& Root, std::int64_t Records, TracedRecords& Found) {
    Handle volume;
    OpenVolume(Root, volume);
    std::vector<std::uint8_t> bitmap;
    const bool read = volume.valid() && platform().GetNtfsMftBitmap(volume, bitmap);
    Found.clear();
    // The bitmap covers the records the MFT holds, whatever a reading of its length said.
    const std::int64_t records = std::min<std::int64_t>(Records, 8 * std::int64_t(bitmap.size()));
    for (std::int64_t number = 0; read && number < records; ++number) {
        if (bitmap[static_cast<std::size_t>(number / 8)] >> (number % 8) & 1)
            continue; // in use
        NTFS_MFT_RECORD record;
        if (!platform().GetNtfsMftRecord(volume, number, record)) {
            if (GetLastError() != ERROR_FILE_NOT_FOUND) // past the last record
                Found[number] = std::nullopt;
        } else if (!record.InUse && holdsTrace(record)) {
            Found[number] = record.SequenceNumber;
        }
    }
    CloseVolume(volume);
    return read;
}

// Those of Traced that no file has taken since: free with the same sequence number, or, without
// one, still telling of a file.
TracedRecords untouchedRecords(const std::string& Root, const TracedRecords& Traced) {
    Handle volume;
    OpenVolume(Root, volume);
    TracedRecords left;
    for (const auto& [number, sequence] : Traced) {
        NTFS_MFT_RECORD record;
        if (!volume.valid() || !platform().GetNtfsMftRecord(volume, number, record))
            left[number] = sequence;
        else if (!record.InUse &&
                 (sequence ? *sequence == record.SequenceNumber : holdsTrace(record)))
            left[number] = sequence;
    }
    CloseVolume(volume);
    return left;
}

// The record a created file or folder took: the file system serves it as its inode number.
std::int64_t recordOf(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info;
    return platform().GetFileInformation(path, info) ? static_cast<std::int64_t>(info.FileIndex)
                                                     : -1;
}

std::string drivePrefix(char DriveLetter) {
    return std::string(1, DriveLetter) + ":\\";
}

bool deviceOf(const std::string& path, std::uint64_t& device) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!platform().GetFileInformation(path, info))
        return false;
    device = info.VolumeSerialNumber;
    return true;
}

// The sub-folders below Folder in pre-order, without descending into other file systems
// mounted inside the volume: their entries are not this volume's.
void listVolumeFolders(const std::string& Folder, std::uint64_t device, TStringList& List) {
    TStringList children;
    ListSubFolders(Folder, children, false);
    for (const std::string& child : children) {
        std::uint64_t childDevice = 0;
        if (!deviceOf(child, childDevice) || childDevice != device)
            continue;
        List.push_back(child);
        listVolumeFolders(child, device, List);
    }
}

std::uint64_t freeBytes(const std::string& Folder, bool& known) {
    std::uint64_t free = 0;
    known = platform().GetDiskFreeSpaceEx(Folder, nullptr, nullptr, &free);
    return free;
}

constexpr std::size_t kEntryNameOffset = NtfsIndexBlocks::kEntryNameOffset;
constexpr std::size_t kMaxNtfsNameLength = 255;

constexpr std::size_t entrySize(std::size_t nameLength) {
    return (kEntryNameOffset + 2 * nameLength + 7) / 8 * 8;
}

// The size of the names aimed at an inner block. Its entries come up one at a time from the
// splits below, each 8 bytes larger for its pointer, and any of the names below may be the one:
// all of one size, a whole number of them closes the gap without overflowing the block. The
// size of the last round while it still fits; the largest when none fits, as the block must
// split first.
std::size_t innerShare(std::size_t gap, std::size_t room, std::size_t previous,
                       std::size_t smallest, std::size_t largest) {
    const auto fits = [&](std::size_t size) {
        const std::size_t up = size + 8;
        return (gap + up - 1) / up * up <= room;
    };
    if (previous >= smallest && previous <= largest && fits(previous))
        return previous;
    for (std::size_t size = largest; size >= smallest; size -= 8)
        if (fits(size))
            return size;
    return largest;
}

// A folder's index as the volume holds it. The file system serves a file's record number as
// its inode number.
struct FolderIndex : NtfsIndexBlocks {
    bool read(const std::string& Root, const std::string& Folder) {
        const std::int64_t record = recordOf(Folder);
        if (record < 0)
            return false;
        Handle volume;
        OpenVolume(Root, volume);
        const bool read = volume.valid() && platform().GetNtfsFolderIndex(volume, record, index);
        CloseVolume(volume);
        return read && valid();
    }
};

// What blocks in use hold behind their entries: a deletion moves the later entries down and
// leaves their old bytes behind. They are gone once the entries have reached that far, as the
// blocks stay in use while the folder is filled.
class LeftOvers {
public:
    explicit LeftOvers(const FolderIndex& index) {
        for (std::size_t i = 0; i < index.count(); ++i)
            if (index.inUse(i) && index.leftOverEnd(i) > index.usedEnd(i))
                pending_[i] = index.leftOverEnd(i);
    }
    void reached(const FolderIndex& index) {
        std::erase_if(pending_, [&](const auto& block) {
            return block.first < index.count() && index.usedEnd(block.first) >= block.second;
        });
    }
    // The first block with some left, and where they end.
    bool next(std::size_t& block, std::size_t& end) const {
        if (pending_.empty())
            return false;
        std::tie(block, end) = *pending_.begin();
        return true;
    }

private:
    std::map<std::size_t, std::size_t> pending_;
};

// Everything an operation created, removed again however the operation ends.
class CreatedItems {
public:
    std::vector<std::string>& files;
    std::vector<std::string> folders; // siblings, removed in creation order
    std::vector<std::string> parents; // created for the folders, removed deepest first

    explicit CreatedItems(std::vector<std::string>& fileList) : files(fileList) {}
    CreatedItems(const CreatedItems&) = delete;
    CreatedItems& operator=(const CreatedItems&) = delete;
    ~CreatedItems() {
        try {
            removeAll();
        } catch (...) {
        }
    }

    // Whether everything went; what stays would keep a name of ours on the volume.
    bool removeAll() {
        bool gone = true;
        for (const std::string& file : files)
            gone = platform().DeleteFile(file) && gone;
        files.clear();
        for (const std::string& folder : folders)
            gone = platform().RemoveDirectory(folder) && gone;
        folders.clear();
        for (auto parent = parents.rbegin(); parent != parents.rend(); ++parent)
            gone = platform().RemoveDirectory(*parent) && gone;
        parents.clear();
        return gone;
    }
};

// Creates Folder, which must be new, and whichever of its parents are missing; the parents it
// made are added to Parents.
bool createFolderTree(const std::string& Folder, std::vector<std::string>& Parents) {
    std::vector<std::string> missing;
    std::string path = ExcludeTrailingPathDelimiter(Folder);
    while (!path.empty() && platform().GetFileAttributes(path) == INVALID_FILE_ATTRIBUTES) {
        missing.push_back(path + PathDelim);
        const auto slash = path.rfind(PathDelim);
        if (slash == std::string::npos || slash == 0)
            break;
        path.erase(slash);
    }
    if (missing.empty())
        return false;
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        if (!platform().CreateDirectory(*folder))
            return false;
        if (folder + 1 != missing.rend())
            Parents.push_back(*folder);
    }
    return true;
}

// The first free "~WIPEn/" of the root. A file of that name occupies the name as well.
std::string nextBatchFolder(const std::string& Root) {
    for (std::int64_t n = 0;; ++n) {
        const std::string folder = Root + "~WIPE" + std::to_string(n) + PathDelim;
        if (platform().GetFileAttributes(folder) == INVALID_FILE_ATTRIBUTES)
            return folder;
    }
}

} // namespace

std::string NamesOutOfReach(const std::string& Root) {
    std::string name;
    if (Root.empty() || !platform().GetVolumeInformation(Root, nullptr, nullptr, nullptr, &name) ||
        name != "xfs")
        return {};
    return "Namen und Werte erweiterter Attribute gelöschter Dateien bleiben in Ordnerblöcken und "
           "freigegebenen Inodes des Dateisystems (XFS) erhalten: nicht erreichbar.";
}

// The first small writes of a file land in its record and stay there when the data moves to
// clusters.
std::optional<bool> NtfsRecordTailUsed(const std::string& Root, const std::string& Path) {
    const std::int64_t number = recordOf(Path);
    if (number < 0)
        return {};
    Handle volume;
    OpenVolume(Root, volume);
    std::vector<std::uint8_t> record;
    const bool read = volume.valid() && platform().GetNtfsFileRecord(volume, number, record);
    CloseVolume(volume);
    if (!read || record.size() < 0x20)
        return {};
    const std::size_t used = std::min<std::size_t>(ReadLe(&record[0x18], 4), record.size());
    return std::any_of(record.begin() + static_cast<std::ptrdiff_t>(used), record.end(),
                       [](std::uint8_t b) { return b != 0; });
}

TWipeResult TLxWiper::FillFolderEntries(const std::string& Folder,
                                        std::vector<std::string>& CreatedFiles) {
    // A full volume ends the fill where the folder's clusters are used up. With space left the
    // folder grows instead, and by then every old entry is taken: a drop of the free space
    // ends it. The base is read after our first file, since some servers write their table
    // only with the next change and earlier work would look like growth.
    bool known = false;
    const bool watchGrowth = freeBytes(Folder, known) > 0 && known;
    bool haveBase = false;
    std::uint64_t base = 0;
    bool gapsMatter = true;
    for (std::size_t created = 0; created < kMaxFolderEntries; ++created) {
        // Where the free entries run into a cluster that does not follow physically, a name may
        // only fill them up to it: an 8.3 name takes two entries there, a long one three.
        // A folder without such a limit keeps having none: it is asked once.
        const std::uint32_t beforeGap =
            gapsMatter ? platform().FreeFolderEntriesBeforeGap(Folder) : UINT32_MAX;
        gapsMatter = beforeGap != UINT32_MAX;
        if (beforeGap < 2)
            return wrFailed; // the entries behind the gap stay out of reach
        const std::string path = UniqueFileName(Folder + fatName(beforeGap == 3 ? 10 : 8));
        Handle file = platform().CreateFile(path, GENERIC_WRITE, 0, CREATE_NEW, 0);
        if (!file.valid())
            break;
        CreatedFiles.push_back(path);
        file.Close();
        if (!watchGrowth)
            continue;
        const std::uint64_t free = freeBytes(Folder, known);
        if (!known)
            continue;
        if (haveBase && free < base)
            break;
        if (!haveBase) {
            base = free;
            haveBase = true;
        }
    }
    return wrCannotCreate;
}

bool TLxWiper::OverwriteFreeEntries(const std::string& Folder, bool& Removed) {
    // A volume's root keeps no times on FAT, and the FAT server fails when asked to set them;
    // elsewhere the fill folder of the free-space job has just changed them anyway.
    std::optional<FileTimes> times;
    if (!platform().IsMountPoint(Folder))
        times.emplace(Folder);
    std::vector<std::string> createdFiles;
    CreatedItems created(createdFiles);
    const bool filled = FillFolderEntries(Folder, createdFiles) != wrFailed;
    Removed = created.removeAll();
    return filled;
}

TWipeResult TLxWiper::WipeFatDeletedNames(char DriveLetter) {
    const std::int32_t passCount = Algorithm ? Algorithm->Count() : 1;
    ReportProgress("", passCount, passCount, 0, 1, 0, 1);
    const std::string root = DriveRoot(DriveLetter);
    std::uint64_t device = 0;
    // Without its root the listing would run in the working folder.
    if (root.empty() || !deviceOf(root, device)) {
        LogError(drivePrefix(DriveLetter) + " => Laufwerk nicht gefunden.");
        return wrNotFound;
    }
    // The fill's last writes settle before the folders are walked.
    platform().Sleep(1000);
    Randomize();

    TStringList folders{root};
    listVolumeFolders(root, device, folders);
    bool removed = true;
    bool reached = true;
    const auto total = static_cast<std::int64_t>(folders.size());
    for (std::int64_t i = 0; i < total && !Cancelled; ++i) {
        if (PauseGate)
            PauseGate();
        const std::string& folder = folders[static_cast<std::size_t>(i)];
        bool folderRemoved = true;
        if (!OverwriteFreeEntries(folder, folderRemoved)) {
            LogError(folder + " => Freie Einträge des Ordners nicht alle erreicht: Namen "
                              "gelöschter Dateien bleiben darin möglicherweise erhalten.");
            reached = false;
        }
        removed = folderRemoved && removed;
        ReportProgress(folder, passCount, passCount, 1, 1, i, total);
    }
    if (!removed)
        LogError(drivePrefix(DriveLetter) + kNotRemoved);
    const std::string outOfReach = NamesOutOfReach(root);
    if (!outOfReach.empty())
        LogError(drivePrefix(DriveLetter) + " => " + outOfReach);

    if (Cancelled) {
        LogError(drivePrefix(DriveLetter) +
                 " => Überschreiben von gelöschten Dateinamen vom Anwender abgebrochen.");
        return wrCancelled;
    }
    if (!removed || !reached || !outOfReach.empty())
        return wrFailed;
    LogSuccess(drivePrefix(DriveLetter) +
               " => Überschreiben von gelöschten Dateinamen abgeschlossen.");
    return wrSuccess;
}

TWipeResult TLxWiper::WipeNtfsDeletedNames(char DriveLetter) {
    const std::int32_t passCount = Algorithm ? Algorithm->Count() : 1;
    ReportProgress("", passCount, passCount, 0, 1, 0, 1);
    const std::string root = DriveRoot(DriveLetter);
    if (root.empty()) {
        LogError(drivePrefix(DriveLetter) + " => Laufwerk nicht gefunden.");
        return wrNotFound;
    }
    const MftState start = readMft(root);
    TWipeResult result = wrSuccess;
    Randomize();

    // The driver does not take every free record before it extends the MFT: the files go on
    // until each free record that told of a deleted file has been taken.
    const std::int64_t startRecords =
        start.validDataLength / (start.recordSize > 0 ? start.recordSize : kDefaultFileRecordSize);
    TracedRecords traced;
    const bool checkable =
        start.validDataLength > 0 && freeRecordsWithTraces(root, startRecords, traced);
    TracedRecords pending = traced; // not known to be taken

    std::vector<std::string> createdFiles;
    CreatedItems created(createdFiles);
    if (start.validDataLength <= 0) {
        // Unreadable: the growth that ends the loop could never be seen.
        result = wrFailed;
    } else {
        // Every free record lies within the MFT as it was; once that many files exist it must
        // have grown, and a reading that still says otherwise is not to be trusted. Once grown,
        // it may add as many again before the driver comes back to the records it passed.
        const std::int64_t maxFiles = startRecords;
        std::int64_t count = 0;
        bool grown = false;
        std::string batch;
        while (!Cancelled) {
            if (PauseGate)
                PauseGate();
            ReportProgress("", passCount, passCount, 0, 1, 0, 1);
            const std::string name = randomLetters(kNtfsNameLength);
            if (count % kFilesPerBatchFolder == 0) {
                batch = nextBatchFolder(root);
                if (!createFolderTree(batch, created.parents)) {
                    LogError(batch + ":Temporärer Ordner konnte nicht erzeugt werden.");
                    result = wrFailed;
                    break;
                }
                created.folders.push_back(batch);
                pending.erase(recordOf(batch));
            }
            const std::string path = UniqueFileName(batch + name);
            Handle file = platform().CreateFile(path, GENERIC_WRITE, 0, CREATE_NEW, 0);
            if (!file.valid()) {
                result = wrCannotCreate;
                break;
            }
            ++count;
            createdFiles.push_back(path);
            file.Close();
            pending.erase(recordOf(path));
            grown = grown || readMft(root).validDataLength > start.validDataLength;
            // Folders take records of their own for their indexes: a look at the records
            // themselves now and then finds those.
            if (grown && (pending.empty() || count % kTracedCheckInterval == 0))
                pending = untouchedRecords(root, pending);
            if (grown && pending.empty()) {
                result = wrSuccess;
                break;
            }
            if (count >= (grown ? 2 * maxFiles : maxFiles)) {
                result = wrFailed;
                break;
            }
        }
    }
    const bool removed = created.removeAll();

    const TracedRecords left = untouchedRecords(root, traced);
    if (start.validDataLength > 0 && readMft(root).validDataLength > start.validDataLength &&
        checkable && left.empty()) {
        LogSuccess(drivePrefix(DriveLetter) +
                   " => Gelöschte Dateinamen erfolgreich überschrieben.");
        result = wrSuccess;
    } else {
        if (start.validDataLength > 0 && !checkable)
            LogError(drivePrefix(DriveLetter) +
                     " => Freigegebene Einträge der MFT konnten nicht geprüft werden.");
        else if (!left.empty())
            LogError(drivePrefix(DriveLetter) + " => " + std::to_string(left.size()) +
                     " freigegebene Einträge der MFT enthalten noch Namen oder Daten gelöschter "
                     "Dateien.");
        if ((start.validDataLength > 0 && !checkable) || !left.empty())
            result = result == wrSuccess ? wrFailed : result;
        LogError(drivePrefix(DriveLetter) +
                 " => Gelöschte Dateinamen möglicherweise NICHT vollständig überschrieben.");
    }
    if (!removed) {
        LogError(drivePrefix(DriveLetter) + kNotRemoved);
        result = wrFailed;
    }
    ReportProgress("", passCount, passCount, 1, 1, 1, 1);
    return result;
}

bool TLxWiper::fillNtfsFolderIndex(const std::string& Root, const std::string& Folder,
                                   std::vector<std::string>& CreatedFiles,
                                   const std::function<void()>& Progress) {
    FolderIndex index;
    if (!index.read(Root, Folder))
        return false;
    LeftOvers leftOvers(index);
    const auto create = [&](const std::string& name) {
        Progress();
        if (Cancelled)
            return false;
        const std::string path = UniqueFileName(Folder + name);
        Handle file = platform().CreateFile(path, GENERIC_WRITE, 0, CREATE_NEW, 0);
        if (!file.valid())
            return false;
        CreatedFiles.push_back(path);
        file.Close();
        if (!index.read(Root, Folder))
            return false;
        leftOvers.reached(index);
        return true;
    };

    // A name right after a block's first entry lands in that block and moves the later entries
    // up by its size; sized to the left-overs, the entries end where they end. A block too full
    // for it splits, and the next name finds room. An inner block grows by one entry from each
    // split below it, the middle one of the leaf; each name sorts before the ones made earlier,
    // so that the leaf keeps the newest, sized alike, in its first half.
    std::size_t order = kNameOrders;
    const auto ordered = [&order](std::size_t letters) {
        std::string name(kOrderLetters, 'A');
        --order;
        for (std::size_t i = kOrderLetters, n = order; i-- > 0; n /= 26)
            name[i] = static_cast<char>('A' + n % 26);
        return name + randomLetters(letters - kOrderLetters);
    };
    std::map<std::size_t, std::size_t> tries, shares;
    for (std::size_t block = 0, end = 0; leftOvers.next(block, end);) {
        std::size_t target = block;
        const std::string first = index.leafBelow(target) ? index.firstName(target) : "";
        if (first.empty() || first.size() >= kMaxNtfsNameLength ||
            first.find(':') != std::string::npos || order == 0)
            return false;
        const std::size_t smallest = entrySize(first.size() + 1 + kOrderLetters);
        // An inner block takes one entry from each split below it, a split a leaf's worth of
        // names later.
        const std::size_t limit =
            kTriesPerBlock * (target == block ? 1 : index.blockSize() / smallest);
        if (++tries[block] > limit)
            return false;
        const std::size_t gap = end - index.usedEnd(block), largest = entrySize(kMaxNtfsNameLength);
        std::size_t wanted = std::clamp(gap, smallest, largest);
        if (target != block) {
            const std::size_t room = index.allocatedEnd(block) > index.usedEnd(block)
                                         ? index.allocatedEnd(block) - index.usedEnd(block)
                                         : 0;
            wanted = innerShare(gap, room, shares[block], smallest, largest);
            shares[block] = wanted;
        }
        std::size_t length = first.size() + 1 + kOrderLetters;
        while (entrySize(length) < wanted)
            ++length;
        if (!create(first + "~" + ordered(length - first.size() - 1)))
            return Cancelled;
    }

    // Random names until the index takes a further block: by then every block that was free
    // has been taken again as a new, zeroed block.
    const std::size_t start = index.blocks();
    for (std::size_t created = 0; index.blocks() <= start; ++created)
        if (created == kMaxFolderEntries || !create(randomLetters(kNtfsNameLength)))
            return Cancelled;
    return true;
}

bool TLxWiper::fillNtfsRecordTail(const std::string& Path, std::int64_t RecordSize,
                                  std::vector<std::string>& CreatedFiles) {
    // A folder's own streams are reached through its path with a slash, the root's too.
    const std::string stream = Path + ":" + randomLetters(8);
    Handle file = platform().CreateFile(stream, GENERIC_WRITE, 0, CREATE_NEW, 0);
    if (!file.valid())
        return false;
    CreatedFiles.push_back(stream);
    // One unit at a time: a write that does not fit makes the stream non-resident at once,
    // and the record would never hold it.
    const std::vector<std::byte> unit(kRecordUnit);
    for (std::int64_t size = 0; size < RecordSize; size += kRecordUnit) {
        std::uint32_t written = 0;
        if (!platform().WriteFile(file, unit, written) || written != unit.size())
            return false;
    }
    return true;
}

bool TLxWiper::fillNtfsFileRecordTails(const std::string& Root, const std::string& Folder,
                                       std::int64_t RecordSize,
                                       std::vector<std::string>& CreatedFiles,
                                       const std::function<void()>& Progress) {
    std::uint64_t device = 0;
    if (!deviceOf(Folder, device))
        return false;
    TStringList files;
    ListFiles(files, "*", Folder, false, kFileFilter);
    bool filled = true;
    for (const std::string& file : files) {
        Progress();
        if (Cancelled)
            break;
        const std::uint32_t attributes = platform().GetFileAttributes(file);
        std::uint64_t fileDevice = 0;
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kNoClusters) != 0 ||
            !deviceOf(file, fileDevice) || fileDevice != device ||
            !NtfsRecordTailUsed(Root, file).value_or(false))
            continue;
        const ReadOnlyLift writable(file);
        const FileTimes times(file);
        // The stream goes before the file gets its times back.
        const std::size_t before = CreatedFiles.size();
        if (!fillNtfsRecordTail(file, RecordSize, CreatedFiles)) {
            LogError(file + " (Dateieintrag konnte nicht überschrieben werden)");
            filled = false;
        }
        for (std::size_t i = before; i < CreatedFiles.size(); ++i)
            platform().DeleteFile(CreatedFiles[i]);
        CreatedFiles.resize(before);
    }
    return filled;
}

namespace {

// New names in one folder: random from a fresh seed, all gone again when it ends, and the
// folder's times as before (not a mount point's: the FAT server fails on its root).
struct FolderFill {
    std::optional<FileTimes> times; // restored last, once the names went
    std::vector<std::string> createdFiles;
    CreatedItems created{createdFiles};

    explicit FolderFill(const std::string& Folder) {
        if (!platform().IsMountPoint(Folder))
            times.emplace(Folder);
        Randomize();
    }
};

} // namespace

bool TLxWiper::fillNtfsFolder(const std::string& Root, const std::string& Folder,
                              std::int64_t RecordSize, std::vector<std::string>& CreatedFiles,
                              const std::function<void()>& Progress) {
    return fillNtfsFolderIndex(Root, Folder, CreatedFiles, Progress) &&
           (Cancelled || fillNtfsRecordTail(Folder, RecordSize, CreatedFiles));
}

bool TLxWiper::OverwriteNtfsNamesLeft(const std::string& Root, const std::string& Folder,
                                      std::int64_t RecordSize) {
    FolderFill fill(Folder);
    std::vector<std::string>& createdFiles = fill.createdFiles;
    CreatedItems& created = fill.created;
    const bool filled = fillNtfsFolder(Root, Folder, RecordSize, createdFiles, [this] {
        if (PauseGate)
            PauseGate();
    });
    return created.removeAll() && (filled || Cancelled);
}

TWipeResult TLxWiper::WipeNtfsFolderIndexes(char DriveLetter) {
    const std::int32_t passCount = Algorithm ? Algorithm->Count() : 1;
    const std::string root = DriveRoot(DriveLetter);
    std::uint64_t device = 0;
    if (root.empty() || !deviceOf(root, device)) {
        LogError(drivePrefix(DriveLetter) + " => Laufwerk nicht gefunden.");
        return wrNotFound;
    }
    const MftState mft = readMft(root);
    const std::int64_t recordSize = mft.recordSize > 0 ? mft.recordSize : kDefaultFileRecordSize;
    Randomize();

    TStringList folders{root};
    listVolumeFolders(root, device, folders);
    const auto total = static_cast<std::int64_t>(folders.size());
    TWipeResult result = wrSuccess;
    std::vector<std::string> createdFiles;
    CreatedItems created(createdFiles);
    for (std::int64_t i = 0; i < total && !Cancelled; ++i) {
        const std::string& folder = folders[static_cast<std::size_t>(i)];
        const auto progress = [&] {
            if (PauseGate)
                PauseGate();
            ReportProgress(folder, passCount, passCount, 1, 1, i, total);
        };
        const bool filled = fillNtfsFolder(root, folder, recordSize, createdFiles, progress);
        // Removed folder by folder, so that the next one finds the records free again.
        if (!created.removeAll()) {
            LogError(folder + kNotRemoved);
            result = wrFailed;
        }
        if (!filled && !Cancelled) {
            LogError(folder + ":Gelöschte Dateinamen im Ordner möglicherweise NICHT vollständig "
                              "überschrieben.");
            result = wrFailed;
        }
        if (!Cancelled &&
            !fillNtfsFileRecordTails(root, folder, recordSize, createdFiles, progress))
            result = wrFailed;
    }
    return Cancelled ? wrCancelled : result;
}

namespace {

// The server writes a long name for every name, 13 characters to an entry, and an 8.3 entry.
constexpr std::size_t kMaxNameEntries = 21; // 255 characters
constexpr std::size_t kLongNamePiece = 13;

std::string nameOfEntries(std::size_t entries) {
    return randomLetters(std::min<std::size_t>(255, kLongNamePiece * (entries - 1)));
}

// The entries a name of Path takes in its folder; none when it is not listed.
const FatFolderEntries::Name* entriesOf(const FatFolderEntries& Folder, const std::string& Path) {
    const std::string entry = ExcludeTrailingPathDelimiter(Path);
    const std::string name = entry.substr(ExtractFilePath(entry).size());
    const auto found = std::find_if(Folder.names.begin(), Folder.names.end(),
                                    [&](const auto& entry) { return entry.name == name; });
    return found == Folder.names.end() ? nullptr : &*found;
}

// The first run of free entries that holds Count of them; false when there is none and the
// folder would grow.
bool firstRunHolding(const FatFolderEntries& Folder, std::size_t Count, std::size_t& First) {
    const auto& e = Folder.entries;
    for (std::size_t i = 0; i < e.size();) {
        std::size_t end = i;
        while (end < e.size() && e[end] != FatEntry::Used)
            ++end;
        if (end - i >= Count) {
            First = i;
            return true;
        }
        i = end + 1;
    }
    return false;
}

// The first run of at least two free entries, where the server puts the next name that it
// holds; how many entries a name there may take without being laid across a gap or over more
// than two clusters, which the server refuses.
bool firstFreeRun(const FatFolderEntries& state, std::size_t& first, std::size_t& room) {
    const auto& e = state.entries;
    for (std::size_t i = 0; i < e.size();) {
        std::size_t end = i;
        while (end < e.size() && e[end] != FatEntry::Used)
            ++end;
        if (end - i >= 2) {
            first = i;
            room = end - i;
            for (const std::uint32_t gap : state.gaps)
                if (gap > i && gap < end) {
                    room = gap - i;
                    break;
                }
            if (const std::size_t cluster = state.entriesPerCluster)
                room = std::min(room, 2 * cluster - i % cluster);
            return true;
        }
        i = end + 1;
    }
    return false;
}

} // namespace

bool TLxWiper::OverwriteDeletedLongNames(const std::string& Folder) {
    FatFolderEntries state;
    if (!platform().GetFatFolderEntries(Folder, state))
        return GetLastError() == ERROR_NOT_SUPPORTED;
    std::vector<std::size_t> left;
    for (std::size_t i = 0; i < state.entries.size(); ++i)
        if (state.entries[i] == FatEntry::Left)
            left.push_back(i);
    if (left.empty())
        return true;
    FolderFill fill(Folder);
    std::vector<std::string>& createdFiles = fill.createdFiles;
    CreatedItems& created = fill.created;
    // A name placed by the server goes into the first free run that holds it, wherever the
    // deleted names lie: each new name takes exactly that run, until every entry holding a
    // piece of a deleted name is taken.
    bool reached = false;
    while (!reached) {
        std::erase_if(left, [&](std::size_t i) {
            return i < state.entries.size() && state.entries[i] == FatEntry::Used;
        });
        reached = left.empty();
        std::size_t first = 0, room = 0;
        if (reached || !firstFreeRun(state, first, room) || first > left.back() || room < 2)
            break; // a run behind them, one no name fits or one across a gap
        std::size_t entries = std::min(room, kMaxNameEntries);
        if (room - entries == 1) // a single entry behind would stay out of reach
            --entries;
        const std::string path = Folder + nameOfEntries(entries);
        Handle file = platform().CreateFile(path, GENERIC_WRITE, 0, CREATE_NEW, 0);
        if (!file.valid())
            break;
        createdFiles.push_back(path);
        file.Close();
        if (!platform().GetFatFolderEntries(Folder, state))
            break;
    }
    return created.removeAll() && reached;
}

const FatFolderEntries* TLxWiper::fatFolderWithGaps(const std::string& Folder,
                                                    FatFolderEntries& State) {
    // Most folders are served by another file system or by a FAT server that lays their
    // entries out right: each is asked once.
    if (noFatGaps_.contains(Folder))
        return nullptr;
    if (!platform().GetFatFolderEntries(Folder, State) || !State.gapsPossible) {
        noFatGaps_.insert(Folder);
        return nullptr;
    }
    return &State;
}

bool TLxWiper::FatNameAcrossGap(const std::string& Path) {
    FatFolderEntries state;
    const FatFolderEntries* folder = fatFolderWithGaps(ParentFolderOf(Path), state);
    const FatFolderEntries::Name* own = folder ? entriesOf(*folder, Path) : nullptr;
    return own && std::any_of(folder->gaps.begin(), folder->gaps.end(), [&](std::uint32_t gap) {
               return own->first < gap && gap <= own->last;
           });
}

void TLxWiper::TakeEntriesBeforeGap(const std::string& Path, std::vector<std::string>& Taken) {
    const std::string folderPath = ParentFolderOf(Path);
    // The server puts a name into the first free entries in a row that hold it and reads no
    // gap: where that run has one, the entries in front of it are taken by a name of ours that
    // fits them exactly, until the run the new name of Path will take has none.
    for (std::size_t tries = 0; tries < kMaxNameEntries; ++tries) {
        FatFolderEntries state;
        const FatFolderEntries* folder = fatFolderWithGaps(folderPath, state);
        const FatFolderEntries::Name* own = folder ? entriesOf(*folder, Path) : nullptr;
        if (!own || folder->gaps.empty())
            return;
        const std::size_t needed = own->last - own->first + 1;
        std::size_t first = 0;
        if (!firstRunHolding(*folder, needed, first))
            return; // a folder that grows by a cluster: a name across a gap is seen after
        const auto gap =
            std::find_if(folder->gaps.begin(), folder->gaps.end(),
                         [&](std::uint32_t g) { return first < g && g < first + needed; });
        if (gap == folder->gaps.end() || *gap - first < 2 || *gap - first > kMaxNameEntries)
            return;
        const std::string path = folderPath + nameOfEntries(*gap - first);
        Handle file = platform().CreateFile(path, GENERIC_WRITE, 0, CREATE_NEW, 0);
        if (!file.valid())
            return;
        Taken.push_back(path);
    }
}

} // namespace purgix
