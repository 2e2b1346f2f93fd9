// Size and free space of a FAT volume counted from its own allocation table, for FUSE servers
// whose statfs answers are not to be trusted.
#pragma once

#include <cstdint>

namespace purgix {

struct FatSpace {
    std::uint64_t totalBytes = 0; // data clusters × cluster size
    std::uint64_t freeBytes = 0;
    std::uint32_t clusterSize = 0;
};

// Reads through fd (a device or image with a FAT volume at offset 0).
bool ReadFatSpace(int fd, FatSpace& space);

} // namespace purgix
