/*
 * Prints the three lists of purgix-cli: the methods, the drive letters, and the disks with their
 * layout entries. Without the json option they appear as aligned text tables for a person; with
 * it, each is one JSON object per line with fixed English keys. Text output goes through Table,
 * whose widths count UTF-8 characters, and through tr for the terminal's language. Disk listing
 * opens each disk of the current drive map and skips the ones that do not open. It tells an empty
 * map apart from a map where no disk opened, failing with a distinct message for each.
 */
#include "ListCommands.h"

#include "TerminalLocale.h"
#include "platform/DriveMap.h"
#include "storage/DriveInfos.h"
#include "storage/FormatSize.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <vector>

namespace purgix::cli {

namespace {

using Json = nlohmann::ordered_json;

// The index of the method's GUID in kBuiltinMethodGUIDs is its place among the built-in methods.
// Any other method gets -1, which prints as "-" in the table and as null in JSON.
int position(const TWipeAlgorithm& method) {
    for (std::size_t i = 0; i < kBuiltinMethodGUIDs.size(); ++i)
        if (method.GUID == kBuiltinMethodGUIDs[i])
            return static_cast<int>(i);
    return -1;
}

// One object per line, so that a script can read the list as it comes. Names on disk need not
// be UTF-8; JSON must be.
void printJson(const Json& object) {
    // dump(-1) writes the object compactly on one line. The replace handler puts U+FFFD in place
    // of invalid UTF-8 bytes instead of throwing, so an odd name cannot end the listing.
    std::cout << object.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
}

// Columns as wide as their widest header in the terminal's language; widths count characters,
// not bytes, since German headers and names are UTF-8.
class Table {
public:
    // width is the least width in characters. The constructor widens it to the header's width, so
    // a translated header never overflows its column.
    struct Column {
        std::string header;
        std::size_t width;
        bool right = false;
    };

    // For example, {"NAME", 0} becomes width 4 in English, and a German header longer than its
    // given width raises that width.
    explicit Table(std::vector<Column> columns) : columns_(std::move(columns)) {
        for (Column& column : columns_)
            column.width = std::max(column.width, characters(column.header));
    }

    void Header() const {
        std::vector<std::string> headers;
        for (const Column& column : columns_)
            headers.push_back(column.header);
        Row(headers);
    }

