// Overwriting the slack behind the data of every stream of every file of a volume.
#include "FileGuards.h"
#include "LxWiper.h"
#include "PassWriter.h"
#include "platform/Path.h"
#include "storage/DeviceAccess.h"
#include "storage/DriveInfos.h"

#include <memory>
#include <span>
#include <vector>

namespace purgix {

namespace {

// Whatever ends the write (a failed pass, a broken method), the stream gets its length and its
// times back: a stream left at the cluster end would carry the pattern as data.
class StreamRestorer {
public:
    StreamRestorer(Handle& file, std::int64_t size) : file_(file), size_(size) {
        haveTimes_ = platform().GetFileTime(file_, &creation_, &access_, &write_);
    }
    ~StreamRestorer() {
        if (grown_)
            cutBack();
        if (haveTimes_)
            platform().SetFileTime(file_, &creation_, &access_, &write_);
    }
    StreamRestorer(const StreamRestorer&) = delete;
    StreamRestorer& operator=(const StreamRestorer&) = delete;

    void growing() { grown_ = true; }
    bool cutBack() {
        grown_ = false;
        return platform().SetFilePointer(file_, size_, FILE_BEGIN) == size_ &&
               platform().SetEndOfFile(file_);
    }

private:
    Handle& file_;
    std::int64_t size_;
    bool grown_ = false;
    bool haveTimes_ = false;
    FILETIME creation_ = 0, access_ = 0, write_ = 0;
};

// Reads or writes exactly Bytes at Offset.
bool readAt(Handle& file, std::int64_t offset, std::span<std::byte> bytes) {
    if (platform().SetFilePointer(file, offset, FILE_BEGIN) != offset)
        return false;
    while (!bytes.empty()) {
        std::uint32_t n = 0;
        if (!platform().ReadFile(file, bytes, n) || n == 0)
            return false;
        bytes = bytes.subspan(n);
    }
    return true;
}

bool writeAt(Handle& file, std::int64_t offset, std::span<const std::byte> bytes) {
    if (platform().SetFilePointer(file, offset, FILE_BEGIN) != offset)
        return false;
    while (!bytes.empty()) {
        std::uint32_t n = 0;
        if (!platform().WriteFile(file, bytes, n) || n == 0)
            return false;
        bytes = bytes.subspan(n);
    }
    return true;
}

// Whether the range holds what the last pass wrote there.
bool lastPassLanded(Handle& file, const PassStream& last, std::int64_t offset, std::int64_t count) {
    std::vector<std::byte> expected(static_cast<std::size_t>(count)), found(expected.size());
    last.Fill(0, expected);
    return readAt(file, offset, found) && found == expected;
}

// Writes the passes over the slack behind Size and cuts the stream back. A file system driver
// may place a write elsewhere than asked (a FUSE FAT server does, past the end of a file):
// the last pass is read back where it belongs.
bool overwriteSlack(Handle& file, TWipeAlgorithm& algorithm, std::int64_t cluster,
                    std::int64_t size, StreamRestorer& restore) {
    const std::int64_t slack = cluster - size % cluster;
    restore.growing();
    PassBuffer buffer;
    const bool written =
        WritePasses(algorithm, file, static_cast<std::uint32_t>(cluster), size, slack, buffer) &&
        lastPassLanded(file, buffer.Streams().back(), size, slack);
    return restore.cutBack() && written;
}

// Buffered: the slack starts anywhere in a sector, which direct I/O refuses.
Handle openStream(const std::string& path) {
    return platform().CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                                 FILE_FLAG_WRITE_THROUGH | FILE_ATTRIBUTE_NORMAL);
}

// Whether a new reader finds the length and, at the end, the data of the last cluster as
// they were (Tail, read before the write).
bool tailIntact(const std::string& path, const std::vector<std::byte>& tail, std::int64_t size) {
    Handle file = openStream(path);
    if (!file.valid())
        return false;
    const StreamRestorer times(file, size); // reading may move the access time
    std::vector<std::byte> found(tail.size());
    return platform().GetFileSize(file) == size &&
           readAt(file, size - static_cast<std::int64_t>(tail.size()), found) && found == tail;
}

enum class TailState { Kept, WrittenBack, Lost };

// Checks the data before the slack and puts it back where the write changed it. Each step on
// a handle of its own: a driver that misplaces writes does so after an earlier access.
TailState checkTail(const std::string& path, const std::vector<std::byte>& tail,
                    std::int64_t size) {
    if (tailIntact(path, tail, size))
        return TailState::Kept;
    {
        Handle file = openStream(path);
        if (!file.valid())
            return TailState::Lost;
        StreamRestorer restore(file, size);
        if (!writeAt(file, size - static_cast<std::int64_t>(tail.size()), tail) ||
            !platform().FlushFileBuffers(file) || !restore.cutBack())
            return TailState::Lost;
    }
    return tailIntact(path, tail, size) ? TailState::WrittenBack : TailState::Lost;
}

} // namespace

