/*
 * Checks the report signature against the openssl command-line tool and how strictly finished
 * reports are verified, both in memory and as files of any size. It also covers the interim form,
 * whose records are chained and signed one by one. opensslSignature recomputes the signature
 * independently by piping bytes through openssl with the program's own key and IV. trailer and
 * withTrailer build the expected signature block. InterimReport builds three chained records that
 * several tests reuse and cut apart.
 */
#include "engine/WipeLog.h"

#include "ReportTrailer.h"
#include "fixtures/Command.h"
#include "fixtures/Files.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace purgix {
namespace {

using test::RunCommandChecked;
using test::TempDir;
using test::trailer;

// The literals below are the report's bytes; they only mean that in UTF-8.
static_assert(std::string_view("Lö") == "L\xC3\xB6");

// Upper-case hex with two digits per byte, high nibble first, so 0x3A becomes "3A".
std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// The signature as the openssl tool computes it: SHA-1, one AES-256-CBC block, then
// AES-256-CFB8 for the last four bytes with the CBC block as IV.
std::string opensslSignature(const std::string& text) {
    // The key and IV come from the program's constants and are passed as hex, as the -K and -iv
    // options need.
    const std::string key = hex(kReportSignatureKey);
    const std::string digest = RunCommandChecked({"openssl", "dgst", "-sha1", "-binary"}, text).out;
    EXPECT_EQ(digest.size(), 20u);
    const std::string first = RunCommandChecked({"openssl", "enc", "-aes-256-cbc", "-nopad", "-K",
                                                 key, "-iv", hex(kReportSignatureIV)},
                                                digest.substr(0, 16))
                                  .out;
    EXPECT_EQ(first.size(), 16u);
    const std::string tail =
        RunCommandChecked({"openssl", "enc", "-aes-256-cfb8", "-K", key, "-iv", hex(first)},
                          digest.substr(16))
            .out;
    EXPECT_EQ(tail.size(), 4u);
    // 16 CBC bytes plus 4 CFB8 bytes give 20 bytes, which is 40 hex digits.
    return hex(first + tail);
}

TEST(WipeLogSignature, MatchesTheOpensslTool) {
    // The texts are the empty string, one byte, a length that is no multiple of 16, and bytes
    // above 0x7F including UTF-8 letters.
    const std::string texts[] = {
        "",
        "x",
        "\r\nNICHT GELÖSCHTE DATEN:\r\n----------------------------\r\n"
        "\r\nErfolgreich gelöschte Daten:\r\n----------------------------\r\n",
        std::string(1000, '\xFF') + "Prüfsumme\r\n",
    };
    for (const std::string& text : texts) {
        const std::string signature = ReportSignature(text);
        EXPECT_EQ(signature, opensslSignature(text)) << "text of " << text.size() << " bytes";
        // The signature contains only upper-case hex digits.
        EXPECT_EQ(signature.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }
}

TEST(WipeLogVerify, AnyOneByteChangeBreaksIt) {
    TempDir dir;
    const std::string content = CompleteReport("", "a\r\n", "b\r\n");
    ASSERT_TRUE(VerifyReport(content));
    ASSERT_TRUE(VerifyReportFile(dir.writeFile("good.txt", content)));
    for (std::size_t i = 0; i < content.size(); ++i) {
        // Flipping bit 0, bit 5 and bit 7 of every byte covers the whole report. 0x20 toggles the
        // case of ASCII letters, so a lower-cased hex digit or marker letter must fail as well.
        for (unsigned char flip : {0x01, 0x20, 0x80}) {
            std::string changed = content;
            changed[i] = static_cast<char>(changed[i] ^ flip);
            EXPECT_FALSE(VerifyReport(changed)) << "byte " << i << " ^ " << int(flip);
            EXPECT_FALSE(VerifyReportFile(dir.writeFile("bad.txt", changed)))
                << "byte " << i << " ^ " << int(flip);
        }
    }
}

TEST(WipeLogVerify, StrictAboutTheTrailer) {
    const std::string text = "\r\nNICHT GELÖSCHTE DATEN:\r\n----------------------------\r\n"
                             "\r\nErfolgreich gelöschte Daten:\r\n----------------------------\r\n";
    const std::string signature = ReportSignature(text);
    std::string lower = signature;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Lower-casing changes nothing unless the signature holds at least one of A to F.
    ASSERT_NE(lower, signature) << "needs a letter among the hex digits";
    std::string crlfToLf = text + trailer(signature);
    // Each pass erases the CR of the first remaining CR LF, until only LF line ends are left.
    for (std::size_t at; (at = crlfToLf.find("\r\n")) != std::string::npos;)
        crlfToLf.erase(at, 1);
    const std::string begin(kReportBeginMarker), end(kReportEndMarker);

    struct Case {
        const char* name;
        std::string content;
        const char* problem; // nullptr: well-formed, the signature just does not match
    };
    // trailer(signature) is 126 bytes, so cutting it to 125 drops exactly the last '#'. A nullptr
    // problem means the block is well-formed but signs other text, and then no problem text is
    // given.
    const Case cases[] = {
        {"empty file", "", "zu kurz"},
        {"a few bytes", "abc", "zu kurz"},
        {"text only", text + text, "Signaturblock"},
        {"line break after the END marker", text + trailer(signature) + "\r\n", "Signaturblock"},
        {"space after the END marker", text + trailer(signature) + " ", "Signaturblock"},
        {"END marker missing", text + "\r\n" + begin + "\r\n" + signature + "\r\n",
         "Signaturblock"},
        {"END marker one '#' short", text + trailer(signature).substr(0, 125), "Signaturblock"},
        {"BEGIN marker with LF only", text + "\r\n" + begin + "\n" + signature + "\r\n" + end + "#",
         "Signaturblock"},
        {"lower-case signature", text + trailer(lower), "Hexzahl"},
        {"39 hex digits", text + trailer(signature.substr(1)), "Signaturblock"},
        {"41 hex digits", text + trailer(signature + "0"), "Signaturblock"},
        {"line ends converted to LF", crlfToLf, "Signaturblock"},
        {"signature of other text", "x" + text + trailer(signature), nullptr},
        {"signature blank", text + trailer(std::string(40, ' ')), "Hexzahl"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(VerifyReport(c.content));
        // Starting from "stale" shows that VerifyReportFile overwrites the problem text, and
        // clears it on success or on a mere mismatch.
        std::string problem = "stale";
        EXPECT_FALSE(VerifyReportFile(dir.writeFile("report.txt", c.content), &problem));
        if (c.problem)
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        else
            EXPECT_EQ(problem, "");
    }
    std::string problem = "stale";
    EXPECT_TRUE(VerifyReportFile(dir.writeFile("report.txt", text + trailer(signature)), &problem));
    EXPECT_EQ(problem, "");
}

TEST(WipeLogVerify, FilesOfAnySizeAndWhatIsNoReport) {
    TempDir dir;
    // The file is read in 64 KiB chunks: put the chunk boundary before, inside and after the
    // trailer, and test a report several chunks long.
    for (std::size_t size : {65536u - 200u, 65536u - 126u, 65536u - 60u, 65536u - 1u, 65536u,
                             65536u + 1u, 65536u + 126u, 5u * 65536u + 77u}) {
        SCOPED_TRACE(size);
        const std::string small = CompleteReport("", "", "");
        // "T:\" plus CR LF is 5 bytes, so the filler makes the report exactly size bytes long.
        const std::string line = "T:\\" + std::string(size - small.size() - 5, 'x') + "\r\n";
        const std::string content = CompleteReport("", "", line);
        ASSERT_EQ(content.size(), size);
        EXPECT_TRUE(VerifyReportFile(dir.writeFile("big.txt", content)));
        // The changed bytes are the first byte, the middle one, one 4 bytes before the 126-byte
        // trailer (still inside the signed text), and the last '#'.
        for (std::size_t at : {std::size_t{0}, size / 2, size - 130, size - 1}) {
            std::string changed = content;
            changed[at] = static_cast<char>(changed[at] ^ 0x04);
            EXPECT_FALSE(VerifyReportFile(dir.writeFile("big.txt", changed))) << "byte " << at;
        }
    }

    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("big.txt", dir.file("link.txt").c_str()), 0);
    struct Case {
        std::string path;
        const char* problem;
    };
    // A directory and a FIFO are refused as not regular files without blocking on the open. The
    // symlink to a valid report is not followed and counts as unreadable.
    const Case cases[] = {
        {dir.file("missing.txt"), "Datei kann nicht gelesen werden"},
        {dir.path(), "keine reguläre Datei"},
        {fifo, "keine reguläre Datei"},                            // must not wait for a writer
        {dir.file("link.txt"), "Datei kann nicht gelesen werden"}, // never followed
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_FALSE(VerifyReportFile(c.path, &problem)) << c.path;
        EXPECT_EQ(problem, c.problem) << c.path;
    }
}

// The interim form of a disk job killed during its first pass.
struct InterimReport {
    // Running chain state that each InterimRecord call reads and updates. Members initialize in
    // declaration order, so chain exists first and the records are chained as start, underWay,
    // table.
    std::string chain;
    std::string start =
        InterimRecord(std::string(kInterimFirstLine) + "\r\nDurchgeführt von:\troot\r\n"
                                                       "Ziel: Disk 7\r\n",
                      chain);
    std::string underWay = InterimRecord("In Bearbeitung: Disk 7 (/dev/loop9)\r\n", chain);
    std::string table = InterimRecord("Partitionstabelle gelöscht: Disk 7 (/dev/loop9)\r\n", chain);
    std::string content = start + underWay + table;
};

TEST(WipeLogInterim, NamesWhatWasUnderWayAndIsNoFinishedReport) {
    const InterimReport interim;
    // The three records form a valid but interrupted report. UnderWay holds the last target in
    // progress, and TablesDeleted lists the partition tables that were deleted.
    const ReportCheck check = CheckReport(interim.content);
    EXPECT_TRUE(check.Valid) << check.Problem;
    EXPECT_TRUE(check.Interrupted);
    EXPECT_EQ(check.Problem, "");
    EXPECT_EQ(check.UnderWay, "Disk 7 (/dev/loop9)");
    EXPECT_EQ(check.TablesDeleted, std::vector<std::string>{"Disk 7 (/dev/loop9)"});
    // An interim report never passes as a finished one, and the file check's problem text says it
    // was interrupted.
    EXPECT_FALSE(VerifyReport(interim.content));
    TempDir dir;
    std::string problem;
    EXPECT_FALSE(VerifyReportFile(dir.writeFile("interim.txt", interim.content), &problem));
    EXPECT_NE(problem.find("unterbrochen"), std::string::npos) << problem;

    // What a file name or a disk's model may hold cannot make a line of the form's own.
    std::string chain;
    const std::string forged = std::string(kInterimMarker) + std::string(40, 'A');
    // The record's own lines beginning with '#' or the interim marker are indented by one space,
    // so neither can start a line of the form.
    const std::string record = InterimRecord("#x\r\n" + forged + "\r\n", chain);
    EXPECT_EQ(record.find("\r\n#x\r\n"), std::string::npos);
    EXPECT_NE(record.find("\r\n " + forged + "\r\n"), std::string::npos);
}

TEST(WipeLogInterim, EveryRecordIsSignedInItsPlace) {
    const InterimReport interim;
    struct Case {
        const char* name;
        std::string content;
        bool valid;
        const char* problem;
    };
    std::string lastSignature = interim.content;
    // Flips one bit in the fifth byte from the end of the last record.
    lastSignature[lastSignature.size() - 5] ^= 0x01;
    // Reordered or missing records break the chain. Unsigned lines after the last signed record
    // leave the report valid but flagged. A finished report's title on interim content fails for
    // lacking the signature block.
    const Case cases[] = {
        {"records reordered", interim.start + interim.table + interim.underWay, false,
         "stimmt nicht"},
        {"a record left out", interim.start + interim.table, false, "stimmt nicht"},
        {"no record signed", std::string(kInterimFirstLine) + "\r\nIn Bearbeitung: x\r\n", false,
         "ohne Signatur"},
        {"signature changed", lastSignature, false, nullptr},
        {"unsigned lines appended", interim.content + "In Bearbeitung: anderes\r\n", true,
         "ohne Signatur"},
        {"passed off as a finished report",
         "Vernichtungsprotokoll - Veltrano 2009 Purgix" +
             interim.content.substr(kInterimFirstLine.size()),
         false, "Signaturblock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReportCheck check = CheckReport(c.content);
        EXPECT_EQ(check.Valid, c.valid) << check.Problem;
        if (c.problem)
            EXPECT_NE(check.Problem.find(c.problem), std::string::npos) << check.Problem;
        else
            EXPECT_FALSE(check.Problem.empty());
        // What no valid signature covers is never named.
        if (check.Valid) {
            EXPECT_EQ(check.UnderWay, "Disk 7 (/dev/loop9)");
        }
    }
    // Cut off anywhere, as a kill during a write would: what was signed before still stands,
    // and nothing is taken for a finished report.
    for (std::size_t size = 0; size <= interim.content.size(); ++size) {
        const ReportCheck check = CheckReport(interim.content.substr(0, size));
        EXPECT_FALSE(check.Valid && !check.Interrupted) << size;
        EXPECT_EQ(check.Valid, size >= interim.start.size()) << size;
        if (size >= interim.start.size() + interim.underWay.size())
            EXPECT_EQ(check.UnderWay, "Disk 7 (/dev/loop9)") << size;
        else
            EXPECT_EQ(check.UnderWay, "") << size;
        EXPECT_EQ(check.TablesDeleted.empty(), size < interim.content.size()) << size;
    }
    // Any one byte changed: refused, or flagged as unsigned at the end.
    for (std::size_t i = 0; i < interim.content.size(); ++i) {
        std::string changed = interim.content;
        changed[i] = static_cast<char>(changed[i] ^ 0x20);
        const ReportCheck check = CheckReport(changed);
        // A change inside a signed record makes the report invalid; otherwise it must at least
        // produce a problem text.
        EXPECT_TRUE(!check.Valid || !check.Problem.empty()) << "byte " << i;
    }
}

// A file many chunks long, read as it comes.
TEST(WipeLogInterim, LongFilesAreReadInChunks) {
    std::string chain;
    std::string content = InterimRecord(std::string(kInterimFirstLine) + "\r\n", chain);
    // Each record adds roughly 330 bytes, and records are added until the content passes 196608
    // bytes.
    for (int i = 0; content.size() < 3 * 65536; ++i)
        content += InterimRecord("In Bearbeitung: /data/" + std::to_string(i) + "\r\n" +
                                     "Gelöscht: /data/" + std::string(300, 'x') + "\r\n",
                                 chain);
    content += InterimRecord("In Bearbeitung: /data/last\r\n", chain);
    TempDir dir;
    const ReportCheck check = CheckReportFile(dir.writeFile("interim.txt", content));
    EXPECT_TRUE(check.Valid && check.Interrupted) << check.Problem;
    // The last record's "In Bearbeitung" target replaces every earlier one.
    EXPECT_EQ(check.UnderWay, "/data/last");
}

} // namespace
} // namespace purgix
