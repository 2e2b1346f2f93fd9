// Size and free space of a FAT volume counted from its own allocation table, for FUSE servers
// whose statfs answers are not to be trusted; and the layout of its folders where the server
// cannot be trusted with it either.
#pragma once

#include <cstdint>
#include <string>

namespace purgix {

struct FatSpace {
    std::uint64_t totalBytes = 0; // data clusters × cluster size
    std::uint64_t freeBytes = 0;
    std::uint32_t clusterSize = 0;
};

// Reads through fd (a device or image with a FAT volume at offset 0).
bool ReadFatSpace(int fd, FatSpace& space);

constexpr std::uint32_t kNoEntryGap = UINT32_MAX;

// The FAT12/16 server in user space places a new name in the first run of free entries of a
// folder that holds it, even where the run goes on in a cluster that does not physically follow;
// deleting such a name later writes over that following cluster. For the folder at `folder`
// (relative to the volume's root, '/'-separated): how many free entries that run has before it
// reaches such a gap or the end of the folder; kNoEntryGap when it reaches neither, for the root
// and FAT32 folders (laid out or handled right), and when the folder cannot be read.
std::uint32_t ReadFreeEntriesBeforeGap(int fd, const std::string& folder);

} // namespace purgix
