// The commands that wipe: they build jobs, run them with live progress and report the end.
#pragma once

#include "CliCommon.h"

#include <string>
#include <vector>

namespace purgix::cli {

int WipeFreeSpace(const std::vector<std::string>& letters, bool clusterTips, bool deletedNames,
                  const GlobalOptions& options);

// Whole disks by their numbers; reinit leaves each with one fresh partition. sanitize (auto,
// block, crypto, overwrite) has each drive erase itself instead; empty: overwritten.
int WipeDisks(const std::vector<int>& numbers, bool reinit, const std::string& sanitize,
              const GlobalOptions& options);

// Partitions and unpartitioned areas as "DISK:ITEM" (the numbering of list disks).
int WipePartitions(const std::vector<std::string>& items, const GlobalOptions& options);

int WipeFiles(const std::vector<std::string>& paths, const GlobalOptions& options);

} // namespace purgix::cli
