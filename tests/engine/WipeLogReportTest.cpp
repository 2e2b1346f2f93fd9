// The report's bytes and signature, pinned: the same on every system the program is built for.
#include "ReportTrailer.h"
#include "engine/WipeLog.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>

namespace purgix {
namespace {

// The literals below are the report's bytes; they only mean that in UTF-8.
using test::trailer;
using test::withTrailer;

// The build fails unless string literals are encoded as UTF-8, so the pinned report bytes cannot
// silently change.
static_assert(std::string_view("Lö") == "L\xC3\xB6");

// ReportHeader reports the offset just after the end-time label, before its CR LF. InsertEndTime
// still fits there after more lines are appended, because those lines only go after it.
TEST(WipeLogHeader, EndTimeGoesIntoItsRowAfterHeaderLinesWereAdded) {
    std::size_t offset = 0;
    std::string header = ReportHeader("root", "Gutmann", "01.02.2024 10:00:00", offset);
    const std::string endRow = "Endzeitpunkt:\t\t\t";
    ASSERT_GE(offset, endRow.size());
    // The bytes around the offset are the label followed directly by CR LF, so the offset sits
    // between them.
    EXPECT_EQ(header.substr(offset - endRow.size(), endRow.size() + 2), endRow + "\r\n");

    header += "Laufwerk T:\r\n";
    InsertEndTime(header, offset, "01.02.2024 10:05:00");
    EXPECT_NE(header.find("Endzeitpunkt:\t\t\t01.02.2024 10:05:00\r\n\r\nLaufwerk T:\r\n"),
              std::string::npos)
        << header;

    std::string shortHeader = "abc";
    // An offset past the end of the string throws std::out_of_range and leaves the string as it
    // was.
    EXPECT_THROW(InsertEndTime(shortHeader, 4, "x"), std::out_of_range);
    EXPECT_EQ(shortHeader, "abc");
}

TEST(WipeLogHeader, LineBreaksInFieldsCannotAddRows) {
    std::size_t offset = 0;
    // Line breaks in fields become spaces: CR LF turns into two spaces, and a lone LF or CR into
    // one. The header keeps its 10 lines, and an injected section heading stays inside its own
    // row.
    std::string header = ReportHeader("eve\r\nNICHT GELÖSCHTE DATEN:", "A\nB", "1\r2", offset);
    InsertEndTime(header, offset, "3\r\n4");
    EXPECT_EQ(std::count(header.begin(), header.end(), '\n'), 10);
    EXPECT_EQ(std::count(header.begin(), header.end(), '\r'), 10);
    EXPECT_NE(header.find("\t\teve  NICHT GELÖSCHTE DATEN:\r\n"), std::string::npos);
    EXPECT_NE(header.find("\t\t\tA B\r\n"), std::string::npos);
    EXPECT_NE(header.find("\t\t\t3  4\r\n"), std::string::npos);
}

// The signed part of a full report: the header with its end time, two lines appended after it,
// then the failed and succeeded sections. Each section has a heading and a dashed rule, and a
// blank line comes before each heading.
const std::string kFullSigned = "Vernichtungsprotokoll - Veltrano 2009 Purgix\r\n"
                                "============================================\r\n"
                                "\r\n"
                                "Signaturprüfung unter https://purgix.example/signatur\r\n"
                                "\r\n"
                                "Durchgeführt von:\t\tUte Müller\r\n"
                                "Löschmethode:\t\t\tDoD 5220.22-M (3 Durchgänge)\r\n"
                                "Startzeitpunkt:\t\t\t01.02.2024 10:00:00\r\n"
                                "Endzeitpunkt:\t\t\t01.02.2024 10:05:07\r\n"
                                "\r\n"
                                "Laufwerk T: (FAT32)\r\n"
                                "Freier Speicher: 2 Bereiche\r\n"
                                "\r\n"
                                "NICHT GELÖSCHTE DATEN:\r\n"
                                "----------------------------\r\n"
                                "T:\\gesperrt.doc\r\n"
                                "\r\n"
                                "Erfolgreich gelöschte Daten:\r\n"
                                "----------------------------\r\n"
                                "T:\\brief.txt\r\n"
                                "T:\\bilder\\urlaub.jpg\r\n";

// Pins key, IV and algorithm: a change here makes every existing report invalid.
constexpr std::string_view kFullSignature = "9B5800EE4DF3E51EA7080D104B2114FE93157D1D";

// CompleteReport joins the header with both sections and appends the trailer over the signed
// bytes. Its output must equal the pinned text and signature and must end in the END marker's run
// of '#'.
TEST(WipeLogReport, GoldenReportWithHeaderFailuresAndSuccesses) {
    std::size_t offset = 0;
    std::string header =
        ReportHeader("Ute Müller", "DoD 5220.22-M (3 Durchgänge)", "01.02.2024 10:00:00", offset);
    header += "Laufwerk T: (FAT32)\r\nFreier Speicher: 2 Bereiche\r\n";
    InsertEndTime(header, offset, "01.02.2024 10:05:07");

    const std::string content = CompleteReport(header, "T:\\gesperrt.doc\r\n",
                                               "T:\\brief.txt\r\nT:\\bilder\\urlaub.jpg\r\n");
    EXPECT_EQ(content, kFullSigned + trailer(std::string(kFullSignature)));
    EXPECT_TRUE(content.ends_with("################"));
    EXPECT_TRUE(VerifyReport(content));
}

TEST(WipeLogReport, LayoutOfEachKindOfJob) {
    struct Case {
        const char* name;
        std::string method; // no header when empty
        std::string failed;
        std::string succeeded;
        std::string expectedSigned;
    };
    const std::string headerFor100 = "Vernichtungsprotokoll - Veltrano 2009 Purgix\r\n"
                                     "============================================\r\n"
                                     "\r\n"
                                     "Signaturprüfung unter https://purgix.example/signatur\r\n"
                                     "\r\n"
                                     "Durchgeführt von:\t\troot\r\n"
                                     "Löschmethode:\t\t\t100% Zufall %s%n\r\n"
                                     "Startzeitpunkt:\t\t\tS\r\n"
                                     "Endzeitpunkt:\t\t\tE\r\n"
                                     "\r\n";
    // Both section headings appear even when the header or a list is empty. A method name
    // containing percent signs is copied literally. A list whose last line lacks CR LF gets one
    // added.
    const Case cases[] = {
        {"no header", "", "a\r\n", "b\r\n",
         "\r\nNICHT GELÖSCHTE DATEN:\r\n----------------------------\r\na\r\n"
         "\r\nErfolgreich gelöschte Daten:\r\n----------------------------\r\nb\r\n"},
        {"no failed lines", "", "", "b\r\nc\r\n",
         "\r\nNICHT GELÖSCHTE DATEN:\r\n----------------------------\r\n"
         "\r\nErfolgreich gelöschte Daten:\r\n----------------------------\r\nb\r\nc\r\n"},
        {"nothing at all", "", "", "",
         "\r\nNICHT GELÖSCHTE DATEN:\r\n----------------------------\r\n"
         "\r\nErfolgreich gelöschte Daten:\r\n----------------------------\r\n"},
        {"percent in the method name", "100% Zufall %s%n", "", "",
         headerFor100 + "\r\nNICHT GELÖSCHTE DATEN:\r\n----------------------------\r\n"
                        "\r\nErfolgreich gelöschte Daten:\r\n----------------------------\r\n"},
        {"last lines without CR LF", "", "a\r\nb", "c",
         "\r\nNICHT GELÖSCHTE DATEN:\r\n----------------------------\r\na\r\nb\r\n"
         "\r\nErfolgreich gelöschte Daten:\r\n----------------------------\r\nc\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string header;
        // An empty method means no header is built at all, and the report starts with the first
        // section heading.
        if (!c.method.empty()) {
            std::size_t offset = 0;
            header = ReportHeader("root", c.method, "S", offset);
            InsertEndTime(header, offset, "E");
        }
        const std::string content = CompleteReport(header, c.failed, c.succeeded);
        EXPECT_EQ(content, withTrailer(c.expectedSigned));
        // The report always ends with the END marker, never with a line break.
        EXPECT_FALSE(content.ends_with("\n"));
        EXPECT_TRUE(VerifyReport(content));
    }
}

} // namespace
} // namespace purgix
