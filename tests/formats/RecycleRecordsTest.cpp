#include "formats/RecycleRecords.h"

#include "fixtures/RecycleBins.h"
#include "formats/Utf16.h"

#include <gtest/gtest.h>

namespace purgix {
namespace {

using namespace test;

// Parsers take a span of std::byte; this views the fixture's byte buffer as one without copying
// it.
std::span<const std::byte> bytesOf(const Bytes& bytes) {
    return std::as_bytes(std::span(bytes));
}

// An unpaired surrogate turns into the same three replacement bytes and the next unit is kept, as
// 'b' shows. That holds for a high one before a non-surrogate, a lone low one, and a high one at
// the end. Conversion stops at the first NUL unit.
TEST(RecycleText, Utf16ToUtf8) {
    struct Case {
        std::u16string units;
        std::string expected;
    };
    const Case cases[] = {
        {u"C:\\a.txt", "C:\\a.txt"},
        {u"J\u00f6rg \u20ac", "J\xC3\xB6rg \xE2\x82\xAC"},
        {u"\U0001D11E", "\xF0\x9D\x84\x9E"}, // surrogate pair
        {std::u16string(u"a\xD834") + u"b", "a\xEF\xBF\xBD"
                                            "b"},      // high without low
        {std::u16string(u"a\xDD1E"), "a\xEF\xBF\xBD"}, // low without high
        {std::u16string(u"x\xD834"), "x\xEF\xBF\xBD"}, // high at the end
        {std::u16string(u"ab\0cd", 5), "ab"},          // up to the first NUL
    };
    for (const auto& c : cases) {
        const Bytes bytes = Utf16le(c.units);
        EXPECT_EQ(Utf16LeToUtf8(std::as_bytes(std::span(bytes))), c.expected);
    }
    // Five bytes make two whole units and one odd byte; the odd byte is dropped rather than read
    // past the end.
    const Bytes odd = Utf16le(u"ab") + "c"; // a dangling half unit is no character
    EXPECT_EQ(Utf16LeToUtf8(std::as_bytes(std::span(odd))), "ab");
}

// Bytes 0x80 to 0x9F take their code page 1252 characters and 0xA0 and up equal their code point.
// An unassigned byte such as 0x81 is kept as the C1 control of the same number.
TEST(RecycleText, Ansi1252ToUtf8) {
    struct Case {
        std::string ansi, expected;
    };
    const Case cases[] = {
        {"C:\\M\xE4rz", "C:\\M\xC3\xA4rz"}, // ä
        {"\x80", "\xE2\x82\xAC"},           // €
        {"\x9F", "\xC5\xB8"},               // Ÿ
        {"\x8A\x9A", "\xC5\xA0\xC5\xA1"},   // Š š
        {"\x81", "\xC2\x81"},               // unassigned: passes as C1 control
        {"\xFF", "\xC3\xBF"},               // ÿ
        {"plain", "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recycler::Ansi1252ToUtf8(c.ansi), c.expected) << c.ansi;
}

TEST(RecycleText, Info2BinNameTakesTheExtensionOfTheLastPart) {
    struct Case {
        std::uint32_t index, drive;
        std::string former, expected;
    };
    const Case cases[] = {
        {5, 2, "C:\\docs\\a.txt", "Dc5.txt"},
        {5, 2, "C:\\docs\\readme", "Dc5"},
        {12, 3, "D:\\my.dir\\readme", "Dd12"}, // a dot in a folder is no extension
        {0, 0, "A:\\x.tar.gz", "Da0.gz"},
        {7, 25, "Z:\\.profile", "Dz7.profile"},
        {4294967295u, 2, "C:\\a.", "Dc4294967295."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recycler::Info2BinName(c.index, c.drive, c.former), c.expected) << c.former;
}

// Hex digits match in either case. A percent sign without two hex digits after it is copied as it
// stands and scanning goes on at the next character, so "%%41" keeps the first sign and decodes
// the second; "%00" stays encoded.
TEST(RecycleText, PercentDecode) {
    struct Case {
        std::string in, expected;
    };
    const Case cases[] = {
        {"%2Fhome%2Fa%20b", "/home/a b"},
        {"M%C3%A4rz", "M\xC3\xA4rz"},
        {"%e2%82%ac", "\xE2\x82\xAC"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%41", "%zzA"},
        {"a%00b", "a%00b"}, // a NUL would cut the path
        {"%%41", "%A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recycler::PercentDecode(c.in), c.expected) << c.in;
}

// Keys count only inside the [Trash Info] group. Blanks around '=' and CR LF line ends are
// allowed, and a repeated key keeps its first value. A date that does not parse leaves
// DeletionTime at 0, which the dated flag checks.
TEST(RecycleText, TrashInfo) {
    struct Case {
        const char* what;
        std::string text;
        std::string path;
        bool dated;
    };
    // The fuzzing case passes its length, 62, to the string constructor so the embedded NUL bytes
    // stay in the text. Its Path must then come back empty instead of ending at the first NUL.
    const Case cases[] = {
        {"plain", "[Trash Info]\nPath=/home/a%20b\nDeletionDate=2024-01-05T10:20:30\n", "/home/a b",
         true},
        {"CR LF, blanks around '='",
         "[Trash Info]\r\nPath = x\r\nDeletionDate= 2024-01-05T10:20:30", "x", true},
        {"first key wins", "[Trash Info]\nPath=a\nPath=b\n", "a", false},
        {"other groups ignored", "[Other]\nPath=a\n[Trash Info]\nDeletionDate=bad\n", "", false},
        // Found by fuzzing: a raw NUL reached the path and would have cut it short.
        {"raw NUL in the path",
         std::string("[Trash Info]\r\nPath=docs/a%#\0\0\0\nDelet)knDate=\xB2"
                     "024-13-01T12:3x\r\n",
                     62),
         "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const recycler::TrashInfo info = recycler::ParseTrashInfo(c.text);
        EXPECT_EQ(info.Path, c.path);
        EXPECT_EQ(info.DeletionTime != 0, c.dated);
    }
}

// Dates count days from 30 December 1899, with the time of day as a fraction. 2000-01-01 12:00 is
// 36526 days plus 0.5, and 500 ms adds 0.5/86400. Before that day the fraction is taken off the
// negative day, so 29 December 06:00 is -1 - 0.25. An impossible date such as 29 February 2023, or
// hour 24, gives 0.0.
TEST(RecycleTime, EncodeDateTimeCountsDaysFrom1899) {
    EXPECT_DOUBLE_EQ(recycler::EncodeDateTime(1899, 12, 30, 0, 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(recycler::EncodeDateTime(1900, 1, 1, 0, 0, 0), 2.0);
    EXPECT_DOUBLE_EQ(recycler::EncodeDateTime(2000, 1, 1, 12, 0, 0), 36526.5);
    EXPECT_DOUBLE_EQ(recycler::EncodeDateTime(2000, 1, 1, 6, 0, 0, 500), 36526.25 + 0.5 / 86400);
    EXPECT_DOUBLE_EQ(recycler::EncodeDateTime(1899, 12, 29, 6, 0, 0), -1.25);
    EXPECT_EQ(recycler::EncodeDateTime(2023, 2, 29, 0, 0, 0), 0.0);
    EXPECT_EQ(recycler::EncodeDateTime(2023, 1, 1, 24, 0, 0), 0.0);
}

// Only the exact form YYYY-MM-DDThh:mm:ss with two-digit fields is accepted. A blank instead of T,
// a month or hour out of range, one-digit fields or missing seconds all give 0.
TEST(RecycleTime, TrashDate) {
    EXPECT_DOUBLE_EQ(recycler::ParseTrashDate("2024-01-05T10:20:30"),
                     recycler::EncodeDateTime(2024, 1, 5, 10, 20, 30));
    for (const char* bad : {"", "2024-01-05 10:20:30", "2024-13-05T10:20:30", "2024-01-05T25:00:00",
                            "2024-1-5T10:20:30", "2024-01-05T10:20"})
        EXPECT_EQ(recycler::ParseTrashDate(bad), 0.0) << bad;
}

TEST(RecycleRecords, RecycleBinIndexFiles) {
    // One deletion time shared by the cases, so each can compare DeletionFileTime against it.
    const std::uint64_t ft = FileTimeOf(1614834367);
    const std::u16string longPath = u"C:\\" + std::u16string(300, u'x');
    struct Case {
        const char* what;
        Bytes data;
        bool parsed;
        std::string former;
        std::int64_t size = 0;
        std::uint64_t time = 0;
    };
    const Case cases[] = {
        {"v1", RecycleIndexV1(5, ft, u"C:\\a\\b.txt"), true, "C:\\a\\b.txt", 5, ft},
        {"v2", RecycleIndexV2(0x1'4000'0000, ft, u"C:\\M\u00e4rz.iso"), true, "C:\\M\xC3\xA4rz.iso",
         0x1'4000'0000, ft},
        {"v1 path cut at 260 characters", RecycleIndexV1(1, 0, longPath), true,
         "C:\\" + std::string(257, 'x'), 1},
        {"v2 path beyond 260 characters", RecycleIndexV2(1, 0, longPath), true,
         "C:\\" + std::string(300, 'x'), 1},
        {"size past 63 bits", RecycleIndexV2(~0ull, ft, u"C:\\a"), true, "C:\\a", 0, ft},
        {"header only", RecycleIndexV1(3, ft, u"").substr(0, 24), true, "", 3, ft},
        {"header cut short", RecycleIndexV1(3, ft, u"C:\\t").substr(0, 23), false, ""},
        {"empty", Bytes(), false, ""},
        // Windows writes only 1 and 2; any other number keeps the older layout.
        {"version 3",
         [&] {
             // Overwrites the 8-byte version field with 3, so the record must still read with the
             // v1 layout.
             Bytes b = RecycleIndexV1(4, ft, u"C:\\v3");
             PutLe(b, 0, 3, 8);
             return b;
         }(),
         true, "C:\\v3", 4, ft},
        {"v1 cut in the middle of a character", RecycleIndexV1(2, 0, u"C:\\ab").substr(0, 24 + 7),
         true, "C:\\", 2},
        {"v2 with an odd byte after the path", RecycleIndexV2(2, 0, u"C:\\ab") + "z", true,
         "C:\\ab", 2},
        // A length the data does not hold leaves the origin unknown, never a cut path.
        {"v2 length past the end", RecycleIndexV2(7, 0, u"C:\\a.txt").substr(0, 28 + 8), true, "",
         7},
        {"v2 length 2^32-1",
         [] {
             // Sets the 4-byte v2 length at offset 24 to its largest value, a path that can never
             // fit in the data, so the path stays empty.
             Bytes b = RecycleIndexV2(7, 0, u"C:\\a.txt");
             PutLe(b, 24, 0xFFFFFFFF, 4);
             return b;
         }(),
         true, "", 7},
        {"v2 without its length", RecycleIndexV2(7, 0, u"").substr(0, 26), true, "", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // FormerPath is preset so a failed parse can be shown to leave the output alone.
        recycler::RecycleBinIndex index;
        index.FormerPath = "untouched";
        ASSERT_EQ(recycler::ParseRecycleBinIndex(bytesOf(c.data), index), c.parsed);
        if (!c.parsed) {
            EXPECT_EQ(index.FormerPath, "untouched");
            continue;
        }
        EXPECT_EQ(index.FormerPath, c.former);
        EXPECT_EQ(index.Size, c.size);
        EXPECT_EQ(index.DeletionFileTime, c.time);
    }
}

// The INFO2 header is 20 bytes and holds the record size in the low 16 bits of a field, so
// 0x0005'0118 gives 0x118, which is 280. 280 is the smallest size accepted; 279, zero or a header
// cut to 19 bytes give 0.
TEST(RecycleRecords, Info2HeaderAnnouncesTheRecordSize) {
    struct Case {
        const char* what;
        Bytes header;
        std::size_t size;
    };
    const Case cases[] = {
        {"ANSI records", Info2File(280, {}), 280},
        {"wide records", Info2File(800, {}), 800},
        {"size in the low 16 bits", Info2File(0x0005'0118, {}), 280},
        {"below the smallest record", Info2File(279, {}), 0},
        {"no size", Info2File(0, {}), 0},
        {"header cut short", Info2File(280, {}).substr(0, 19), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recycler::Info2RecordSize(bytesOf(c.header)), c.size) << c.what;
}

// Records are parsed alone. The ANSI path is read as code page 1252 and trimmed of blanks and
// tabs. A non-empty wide path replaces it in an 800-byte record but is ignored at 799. An empty
// ANSI path (an emptied item), a drive above 25 or a record one byte short makes the parse fail.
TEST(RecycleRecords, Info2Records) {
    const std::uint64_t ft = FileTimeOf(1614834367);
    struct Case {
        const char* what;
        std::uint32_t recordSize;
        Info2Record record;
        std::size_t cut = 0; // bytes taken off the record's end
        bool named = true;
        std::string former = {};
    };
    const Case cases[] = {
        {"ANSI", 280, {"C:\\docs\\a.txt", 5, 2, ft, 7}, 0, true, "C:\\docs\\a.txt"},
        {"code page 1252",
         280,
         {"C:\\M\xE4rz \x80", 1, 2, ft, 7},
         0,
         true,
         "C:\\M\xC3\xA4rz \xE2\x82\xAC"},
        {"blanks around the path", 280, {" \tC:\\a ", 1, 2, ft, 7}, 0, true, "C:\\a"},
        {"wide path wins",
         800,
         {"C:\\M?rz", 1, 2, ft, 7, u"C:\\M\u00e4rz"},
         0,
         true,
         "C:\\M\xC3\xA4rz"},
        {"empty wide path keeps the ANSI one", 800, {"C:\\a", 1, 2, ft, 7}, 0, true, "C:\\a"},
        {"wide path in a short record", 799, {"C:\\a", 1, 2, ft, 7, u"C:\\wide"}, 0, true, "C:\\a"},
        {"emptied: the item left the bin", 280, {"", 1, 2, ft, 7}, 0, false},
        {"drive past Z:", 280, {"C:\\a", 1, 26, ft, 7}, 0, false},
        {"record cut short", 280, {"C:\\a", 1, 2, ft, 7}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = Info2File(c.recordSize, {c.record});
        // The first record starts right after the 20-byte header; cut shortens it from its end.
        const Bytes record = file.substr(20, c.recordSize - c.cut);
        recycler::Info2Record parsed;
        ASSERT_EQ(recycler::ParseInfo2Record(bytesOf(record), parsed), c.named);
        if (!c.named)
            continue;
        EXPECT_EQ(parsed.FormerPath, c.former);
        EXPECT_EQ(parsed.Index, c.record.index);
        EXPECT_EQ(parsed.Drive, c.record.drive);
        EXPECT_EQ(parsed.Size, c.record.size);
        EXPECT_EQ(parsed.DeletionFileTime, c.record.fileTime);
    }
}

} // namespace
} // namespace purgix
