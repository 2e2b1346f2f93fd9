// The list commands: methods, drives, disks.
#pragma once

#include "CliCommon.h"
#include "methods/WipeAlgorithms.h"

namespace purgix::cli {

int ListMethods(const TWipeAlgorithms& algorithms, const GlobalOptions& options);
int ListDrives(const GlobalOptions& options);
int ListDisks(const GlobalOptions& options);

} // namespace purgix::cli
