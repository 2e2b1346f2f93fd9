// Overwriting the free space of a volume: fill files take up every free byte and are
// overwritten with the method; cluster tips before and the names of deleted files around it.
#include "LxWiper.h"
#include "platform/Path.h"
#include "storage/DeviceAccess.h"
#include "storage/DriveInfos.h"
#include "storage/FormatSize.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace purgix {

namespace {

constexpr std::uint32_t kFullSizeFlags =
    FILE_FLAG_WRITE_THROUGH | FILE_FLAG_NO_BUFFERING | FILE_ATTRIBUTE_NORMAL;
constexpr std::uint32_t kSmallFlags = FILE_FLAG_WRITE_THROUGH | FILE_ATTRIBUTE_NORMAL;
// Directory entries a fill file's name takes on FAT: two for its long name, one for the 8.3 one.
constexpr std::uint32_t kFillNameEntries = 3;
// Kernel file systems commit their journal before they refuse space; a server in user space
// may settle a moment later. A short wait covers it without slowing every fill.
constexpr std::uint32_t kLateSpaceWaitMs = 20;

std::string rootLine(char letter) {
    return std::string(1, letter) + ":\\";
}

// The first free folder of the series ~WIPE0, ~WIPE1, … at the root.
std::string freeFillFolder(const std::string& root) {
    for (int n = 0;; ++n) {
        const std::string folder = root + "~WIPE" + std::to_string(n) + PathDelim;
        if (!IsDirectory(folder) && platform().GetFileAttributes(folder) == INVALID_FILE_ATTRIBUTES)
            return folder;
    }
}

// Everything a fill creates goes again, however the operation ends.
class FillFiles {
public:
    ~FillFiles() { removeAll(); }
    void add(const std::string& file) { files_.push_back(file); }
    void setFolder(const std::string& folder) { folder_ = folder; }
    // Where the volume cannot be flushed as a whole: each file's last pass.
    bool flushEach() const { return std::all_of(files_.begin(), files_.end(), FlushPath); }
    // Whether the folder and everything in it is gone.
    bool removeAll() {
        for (const std::string& file : files_)
            platform().DeleteFile(file);
        files_.clear();
        const bool gone = folder_.empty() || platform().RemoveDirectory(folder_);
        folder_.clear();
        return gone;
    }

private:
    std::vector<std::string> files_;
    std::string folder_;
};

// The reserve a file system keeps from everyone, the administrator included, holds old data
// too: it is lowered for the fill and comes back however the fill ends.
class LoweredReserve {
public:
    explicit LoweredReserve(const std::string& root)
        : root_(root), saved_(platform().ReservedVolumeBytes(root)) {
        lowered_ = saved_ > 0 && platform().SetReservedVolumeBytes(root_, 0);
    }
    ~LoweredReserve() { restore(); }
    LoweredReserve(const LoweredReserve&) = delete;
    LoweredReserve& operator=(const LoweredReserve&) = delete;
    bool restore() {
        const bool restored = !lowered_ || platform().SetReservedVolumeBytes(root_, saved_);
        lowered_ = false;
        return restored;
    }

private:
    const std::string root_;
    const std::uint64_t saved_;
    bool lowered_ = false;
};

} // namespace

bool IsOwnTemporaryFile(const std::string& name) {
    static const std::regex own(R"(~wipefile0(\(\d+\))?\.dat|[A-Z]{242}(\(\d+\))?)");
    return std::regex_match(name, own);
}

bool TLxWiper::UncompressFolder(const std::string& Folder) {
    Handle folder = platform().CreateFile(Folder, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS);
    if (!folder.valid())
        return true;
    std::uint16_t state = 0;
    if (platform().GetCompression(folder, state) && state != 0)
        return platform().SetCompression(folder, 0);
    return true;
}

