// Destroying files and folders: every data stream overwritten to the end of its last cluster,
// emptied, its times reset; then six random names and the deletion.
#include "LxWiper.h"
#include "PassWriter.h"
#include "methods/Random.h"
#include "platform/Path.h"
#include "storage/DeviceAccess.h"
#include "storage/DriveInfos.h"
#include "storage/lxrecycler.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace purgix {

namespace {

constexpr const char* kNamesLeft = " (Namen gelöschter Dateien nicht überschrieben)";
constexpr const char* kAcrossGap =
    " (Name liegt über zwei nicht benachbarten Clustern des Ordners; nicht gelöscht, da das "
    "Löschen fremde Daten beschädigen würde";

constexpr std::uint32_t kUnsupported =
    FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_SPARSE_FILE;

// Links, devices, FIFOs and sockets have nothing of their own to overwrite: what lies behind
// them was not chosen.
bool isPlainFile(std::uint32_t attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes &
             (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

// Asked before a folder is renamed: the FAT server in user space loses what a renamed folder
// lists and then removes it as if it were empty, with the data of what it held unwiped.
bool holdsEntries(const std::string& Folder) {
    TSearchRec rec;
    bool found = false;
    for (int r = platform().FindFirst(Folder + "*", faAnyFile, rec); r == 0 && !found;
         r = platform().FindNext(rec))
        found = rec.Name != "." && rec.Name != "..";
    platform().FindClose(rec);
    return found;
}

// Through a handle to the entry itself that neither reads nor writes.
bool informationOf(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    Handle file = platform().CreateFile(
        path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    return file.valid() && platform().GetFileInformationByHandle(file, info);
}

// A link or another mount on the way, where none was when the path was chosen.
bool redirected(std::uint32_t error) {
    return error == ERROR_CANT_RESOLVE_FILENAME || error == ERROR_NOT_SAME_DEVICE;
}

// The namespaces users and the administrator write values into; the system's own (access
// lists) take no arbitrary bytes.
bool isWrittenAttribute(const std::string& name) {
    for (const char* space : {"user.", "trusted.", "security."})
        if (name.rfind(space, 0) == 0)
            return true;
    return false;
}

// Every value is overwritten at its length before it is removed: the inode keeps its old
// bytes after the deletion, and so does the block of a value too large for the inode. The new
// values reach the volume first, since removing the last one frees that block, and a freed
// block keeps the last version written to it.
bool wipeExtendedAttributes(const std::string& path, const std::string& parent) {
    std::vector<std::string> names;
    if (!platform().ListExtendedAttributes(path, names))
        return false;
    std::erase_if(names, [](const std::string& name) { return !isWrittenAttribute(name); });
    for (const std::string& name : names) {
        std::vector<std::byte> value;
        if (!platform().GetExtendedAttribute(path, name, value))
            return false;
        for (std::byte& b : value)
            b = static_cast<std::byte>(Random(256));
        if (!platform().SetExtendedAttribute(path, name, value))
            return false;
    }
    if (!names.empty() && !FlushVolumeOr(parent, [&] { return FlushPath(path); }))
        return false;
    for (const std::string& name : names)
        if (!platform().RemoveExtendedAttribute(path, name))
            return false;
    return true;
}

} // namespace

std::vector<FILE_ALLOCATED_RANGE_BUFFER> WrittenRanges(Handle& File, std::int64_t Count,
                                                       std::int64_t Cluster) {
    std::vector<FILE_ALLOCATED_RANGE_BUFFER> allocated;
    if (Count <= 0)
        return {};
    if (!platform().QueryAllocatedRanges(File, Count, allocated))
        return {{0, Count}};
    // Whole clusters, as the file system hands them out; holes are not filled, since that
    // would only take free space and leave nothing destroyed.
    std::vector<FILE_ALLOCATED_RANGE_BUFFER> ranges;
    for (const FILE_ALLOCATED_RANGE_BUFFER& range : allocated) {
        const std::int64_t start = range.FileOffset / Cluster * Cluster;
        const std::int64_t end =
            std::min(Count, (range.FileOffset + range.Length + Cluster - 1) / Cluster * Cluster);
        if (!ranges.empty() && ranges.back().FileOffset + ranges.back().Length >= start)
            ranges.back().Length = std::max(ranges.back().Length, end - ranges.back().FileOffset);
        else if (start < end)
            ranges.push_back({start, end - start});
    }
    return ranges;
}

std::int64_t WrittenBytes(const std::string& FileName, std::int64_t Cluster) {
    const std::int64_t size = GetFileSize64(FileName);
    if (size <= 0 || Cluster <= 0)
        return 0;
    Handle file = platform().CreateFile(FileName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    if (!file.valid())
        return 0;
    std::int64_t bytes = 0;
    for (const FILE_ALLOCATED_RANGE_BUFFER& range :
         WrittenRanges(file, (size + Cluster - 1) / Cluster * Cluster, Cluster))
        bytes += range.Length;
    return bytes;
}

std::string ParentFolderOf(const std::string& Path) {
    const std::string parent = ExtractFilePath(ExcludeTrailingPathDelimiter(Path));
    return parent.empty() ? "./" : parent;
}

bool IsUnsupportedFile(std::uint32_t Attributes) {
    return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & kUnsupported) != 0;
}

std::int64_t CeilInt64(double X) {
    const double whole = std::trunc(X);
    return static_cast<std::int64_t>(whole) + (X - whole > 0 ? 1 : 0);
}

std::int64_t GetFileSize64(const std::string& FileName) {
    if (!isPlainFile(platform().GetFileAttributes(FileName)))
        return -1;
    Handle file = platform().CreateFile(FileName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    if (!file.valid())
        return -1;
    const std::int64_t size = platform().GetFileSize(file);
    return size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR ? -1 : size;
}

bool ResetFileTimes(Handle& handle) {
    SYSTEMTIME newYear1980{1980, 1, 2, 1, 0, 0, 0, 0};
    FILETIME local = 0, utc = 0;
    if (!SystemTimeToFileTime(newYear1980, local) ||
        !platform().LocalFileTimeToFileTime(local, utc))
        return false;
    return platform().SetFileTime(handle, &utc, &utc, &utc);
}

bool IsProtectedSystemFile(const std::string& FileName) {
    if (FileName.empty())
        return false;
    const std::string full = platform().GetFullPathName(FileName);
    if (full.empty() || full.size() > 4095)
        return false;
    return platform().SfcIsFileProtected(full);
}

void TLxWiper::ListStreams(const std::string& FileName, std::vector<std::string>& List) {
    Handle file = platform().CreateFile(FileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        OPEN_EXISTING, 0);
    std::vector<std::string> streams;
    if (file.valid() && platform().QueryStreamInformation(file, streams)) {
        for (std::string name : streams) {
            const auto data = name.find(":$DATA");
            if (data != std::string::npos)
                name.erase(data);
            List.push_back(name.empty() ? name : name.substr(1));
        }
    }
    if (List.empty())
        List.push_back("");
}

TWipeResult TLxWiper::OverwriteFile(const std::string& FileName, const std::string& StreamName,
                                    bool Truncate, bool RoundToCluster, LastPass Last) {
    ItemDoneBytes = 0;
    const std::string volume = VolumeRootOf(FileName);
    if (volume.empty()) {
        LogError(FileName + " (Datei nicht gefunden)");
        return wrNotFound;
    }
    const std::uint32_t cluster = ClusterSizeAt(volume);
    if (cluster == 0) {
        LogError(FileName + " (Clustergröße konnte nicht ermittelt werden)");
        return wrNoClusterSize;
    }
    const std::string name = StreamName.empty() ? FileName : FileName + ":" + StreamName;
    CurrentItem = name;
    Handle file = platform().CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                                        FILE_FLAG_WRITE_THROUGH | FILE_ATTRIBUTE_NORMAL |
                                            (RoundToCluster ? FILE_FLAG_NO_BUFFERING : 0));
    // Checked on the handle: the name may have been replaced by a device or another file since
    // it was looked at.
    BY_HANDLE_FILE_INFORMATION opened;
    const bool reached = file.valid() && platform().GetFileInformationByHandle(file, opened);
    if (StreamName.empty() && reportSwapped(FileName, reached ? &opened : nullptr)) {
        DoneBytes += ItemDoneBytes;
        return wrFailed;
    }
    if (!reached || (opened.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
        LogError(name + " (Dateizugriff verweigert)");
        DoneBytes += ItemDoneBytes;
        return wrFailed;
    }
    const std::int64_t size = platform().GetFileSize(file);
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        LogError(FileName + " (Dateizugriff verweigert)");
        return wrFailed;
    }
    const std::int64_t count = RoundToCluster ? CeilInt64(double(size) / cluster) * cluster : size;
    const auto buffer = static_cast<std::uint32_t>(cluster * CeilInt64(51200000.0 / cluster));
    const std::vector<FILE_ALLOCATED_RANGE_BUFFER> ranges = WrittenRanges(file, count, cluster);
    std::int64_t allocated = 0;
    bool ok = overwriteInRecord(file, volume, size, buffer);
    for (const FILE_ALLOCATED_RANGE_BUFFER& range : ranges) {
        allocated += range.Length;
        if (ok && !Cancelled) {
            ItemBaseBytes = ItemDoneBytes;
            ok = WritePasses(*Algorithm, file, buffer, range.FileOffset, range.Length, passBuffer_,
                             Last, readBack(file));
        }
    }
    ItemBaseBytes = 0;
    TWipeResult result = wrSuccess;
    if (count <= 0) {
        ResetFileTimes(file);
    } else if (ok) {
        // Emptying a file whose passes were cut short would lose the user's data and hand its
        // unwritten blocks back unwiped: it keeps its size and blocks.
        if (Cancelled && ItemDoneBytes < allocated * Algorithm->Count()) {
            platform().SetFilePointer(file, size, FILE_BEGIN);
            platform().SetEndOfFile(file);
        } else {
            if (Truncate) {
                platform().SetFilePointer(file, 0, FILE_BEGIN);
                platform().SetEndOfFile(file);
            }
            ResetFileTimes(file);
        }
    } else {
        LogError(name + writeFailure(" (Fehler beim Überschreiben)"));
        result = wrFailed;
    }
    file.Close();
    DoneBytes += ItemDoneBytes;
    return result;
}

std::int64_t TLxWiper::ntfsRecordSize(const std::string& Root) {
    if (Root.empty())
        return 0;
    const auto known = ntfsRecordSizes_.find(Root);
    if (known != ntfsRecordSizes_.end())
        return known->second;
    const TDriveInfo drive(Root);
    const std::int64_t size = drive.FileSystem == fsNtfs && drive.NTFSInfos
                                  ? drive.NTFSInfos->VolumeData.BytesPerFileRecordSegment
                                  : 0;
    return ntfsRecordSizes_[Root] = size;
}

bool TLxWiper::overwriteInRecord(Handle& File, const std::string& Root, std::int64_t Size,
                                 std::uint32_t BufferSize) {
    if (Size <= 0 || Size >= ntfsRecordSize(Root))
        return true;
    const bool ok = WritePasses(*Algorithm, File, BufferSize, 0, Size, passBuffer_);
    ItemDoneBytes = 0; // the report counts the rounded passes that follow
    return ok;
}

bool TLxWiper::clearNtfsRecord(const std::string& Path, bool Folder) {
    const std::string volume = VolumeRootOf(Path);
    const std::int64_t recordSize = ntfsRecordSize(volume);
    if (recordSize <= 0)
        return true;
    // A folder's own streams are reached through its path with a slash.
    const std::string entry = Folder ? ExcludeTrailingPathDelimiter(Path) + PathDelim : Path;
    if (!Folder) {
        std::vector<std::string> streams;
        ListStreams(Path, streams);
        for (const std::string& stream : streams)
            if (!stream.empty() && !platform().DeleteFile(Path + ":" + stream))
                return false;
    }
    // A record that cannot be read is filled all the same.
    if (!NtfsRecordTailUsed(volume, entry).value_or(true))
        return true;
    std::vector<std::string> created;
    const bool filled = fillNtfsRecordTail(entry, recordSize, created);
    bool removed = true;
    for (const std::string& stream : created)
        removed = platform().DeleteFile(stream) && removed;
    return filled && removed;
}

TWipeResult TLxWiper::RenameRandomly(const std::string& Path, std::string& FinalPath) {
    const std::string initial = ExcludeTrailingPathDelimiter(Path);
    const std::string folder = ExtractFilePath(initial);
    const std::string name = initial.substr(folder.size());
    std::string current = initial;
    FinalPath = current;
    if (FatNameAcrossGap(current))
        return wrSkipped;
    struct Placeholders : std::vector<std::string> {
        ~Placeholders() {
            for (const std::string& file : *this)
                platform().DeleteFile(file);
        }
    } placeholders;
    for (int round = 0; round < 6; ++round) {
        std::string newName = name;
        for (char& c : newName)
            if (c != '.')
                c = static_cast<char>('A' + Random(25));
        const std::string newPath = folder + newName;
        TakeEntriesBeforeGap(current, placeholders);
        if (!platform().MoveFile(current, newPath)) {
            platform().Sleep(100);
            if (!platform().MoveFile(current, newPath)) {
                LogError(initial + " (Fehler beim Überschreiben des Dateinamens)");
                return wrCannotCreate;
            }
        }
        FinalPath = current = newPath;
        if (FatNameAcrossGap(current))
            return wrSkipped;
    }
    return wrSuccess;
}

// Names left of removed entries in Folder overwritten, as its file system keeps them.
bool TLxWiper::overwriteNamesLeft(const std::string& Folder) {
    const std::string volume = VolumeRootOf(Folder);
    const std::int64_t recordSize = ntfsRecordSize(volume);
    return recordSize > 0 ? OverwriteNtfsNamesLeft(volume, Folder, recordSize)
                          : OverwriteDeletedLongNames(Folder);
}

TWipeResult TLxWiper::OverwriteNamesLeftInParents() {
    std::vector<std::string> parents;
    for (const std::string& target : Targets) {
        const std::string entry = ExcludeTrailingPathDelimiter(target);
        const std::string parent = ExtractFilePath(entry);
        if (!parent.empty() && std::find(parents.begin(), parents.end(), parent) == parents.end())
            parents.push_back(parent);
    }
    TWipeResult result = wrSuccess;
    for (const std::string& parent : parents) {
        if (readOnlyVolumes_.count(VolumeRootOf(parent)))
            continue;
        if (IsDirectory(parent) && !overwriteNamesLeft(parent)) {
            LogError(parent + kNamesLeft);
            result = wrFailed;
        }
    }
    return result;
}

void TLxWiper::recordTargets() {
    listedIds_.clear();
    for (const std::string& target : Targets)
        if (BY_HANDLE_FILE_INFORMATION entry; informationOf(target, entry))
            listedIds_[target] = {entry.VolumeSerialNumber, entry.FileIndex};
}

bool TLxWiper::reportSwapped(const std::string& Path, const BY_HANDLE_FILE_INFORMATION* Now) {
    const auto listed = listedIds_.find(Path);
    const bool swapped =
        Now ? listed != listedIds_.end() &&
                  listed->second != std::pair{Now->VolumeSerialNumber, Now->FileIndex}
            : redirected(GetLastError());
    if (swapped)
        LogError(Path + " (während des Vorgangs ausgetauscht, nicht angetastet)");
    return swapped;
}

TWipeResult TLxWiper::WipeRecycleBookkeeping(const TRecycleBookkeeping& Bookkeeping) {
    if (Bookkeeping.RecordOffset < 0)
        return WipeFile(Bookkeeping.IndexFile);
    Handle index = platform().CreateFile(Bookkeeping.IndexFile, GENERIC_READ | GENERIC_WRITE, 0,
                                         OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH);
    const auto size = static_cast<std::uint32_t>(Bookkeeping.RecordSize);
    // An empty record names no item, so the index stays valid for the others.
    const std::vector<std::byte> empty(size);
    std::uint32_t written = 0;
    const bool ok =
        index.valid() &&
        WritePasses(*Algorithm, index, size, Bookkeeping.RecordOffset, size, passBuffer_) &&
        platform().SetFilePointer(index, Bookkeeping.RecordOffset, FILE_BEGIN) ==
            Bookkeeping.RecordOffset &&
        platform().WriteFile(index, empty, written) && written == size &&
        platform().FlushFileBuffers(index) && index.Close();
    return ok ? wrSuccess : wrFailed;
}

void TLxWiper::countChosenNames() {
    chosenNames_.clear();
    // A name is its folder's identity and its last part, however the path spells the folder.
    std::set<std::tuple<std::uint64_t, std::uint64_t, std::string>> names;
    for (const std::string& target : Targets) {
        BY_HANDLE_FILE_INFORMATION file, folder;
        const auto slash = target.rfind(PathDelim);
        if (slash == std::string::npos || !isPlainFile(platform().GetFileAttributes(target)) ||
            !informationOf(target, file) || file.NumberOfLinks < 2 ||
            !informationOf(target.substr(0, slash + 1), folder))
            continue;
        if (names.emplace(folder.VolumeSerialNumber, folder.FileIndex, target.substr(slash + 1))
                .second)
            ++chosenNames_[{file.VolumeSerialNumber, file.FileIndex}];
    }
}

TWipeResult TLxWiper::WipeFile(const std::string& Path) {
    // Asked once, as the item begins.
    const std::uint32_t attributes = platform().GetFileAttributes(Path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        LogError(Path + " (Nicht gefunden)");
    ItemDoneBytes = 0;
    BeginItem(phFiles);
    UnderWay(Path);
    verifier_.BeginItem();
    // Reported once its folder has reached the volume (ReportRemovals).
    std::string removedFrom, successLine, verified;
    auto done = [&](TWipeResult result) {
        pendingItems_.push_back({Path, result, removedFrom, successLine, verified});
        return result;
    };

    // Neither what was put in place of the chosen entry, nor what is mounted here, nor a file
    // that has names outside the choice is touched, not even its attributes.
    BY_HANDLE_FILE_INFORMATION now;
    const bool reached = informationOf(Path, now);
    if (reportSwapped(Path, reached ? &now : nullptr))
        return done(wrFailed);
    if (platform().IsMountPoint(Path)) {
        LogError(Path + " (eingehängtes Dateisystem, nicht angetastet)");
        return done(wrSkipped);
    }
    if (readOnlyVolumes_.count(VolumeRootOf(Path))) {
        LogError(Path + " (Datenträger schreibgeschützt eingehängt, nicht angetastet)");
        return done(wrFailed);
    }
    const bool plain = isPlainFile(attributes);
    const bool named = plain && reached && now.NumberOfLinks > 1;
    const std::pair id{now.VolumeSerialNumber, now.FileIndex};
    if (named && now.NumberOfLinks > chosenNames_[id]) {
        LogError(Path + " (weitere Namen außerhalb der Auswahl)");
        return done(wrSkipped);
    }
    // What another process writes lands after the passes, and goes to free space with the name.
    auto written = [&] {
        const DeviceUse writer = plain ? platform().WriterOfFile(Path) : DeviceUse{};
        if (writer.kind != DeviceUse::du_none)
            LogError(Path + " (von Prozess " + std::to_string(writer.processId) + " " +
                     writer.processName + " zum Schreiben geöffnet; nicht gelöscht)");
        return writer.kind != DeviceUse::du_none;
    };
    if (written())
        return done(wrFailed);

    // Found while the item is still there: its bin's records name it.
    TRecycleBookkeeping bookkeeping;
    bool inBin = false;
    try {
        inBin = FindRecycleBookkeeping(Path, bookkeeping);
    } catch (const RecyclerError& error) {
        platform().OutputDebugString(error.what());
        LogError(Path + " (Papierkorb-Eintrag nicht lesbar)");
        return done(wrFailed);
    }

    platform().SetFileAttributes(Path, FILE_ATTRIBUTE_NORMAL);
    if (IsUnsupportedFile(attributes)) {
        LogError(Path + " (Komprimiert/Verschlüsselt/Sparse)");
        return wrSkipped;
    }

    TWipeResult result = wrSuccess;
    if (plain) {
        std::vector<std::string> streams;
        ListStreams(Path, streams);
        result = ForEachStream(streams, [&](const std::string& stream) {
            return OverwriteFile(Path, stream, true, true);
        });
        if (result == wrCancelled)
            LogError(Path + " (Abbruch durch Anwender, teilweise überschrieben)");
    }

    // Also a writer that came during the passes.
    if (result == wrSuccess && written())
        result = wrFailed;

    const std::string parentFolder = ParentFolderOf(Path);
    // A missing target goes on to the renaming, which says so.
    if (result == wrSuccess && attributes != INVALID_FILE_ATTRIBUTES &&
        !wipeExtendedAttributes(Path, parentFolder)) {
        LogError(Path + " (Erweiterte Attribute konnten nicht überschrieben werden)");
        result = wrFailed;
    }
    // The blocks an emptied folder frees would keep the last version that reached the volume,
    // with the names of its entries.
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES &&
                        (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    // Before the record: filling a folder's index leaves the record's unused part behind.
    if (result == wrSuccess && folder && !overwriteNamesLeft(Path)) {
        LogError(Path + kNamesLeft);
        result = wrFailed;
    }
    if (result == wrSuccess && (plain || folder) && !clearNtfsRecord(Path, folder)) {
        LogError(Path + " (Dateieintrag konnte nicht überschrieben werden)");
        result = wrFailed;
    }
    if (result == wrSuccess && folder &&
        !FlushVolumeOr(parentFolder, [&] { return platform().FlushFolder(Path); })) {
        LogError(Path + " (Ordnerblöcke konnten nicht geschrieben werden)");
        result = wrFailed;
    }

    if (result == wrSuccess && folder && holdsEntries(Path)) {
        LogError(Path + " (Löschvorgang fehlgeschlagen)");
        result = wrFailed;
    }
    if (result == wrSuccess) {
        platform().SetFileAttributes(Path, FILE_ATTRIBUTE_NORMAL);
        platform().SetFileAttributes(Path, FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        std::string finalPath;
        const TWipeResult renamed = RenameRandomly(Path, finalPath);
        const bool gone =
            renamed == wrSuccess &&
            (platform().RemoveDirectory(finalPath + PathDelim) || platform().DeleteFile(finalPath));
        if (renamed == wrSkipped) {
            // Moving or deleting its name would damage what another file or folder holds.
            LogError(Path + kAcrossGap +
                     (finalPath == ExcludeTrailingPathDelimiter(Path)
                          ? ")"
                          : "; jetzt " + finalPath + ")"));
            result = wrFailed;
        } else if (gone) {
            if (named)
                --chosenNames_[id];
            removedFrom = parentFolder;
            successLine = Path + " (" + std::to_string(ItemDoneBytes) + " Byte)";
            verified = verifiedLine(Path);
            // Once the item is gone: a bin whose item stays keeps telling where it came from.
            if (inBin && WipeRecycleBookkeeping(bookkeeping) != wrSuccess) {
                LogError(Path + " (Papierkorb-Eintrag nicht überschrieben: " +
                         bookkeeping.IndexFile + ")");
                result = wrFailed;
            }
        } else {
            platform().MoveFile(finalPath, ExcludeTrailingPathDelimiter(Path));
            LogError(Path + " (Löschvorgang fehlgeschlagen)");
            result = wrFailed;
        }
    }
    return done(result);
}

} // namespace purgix
