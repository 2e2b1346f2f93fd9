/*
 * Checks each report file through CheckReportFile and prints one result per file, either as a line
 * of text or as one JSON object. An exception thrown by the check becomes that file's problem and
 * does not stop the run. Findings worded in German are put into English for a non-German terminal
 * through a fixed table and one pattern. A report that is validly signed but interrupted still
 * turns the exit code into a failure.
 */
#include "VerifyCommand.h"

#include "TerminalLocale.h"
#include "engine/WipeLog.h"

#include <iostream>
#include <nlohmann/json.hpp>
#include <regex>

namespace purgix::cli {

namespace {

// The check words its findings in German, as the window shows them; the terminal says them in
// its own language. A finding not listed here stays as it is.
std::string terminalProblem(const std::string& problem) {
    // A German terminal shows the findings just as the check words them.
    if (GermanMessages())
        return problem;
    static const std::pair<const char*, const char*> known[] = {
        {"zu kurz für einen Signaturblock", "too short for a signature block"},
        {"kein Signaturblock am Dateiende", "no signature block at the end of the file"},
        {"Signatur ist keine 40-stellige Hexzahl in Großbuchstaben",
         "the signature is no 40-digit upper-case hexadecimal number"},
        {"Zwischenstand ohne Signatur", "interim report without a signature"},
        {"Signaturzeile eines Zwischenstands ist fehlerhaft",
         "a signature line of the interim report is malformed"},
        {"Signatur eines Zwischenstands stimmt nicht",
         "a signature of the interim report does not match"},
        {"Datei kann nicht gelesen werden", "the file cannot be read"},
        {"keine reguläre Datei", "not a regular file"},
        {"unterbrochen: Zwischenstand eines nicht beendeten Auftrags",
         "interrupted: interim report of a job that did not end"},
    };
    for (const auto& [german, english] : known)
        if (problem == german)
            return english;
    // The one finding that carries a number: "12 Byte am Ende ohne Signatur (...)" gives "12 bytes
    // at the end without a signature (...)". The pattern has to match the whole text.
    static const std::regex unsignedTail(
        R"((\d+) Byte am Ende ohne Signatur \(nicht geprüft, beim Abbruch nicht zu Ende geschrieben\))");
    if (std::smatch bytes; std::regex_match(problem, bytes, unsignedTail))
        return bytes[1].str() +
               " bytes at the end without a signature (not checked, left unfinished when the job "
               "was stopped)";
    // Any other finding, German or not, is shown unchanged.
    return problem;
}

} // namespace

int VerifyReports(const std::vector<std::string>& files, const GlobalOptions& options) {
    using Json = nlohmann::ordered_json;
    // Stays true only while every file is valid and finished; the loop still goes through every
    // file after a failure.
    bool allValid = true;
    for (const std::string& file : files) {
        ReportCheck check;
        try {
            check = CheckReportFile(file);
        } catch (const std::exception& error) {
            check.Problem = error.what();
        }
        // A report of a job that did not end is genuine, but no account of a finished job.
        allValid = allValid && check.Valid && !check.Interrupted;
        if (options.json) {
            Json entry = {{"file", file}, {"valid", check.Valid}};
            // Interim details are added only for interrupted reports, so a finished report's entry
            // holds just file, valid and perhaps problem.
            if (check.Interrupted) {
                entry["interrupted"] = true;
                entry["underWay"] = check.UnderWay;
                entry["tablesDeleted"] = check.TablesDeleted;
            }
            if (!check.Problem.empty())
                entry["problem"] = check.Problem;
            // One object per line; a file name need not be UTF-8, a strict dump would throw.
            std::cout << entry.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
            continue;
        }
        // Quiet mode prints only files that are invalid or interrupted; the JSON branch above
        // prints every file regardless.
        if (check.Valid && !check.Interrupted && options.quiet)
            continue;
        std::string text = !check.Valid        ? tr("invalid")
                           : check.Interrupted ? tr("interrupted (interim report, signature valid)")
                                               : tr("valid");
        if (check.Valid && check.Interrupted) {
            text += " - " + (check.UnderWay.empty() ? std::string(tr("no item begun"))
                                                    : tr("last under way: {}", {check.UnderWay}));
            for (const std::string& disk : check.TablesDeleted)
                text += "; " + tr("partition table deleted: {}", {disk});
        }
        if (!check.Problem.empty())
            text += " - " + terminalProblem(check.Problem);
        std::cout << file << ": " << text << "\n";
    }
    return allValid ? kExitOk : kExitFailure;
}

} // namespace purgix::cli
