// Size and free space of a FAT volume counted from its own allocation table, for FUSE servers
// whose statfs answers are not to be trusted; and the layout of its folders where the server
// cannot be trusted with it either.
#pragma once

#include "ByteReader.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace purgix {

struct FatSpace {
    std::uint64_t totalBytes = 0; // data clusters × cluster size
    std::uint64_t freeBytes = 0;
    std::uint32_t clusterSize = 0;
};

// The layout a FAT boot sector describes, in sectors.
struct FatBootSector {
    std::uint32_t bytesPerSector = 0, sectorsPerCluster = 0, reservedSectors = 0, fats = 0,
                  rootEntries = 0, totalSectors = 0, fatSize = 0;
    bool fat32Layout = false;      // the 16-bit FAT size is 0
    std::uint32_t rootCluster = 0; // FAT32 layout only
    std::uint32_t rootSectors = 0, firstDataSector = 0, clusters = 0;
};

// False when the sector describes no volume whose clusters could be counted: a size that is 0
// or no power of two, areas that end past the volume, a root cluster outside it.
bool ParseFatBootSector(std::span<const std::uint8_t> sector, FatBootSector& boot);

// Reads a FAT volume that begins at offset 0 of bytes.
bool ReadFatSpace(ByteReader& bytes, FatSpace& space);

constexpr std::uint32_t kNoEntryGap = UINT32_MAX;

// The FAT12/16 server in user space places a new name in the first run of free entries of a
// folder that holds it, even where the run goes on in a cluster that does not physically follow;
// deleting such a name later writes over that following cluster. For the folder at `folder`
// (relative to the volume's root, '/'-separated): how many free entries that run has before it
// reaches such a gap or the end of the folder; kNoEntryGap when it reaches neither, for the root
// and FAT32 folders (laid out or handled right), and when the folder cannot be read.
std::uint32_t ReadFreeEntriesBeforeGap(ByteReader& bytes, const std::string& folder);

// What each entry of a folder holds, as the FAT server in user space sees the folder: in use,
// free and empty, or free and still holding bytes of a deleted name.
enum class FatEntry : std::uint8_t { Used, Free, Left };
struct FatFolderEntries {
    std::vector<FatEntry> entries;
    // Entries that begin a cluster not following the one before physically, on FAT12/16 (see
    // ReadFreeEntriesBeforeGap): no name may be laid across one.
    std::vector<std::uint32_t> gaps;
    // The server lays no name over more than two clusters.
    std::uint32_t entriesPerCluster = 0;
    // False for FAT32 folders and the FAT12/16 root, which the server handles right.
    bool gapsPossible = false;
    // Every live name but "." and "..", with the entries it takes (first to 8.3, inclusive).
    struct Name {
        std::string name;
        std::uint32_t first = 0, last = 0;
    };
    std::vector<Name> names;
};
// False when the folder cannot be read.
bool ReadFatFolderEntries(ByteReader& bytes, const std::string& folder, FatFolderEntries& entries);

} // namespace purgix
