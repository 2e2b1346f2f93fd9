#include "ProgramPaths.h"

#include "engine/LxWiper.h"
#include "platform/Path.h"
#include "platform/Platform.h"
#include "storage/DeviceAccess.h"

#include <cstdlib>

namespace purgix {

namespace {

bool writableFolder(const std::string& folder) {
    if (!IsDirectory(folder) && !platform().CreateDirectory(folder))
        return false;
    const std::string probe = UniqueFileName(folder + ".purgix-probe");
    Handle file = platform().CreateFile(probe, GENERIC_WRITE, 0, CREATE_NEW, 0);
    if (!file.valid())
        return false;
    file.Close();
    platform().DeleteFile(probe);
    return true;
}

// The prefix the program is installed under: the parent of its bin/ folder.
std::string installPrefix() {
    std::string folder = ProgramFolder();
    folder.pop_back();
    return folder.substr(0, folder.rfind('/') + 1);
}

std::string stateFolder() {
    const char* named = std::getenv("PURGIX_STATE_DIR");
    std::string folder = named && *named ? named : "/var/";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

// Makes Folder and the folders from Top down to it; new ones are for root alone, since
// reports and stores name what was destroyed.
bool makeStateFolder(const std::string& top, const std::string& folder) {
    for (std::size_t end = folder.find('/', top.size() - 1); end != std::string::npos;
         end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end + 1);
        if (IsDirectory(part))
            continue;
        if (!platform().CreateOwnerOnlyDirectory(part))
            return false;
    }
    return IsDirectory(folder);
}

// Copies the shipped store under a temporary name and renames it, so that no reader sees half
// a store and two first starts cannot overwrite each other.
bool seedStore(const std::string& shipped, const std::string& store) {
    std::string bytes;
    if (!ReadWholeFile(shipped, bytes))
        return false;
    const std::string temporary = UniqueFileName(store + ".new");
    Handle file = platform().CreateFile(temporary, GENERIC_WRITE, 0, CREATE_NEW, 0);
    if (!file.valid())
        return false;
    std::uint32_t written = 0;
    const bool complete = platform().WriteFile(file, std::as_bytes(std::span(bytes)), written) &&
                          written == bytes.size() && platform().FlushFileBuffers(file);
    file.Close();
    if (!complete || !platform().MoveFile(temporary, store)) {
        platform().DeleteFile(temporary);
        return FileExists(store); // another start may have been quicker
    }
    return true;
}

} // namespace

std::string ProgramFolder() {
    const std::string exe = platform().GetModuleFileName();
    return ExtractFilePath(exe);
}

bool Installed() {
    return !IsDirectory(ProgramFolder() + "DATA/") &&
           IsDirectory(installPrefix() + "share/purgix/");
}

std::string DataFolder() {
    return Installed() ? installPrefix() + "share/purgix/" : ProgramFolder();
}

std::string DataPath() {
    return DataFolder() + "DATA/";
}

std::string LocaleFolder() {
    return Installed() ? installPrefix() + "share/locale/" : ProgramFolder() + "locale/";
}

std::string ShippedAlgorithmFile() {
    return DataPath() + "algorithm.xml";
}

std::string AlgorithmFile() {
    const std::string shipped = ShippedAlgorithmFile();
    if (!Installed())
        return shipped;
    const std::string top = stateFolder();
    const std::string folder = top + "lib/purgix/";
    const std::string store = folder + "algorithm.xml";
    if (FileExists(store))
        return store;
    if (makeStateFolder(top, folder) && seedStore(shipped, store))
        return store;
    return shipped;
}

std::string LogPath() {
    const bool installed = Installed();
    const std::string first = installed ? stateFolder() + "log/purgix/" : ProgramFolder() + "Logs/";
    if ((!installed || makeStateFolder(stateFolder(), first)) && writableFolder(first))
        return first;
    std::uint32_t uid = 0;
    std::string name, home;
    if (platform().GetUserIdentity(uid, name, home)) {
        // Folders are made without following links: resolve those of the home folder.
        home = platform().GetFinalPathName(home);
        std::string folder = home;
        for (const char* part :
             {".local/", ".local/share/", ".local/share/purgix/", ".local/share/purgix/Logs/"}) {
            folder = home + part;
            if (!IsDirectory(folder) && !platform().CreateDirectory(folder))
                break;
        }
        if (writableFolder(folder) && folder == home + ".local/share/purgix/Logs/")
            return folder;
    }
    throw EngineError("Kein Ordner für die Protokolle: weder " + first +
                      " noch der Datenordner des Benutzers ist beschreibbar");
}

} // namespace purgix
