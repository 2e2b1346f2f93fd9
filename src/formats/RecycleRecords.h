// The records that recycle bins keep about their items: the $I files of a $Recycle.Bin, the
// INFO2 index of RECYCLER and RECYCLED folders, and the .trashinfo files of a freedesktop trash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace purgix {

// Days since 1899-12-30 00:00, the fraction being the time of day.
using TDateTime = double;

namespace recycler {

// Windows-1252 bytes to UTF-8; the five unassigned bytes map to the C1 controls as Windows does.
std::string Ansi1252ToUtf8(std::string_view text);
// The name INFO2 gives a deleted item: "D", the drive letter, the index, the extension of the
// former path's last part (a Windows path: '\' or '/' separate parts).
std::string Info2BinName(std::uint32_t index, std::uint32_t driveNumber,
                         const std::string& formerPath);
// "%41" -> "A"; malformed escapes and "%00" stay as they are.
std::string PercentDecode(std::string_view text);

// What a $I file of a $Recycle.Bin says about its item. Version 1 keeps the former path in 260
// characters at 24; version 2 its length at 24 and the path at 28.
struct RecycleBinIndex {
    std::int64_t Size = 0;              // 0 when it does not fit
    std::uint64_t DeletionFileTime = 0; // 100 ns units since 1601-01-01 UTC
    std::string FormerPath;             // empty when the file does not hold the length it announces
};
// False when the data is too short for the header.
bool ParseRecycleBinIndex(std::span<const std::byte> data, RecycleBinIndex& index);

// The size of an INFO2 file's header; its records follow it.
constexpr std::size_t kInfo2Header = 20;
// The record size an INFO2 header announces; 0 when no record could be read with it.
std::size_t Info2RecordSize(std::span<const std::byte> header);
struct Info2Record {
    std::string FormerPath; // UTF-8
    std::uint32_t Index = 0, Drive = 0;
    std::int64_t Size = 0;
    std::uint64_t DeletionFileTime = 0; // 100 ns units since 1601-01-01 UTC
};
// One record of Info2RecordSize bytes; false for a record that names no item (emptied when the
// item left the bin, or without a drive letter).
bool ParseInfo2Record(std::span<const std::byte> record, Info2Record& entry);

// The [Trash Info] group of a .trashinfo file.
struct TrashInfo {
    std::string Path; // percent-decoded, as written
    TDateTime DeletionTime = 0;
};
TrashInfo ParseTrashInfo(std::string_view text);

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond = 0);
// "YYYY-MM-DDThh:mm:ss" (local time) as a freedesktop DeletionDate has it; 0 when malformed.
TDateTime ParseTrashDate(std::string_view text);

} // namespace recycler

} // namespace purgix
