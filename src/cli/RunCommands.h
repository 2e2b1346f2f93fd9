// The commands that wipe: they build jobs, run them with live progress and report the end.
#pragma once

#include "CliCommon.h"
#include "methods/WipeAlgorithms.h"

#include <string>
#include <vector>

namespace purgix::cli {

int WipeFiles(const std::vector<std::string>& paths, const TWipeAlgorithms& algorithms,
              const GlobalOptions& options);

} // namespace purgix::cli
