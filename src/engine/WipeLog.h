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
// reason; for a report whose signature just does not match it is cleared.
bool VerifyReportFile(const std::string& path, std::string* problem = nullptr);

} // namespace purgix
