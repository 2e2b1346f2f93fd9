/*
 * Recognizes a single WMI-style disk query with a regular expression and turns its column list
 * into a header row, with "Instance" first.
 */
#include "DiskDriveQuery.h"

#include <regex>
#include <sstream>

namespace purgix {

bool ParseDiskDriveQuery(const std::string& query, std::vector<std::string>& header,
                         std::int32_t& diskNumber) {
    static const std::regex diskQuery(
        R"re(^\s*SELECT\s+(.+?)\s+FROM\s+Win32_DiskDrive\s+WHERE\s+DeviceID\s*=\s*"[\\.]*PhysicalDrive(\d+)"\s*$)re",
        std::regex::icase);
    std::smatch match;
    // At most three digits are accepted, so the stoi below cannot overflow; "PhysicalDrive1234" is
    // refused.
    if (!std::regex_match(query, match, diskQuery) || match[2].length() > 3)
        return false;
    header = {"Instance"};
    std::stringstream list(match[1].str());
    // Names are split at commas and trimmed of spaces and tabs: "Model, Size" gives Instance,
    // Model, Size. An empty item stays as an empty name.
    for (std::string name; std::getline(list, name, ',');) {
        const auto first = name.find_first_not_of(" \t");
        const auto last = name.find_last_not_of(" \t");
        header.push_back(first == std::string::npos ? std::string()
                                                    : name.substr(first, last - first + 1));
    }
    diskNumber = std::stoi(match[2].str());
    return true;
}

} // namespace purgix
