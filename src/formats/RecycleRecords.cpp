/*
 * Parses the records that describe deleted items: a versioned binary index with a length-prefixed
 * or fixed UTF-16 path, fixed-layout INFO2 records with an ANSI and optionally a UTF-16 path, and
 * freedesktop trash info text files. Paths are turned into UTF-8 and dates into TDateTime day
 * counts from the end of 1899. Each parser works on text or bytes already read and shares no state
 * with the others; failures show as false, 0 or empty fields.
 */
#include "RecycleRecords.h"

#include "ByteReader.h"
#include "Strings.h"
#include "Utf16.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <limits>

namespace purgix {

namespace {

// Reads a little-endian integer of width bytes at offset; callers check the span's length first.
std::uint64_t le(std::span<const std::byte> bytes, std::size_t offset, unsigned width) {
    return ReadLe(reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset, width);
}

// Blanks and control characters around a path, as INFO2 may pad it.
std::string trimControls(std::string_view text) {
    // Every byte up to and including space counts as blank.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

namespace recycler {

// Converts byte by byte, mapping each byte to one code point before encoding it as UTF-8.
std::string Ansi1252ToUtf8(std::string_view text) {
    // 0x80..0x9F; the rest of the code page is Latin-1.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char32_t(b));
    }
    return out;
}

// Builds the name the bin stored the item under: 'D', the drive letter, the record index and the
// former path's extension; e.g. index 5 on drive 2 for C:\a\b.txt gives Dc5.txt. A dot before the
// last separator is no extension.
std::string Info2BinName(std::uint32_t index, std::uint32_t driveNumber,
                         const std::string& formerPath) {
    std::string extension;
    const auto separator = formerPath.find_last_of("\\/");
    const auto dot = formerPath.rfind('.');
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator))
        extension = formerPath.substr(dot);
    return std::string("D") + static_cast<char>('a' + driveNumber) + std::to_string(index) +
           extension;
}

// Decodes %XX escapes with either letter case; a malformed escape or %00 is kept literally, e.g.
// a%20b becomes "a b" while a%2 stays as it is.
std::string PercentDecode(std::string_view text) {
    const auto hex = HexDigitValue;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
            hex(text[i + 2]) >= 0) {
            const int value = hex(text[i + 1]) * 16 + hex(text[i + 2]);
            // A NUL would cut the path short wherever it is handed on.
            if (value != 0) {
                out += static_cast<char>(value);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool ParseRecycleBinIndex(std::span<const std::byte> data, RecycleBinIndex& index) {
    // Version at 0, size at 8, deletion time at 16; version 2 holds a character count at 24 and
    // the path from 28, any other version a fixed 260-unit path from 24.
    constexpr std::size_t kHeader = 24, kVersion2Path = 28, kVersion1Path = 2 * 260;
    if (data.size() < kHeader)
        return false;
    RecycleBinIndex result;
    const std::uint64_t size = le(data, 8, 8);
    // A size beyond int64's range becomes 0.
    result.Size = size <= std::uint64_t(std::numeric_limits<std::int64_t>::max())
                      ? static_cast<std::int64_t>(size)
                      : 0;
    result.DeletionFileTime = le(data, 16, 8);
    if (le(data, 0, 8) == 2) {
        // A length past the end would make a cut path look like the item's own.
        if (data.size() >= kVersion2Path &&
            le(data, kHeader, 4) <= (data.size() - kVersion2Path) / 2)
            result.FormerPath =
                Utf16LeToUtf8(data.subspan(kVersion2Path, 2 * le(data, kHeader, 4)));
    } else {
        // A short version-1 record yields as much of the path as it holds.
        result.FormerPath = Utf16LeToUtf8(
            data.subspan(kHeader, std::min<std::size_t>(kVersion1Path, data.size() - kHeader)));
    }
    index = std::move(result);
    return true;
}

std::size_t Info2RecordSize(std::span<const std::byte> header) {
    constexpr std::size_t kSmallest = 280;
    if (header.size() < kInfo2Header)
        return 0;
    // Only the low 16 bits of the value at offset 12 are the record size; anything under 280
    // bytes, or a short header, gives 0.
    const std::size_t recordSize = le(header, 12, 4) & 0xFFFF;
    return recordSize >= kSmallest ? recordSize : 0;
}

// Layout: ANSI path in the first 260 bytes, then index at 260, drive at 264, deletion time at 268
// and a 4-byte size at 276; 800-byte records add a 260-unit UTF-16 path from 280.
bool ParseInfo2Record(std::span<const std::byte> record, Info2Record& entry) {
    constexpr std::size_t kAnsiPath = 260, kWidePath = 280, kWideRecord = 800;
    if (record.size() < kWidePath)
        return false;
    const auto* ansiBytes = reinterpret_cast<const char*>(record.data());
    // strnlen stops at the first NUL or after 260 bytes, whichever comes first.
    const std::string ansi =
        trimControls(std::string_view(ansiBytes, strnlen(ansiBytes, kAnsiPath)));
    // Windows empties the first character when an item leaves the bin.
    if (ansi.empty())
        return false;
    Info2Record result;
    result.FormerPath = Ansi1252ToUtf8(ansi);
    // Records of 800 bytes carry the path in UTF-16 too, without the code page's losses.
    if (record.size() >= kWideRecord) {
        std::string wide =
            trimControls(Utf16LeToUtf8(record.subspan(kWidePath, kWideRecord - kWidePath)));
        if (!wide.empty())
            result.FormerPath = std::move(wide);
    }
    result.Index = static_cast<std::uint32_t>(le(record, 260, 4));
    result.Drive = static_cast<std::uint32_t>(le(record, 264, 4));
    if (result.Drive > 25)
        return false; // no drive letter to name the bin file by
    result.DeletionFileTime = le(record, 268, 8);
    result.Size = static_cast<std::int64_t>(le(record, 276, 4));
    entry = std::move(result);
    return true;
}

// Reads keys only inside the [Trash Info] group; any other group header stops reading until that
// group appears again. The first Path and first DeletionDate win and later duplicates are ignored;
// a Path holding a NUL still counts as seen but is left empty.
TrashInfo ParseTrashInfo(std::string_view text) {
    TrashInfo info;
    bool inGroup = false, havePath = false, haveDate = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && line.front() == '[') {
            inGroup = line == "[Trash Info]";
            continue;
        }
        // Lines without '=', blank ones included, are skipped.
        const auto equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, equals), value = line.substr(equals + 1);
        while (!key.empty() && key.back() == ' ')
            key.remove_suffix(1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        if (key == "Path" && !havePath) {
            // A NUL is no text: it would cut the path short wherever it is handed on.
            if (value.find('\0') == std::string_view::npos)
                info.Path = PercentDecode(value);
            havePath = true;
        } else if (key == "DeletionDate" && !haveDate) {
            info.DeletionTime = ParseTrashDate(value);
            haveDate = true;
        }
    }
    return info;
}

// Returns days since 30 December 1899 with the time of day as a fraction; any invalid field gives
// 0. E.g. the epoch at 18:00 is 0.75, and the day before it at 06:00 is -1.25.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
    namespace chrono = std::chrono;
    const chrono::year_month_day date{chrono::year(year),
                                      chrono::month(static_cast<unsigned>(month)),
                                      chrono::day(static_cast<unsigned>(day))};
    if (!date.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59 || millisecond < 0 || millisecond > 999)
        return 0;
    const auto days =
        (chrono::sys_days(date) - chrono::sys_days(chrono::year(1899) / chrono::December / 30))
            .count();
    const double time =
        (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / 86'400'000.0;
    // Before the epoch the time of day still counts forward from midnight, in the magnitude.
    return days >= 0 ? double(days) + time : double(days) - time;
}

// Accepts text that begins with YYYY-MM-DDThh:mm:ss and ignores anything after it, so fractions or
// a zone suffix are dropped; any mismatch gives 0.
TDateTime ParseTrashDate(std::string_view text) {
    static constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd:dd";
    if (text.size() < kPattern.size())
        return 0;
    for (std::size_t i = 0; i < kPattern.size(); ++i)
        if (kPattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                               : text[i] != kPattern[i])
            return 0;
    // Digits were checked above, so value never exceeds 9999.
    auto number = [&](std::size_t at, std::size_t digits) {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    return EncodeDateTime(number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2),
                          number(17, 2));
}

} // namespace recycler

} // namespace purgix
