// The verify command: checks the signature of job reports.
#pragma once

#include "CliCommon.h"

#include <string>
#include <vector>

namespace purgix::cli {

// One line (or JSON entry) per file; kExitOk when every report is valid and finished, else
// kExitFailure: an interim form names what its job was doing when it stopped.
int VerifyReports(const std::vector<std::string>& files, const GlobalOptions& options);

} // namespace purgix::cli
