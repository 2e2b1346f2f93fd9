#include "VerifyCommand.h"

#include "engine/WipeLog.h"

#include <iostream>
#include <nlohmann/json.hpp>

namespace purgix::cli {

int VerifyReports(const std::vector<std::string>& files, const GlobalOptions& options) {
    using Json = nlohmann::ordered_json;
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
        if (check.Valid && !check.Interrupted && options.quiet)
            continue;
        std::string text = !check.Valid        ? "ungültig"
                           : check.Interrupted ? "unterbrochen (Zwischenstand, Signatur gültig)"
                                               : "gültig";
        if (check.Valid && check.Interrupted) {
            text += check.UnderWay.empty() ? " - kein Element begonnen"
                                           : " - zuletzt in Bearbeitung: " + check.UnderWay;
            for (const std::string& disk : check.TablesDeleted)
                text += "; Partitionstabelle gelöscht: " + disk;
        }
        if (!check.Problem.empty())
            text += " - " + check.Problem;
        std::cout << file << ": " << text << "\n";
    }
    return allValid ? kExitOk : kExitFailure;
}

} // namespace purgix::cli
