// Which drive letters and disk numbers this machine has: letters name mounted volumes, numbers
// name whole disks (block devices or disk image files).
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace purgix {

class DriveMapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DriveMap {
    std::map<char, std::string> letters; // 'T' -> "/mnt/test/" (mount point, ending with '/')
    std::map<int, std::string> disks;    // 7 -> "/dev/loop3" or "/tmp/disk.img"

    // Lines "T=/mnt/test", "7=/dev/loop3"; blank lines and lines starting with '#' are
    // skipped. Raises DriveMapError for a malformed line or a path that does not exist.
    static DriveMap FromFile(const std::string& path);
    // The mounted block-backed volumes ('/' is C:, the others in mount order) and the disks
    // of /sys/block in name order.
    static DriveMap FromSystem();

    // The letter of the mount that holds path (longest prefix), or 0.
    char LetterOf(const std::string& path) const;
};

// The map in force: the one installed with UseDriveMap, else the file named by PURGIX_DRIVES,
// else the system's. The default is read once and kept: the system's until the mount table
// changes, a file's until another is named or ReloadDriveMap is called.
std::shared_ptr<const DriveMap> CurrentDriveMap();
// Makes the next call read the default map again (a job starts, a list of disks is shown): disks
// come and go without a change of the mount table.
void ReloadDriveMap();
// How often the default map has been read, by this process.
std::uint64_t DriveMapReadings();
// Installs a map for the whole process; nullptr returns to the default.
void UseDriveMap(std::shared_ptr<const DriveMap> map);

// Installs the map of a file for its scope and returns to the default afterwards.
class ScopedDriveMap {
public:
    explicit ScopedDriveMap(const std::string& mapFile) {
        UseDriveMap(std::make_shared<const DriveMap>(DriveMap::FromFile(mapFile)));
    }
    ~ScopedDriveMap() { UseDriveMap(nullptr); }
    ScopedDriveMap(const ScopedDriveMap&) = delete;
    ScopedDriveMap& operator=(const ScopedDriveMap&) = delete;
};

} // namespace purgix
