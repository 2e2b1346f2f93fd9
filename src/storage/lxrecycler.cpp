#include "lxrecycler.h"

#include "DeviceAccess.h"
#include "platform/Path.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace purgix {

namespace {

struct ListedItem {
    std::string name;
    std::uint32_t attr = 0;
    std::int64_t size = 0;
};

constexpr std::uint32_t kNotPlainFile =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_SYSTEM;

bool isFolder(const ListedItem& item) {
    return item.attr & FILE_ATTRIBUTE_DIRECTORY;
}

// One folder's entries with their attributes and sizes, in byte order of names. Links are
// reported as links, so nothing below ever follows one.
std::vector<ListedItem> listFolder(const std::string& folder, const std::string& mask) {
    std::vector<ListedItem> items;
    TSearchRec rec;
    for (int r = platform().FindFirst(folder + mask, faAnyFile, rec); r == 0;
         r = platform().FindNext(rec))
        if (rec.Name != "." && rec.Name != "..")
            items.push_back({rec.Name, rec.Attr, rec.Size});
    platform().FindClose(rec);
    return items;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Windows ignores the case of names, so what it wrote as "$Recycle.Bin" or "DC5.TXT" must be
// found on case-sensitive Linux file systems too: the entries of folder whose names equal
// name ignoring ASCII case, in listing order.
std::vector<ListedItem> namedIgnoringCase(const std::string& folder, const std::string& name) {
    std::vector<ListedItem> found = listFolder(folder, name);
    // The mask matcher knows wildcards; a name never means one.
    std::erase_if(found,
                  [&](const ListedItem& item) { return !equalsIgnoringCase(item.name, name); });
    return found;
}

// The path of folder + name as it exists, its case aside; empty when there is none.
std::string existingIgnoringCase(const std::string& folder, const std::string& name) {
    if (platform().GetFileAttributes(folder + name) != INVALID_FILE_ATTRIBUTES)
        return folder + name;
    const auto found = namedIgnoringCase(folder, name);
    return found.empty() ? std::string() : folder + found.front().name;
}

std::string systemError() {
    return platform().FormatMessage(GetLastError());
}

// Opens an index file the way Windows does while it reads one: nobody else may have it open.
Handle openIndex(const std::string& path) {
    Handle file = platform().CreateFile(path, GENERIC_READ, 0, OPEN_EXISTING, 0);
    if (!file)
        throw RecyclerError("cannot open " + path + ": " + systemError());
    return file;
}

// Fills buffer as far as the file goes; the count read.
std::size_t readFully(Handle& file, std::span<std::byte> buffer, const std::string& path) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        std::uint32_t got = 0;
        const auto chunk =
            buffer.subspan(done, std::min<std::size_t>(buffer.size() - done,
                                                       std::numeric_limits<std::uint32_t>::max()));
        if (!platform().ReadFile(file, chunk, got))
            throw RecyclerError("cannot read " + path + ": " + systemError());
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// The file's first bytes, at most limit of them.
std::vector<std::byte> readHead(Handle& file, std::size_t limit, const std::string& path) {
    const std::int64_t size = platform().GetFileSize(file);
    std::vector<std::byte> data(
        size >= 0 ? std::min<std::size_t>(static_cast<std::uint64_t>(size), limit) : limit);
    data.resize(readFully(file, data, path));
    return data;
}

void notify(const std::function<void()>& onProcessMessages, std::size_t i) {
    if (onProcessMessages && i % 100 == 0)
        onProcessMessages();
}

// The [Trash Info] group of a .trashinfo file; false when it cannot be read.
bool readTrashInfo(const std::string& path, recycler::TrashInfo& info) {
    Handle file = platform().CreateFile(path, GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        OPEN_EXISTING, 0);
    if (!file)
        return false;
    try {
        // A path is at most a few kilobytes even when fully escaped.
        const auto data = readHead(file, 64 * 1024, path);
        info = recycler::ParseTrashInfo(
            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    } catch (const RecyclerError&) {
        return false;
    }
    return true;
}

// Hands every record of the INFO2 file in Folder that names an item to Visit, with the file,
// the record's offset and size, until Visit returns false.
void forEachInfo2Record(const std::string& Folder,
                        const std::function<bool(const std::string&, recycler::Info2Record&,
                                                 std::int64_t, std::size_t)>& Visit) {
    std::string indexPath;
    for (const ListedItem& item : namedIgnoringCase(Folder, "INFO2"))
        if (!(item.attr & kNotPlainFile)) {
            indexPath = Folder + item.name;
            break;
        }
    if (indexPath.empty())
        return;
    Handle file = openIndex(indexPath);
    std::vector<std::byte> header(recycler::kInfo2Header);
    if (readFully(file, header, indexPath) < header.size())
        return;
    const std::size_t recordSize = recycler::Info2RecordSize(header);
    if (recordSize == 0)
        return;
    std::vector<std::byte> record(recordSize);
    for (std::size_t i = 0; readFully(file, record, indexPath) == recordSize; ++i) {
        recycler::Info2Record item;
        if (recycler::ParseInfo2Record(record, item) &&
            !Visit(indexPath, item, static_cast<std::int64_t>(header.size() + i * recordSize),
                   recordSize))
            return;
    }
}

} // namespace

namespace recycler {

TDateTime FileTimeToLocalDateTime(std::uint64_t fileTime) {
    if (fileTime == 0)
        return 0;
    constexpr std::uint64_t kTicksPerSecond = 10'000'000;
    const int millisecond = static_cast<int>(fileTime % kTicksPerSecond / 10'000);
    FILETIME local = 0;
    SYSTEMTIME time;
    if (fileTime > static_cast<std::uint64_t>(INT64_MAX) ||
        !platform().FileTimeToLocalFileTime(static_cast<FILETIME>(fileTime), local) ||
        !FileTimeToSystemTime(local, time))
        return 0;
    return EncodeDateTime(time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute,
                          std::min<int>(time.wSecond, 59), millisecond);
}

} // namespace recycler

void TRecylceEntry::ReadChildren(const std::function<void()>& OnProcessMessages) {
    // What is mounted in the bin lies on another file system: it is not in the bin.
    if (!IsDirectory(PhysicalName) || platform().IsMountPoint(PhysicalName))
        return;
    const std::string folder = IncludeTrailingPathDelimiter(PhysicalName);
    const auto items = listFolder(folder, "*");
    for (std::size_t i = 0; i < items.size(); ++i) {
        notify(OnProcessMessages, i);
        const ListedItem& item = items[i];
        auto child = std::make_unique<TRecylceEntry>();
        child->PhysicalName = folder + item.name;
        child->FormerDelimiter = FormerDelimiter;
        // A child of an item whose origin is unknown has no known origin either.
        if (!FormerPath.empty())
            child->FormerPath =
                (FormerPath.back() == FormerDelimiter ? FormerPath : FormerPath + FormerDelimiter) +
                item.name;
        child->DeletionTime = DeletionTime;
        child->Size = item.size;
        if (isFolder(item)) {
            child->IsFolder = true;
            child->Size = 0;
            child->PhysicalName += PathDelim;
            if (!child->FormerPath.empty())
                child->FormerPath += FormerDelimiter;
            child->ReadChildren(OnProcessMessages);
        }
        Children.push_back(std::move(child));
    }
}

void TLxRecycler::ReadDrive(char DriveLetter) {
    Entries.clear();
    const std::string root = DriveRoot(DriveLetter);
    if (root.empty())
        return;

    auto binFolders = [&](const std::string& name) {
        std::vector<std::string> folders;
        for (const ListedItem& item : namedIgnoringCase(root, name))
            if (isFolder(item))
                folders.push_back(root + item.name + PathDelim);
        return folders;
    };
    for (const std::string& bin : binFolders("$recycle.bin")) {
        ReadRecycleBinFolder(bin);
        TStringList users;
        ListSubFolders(bin, users, false);
        for (const std::string& folder : users)
            ReadRecycleBinFolder(folder);
    }
    for (const char* name : {"RECYCLER", "RECYCLED"})
        for (const std::string& bin : binFolders(name)) {
            ReadInfo2Folder(bin);
            TStringList users;
            ListSubFolders(bin, users, false);
            for (const std::string& folder : users)
                ReadInfo2Folder(folder);
        }

    std::uint32_t uid = 0;
    std::string userName, home;
    if (!platform().GetUserIdentity(uid, userName, home))
        return;
    const std::string id = std::to_string(uid);
    const std::string trashes[] = {root + ".Trash-" + id + PathDelim,
                                   root + ".Trash" + PathDelim + id + PathDelim};
    if (IsDirectory(trashes[0]))
        ReadTrashFolder(trashes[0], root);
    // A shared .Trash that is a link could lead anywhere; the freedesktop rules ignore it.
    if (IsDirectory(root + ".Trash") && IsDirectory(trashes[1]))
        ReadTrashFolder(trashes[1], root);
    const std::string homeTrash = IncludeTrailingPathDelimiter(home) + ".local/share/Trash/";
    const char homeDrive = platform().DriveOfPath(homeTrash);
    if (homeDrive != 0 &&
        std::toupper(static_cast<unsigned char>(homeDrive)) ==
            std::toupper(static_cast<unsigned char>(DriveLetter)) &&
        IsDirectory(homeTrash) && homeTrash != trashes[0] && homeTrash != trashes[1])
        ReadTrashFolder(homeTrash, root);
}

bool FindRecycleBookkeeping(const std::string& PhysicalName, TRecycleBookkeeping& Bookkeeping) {
    const std::string path = ExcludeTrailingPathDelimiter(PhysicalName);
    const auto slash = path.rfind(PathDelim);
    if (slash == std::string::npos || slash == 0)
        return false;
    const std::string folder = path.substr(0, slash + 1);
    const std::string name = path.substr(slash + 1);
    // The last part of a folder path, and of its parent.
    auto baseName = [](std::string folderPath) {
        while (!folderPath.empty() && folderPath.back() == PathDelim)
            folderPath.pop_back();
        return folderPath.substr(folderPath.rfind(PathDelim) + 1);
    };
    const std::string parent = folder.substr(0, folder.rfind(PathDelim, folder.size() - 2) + 1);
    const std::string folderName = baseName(folder), parentName = baseName(parent);
    auto plainFile = [](const std::string& file) {
        const std::uint32_t attributes = platform().GetFileAttributes(file);
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & kNotPlainFile);
    };

    // freedesktop: <trash>/files/NAME with <trash>/info/NAME.trashinfo, the trash being a home
    // trash, a .Trash-UID or .Trash/UID.
    if (folderName == "files" &&
        (parentName == "Trash" || parentName.rfind(".Trash-", 0) == 0 ||
         baseName(parent.substr(0, parent.rfind(PathDelim, parent.size() - 2) + 1)) == ".Trash")) {
        const std::string info = parent + "info/" + name + ".trashinfo";
        if (!plainFile(info))
            return false;
        Bookkeeping = {info, -1, 0};
        return true;
    }
    const bool inRecycleBin = equalsIgnoringCase(folderName, "$Recycle.Bin") ||
                              equalsIgnoringCase(parentName, "$Recycle.Bin");
    if (inRecycleBin && name.size() > 2 && equalsIgnoringCase(name.substr(0, 2), "$R")) {
        const std::string index = existingIgnoringCase(folder, "$I" + name.substr(2));
        if (index.empty() || !plainFile(index))
            return false;
        Bookkeeping = {index, -1, 0};
        return true;
    }
    bool infoBin = false;
    for (const char* bin : {"RECYCLER", "RECYCLED"})
        infoBin =
            infoBin || equalsIgnoringCase(folderName, bin) || equalsIgnoringCase(parentName, bin);
    if (!infoBin)
        return false;
    bool found = false;
    forEachInfo2Record(folder, [&](const std::string& index, recycler::Info2Record& item,
                                   std::int64_t offset, std::size_t size) {
        found = equalsIgnoringCase(recycler::Info2BinName(item.Index, item.Drive, item.FormerPath),
                                   name);
        if (found)
            Bookkeeping = {index, offset, size};
        return !found;
    });
    return found;
}

void TLxRecycler::ReadRecycleBinFolder(const std::string& Folder) {
    const std::string folder = IncludeTrailingPathDelimiter(Folder);
    const auto items = listFolder(folder, "$I*");
    for (std::size_t i = 0; i < items.size(); ++i) {
        notify(OnProcessMessages, i);
        const ListedItem& item = items[i];
        // Index files are plain files; a folder or link of that name is none.
        if (item.attr & kNotPlainFile)
            continue;
        // Only the prefix: the rest of the name (an extension like ".$ix") is the item's own.
        const std::string physical = existingIgnoringCase(folder, "$R" + item.name.substr(2));
        if (physical.empty())
            continue;

        const std::string indexPath = folder + item.name;
        Handle file = openIndex(indexPath);
        // Version 2 holds the path as long as Windows allows paths to be.
        const std::vector<std::byte> data = readHead(file, 28 + 2 * 32768, indexPath);
        file.Close();
        recycler::RecycleBinIndex index;
        if (!recycler::ParseRecycleBinIndex(data, index))
            continue; // truncated: not even the header is there

        auto entry = std::make_unique<TRecylceEntry>();
        entry->Size = index.Size;
        entry->DeletionTime = recycler::FileTimeToLocalDateTime(index.DeletionFileTime);
        entry->FormerPath = std::move(index.FormerPath);
        entry->PhysicalName = physical;
        if (IsDirectory(physical)) {
            entry->PhysicalName += PathDelim;
            entry->IsFolder = true;
            entry->ReadChildren(OnProcessMessages);
        }
        Entries.push_back(std::move(entry));
    }
}

void TLxRecycler::ReadInfo2Folder(const std::string& Folder) {
    const std::string folder = IncludeTrailingPathDelimiter(Folder);
    std::size_t i = 0;
    forEachInfo2Record(
        folder, [&](const std::string&, recycler::Info2Record& item, std::int64_t, std::size_t) {
            notify(OnProcessMessages, i++);
            const std::string physical = existingIgnoringCase(
                folder, recycler::Info2BinName(item.Index, item.Drive, item.FormerPath));
            if (physical.empty())
                return true;

            auto entry = std::make_unique<TRecylceEntry>();
            entry->FormerPath = std::move(item.FormerPath);
            entry->PhysicalName = physical;
            entry->Size = item.Size;
            entry->DeletionTime = recycler::FileTimeToLocalDateTime(item.DeletionFileTime);
            entry->IsFolder = !FileExists(physical);
            if (entry->IsFolder) {
                entry->PhysicalName += PathDelim;
                if (entry->FormerPath.back() != '\\')
                    entry->FormerPath += '\\';
                entry->ReadChildren(OnProcessMessages);
            }
            Entries.push_back(std::move(entry));
            return true;
        });
}

void TLxRecycler::ReadTrashFolder(const std::string& Folder, const std::string& DriveRoot) {
    const std::string folder = IncludeTrailingPathDelimiter(Folder);
    const std::string files = folder + "files/";
    if (!IsDirectory(files))
        return; // also when it is a link: a trash is read where it lies, never elsewhere
    const auto items = listFolder(files, "*");
    for (std::size_t i = 0; i < items.size(); ++i) {
        notify(OnProcessMessages, i);
        const ListedItem& item = items[i];
        auto entry = std::make_unique<TRecylceEntry>();
        entry->FormerDelimiter = PathDelim;
        entry->PhysicalName = files + item.name;
        // Without its .trashinfo the item is still deleted data worth wiping; where it came
        // from is unknown then.
        recycler::TrashInfo info;
        if (readTrashInfo(folder + "info/" + item.name + ".trashinfo", info)) {
            entry->FormerPath = info.Path.empty() || info.Path.front() == PathDelim
                                    ? info.Path
                                    : IncludeTrailingPathDelimiter(DriveRoot) + info.Path;
            entry->DeletionTime = info.DeletionTime;
        }
        if (isFolder(item)) {
            entry->IsFolder = true;
            entry->PhysicalName += PathDelim;
            entry->ReadChildren(OnProcessMessages);
        } else {
            entry->Size = item.size;
        }
        Entries.push_back(std::move(entry));
    }
}

} // namespace purgix
