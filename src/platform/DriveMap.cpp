// The parts of the drive map every backend shares: the map file and the letter of a path.
#include "DriveMap.h"

#include "Path.h"
#include "Platform.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace purgix {

namespace {

// Strips blanks, tabs and carriage returns from both ends, so a map saved with CRLF line ends
// parses like one with LF; a line of blanks only becomes empty and is skipped as a blank line.
// Example: " T = /mnt/test\r" gives key "T" and path "/mnt/test".
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

DriveMap DriveMap::FromFile(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, text))
        throw DriveMapError("drive map " + path + " cannot be read");
    DriveMap map;
    // The line that bound each key: a second binding must not silently replace the first.
    std::map<std::string, int> boundOn;
    std::istringstream in(text);
    std::string line;
    // number counts every physical line, blank and '#' lines included, so each error message names
    // the line as an editor shows it.
    for (int number = 1; std::getline(in, line); ++number) {
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        const auto equals = line.find('=');
        const std::string where = "drive map " + path + " line " + std::to_string(number);
        if (equals == std::string::npos)
            throw DriveMapError(where + ": expected KEY=PATH, got '" + line + "'");
        const std::string key = trim(line.substr(0, equals));
        const std::string target = trim(line.substr(equals + 1));
        if (target.empty())
            throw DriveMapError(where + ": no path given for '" + key + "'");
        const bool letter = key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]));
        // At most three digits keeps std::stoi far from overflow; "255" and "0007" are rejected,
        // "007" is accepted as disk 7.
        const bool disk = !key.empty() && key.size() <= 3 &&
                          std::all_of(key.begin(), key.end(), ::isdigit) && std::stoi(key) <= 254;
        if (!letter && !disk)
            throw DriveMapError(where + ": '" + key +
                                "' is neither a drive letter nor a disk number 0-254");
        // "t" and "T", "07" and "7" are one key.
        const std::string name =
            letter ? std::string(
                         1, static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))))
                   : std::to_string(std::stoi(key));
        if (const auto [first, added] = boundOn.emplace(name, number); !added)
            throw DriveMapError(where + ": '" + key + "' is bound twice (first on line " +
                                std::to_string(first->second) + ")");
        LINK_TARGET resolved;
        if (!platform().ResolveLinks(target, resolved))
            throw DriveMapError(where + ": " + target + " does not exist");
        if (letter) {
            if (resolved.kind != LINK_TARGET::lt_folder)
                throw DriveMapError(where + ": " + target + " is not a folder");
            // The path as written is stored, not the resolved one, with a trailing delimiter so
            // that LetterOf matches only whole folder names: "/mnt/test/" never claims
            // "/mnt/testing".
            map.letters[name[0]] = IncludeTrailingPathDelimiter(target);
        } else {
            if (resolved.kind != LINK_TARGET::lt_blockDevice &&
                resolved.kind != LINK_TARGET::lt_file)
                throw DriveMapError(where + ": " + target +
                                    " is neither a block device nor a file");
            // The device or image a link (/dev/disk/by-id/…) finally names: disks are opened
            // without following links.
            map.disks[std::stoi(key)] = resolved.Path;
        }
    }
    return map;
}

// Appending the delimiter lets the mount point itself match: "/mnt/test" becomes "/mnt/test/".
// With C at "/" and T at "/mnt/test/", "/mnt/test/a" matches both and T wins, 10 characters
// against 1. If two letters share one point, the strict comparison keeps the one first in map
// order. A path under no mount point gives 0.
char DriveMap::LetterOf(const std::string& path) const {
    char best = 0;
    std::size_t bestLength = 0;
    const std::string folder = IncludeTrailingPathDelimiter(path);
    for (const auto& [letter, point] : letters)
        if (folder.compare(0, point.size(), point) == 0 && point.size() > bestLength) {
            best = letter;
            bestLength = point.size();
        }
    return best;
}

} // namespace purgix
