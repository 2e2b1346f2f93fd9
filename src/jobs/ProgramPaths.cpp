#include "ProgramPaths.h"

#include "engine/LxWiper.h"
#include "platform/Path.h"
#include "platform/Platform.h"
#include "storage/DeviceAccess.h"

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

} // namespace

std::string ProgramFolder() {
    const std::string exe = platform().GetModuleFileName();
    return ExtractFilePath(exe);
}

std::string DataPath() {
    return ProgramFolder() + "DATA/";
}

std::string AlgorithmFile() {
    return DataPath() + "algorithm.xml";
}

std::string LogPath() {
    const std::string beside = ProgramFolder() + "Logs/";
    if (writableFolder(beside))
        return beside;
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
    throw EngineError("Kein Ordner für die Protokolle: weder " + beside +
                      " noch der Datenordner des Benutzers ist beschreibbar");
}

} // namespace purgix
