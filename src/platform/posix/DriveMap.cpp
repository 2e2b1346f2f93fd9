#include "platform/DriveMap.h"

#include "LinuxSystem.h"
#include "platform/Path.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <tuple>
#include <vector>

namespace purgix {

namespace {

std::mutex installedLock;
std::shared_ptr<const DriveMap> installed;

// What serves each mount, as found when the map was read: finding the image behind a FUSE
// mount looks through every process, and a mount keeps its source while it stays.
using MountSources =
    std::map<std::tuple<std::string, dev_t, std::string, std::string>, std::string>;

// The default map as last read: from the file named then, or (file empty) from the system's
// mount table of that generation.
struct DefaultMap {
    std::shared_ptr<const DriveMap> map;
    std::string file;
    std::uint64_t generation = 0;
    bool stale = false; // read again at the next call
    MountSources sources;
};
std::mutex defaultLock;
DefaultMap defaultMap;
std::atomic<std::uint64_t> readings{0};

// Natural order for device names: sda < sdb < sdaa, loop2 < loop10.
bool deviceNameLess(const std::string& a, const std::string& b) {
    auto split = [](const std::string& name) {
        auto digits = name.find_last_not_of("0123456789") + 1;
        long number = digits < name.size() ? std::strtol(name.c_str() + digits, nullptr, 10) : -1;
        return std::make_tuple(name.substr(0, digits).size(), name.substr(0, digits), number);
    };
    return split(a) < split(b);
}

// The mounted block-backed volumes ('/' is C:, the others in mount order) and the disks of
// /sys/block in name order.
DriveMap fromMounts(const std::vector<MountEntry>& mounts, MountSources& sources) {
    DriveMap map;
    char next = 'D';
    MountSources found;
    for (const MountEntry& mount : mounts) {
        if (mount.root != "/")
            continue;
        const auto key = std::tuple(mount.mountPoint, mount.device, mount.fsType, mount.source);
        const auto known = sources.find(key);
        const std::string& source = found[key] =
            known != sources.end() ? known->second : VolumeSourceOf(mount);
        if (source.empty())
            continue;
        const std::string point = IncludeTrailingPathDelimiter(mount.mountPoint);
        if (mount.mountPoint == "/")
            map.letters['C'] = point;
        else if (next <= 'Z' && std::none_of(map.letters.begin(), map.letters.end(),
                                             [&](const auto& l) { return l.second == point; }))
            map.letters[next++] = point;
    }
    sources = std::move(found);
    std::vector<std::string> names;
    if (DIR* dir = opendir("/sys/block")) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name[0] == '.' || name.rfind("ram", 0) == 0 || name.rfind("zram", 0) == 0)
                continue;
            if (ReadSysfs("/sys/block/" + name + "/size") == "0")
                continue; // an unattached loop device, an empty drive
            names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end(), deviceNameLess);
    for (std::size_t i = 0; i < names.size() && i <= 254; ++i)
        map.disks[static_cast<int>(i)] = "/dev/" + names[i];
    return map;
}

// A letter stays with its volume while it stays mounted, however the mounts before it come and
// go: a job on F: must not find another volume there. New volumes take the free letters.
void keepLetters(DriveMap& fresh, const DriveMap& previous) {
    std::map<char, std::string> letters;
    auto bound = [&](const std::string& point) {
        return std::any_of(letters.begin(), letters.end(),
                           [&](const auto& l) { return l.second == point; });
    };
    for (const auto& kept : previous.letters)
        if (std::any_of(fresh.letters.begin(), fresh.letters.end(),
                        [&](const auto& l) { return l.second == kept.second; }))
            letters.insert(kept);
    for (const auto& [letter, point] : fresh.letters) { // in mount order
        if (bound(point))
            continue;
        char free = letter == 'C' ? 'C' : 'D';
        while (free <= 'Z' && letters.count(free))
            ++free;
        if (free <= 'Z')
            letters[free] = point;
    }
    fresh.letters = std::move(letters);
}

} // namespace

DriveMap DriveMap::FromSystem() {
    MountSources sources;
    return fromMounts(CurrentMountTable()->mounts, sources);
}

std::shared_ptr<const DriveMap> CurrentDriveMap() {
    {
        std::lock_guard<std::mutex> guard(installedLock);
        if (installed)
            return installed;
    }
    const char* named = std::getenv("PURGIX_DRIVES");
    const std::string file = named ? named : "";
    std::lock_guard<std::mutex> guard(defaultLock);
    if (!file.empty()) {
        if (!defaultMap.map || defaultMap.stale || defaultMap.file != file) {
            defaultMap = {
                std::make_shared<const DriveMap>(DriveMap::FromFile(file)), file, 0, false, {}};
            ++readings;
        }
        return defaultMap.map;
    }
    const auto table = CurrentMountTable();
    if (!defaultMap.map || defaultMap.stale || !defaultMap.file.empty() ||
        defaultMap.generation != table->generation) {
        MountSources& sources = defaultMap.sources;
        DriveMap fresh = fromMounts(table->mounts, sources);
        if (defaultMap.map && defaultMap.file.empty())
            keepLetters(fresh, *defaultMap.map);
        defaultMap = {std::make_shared<const DriveMap>(std::move(fresh)), "", table->generation,
                      false, std::move(sources)};
        ++readings;
    }
    return defaultMap.map;
}

void ReloadDriveMap() {
    std::lock_guard<std::mutex> guard(defaultLock);
    defaultMap.stale = true;
}

std::uint64_t DriveMapReadings() {
    return readings;
}

void UseDriveMap(std::shared_ptr<const DriveMap> map) {
    std::lock_guard<std::mutex> guard(installedLock);
    installed = std::move(map);
}

} // namespace purgix
