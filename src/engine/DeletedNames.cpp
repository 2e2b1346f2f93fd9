// Overwriting the names of deleted files: new empty files with random names take over the free
// directory entries (FAT) or file records (NTFS).
#include "LxWiper.h"
#include "methods/Random.h"
#include "storage/DeviceAccess.h"
#include "storage/DriveInfos.h"

#include <sys/stat.h>

namespace purgix {

namespace {

constexpr std::int64_t kFilesPerBatchFolder = 3000;
constexpr std::size_t kNtfsNameLength = 242;
// No FAT folder holds more entries; a folder that takes more is growing and gains nothing.
constexpr std::size_t kMaxFolderEntries = 65536;
constexpr std::int64_t kDefaultFileRecordSize = 1024;

void seedFromCounter() {
    SetRandSeed(static_cast<std::uint32_t>(platform().QueryPerformanceCounter()));
}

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
MftState readMft(char DriveLetter) {
    const TDriveInfo info(DriveLetter);
    if (!info.NTFSInfos)
        return {};
    const NTFS_VOLUME_DATA_BUFFER& data = info.NTFSInfos->VolumeData;
    return {data.MftValidDataLength, data.BytesPerFileRecordSegment};
}

std::string drivePrefix(char DriveLetter) {
    return std::string(1, DriveLetter) + ":\\";
}

bool deviceOf(const std::string& path, dev_t& device) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return false;
    device = st.st_dev;
    return true;
}

// The sub-folders below Folder in pre-order, without descending into other file systems
// mounted inside the volume: their entries are not this volume's.
void listVolumeFolders(const std::string& Folder, dev_t device, TStringList& List) {
    TStringList children;
    ListSubFolders(Folder, children, false);
    for (const std::string& child : children) {
        dev_t childDevice = 0;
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

    void removeAll() {
        for (const std::string& file : files)
            platform().DeleteFile(file);
        files.clear();
        for (const std::string& folder : folders)
            platform().RemoveDirectory(folder);
        folders.clear();
        for (auto parent = parents.rbegin(); parent != parents.rend(); ++parent)
            platform().RemoveDirectory(*parent);
        parents.clear();
    }
};

// Creates Folder, which must be new, and whichever of its parents are missing; the parents it
// made are added to Parents.
bool createFolderTree(const std::string& Folder, std::vector<std::string>& Parents) {
    std::vector<std::string> missing;
    std::string path = Folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    while (!path.empty() && platform().GetFileAttributes(path) == INVALID_FILE_ATTRIBUTES) {
        missing.push_back(path + "/");
        const auto slash = path.rfind('/');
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
        const std::string folder = Root + "~WIPE" + std::to_string(n) + "/";
        if (platform().GetFileAttributes(folder) == INVALID_FILE_ATTRIBUTES)
            return folder;
    }
}

} // namespace

std::int32_t TLxWiper::FillFolderEntries(const std::string& Folder,
                                         std::vector<std::string>& CreatedFiles) {
    // A full volume ends the fill where the folder's clusters are used up. With space left the
    // folder grows instead, and by then every old entry is taken: a drop of the free space
    // ends it. The base is read after our first file, since some servers write their table
    // only with the next change and earlier work would look like growth.
    bool known = false;
    const bool watchGrowth = freeBytes(Folder, known) > 0 && known;
    bool haveBase = false;
    std::uint64_t base = 0;
    for (std::size_t created = 0; created < kMaxFolderEntries; ++created) {
        // Where the free entries run into a cluster that does not follow physically, a name may
        // only fill them up to it: an 8.3 name takes two entries there, a long one three.
        const std::uint32_t beforeGap = platform().FreeFolderEntriesBeforeGap(Folder);
        if (beforeGap < 2)
            break;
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

std::int32_t TLxWiper::WipeFatDeletedNames(char DriveLetter) {
    const std::int32_t passCount = Algorithm ? Algorithm->Count() : 1;
    if (OnProgress)
        OnProgress(*this, "", Phase, passCount, passCount, 0, 1, 0, 1, UserData);
    const std::string root = DriveRoot(DriveLetter);
    dev_t device = 0;
    // Without its root the listing would run in the working folder.
    if (root.empty() || !deviceOf(root, device)) {
        LogError(drivePrefix(DriveLetter) + " => Laufwerk nicht gefunden.");
        return wrNotFound;
    }
    // The fill's last writes settle before the folders are walked.
    platform().Sleep(1000);
    seedFromCounter();

    TStringList folders;
    listVolumeFolders(root, device, folders);
    std::vector<std::string> createdFiles;
    CreatedItems created(createdFiles);
    const auto total = static_cast<std::int64_t>(folders.size());
    for (std::int64_t i = 0; i < total && !Cancelled; ++i) {
        if (PauseGate)
            PauseGate();
        const std::string& folder = folders[static_cast<std::size_t>(i)];
        FillFolderEntries(folder, createdFiles);
        if (OnProgress)
            Cancelled =
                OnProgress(*this, folder, Phase, passCount, passCount, 1, 1, i, total, UserData);
    }
    created.removeAll();

    if (Cancelled) {
        LogError(drivePrefix(DriveLetter) +
                 " => Überschreiben von gelöschten Dateinamen vom Anwender abgebrochen.");
        return wrCancelled;
    }
    LogSuccess(drivePrefix(DriveLetter) +
               " => Überschreiben von gelöschten Dateinamen abgeschlossen.");
    return wrSuccess;
}

std::int32_t TLxWiper::WipeNtfsDeletedNames(char DriveLetter) {
    const std::int32_t passCount = Algorithm ? Algorithm->Count() : 1;
    if (OnProgress)
        OnProgress(*this, "", Phase, passCount, passCount, 0, 1, 0, 1, UserData);
    const std::string root = DriveRoot(DriveLetter);
    if (root.empty()) {
        LogError(drivePrefix(DriveLetter) + " => Laufwerk nicht gefunden.");
        return wrNotFound;
    }
    const MftState start = readMft(DriveLetter);
    std::int32_t result = wrSuccess;
    seedFromCounter();

    std::vector<std::string> createdFiles;
    CreatedItems created(createdFiles);
    if (start.validDataLength <= 0) {
        // Unreadable: the growth that ends the loop could never be seen.
        result = wrFailed;
    } else {
        // Every free record lies within the MFT as it was; once that many files exist it must
        // have grown, and a reading that still says otherwise is not to be trusted.
        const std::int64_t maxFiles =
            start.validDataLength /
            (start.recordSize > 0 ? start.recordSize : kDefaultFileRecordSize);
        std::int64_t count = 0;
        std::string batch;
        while (!Cancelled) {
            if (PauseGate)
                PauseGate();
            if (OnProgress)
                Cancelled =
                    OnProgress(*this, "", Phase, passCount, passCount, 0, 1, 0, 1, UserData);
            const std::string name = randomLetters(kNtfsNameLength);
            if (count % kFilesPerBatchFolder == 0) {
                batch = nextBatchFolder(root);
                if (!createFolderTree(batch, created.parents)) {
                    LogError(batch + ":Temporärer Ordner konnte nicht erzeugt werden.");
                    result = wrFailed;
                    break;
                }
                created.folders.push_back(batch);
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
            if (readMft(DriveLetter).validDataLength > start.validDataLength) {
                result = wrSuccess;
                break;
            }
            if (count >= maxFiles) {
                result = wrFailed;
                break;
            }
        }
    }
    created.removeAll();

    if (start.validDataLength > 0 && readMft(DriveLetter).validDataLength > start.validDataLength) {
        LogSuccess(drivePrefix(DriveLetter) +
                   " => Gelöschte Dateinamen erfolgreich überschrieben.");
        result = wrSuccess;
    } else {
        LogError(drivePrefix(DriveLetter) +
                 " => Gelöschte Dateinamen möglicherweise NICHT vollständig überschrieben.");
    }
    if (OnProgress)
        OnProgress(*this, "", Phase, passCount, passCount, 1, 1, 1, 1, UserData);
    return result;
}

} // namespace purgix