// Fill folders that a crash or power loss left behind: the fill leaves the volume full, so they
// go first. Only the program's own files are deleted; anything else keeps its folder.
void removeLeftovers(TLxWiper& wiper, char letter, const std::string& root) {
    TSearchRec rec;
    std::vector<std::string> folders;
    for (int r = platform().FindFirst(root + "~WIPE*", faDirectory | faHidden, rec); r == 0;
         r = platform().FindNext(rec))
        if ((rec.Attr & FILE_ATTRIBUTE_DIRECTORY) &&
            std::regex_match(rec.Name, std::regex(R"(~WIPE\d+)")))
            folders.push_back(root + rec.Name + PathDelim);
    platform().FindClose(rec);
    for (const std::string& folder : folders) {
        TStringList entries;
        ListFiles(entries, "*", folder, false, faAnyFile);
        for (const std::string& entry : entries)
            if (!IsDirectory(entry) && IsOwnTemporaryFile(entry.substr(folder.size())))
                platform().DeleteFile(entry);
        if (platform().RemoveDirectory(folder))
            wiper.LogHeaderLine(rootLine(letter) +
                                " => Reste eines unterbrochenen Vorgangs entfernt: " + folder);
    }
}

namespace {

// Fills the free space of the volume at root with files in folder, each overwritten with the
// job's passes, the last of them left for the caller's one flush; the files stay for the caller
// to remove. False when a file could not be overwritten: a device that fails takes no more.
bool fillVolume(TLxWiper& wiper, const std::string& root, const std::string& folder,
                std::uint32_t cluster, std::int64_t previousFree, std::uint64_t reserve,
                FillFiles& fill) {
    const std::int64_t chunk = std::int64_t(cluster) * ((51200000 + cluster - 1) / cluster);
    std::int64_t size = chunk;
    bool endPhase = false;
    std::int32_t retries = 0;
    std::uint32_t createFlags = kFullSizeFlags;
    // The names run ~wipefile0.dat, ~wipefile0(1).dat, …: the first free ones, found without
    // testing the whole series again for every file.
    std::int64_t nextNumber = 0;
    auto nextName = [&] {
        for (;; ++nextNumber) {
            const std::string name =
                folder + "~wipefile0" +
                (nextNumber == 0 ? std::string() : "(" + std::to_string(nextNumber) + ")") + ".dat";
            if (!FileExists(name))
                return name;
        }
    };
    bool gapsMatter = true;
    while (!wiper.Cancelled) {
        // Where a fill file's name would be laid across a gap between the folder's clusters,
        // deleting it again would damage data (see FreeFolderEntriesBeforeGap): the fill ends.
        if (gapsMatter) {
            const std::uint32_t beforeGap = platform().FreeFolderEntriesBeforeGap(folder);
            if (beforeGap < kFillNameEntries)
                break;
            gapsMatter = beforeGap != UINT32_MAX; // a folder without the limit keeps none
        }
        const std::string name = nextName();
        Handle file = platform().CreateFile(name, GENERIC_WRITE, 0, CREATE_ALWAYS, createFlags);
        if (!file.valid())
            break; // the volume takes no further file
        fill.add(name);
        const bool extended =
            !(platform().SetFilePointer(file, size, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
              GetLastError() != NO_ERROR) &&
            platform().SetEndOfFile(file);
        file.Close();
        if (extended) {
            // A device that fails takes no more: what it holds cannot be trusted to be wiped.
            if (wiper.OverwriteFile(name, "", false, !endPhase, LastPass::LeftToCaller) !=
                    wrSuccess &&
                !wiper.Cancelled)
                return false;
            continue;
        }
        std::int64_t free = 0;
        if (!endPhase) {
            std::uint64_t totalFree = 0;
            platform().GetDiskFreeSpaceEx(root, nullptr, nullptr, &totalFree);
            // What the file system counts as free but gives to nobody is not asked for: every
            // refused request costs it a journal commit.
            free = static_cast<std::int64_t>(totalFree > reserve ? totalFree - reserve : 0);
            if (free == 0) {
                retries = 0;
                endPhase = true;
            }
        }
        createFlags = kSmallFlags;
        size = endPhase ? 4096 - std::int64_t(retries) * 512 : free - std::int64_t(retries) * 1024;
        if (free == previousFree) {
            ++retries;
            // A moment for space the file system frees late; after a few rounds it will not
            // come, and waiting on would only slow the end of the fill.
            if (retries == 1 && !endPhase)
                platform().Sleep(kLateSpaceWaitMs);
            if (endPhase && retries > 15)
                break;
        } else {
            retries = 0;
        }
        // Free space that is reported but cannot be had (file systems keep reserves): the
        // request halves after a few unchanged rounds instead of shrinking by 1 KiB forever.
        if (!endPhase && retries > 3)
            size = free / (std::int64_t(1) << std::min(retries - 3, 40));
        if (!endPhase && size < 4096) {
            endPhase = true;
            retries = 0;
            size = 4096;
        }
        if (size < 0)
            size = 0;
        previousFree = free;
    }
    return true;
}

} // namespace

void TLxWiper::TrimFreeSpace(char DriveLetter) {
    const std::string root = DriveRoot(DriveLetter);
    if (Settings.Discard == dm_off)
        return;
    if (Settings.Discard == dm_default) {
        std::string device;
        STORAGE_MEDIA_INFO media;
        if (!platform().GetVolumeNameForVolumeMountPoint(root, device) ||
            !platform().GetStorageMediaInfo(device, media) || !IsFlashMedia(media))
            return;
    }
    const std::string prefix = rootLine(DriveLetter) + " => Freier Speicherplatz ";
    std::uint64_t trimmed = 0;
    if (platform().TrimVolume(root, trimmed))
        LogSuccess(prefix + "verworfen (Trim, " + FormatSize(static_cast<std::int64_t>(trimmed)) +
                   ").");
    else if (const std::uint32_t error = GetLastError(); error == ERROR_NOT_SUPPORTED)
        LogSuccess(prefix + "nicht verworfen: Dateisystem oder Gerät kennt kein Discard.");
    else
        LogError(prefix + "konnte nicht verworfen werden (" + platform().FormatMessage(error) +
                 ").");
}

TLxWiper::FreeSpaceWork TLxWiper::planFreeSpace(char DriveLetter) const {
    const TDriveInfo drive(DriveLetter);
    FreeSpaceWork work;
    if (Settings.WipeClusterTips)
        work.Tips = std::max<std::int64_t>(drive.TotalSize - drive.FreeSize, 0);
    work.Fill = drive.FreeSize * (Algorithm ? Algorithm->Count() : 0);
    // Steps that write no counted bytes weigh a hundredth of the volume's bytes each, at least
    // a mebibyte's worth: enough for an estimate, too little to distort it.
    const std::int64_t step = std::max<std::int64_t>((work.Tips + work.Fill) / 100, 1 << 20);
    if (drive.FileSystem == fsNtfs || Settings.WipeDeletedNames)
        work.Names = step;
    work.Journal = step;
    return work;
}

TWipeResult TLxWiper::WipeFreeSpace(char DriveLetter) {
    const FreeSpaceWork work = plannedFreeSpace(DriveLetter);
    const std::int64_t end = shareEnd() + work.Sum();
    const TWipeResult result = freeSpaceSteps(DriveLetter, work);
    // The volume's part of the job is over, also where a step ended early or had nothing to do.
    beginShare(end - shareEnd());
    if (!Cancelled) {
        const std::int32_t passes = Algorithm ? Algorithm->Count() : 0;
        ReportProgress(CurrentItem, passes, passes, 1, 1, 1, 1);
    }
    return result;
}

TWipeResult TLxWiper::freeSpaceSteps(char DriveLetter, const FreeSpaceWork& Work) {
    const char L = DriveLetter;
    UnderWay(rootLine(L) + " (freier Speicherplatz)");
    const std::string root = DriveRoot(L);
    const std::uint32_t cluster = ClusterSizeOf(L);
    if (root.empty() || cluster == 0) {
        LogError(rootLine(L) + " (Clustergröße konnte nicht ermittelt werden)");
        return wrNoClusterSize;
    }
    // Only a volume of its own is filled: a drive bound to a mere folder would fill whatever
    // volume holds that folder.
    std::string volumeRoot;
    if (!platform().GetVolumePathName(root, volumeRoot) || volumeRoot != root) {
        LogError(rootLine(L) + " (" + root + " ist kein eigenes Laufwerk)");
        return wrNotFound;
    }
    if (MountedReadOnly(root)) {
        LogError(rootLine(L) + kReadOnlyVolume);
        return wrFailed;
    }
    removeLeftovers(*this, L, root);
    verifier_.BeginItem();

    // Every step runs even when one before failed; each failure reaches the result.
    TWipeResult result = wrSuccess;
    if (Settings.WipeClusterTips) {
        Phase = phClusterTips;
        beginShare(Work.Tips);
        if (WipeDriveSlack(L) != wrSuccess && !Cancelled) {
            LogError(rootLine(L) + " => Einige Dateiüberhänge wurden nicht vollständig entfernt");
            result = wrFailed;
        }
    }

    const TDriveInfo drive(L);
    const bool ntfs = drive.FileSystem == fsNtfs;

    const std::string folder = freeFillFolder(root);
    FillFiles fill;
    if (!platform().CreateDirectory(folder)) {
        LogError(folder + ":Temporärer Ordner konnte nicht erzeugt werden.");
        return wrFailed;
    }
    fill.setFolder(folder);
    if (!UncompressFolder(folder)) {
        LogError(folder + ":Temporärer Ordner konnte nicht dekomprimiert werden.");
        return wrFailed;
    }

    LoweredReserve lowered(root);
    const std::uint64_t reserve = platform().ReservedVolumeBytes(root);
    BeginItem(phFreeSpace);
    beginShare(Work.Fill, true);
    if (!fillVolume(*this, root, folder, cluster, drive.FreeSize, reserve, fill))
        result = wrFailed;

    // The last pass of every fill file reaches the medium before the files are freed again: one
    // flush for all of them instead of one per file.
    if (!FlushVolumeOr(root, [&] { return fill.flushEach(); })) {
        LogError(rootLine(L) +
                 " => Fülldateien konnten nicht auf den Datenträger geschrieben werden");
        if (result == wrSuccess)
            result = wrFailed;
    }

    // What the fill could not reach: space still reported free, which includes the reserve the
    // file system keeps even from the administrator.
    std::uint64_t unreached = 0;
    if (!Cancelled) {
        platform().GetDiskFreeSpaceEx(root, nullptr, nullptr, &unreached);
        NotReachedBytes += static_cast<std::int64_t>(unreached);
    }
    const bool reserveBack = lowered.restore();
    if (!reserveBack)
        LogError(rootLine(L) +
                 " => Reserve des Dateisystems konnte nicht wiederhergestellt werden");

    auto keepFirstFailure = [&](TWipeResult r) {
        if (result == wrSuccess)
            result = r;
    };
    if (!ntfs && !Cancelled && Settings.WipeDeletedNames) {
        Phase = phDeletedNames;
        beginShare(Work.Names);
        keepFirstFailure(WipeFatDeletedNames(L));
    }
    if (!fill.removeAll()) {
        LogError(folder + ":Temporärer Ordner konnte nicht entfernt werden.");
        keepFirstFailure(wrFailed);
    }
    beginShare(Work.Journal);
    keepFirstFailure(WipeVolumeJournal(DriveRoot(L)));

    if (Cancelled) {
        LogUserCancel();
        return wrCancelled;
    }
    if (ntfs) {
        Phase = phDeletedNames;
        beginShare(Work.Names / 2);
        keepFirstFailure(WipeNtfsDeletedNames(L));
        if (!Cancelled) {
            beginShare(Work.Names - Work.Names / 2);
            keepFirstFailure(WipeNtfsFolderIndexes(L));
            if (Cancelled) {
                LogUserCancel();
                return wrCancelled;
            }
        }
    }
    TrimFreeSpace(L);
    // Old data may lie in free space beyond the reserve that no one can allocate.
    if (result == wrSuccess && (unreached > reserve || !reserveBack))
        result = wrFailed;
    const std::string notReached =
        unreached > 0
            ? " (" + FormatSize(static_cast<std::int64_t>(unreached)) + " nicht erreichbar)"
            : "";
    if (result == wrSuccess) {
        LogSuccess(rootLine(L) + " => Freier Speicherplatz erfolgreich überschrieben" + notReached);
        logVerified(rootLine(L));
    } else {
        LogError(rootLine(L) + " => Freier Speicherplatz nicht vollständig überschrieben" +
                 notReached);
    }
    return result;
}

} // namespace purgix
