#include "VerifyCommand.h"

#include "engine/WipeLog.h"

#include <iostream>
#include <nlohmann/json.hpp>

namespace purgix::cli {

int VerifyReports(const std::vector<std::string>& files, const GlobalOptions& options) {
    using Json = nlohmann::ordered_json;
    bool allValid = true;
    for (const std::string& file : files) {
        std::string problem;
        bool valid = false;
        try {
            valid = VerifyReportFile(file, &problem);
        } catch (const std::exception& error) {
            problem = error.what();
        }
        allValid = allValid && valid;
        if (options.json) {
            Json entry = {{"file", file}, {"valid", valid}};
            if (!problem.empty())
                entry["problem"] = problem;
            // One object per line; a file name need not be UTF-8, a strict dump would throw.
            std::cout << entry.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
        } else if (!valid || !options.quiet) {
            std::cout << file << (valid ? ": gültig" : ": ungültig")
                      << (problem.empty() ? "" : " - " + problem) << "\n";
        }
    }
    return allValid ? kExitOk : kExitFailure;
}

} // namespace purgix::cli
