// The one management query the program asks, understood alike by every backend.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace purgix {

// "SELECT a,b FROM Win32_DiskDrive WHERE DeviceID = \"\\\\.\\PhysicalDriveN\"": the header row of
// its answer ("Instance" and the property names) and N; false for any other query.
bool ParseDiskDriveQuery(const std::string& query, std::vector<std::string>& header,
                         std::int32_t& diskNumber);

} // namespace purgix
