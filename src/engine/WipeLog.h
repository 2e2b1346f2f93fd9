// The signed job report: layout, signature and verification.
//
// A report is the signed text followed by a fixed trailer:
//   signed text  CR LF  BEGIN marker  CR LF  40 upper-case hex digits  CR LF  END marker
// with no line break after the END marker. The signature is SHA-1 of the signed text's bytes,
// encrypted with AES-256 under the program's fixed key (one CBC block, then 8-bit CFB for the
// last four bytes). The key ships inside the program, so the signature shows that a report was
// not edited by hand; it cannot stop someone who extracts the key from forging one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace purgix {

// Everything that makes a signature ours. Changing any of these invalidates every report ever
// written, so they are defined here and nowhere else.
inline constexpr std::string_view kReportSignatureKey = "PurgixVernichtungsprotokoll-2009";
inline constexpr std::string_view kReportSignatureIV = "Veltrano-Purgix!";
inline constexpr std::string_view kReportVerificationAddress = "https://purgix.example/signatur";
static_assert(kReportSignatureKey.size() == 32 && kReportSignatureIV.size() == 16);

inline constexpr std::string_view kReportBeginMarker = "############BEGINSIGNATURE##############";
inline constexpr std::string_view kReportEndMarker = "############ENDSIGNATURE################";

// Rows 1-10 of a report, each ending in CR LF. endTimeOffset receives the position in the
// result where InsertEndTime puts the end time (the end of the "Endzeitpunkt:" row). User,
// method and start are taken literally; a CR or LF in them becomes a space so that a name
// cannot add rows to the report.
std::string ReportHeader(const std::string& user, const std::string& method,
                         const std::string& start, std::size_t& endTimeOffset);

// Puts endTime (CR and LF become spaces) at endTimeOffset of a header from ReportHeader; lines
// appended to the header after it was made do not move the offset. Throws std::out_of_range
// when the offset lies beyond the header.
void InsertEndTime(std::string& header, std::size_t endTimeOffset, const std::string& endTime);

// The signature of exactly these bytes: 40 upper-case hex digits. Throws std::runtime_error
// when libcrypto fails.
std::string ReportSignature(std::string_view signedText);

// The whole file content of a job report from the three texts collected during the job (each
// a sequence of CR LF terminated lines; header is empty when the job had none). A last line
// that lacks its CR LF gets one, so the layout holds either way.
std::string CompleteReport(const std::string& header, const std::string& failed,
                           const std::string& succeeded);

// True when content is a report whose trailer is exactly as CompleteReport writes it (markers,
// CR LF, 40 upper-case hex digits, nothing after the END marker) and whose signature matches
// the text before it. The text itself is not parsed: any change to it shows in the signature.
bool VerifyReport(std::string_view content);

// VerifyReport for a file, read in chunks so that size does not matter. When the file cannot
// be read or has no well-formed signature trailer, *problem (if given) receives a short German
// reason; for a report whose signature just does not match it is cleared. An interim form
// (below) is no finished report: false, and the reason says what it holds.
bool VerifyReportFile(const std::string& path, std::string* problem = nullptr);

// While its job runs, a report file holds the interim form, so that a job that never reaches
// its end (the program killed, the power gone) leaves a signed account of what it began: signed
// records appended as the job goes, the first opening with kInterimFirstLine. A record is its
// lines (each ending in CR LF) and one signature line: kInterimMarker, 40 upper-case hex digits,
// CR LF. Its signature covers the signature of the record before (none for the first), its
// lines and kInterimDomain, so that records can neither be reordered nor taken for a finished
// report. The finished report replaces the file.
inline constexpr std::string_view kInterimFirstLine = "ZWISCHENSTAND - Auftrag nicht beendet";
inline constexpr std::string_view kInterimMarker = "############ZWISCHENSIGNATUR: ";
inline constexpr std::string_view kInterimDomain = "ZWISCHENSTAND";
// Lines of the interim form that say what a job was doing.
inline constexpr std::string_view kInterimUnderWay = "In Bearbeitung: ";
inline constexpr std::string_view kInterimTableDeleted = "Partitionstabelle gelöscht: ";

// One record of the interim form for Lines (CR LF terminated lines; a line that begins with '#'
// gets a blank in front, so that no line can pass for a signature line). Chain holds the
// signature of the record before, empty for the first, and receives this record's.
std::string InterimRecord(const std::string& Lines, std::string& Chain);

// What a report file is: a finished report or the interim form of a job that did not end.
struct ReportCheck {
    // Ours and unchanged: a finished report's signature, or every record of an interim form.
    bool Valid = false;
    bool Interrupted = false; // the interim form
    // Why it is not valid; for a valid interim form, what lies unsigned at its end (a record
    // cut off as the program was killed).
    std::string Problem;
    std::string UnderWay;                   // the item an interim form last began
    std::vector<std::string> TablesDeleted; // disks whose partition table it deleted
};

ReportCheck CheckReport(std::string_view content);
// The same for a file, read in chunks.
ReportCheck CheckReportFile(const std::string& path);

} // namespace purgix