    // Cells beyond the column count are dropped. A cell wider than its column is not cut; it
    // pushes the later columns right. Columns are separated by two spaces, and a left-aligned last
    // column gets no trailing padding. Example: a right-aligned column of width 6 and the cell
    // "12" give four spaces and then "12".
    void Row(const std::vector<std::string>& cells) const {
        std::string line;
        for (std::size_t i = 0; i < cells.size() && i < columns_.size(); ++i) {
            const Column& column = columns_[i];
            const std::size_t length = characters(cells[i]);
            const std::string pad(length < column.width ? column.width - length : 0, ' ');
            if (i > 0)
                line += "  ";
            const bool last = i + 1 == columns_.size();
            line += column.right ? pad + cells[i] : cells[i] + (last ? "" : pad);
        }
        std::printf("%s\n", line.c_str());
    }

private:
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so each character counts
    // once. For example, "LÖSCHEN" is 8 bytes but counts as 7.
    static std::size_t characters(const std::string& text) {
        return std::count_if(text.begin(), text.end(),
                             [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    }

    std::vector<Column> columns_;
};

// driveErase is an empty array when the disk has no Erase. driveCommands and the keys below appear
// only when Erase exists: namespaces only for NVMe, security only for ATA. "discard" is true
// exactly when DiscardMaxBytes is above zero.
Json mediaJson(const TDeviceInfo& disk) {
    const STORAGE_MEDIA_INFO& media = disk.Media;
    Json json{
        {"kind", MediaKindName(media.Kind)},
        {"rotational", media.Rotational},
        {"removable", media.Removable},
        {"flash", IsFlashMedia(media)},
        {"discard", media.DiscardMaxBytes > 0},
        {"discardMaxBytes", media.DiscardMaxBytes},
        {"discardGranularity", media.DiscardGranularity},
        {"driveErase", disk.Erase ? DriveEraseNames(*disk.Erase) : std::vector<std::string>{}}};
    if (disk.Erase) {
        static const char* const sets[] = {"nvme", "ata", "scsi"};
        // The command-set name is picked by the integer value of Set, so sets[] must follow that
        // enum's order.
        json["driveCommands"] = sets[static_cast<int>(disk.Erase->Set)];
        if (disk.Erase->Set == TDriveErase::Commands::Nvme)
            json["namespaces"] = disk.Erase->NvmeNamespaces;
        if (disk.Erase->Set == TDriveErase::Commands::Ata)
            json["security"] = {{"frozen", disk.Erase->Ata.SecurityFrozen},
                                {"locked", disk.Erase->Ata.SecurityLocked},
                                {"passwordSet", disk.Erase->Ata.SecurityEnabled}};
    }
    return json;
}

// "[nvme, discard, sanitize-block/format-erase]": the kind and the drive's own erase commands as
// scripts name them, in every language.
std::string mediaText(const TDeviceInfo& disk) {
    // The erase names are joined with "/", and an Erase with no names adds nothing. "frozen" is
    // added only for ATA drives whose security is frozen.
    std::string text = "[" + MediaKindName(disk.Media.Kind);
    if (disk.Media.DiscardMaxBytes > 0)
        text += std::string(", ") + tr("discard");
    if (disk.Erase) {
        std::string names;
        for (const std::string& name : DriveEraseNames(*disk.Erase))
            names += (names.empty() ? "" : "/") + name;
        if (!names.empty())
            text += ", " + names;
        if (disk.Erase->Set == TDriveErase::Commands::Ata && disk.Erase->Ata.SecurityFrozen)
            text += std::string(", ") + tr("frozen");
    }
    return text + "]";
}

} // namespace

// Every method is listed, usable or not. In JSON the problem is always the English text and null
// when usable; the table appends it in German or English as GermanMessages says.
int ListMethods(const TWipeAlgorithms& algorithms, const GlobalOptions& options) {
    if (options.json) {
        for (std::int32_t i = 0; i < algorithms.Count(); ++i) {
            const TWipeAlgorithm& method = algorithms.Items(i);
            const int pos = position(method);
            const TMethodProblem problem = method.Problem();
            printJson({{"position", pos < 0 ? Json() : Json(pos)},
                       {"guid", method.GUID},
                       {"name", method.Name},
                       {"passes", method.Count()},
                       {"readonly", method.ReadOnly},
                       {"usable", !problem},
                       {"problem", problem ? Json(problem.EnglishText()) : Json()}});
        }
        return kExitOk;
    }
    // NAME has width 0, so it takes its header's width. As the last column it is never padded, and
    // long names simply run on.
    const Table table({{tr("POS"), 3},
                       {"GUID", 38},
                       {tr("PASSES"), 6, true},
                       {tr("READ-ONLY"), 9},
                       {tr("NAME"), 0}});
    if (!options.quiet)
        table.Header();
    for (std::int32_t i = 0; i < algorithms.Count(); ++i) {
        const TWipeAlgorithm& method = algorithms.Items(i);
        const int pos = position(method);
        std::string name = TerminalMethodName(method);
        // Listed all the same, so that it can be found and mended in the method editor.
        if (const TMethodProblem problem = method.Problem())
            name += " " + tr("(unusable: {})",
                             {GermanMessages() ? problem.GermanText() : problem.EnglishText()});
        table.Row({pos < 0 ? "-" : std::to_string(pos), method.GUID, std::to_string(method.Count()),
                   method.ReadOnly ? tr("yes") : tr("no"), name});
    }
    return kExitOk;
}

// One row per letter of the drive map, each read afresh through TDriveInfo. A negative
// DeviceNumber shows as "-" in the table but stays as the number in JSON. An empty map prints only
// the header and still exits 0.
int ListDrives(const GlobalOptions& options) {
    const Table table({{tr("DRIVE"), 6},
                       {tr("MOUNT POINT"), 24},
                       {tr("NAME"), 24},
                       {tr("FILE SYSTEM"), 12},
                       {tr("TOTAL"), 12, true},
                       {tr("FREE"), 12, true},
                       {tr("CLUSTER"), 8, true},
                       {tr("DISK"), 4, true}});
    if (!options.json && !options.quiet)
        table.Header();
    const auto map = CurrentDriveMap();
    for (const auto& [letter, mountPoint] : map->letters) {
        const TDriveInfo drive(letter);
        if (options.json) {
            printJson({{"letter", std::string(1, letter)},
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
        table.Row({std::string(1, letter) + ":", mountPoint, drive.DisplayName,
                   FileSystemText(drive), FormatSize(drive.TotalSize, TerminalFormat()),
                   FormatSize(drive.FreeSize, TerminalFormat()), std::to_string(drive.ClusterSize),
                   drive.DeviceNumber < 0 ? "-" : std::to_string(drive.DeviceNumber)});
    }
    return kExitOk;
}

// Disks that do not open (not Valid) are skipped without a line and do not count toward shown.
// Layout entries are numbered from 1, the numbering that WipePartitions reads in DISK:ITEM and
// reduces by one.
int ListDisks(const GlobalOptions& options) {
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
            printJson({{"number", number},
                       {"caption", DiskCaption(disk)},
                       {"model", disk.Caption},
                       {"path", disk.DevicePath},
                       {"sizeBytes", disk.DiskSize},
                       {"sectorSize", disk.Geometry.Geometry.BytesPerSector},
                       {"removable", disk.Geometry.Geometry.MediaType == RemovableMedia},
                       {"serialNumber", disk.SerialNumber},
                       {"firmwareRevision", disk.FirmwareRevision},
                       {"media", mediaJson(disk)},
                       {"items", items}});
            continue;
        }
        std::printf("%s  %s  (%s)  %s\n", tr("Disk {}", {std::to_string(number)}).c_str(),
                    TerminalDiskCaption(disk).c_str(), disk.DevicePath.c_str(),
                    mediaText(disk).c_str());
        for (std::int32_t i = 0; i < disk.PartitionCount(); ++i) {
            const auto& item = disk.Partition(i);
            // Each entry line reads "disk:entry caption offset N length N size". The raw byte
            // numbers sit in fixed 15-character fields so that they line up.
            std::printf("  %d:%-3d %-40s  %s %15lld  %s %15lld  %s\n", number, i + 1,
                        TerminalItemCaption(item).c_str(), tr("offset"),
                        static_cast<long long>(item.StartingOffset), tr("length"),
                        static_cast<long long>(item.PartitionLength),
                        FormatSize(item.PartitionLength, TerminalFormat()).c_str());
        }
    }
    // A script must not take an empty list for a machine without disks.
    if (map->disks.empty())
        return Fail(kExitFailure, tr("no disk found"));
    // The map had disks, but none opened. DiskAccessDenial gives the reason, which is either
    // missing rights or the system's refusal.
    if (shown == 0)
        return Fail(kExitFailure, tr("no disk could be opened ({})", {DiskAccessDenial()}));
    return kExitOk;
}

} // namespace purgix::cli