TWipeResult TLxWiper::WipeDriveSlack(char DriveLetter) {
    // Progress of this pass counts streams, not bytes of a pass.
    const std::int32_t passes = Algorithm ? Algorithm->Count() : 0;
    if (Algorithm)
        Algorithm->OnProgress = nullptr;
    ReportProgress("", passes, passes, 0, 1, 0, 1);
    const TDriveInfo drive(DriveLetter);
    DoneBytes = 0;
    TipsTotalBytes = drive.TotalSize - drive.FreeSize;
    const std::string root = DriveRoot(DriveLetter);
    if (root.empty()) {
        LogError(std::string(1, DriveLetter) + ":\\ (Nicht gefunden)");
        return wrFailed;
    }
    return WipeFolderSlack(root);
}

TWipeResult TLxWiper::WipeFolderSlack(const std::string& Folder) {
    // An empty path would list the working folder, wherever that is.
    if (Folder.empty())
        return wrFailed;
    const std::string folder = IncludeTrailingPathDelimiter(Folder);
    std::string volume;
    if (!platform().GetVolumePathName(folder, volume)) {
        LogError(folder + " (Nicht gefunden)");
        return wrFailed;
    }
    // A mount point inside the volume, or a file bound onto one, belongs to another volume.
    auto elsewhere = [&](const std::string& path) {
        std::string other;
        return !platform().GetVolumePathName(path, other) || other != volume;
    };

    TWipeResult result = wrSuccess;
    TStringList files;
    ListFiles(files, "*", folder, false, kFileFilter);
    for (const std::string& file : files) {
        if (Cancelled)
            break;
        const std::uint32_t attributes = platform().GetFileAttributes(file);
        // A file gone since the listing is reported by WipeFileSlack.
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            ((attributes & kNoClusters) != 0 || elsewhere(file)))
            continue;
        if (IsProtectedSystemFile(file)) {
            LogError(file + " (Geschützte Systemdatei)");
            continue;
        }
        if (IsUnsupportedFile(attributes)) {
            LogError(file + " (Komprimiert/Verschlüsselt/Sparse)");
            continue;
        }
        if (WipeFileSlack(file) != wrSuccess)
            result = wrFailed;
    }
    if (Cancelled)
        return result;

    TStringList folders;
    ListSubFolders(folder, folders, false);
    for (const std::string& sub : folders) {
        if (Cancelled)
            break;
        if (elsewhere(sub))
            continue;
        if (WipeFolderSlack(sub) != wrSuccess)
            result = wrFailed;
    }
    return result;
}

TWipeResult TLxWiper::WipeFileSlack(const std::string& FileName) {
    if (!FileExists(FileName))
        LogError(FileName + " (Nicht gefunden)");
    TWipeResult result = wrSuccess;
    {
        const ReadOnlyLift writable(FileName);
        std::vector<std::string> streams;
        ListStreams(FileName, streams);
        std::unique_ptr<FileTimes> times;
        if (streams.size() > 1)
            times = std::make_unique<FileTimes>(FileName);
        result = ForEachStream(
            streams, [&](const std::string& stream) { return WipeStreamSlack(FileName, stream); });
    }
    if (OnItemDone)
        OnItemDone(*this, FileName, result, UserData);
    return result;
}

TWipeResult TLxWiper::WipeStreamSlack(const std::string& FileName, const std::string& StreamName) {
    const std::int64_t cluster = ClusterSizeOf(platform().DriveOfPath(FileName));
    if (cluster == 0) {
        LogError(FileName + " (Clustergröße konnte nicht ermittelt werden)");
        return wrNoClusterSize;
    }
    const std::string path = StreamName.empty() ? FileName : FileName + ":" + StreamName;
    CurrentItem = path;
    if (PauseGate)
        PauseGate();
    Handle file = openStream(path);
    if (!file.valid()) {
        if (!reportSwapped(FileName, nullptr))
            LogError(path + " (Dateizugriff verweigert)");
        return wrFailed;
    }
    const std::int64_t size = platform().GetFileSize(file);
    if (size < 0) {
        LogError(FileName + " (Dateizugriff verweigert)");
        return wrFailed;
    }
    const std::int64_t slack = (size + cluster - 1) / cluster * cluster - size;
    TWipeResult result = wrSuccess;
    if (slack == 0) {
        LogSuccess(path + " (Keine Daten enthalten)");
    } else {
        std::vector<std::byte> tail(static_cast<std::size_t>(size % cluster));
        bool overwritten = false;
        bool touched = false;
        {
            StreamRestorer restore(file, size);
            if (Algorithm && readAt(file, size - size % cluster, tail)) {
                touched = true;
                overwritten = overwriteSlack(file, *Algorithm, cluster, size, restore);
            }
        }
        file.Close();
        if (touched) {
            const TailState state = checkTail(path, tail, size);
            if (state != TailState::Kept) {
                overwritten = false;
                platform().OutputDebugString(
                    path + (state == TailState::WrittenBack
                                ? ": the data before the slack changed; written back"
                                : ": the data before the slack may have changed; NOT put back"));
            }
        }
        if (overwritten) {
            LogSuccess(path + " (Dateiüberhang überschrieben)");
        } else {
            LogError(path + " (Fehler beim Überschreiben)");
            result = wrFailed;
        }
    }
    DoneBytes += size;

    const std::int32_t passes = Algorithm ? Algorithm->Count() : 0;
    ReportProgress(CurrentItem, passes, passes, 1, 1, DoneBytes, TipsTotalBytes);
    return result;
}

} // namespace purgix
