#include "ListCommands.h"

#include "platform/DriveMap.h"
#include "storage/DriveInfos.h"
#include "storage/FormatSize.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

namespace purgix::cli {

namespace {

using Json = nlohmann::ordered_json;

int position(const TWipeAlgorithm& method) {
    for (std::size_t i = 0; i < kBuiltinMethodGUIDs.size(); ++i)
        if (method.GUID == kBuiltinMethodGUIDs[i])
            return static_cast<int>(i);
    return -1;
}

// Names on disk need not be UTF-8; JSON must be.
void printJson(const Json& json) {
    std::cout << json.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

} // namespace

int ListMethods(const TWipeAlgorithms& algorithms, const GlobalOptions& options) {
    if (options.json) {
        Json list = Json::array();
        for (std::int32_t i = 0; i < algorithms.Count(); ++i) {
            const TWipeAlgorithm& method = algorithms.Items(i);
            const int pos = position(method);
            list.push_back({{"position", pos < 0 ? Json() : Json(pos)},
                            {"guid", method.GUID},
                            {"name", method.Name},
                            {"passes", method.Count()},
                            {"readonly", method.ReadOnly}});
        }
        printJson(list);
        return kExitOk;
    }
    if (!options.quiet)
        std::printf("%-3s  %-38s  %6s  %-9s  %s\n", "POS", "GUID", "PASSES", "READ-ONLY", "NAME");
    for (std::int32_t i = 0; i < algorithms.Count(); ++i) {
        const TWipeAlgorithm& method = algorithms.Items(i);
        const int pos = position(method);
        std::printf("%-3s  %-38s  %6d  %-9s  %s\n", pos < 0 ? "-" : std::to_string(pos).c_str(),
                    method.GUID.c_str(), method.Count(), method.ReadOnly ? "yes" : "no",
                    method.Name.c_str());
    }
    return kExitOk;
}

int ListDrives(const GlobalOptions& options) {
    Json list = Json::array();
    if (!options.json && !options.quiet)
        std::printf("%-6s  %-24s  %-24s  %-12s  %12s  %12s  %8s  %4s\n", "DRIVE", "MOUNT POINT",
                    "NAME", "FILE SYSTEM", "TOTAL", "FREE", "CLUSTER", "DISK");
    const auto map = CurrentDriveMap();
    for (const auto& [letter, mountPoint] : map->letters) {
        const TDriveInfo drive(letter);
        if (options.json) {
            list.push_back({{"letter", std::string(1, letter)},
                            {"mountPoint", mountPoint},
                            {"displayName", drive.DisplayName},
                            {"fileSystem", FileSystemText(drive)},
                            {"fileSystemCode", drive.FileSystem},
                            {"totalBytes", drive.TotalSize},
                            {"freeBytes", drive.FreeSize},
                            {"clusterSize", drive.ClusterSize},
                            {"diskNumber", drive.DeviceNumber},
                            {"partitionNumber", drive.PartitionNumber},
                            {"driveType", drive.DriveType}});
            continue;
        }
        std::printf("%-6s  %-24s  %-24s  %-12s  %12s  %12s  %8u  %4s\n",
                    (std::string(1, letter) + ":").c_str(), mountPoint.c_str(),
                    drive.DisplayName.c_str(), FileSystemText(drive).c_str(),
                    FormatSize(drive.TotalSize).c_str(), FormatSize(drive.FreeSize).c_str(),
                    drive.ClusterSize,
                    drive.DeviceNumber < 0 ? "-" : std::to_string(drive.DeviceNumber).c_str());
    }
    if (options.json)
        printJson(list);
    return kExitOk;
}

int ListDisks(const GlobalOptions& options) {
    Json list = Json::array();
    int shown = 0;
    const auto map = CurrentDriveMap();
    for (const auto& [number, path] : map->disks) {
        const TDeviceInfo disk(number);
        if (!disk.Valid)
            continue;
        ++shown;
        if (options.json) {
            Json items = Json::array();
            for (std::int32_t i = 0; i < disk.PartitionCount(); ++i) {
                const auto& item = disk.Partition(i);
                items.push_back({{"index", i + 1},
                                 {"caption", DiskItemCaption(item)},
                                 {"offset", item.StartingOffset},
                                 {"length", item.PartitionLength},
                                 {"isPartition", item.IsPartition},
                                 {"partitionNumber", item.PartitionNumber},
                                 {"letter", item.DriveLetter ? std::string(1, item.DriveLetter)
                                                             : std::string()},
                                 {"mbrType", item.MbrPartitionType},
                                 {"gptType", item.GptPartitionType}});
            }
            list.push_back({{"number", number},
                            {"caption", DiskCaption(disk)},
                            {"model", disk.Caption},
                            {"path", disk.DevicePath},
                            {"sizeBytes", disk.DiskSize},
                            {"sectorSize", disk.Geometry.Geometry.BytesPerSector},
                            {"removable", disk.Geometry.Geometry.MediaType == RemovableMedia},
                            {"serialNumber", disk.SerialNumber},
                            {"firmwareRevision", disk.FirmwareRevision},
                            {"items", items}});
            continue;
        }
        std::printf("Disk %d  %s  (%s)\n", number, DiskCaption(disk).c_str(),
                    disk.DevicePath.c_str());
        for (std::int32_t i = 0; i < disk.PartitionCount(); ++i) {
            const auto& item = disk.Partition(i);
            std::printf("  %d:%-3d %-40s  offset %15lld  length %15lld  %s\n", number, i + 1,
                        DiskItemCaption(item).c_str(), static_cast<long long>(item.StartingOffset),
                        static_cast<long long>(item.PartitionLength),
                        FormatSize(item.PartitionLength).c_str());
        }
    }
    if (options.json)
        printJson(list);
    else if (shown == 0 && !options.quiet)
        std::cerr << "purgix-cli: no disk could be opened (root rights are needed)\n";
    return kExitOk;
}

} // namespace purgix::cli
