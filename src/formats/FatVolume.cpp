/*
 * Reads a FAT12, FAT16 or FAT32 volume straight from its bytes: it checks the boot sector, loads
 * the first allocation table, and from it counts free space or walks a folder path down through
 * cluster chains. FatVolume::read() must succeed before next, folderChain or readClusters are
 * called, because they index the table it loads and use the offsets it computes. forEachName pairs
 * long-name pieces with their 8.3 entry, and findFolder and folderEntries use it to resolve a
 * '/'-separated path from the root. The two public folder functions then look at the raw 32-byte
 * entries and at the chain's physical order, to find where a name could run across clusters that
 * do not follow each other.
 */
#include "FatVolume.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace purgix {

namespace {

constexpr std::uint32_t kEntrySize = 32;
// No folder holds more entries than this.
constexpr std::uint64_t kMaxFolderBytes = 65536 * kEntrySize;

// True only for powers of two from low to high inclusive; has_single_bit also turns away 0.
bool powerOfTwoIn(std::uint32_t value, std::uint32_t low, std::uint32_t high) {
    return value >= low && value <= high && std::has_single_bit(value);
}

// A FAT volume as its boot sector describes it, with its first table.
struct FatVolume {
    explicit FatVolume(ByteReader& source) : bytes(source) {}

    ByteReader& bytes;
    FatBootSector boot;
    std::uint32_t clusterSize = 0, clusters = 0;
    // 12, 16 or 32, chosen from the cluster count alone, not from the boot sector's layout flag.
    int bits = 0;
    // Byte offsets from the start of the device: the fixed FAT12/16 root area and the first data
    // cluster, which is cluster 2.
    std::uint64_t rootOffset = 0, rootBytes = 0, dataOffset = 0;
    // Only the first copy of the allocation table; the other copies are never read.
    std::vector<unsigned char> fat;

    bool read() {
        unsigned char bs[512];
        if (!bytes.read(0, bs, sizeof bs) || bs[510] != 0x55 || bs[511] != 0xAA ||
            !ParseFatBootSector(bs, boot))
            return false;
        // A volume claiming more than its device would report space that is not there.
        const std::uint64_t available = bytes.size();
        // A size of 0 means the reader cannot tell, and the check is skipped.
        if (available && std::uint64_t(boot.totalSectors) * boot.bytesPerSector > available)
            return false;
        clusters = boot.clusters;
        // The cluster count alone sets the FAT type: 4084 clusters is FAT12, 4085 is FAT16 and
        // 65525 is FAT32.
        bits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
        clusterSize = boot.bytesPerSector * boot.sectorsPerCluster;
        const std::uint64_t fatOffset = std::uint64_t(boot.reservedSectors) * boot.bytesPerSector;
        const std::uint64_t fatBytes = std::uint64_t(boot.fatSize) * boot.bytesPerSector;
        rootOffset = fatOffset + std::uint64_t(boot.fats) * fatBytes;
        rootBytes = std::uint64_t(boot.rootEntries) * kEntrySize;
        dataOffset = std::uint64_t(boot.firstDataSector) * boot.bytesPerSector;
        // Every cluster's entry lies inside the table, the last half-filled byte of FAT12 too.
        if (((std::uint64_t(clusters) + 2) * bits + 7) / 8 > fatBytes || fatBytes > (256u << 20))
            return false;
        // Example: 4084 FAT12 clusters, entries 0 and 1 included, need (4086 × 12 + 7) / 8 = 6129
        // bytes of table. The 256 MiB cap bounds this allocation whatever the boot sector claims.
        fat.resize(fatBytes);
        return bytes.read(fatOffset, fat.data(), fat.size());
    }

    // Gives the table entry of a cluster, which may be at most clusters + 1 so that the read stays
    // inside the table read() checked. FAT12 packs two 12-bit entries into three bytes: cluster 2
    // reads bytes 3 and 4 and keeps the low 12 bits, while cluster 3 reads bytes 4 and 5 and keeps
    // the high 12. FAT32 entries drop their top four bits.
    std::uint32_t next(std::uint32_t cluster) const {
        if (bits == 12) {
            const std::uint32_t pair = ReadLe(&fat[std::size_t(cluster) * 3 / 2], 2);
            return cluster % 2 ? pair >> 4 : pair & 0xFFF;
        }
        if (bits == 16)
            return ReadLe(&fat[std::size_t(cluster) * 2], 2);
        return ReadLe(&fat[std::size_t(cluster) * 4], 4) & 0x0FFFFFFF;
    }

    // The subtraction is done only once cluster ≥ 2 holds, so 0, 1 and values past the last
    // cluster all fall outside.
    bool isData(std::uint32_t cluster) const { return cluster >= 2 && cluster - 2 < clusters; }

    // The clusters of a folder's chain; empty when it leaves the data area before its end
    // mark, runs in a circle or grows longer than any folder can be.
    std::vector<std::uint32_t> folderChain(std::uint32_t first) const {
        const std::uint32_t endMark = bits == 12 ? 0xFF8 : bits == 16 ? 0xFFF8 : 0x0FFFFFF8;
        // A chain longer than the cluster count must revisit a cluster, so this limit also stops
        // circles. With 4096-byte clusters the folder cap allows 2,097,152 / 4096 = 512 clusters.
        const std::uint64_t limit =
            std::min<std::uint64_t>(clusters, kMaxFolderBytes / clusterSize);
        std::vector<std::uint32_t> clustersOf;
        for (std::uint32_t cluster = first; cluster < endMark; cluster = next(cluster)) {
            // A first cluster of 0, which findFolder returns for a missing name, fails here and
            // gives an empty chain.
            if (!isData(cluster) || clustersOf.size() >= limit)
                return {};
            clustersOf.push_back(cluster);
        }
        return clustersOf;
    }

    // Reads the clusters back to back in chain order, so entry i of the result lies in chain[i /
    // entries per cluster]. A single failed read empties the whole result.
    std::vector<unsigned char> readClusters(const std::vector<std::uint32_t>& chainOf) {
        std::vector<unsigned char> data(chainOf.size() * std::size_t(clusterSize));
        for (std::size_t i = 0; i < chainOf.size(); ++i)
            if (!bytes.read(dataOffset + std::uint64_t(chainOf[i] - 2) * clusterSize,
                            data.data() + i * clusterSize, clusterSize))
                return {};
        return data;
    }
};

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only ASCII letters are folded; other bytes, such as the UTF-8 of long names, must match exactly.
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

// Takes one 16-bit unit at a time, so c stays below 0x10000 and three bytes are the most it
// writes.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Every live name of a folder's entries, long name where there is one: fn(name, index of its
// first entry, index of its 8.3 entry, the 8.3 entry).
template <typename Fn> void forEachName(const std::vector<unsigned char>& entries, Fn fn) {
    std::vector<std::uint16_t> longName;
    std::size_t first = 0;
    for (std::size_t at = 0; at + kEntrySize <= entries.size(); at += kEntrySize) {
        const unsigned char* e = &entries[at];
        // A first byte of 0 ends the folder's entries; nothing after it is looked at.
        if (e[0] == 0x00)
            break;
        // A deleted entry drops any long name being gathered, so its pieces are never joined to a
        // later 8.3 entry.
        if (e[0] == 0xE5) {
            longName.clear();
            continue;
        }
        if (e[11] == 0x0F) { // a piece of a long name: 13 characters, stored last piece first
            if ((e[0] & 0x1F) == 0) { // no piece number: not a name this walk can use
                longName.clear();
                continue;
            }
            // Pieces arrive highest first, so the first one seen starts the name. For a
            // 20-character name the pieces are 0x42 and then 0x01: first becomes the 0x42 entry's
            // index, and the buffer grows to 26 units at once.
            if (longName.empty())
                first = at / kEntrySize;
            const std::size_t piece = (e[0] & 0x1F) - 1u;
            if (longName.size() < (piece + 1) * 13)
                longName.resize((piece + 1) * 13, 0);
            // Byte offsets of the 13 UTF-16 characters inside a long-name piece.
            static constexpr int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
            for (int i = 0; i < 13; ++i)
                longName[piece * 13 + i] = static_cast<std::uint16_t>(ReadLe(e + kOffsets[i], 2));
            continue;
        }
        std::string found;
        // A long name ends at its first 0 unit or at 0xFFFF padding.
        if (!longName.empty()) {
            for (std::uint16_t c : longName) {
                if (c == 0 || c == 0xFFFF)
                    break;
                appendUtf8(found, c);
            }
        } else {
            first = at / kEntrySize;
            std::string base(reinterpret_cast<const char*>(e), 8),
                ext(reinterpret_cast<const char*>(e + 8), 3);
            // Trailing spaces pad the 8- and 3-character fields. An all-space field becomes empty,
            // and an empty extension drops the dot.
            base.erase(base.find_last_not_of(' ') + 1);
            ext.erase(ext.find_last_not_of(' ') + 1);
            // A leading 0x05 stands for a real 0xE5 byte, which in that place would mark the entry
            // deleted.
            if (!base.empty() && base[0] == 0x05)
                base[0] = static_cast<char>(0xE5);
            found = ext.empty() ? base : base + "." + ext;
        }
        longName.clear();
        fn(found, first, at / kEntrySize, e);
    }
}

// The first cluster of the sub-folder called name in a folder's entries; 0 if there is none.
std::uint32_t findFolder(const std::vector<unsigned char>& entries, const std::string& name,
                         bool fat32) {
    std::uint32_t cluster = 0;
    forEachName(entries,
                [&](const std::string& found, std::size_t, std::size_t, const unsigned char* e) {
                    // Only the first match counts: it needs the directory attribute, must not have
                    // the volume-label bit, and is compared case-insensitively.
                    if (!cluster && (e[11] & 0x10) && !(e[11] & 0x08) && sameName(found, name))
                        cluster = (fat32 ? ReadLe(e + 20, 2) << 16 : 0) | ReadLe(e + 26, 2);
                });
    return cluster;
}

} // namespace

// Reads the boot sector's fields at their fixed offsets and derives the layout; boot is written
// only when every check passes.
bool ParseFatBootSector(std::span<const std::uint8_t> bs, FatBootSector& boot) {
    if (bs.size() < 512)
        return false;
    FatBootSector b;
    b.bytesPerSector = ReadLe(&bs[11], 2);
    b.sectorsPerCluster = bs[13];
    b.reservedSectors = ReadLe(&bs[14], 2);
    b.fats = bs[16];
    b.rootEntries = ReadLe(&bs[17], 2);
    b.totalSectors = ReadLe(&bs[32], 4) ? ReadLe(&bs[32], 4) : ReadLe(&bs[19], 2);
    b.fat32Layout = ReadLe(&bs[22], 2) == 0;
    b.fatSize = b.fat32Layout ? ReadLe(&bs[36], 4) : ReadLe(&bs[22], 2);
    if (!powerOfTwoIn(b.bytesPerSector, 512, 4096) || !powerOfTwoIn(b.sectorsPerCluster, 1, 128) ||
        b.reservedSectors == 0 || b.fats == 0 || b.fatSize == 0)
        return false;
    // Root entries round up to whole sectors: 512 entries × 32 bytes on 512-byte sectors give 32
    // sectors.
    b.rootSectors = (b.rootEntries * kEntrySize + b.bytesPerSector - 1) / b.bytesPerSector;
    // The sum is taken in 64 bits so that large table sizes cannot wrap, and the data area must
    // begin before the volume ends.
    const std::uint64_t firstData =
        b.reservedSectors + std::uint64_t(b.fats) * b.fatSize + b.rootSectors;
    if (firstData >= b.totalSectors)
        return false;
    b.firstDataSector = static_cast<std::uint32_t>(firstData);
    // Sectors after the last whole cluster are not counted: 20,415 data sectors at 4 per cluster
    // give 5103 clusters.
    b.clusters = (b.totalSectors - b.firstDataSector) / b.sectorsPerCluster;
    if (b.clusters == 0)
        return false;
    if (b.fat32Layout) {
        b.rootCluster = ReadLe(&bs[44], 4);
        if (b.rootCluster < 2 || b.rootCluster - 2 >= b.clusters)
            return false;
    }
    boot = b;
    return true;
}

// A cluster is free when its table entry is 0; the count runs over clusters 2 to clusters + 1. The
// total covers the data area only.
bool ReadFatSpace(ByteReader& bytes, FatSpace& space) {
    FatVolume volume(bytes);
    if (!volume.read())
        return false;
    std::uint64_t freeClusters = 0;
    for (std::uint32_t cluster = 2; volume.isData(cluster); ++cluster)
        freeClusters += volume.next(cluster) == 0;
    space.clusterSize = volume.clusterSize;
    space.totalBytes = std::uint64_t(volume.clusters) * space.clusterSize;
    space.freeBytes = freeClusters * space.clusterSize;
    return true;
}

namespace {

// The entries of a folder (relative to the root, '/'-separated) and the clusters holding them;
// no clusters for the root of FAT12/16, which lies in one piece.
bool folderEntries(FatVolume& volume, const std::string& folder,
                   std::vector<unsigned char>& entries, std::vector<std::uint32_t>& chain) {
    // The chain stays empty for the fixed FAT12/16 root, and the callers take that as the sign
    // that the folder is this root.
    chain.clear();
    if (volume.boot.fat32Layout) {
        chain = volume.folderChain(volume.boot.rootCluster);
        entries = volume.readClusters(chain);
    } else {
        entries.resize(volume.rootBytes);
        if (!volume.bytes.read(volume.rootOffset, entries.data(), entries.size()))
            return false;
    }
    // Walks one path component at a time and skips the empty ones left by leading, doubled or
    // trailing slashes. A missing folder empties entries, which ends the walk and makes the call
    // return false.
    for (std::size_t from = 0; from < folder.size() && !entries.empty();) {
        std::size_t to = folder.find('/', from);
        if (to == std::string::npos)
            to = folder.size();
        if (to > from) {
            chain = volume.folderChain(
                findFolder(entries, folder.substr(from, to - from), volume.boot.fat32Layout));
            entries = volume.readClusters(chain);
        }
        from = to + 1;
    }
    return !entries.empty();
}

} // namespace

std::uint32_t ReadFreeEntriesBeforeGap(ByteReader& bytes, const std::string& folder) {
    FatVolume volume(bytes);
    if (!volume.read() || volume.bits == 32)
        return kNoEntryGap;
    std::vector<unsigned char> entries;
    std::vector<std::uint32_t> chain;
    if (!folderEntries(volume, folder, entries, chain))
        return kNoEntryGap;
    if (chain.empty())
        return kNoEntryGap; // the root lies in one piece
    // The server's search: the first two free entries in a row, counted across clusters.
    const std::size_t perCluster = volume.clusterSize / kEntrySize;
    const std::size_t count = entries.size() / kEntrySize;
    const auto isFree = [&](std::size_t i) {
        return entries[i * kEntrySize] == 0x00 || entries[i * kEntrySize] == 0xE5;
    };
    // start lands on the first free entry whose next entry is free too, even when the two lie in
    // different clusters.
    std::size_t start = 0;
    while (start < count && !(isFree(start) && start + 1 < count && isFree(start + 1)))
        ++start;
    if (start == count) // a new cluster is added; a free last entry begins the name
        return count > 0 && isFree(count - 1) ? 1 : kNoEntryGap;
    // From start, follows the run of free entries and stops at a cluster end where the folder ends
    // or the next cluster is not physically next. count is a multiple of entries per cluster, so i
    // + 1 == count falls only at a cluster end. Example: 16 entries per cluster, chain {5, 9},
    // entries 14 and 15 free: at i = 15 the cluster ends and 9 ≠ 6, which gives 2.
    for (std::size_t i = start; i < count && isFree(i); ++i) {
        const bool clusterEnds = (i + 1) % perCluster == 0;
        if (clusterEnds &&
            (i + 1 == count || chain[(i + 1) / perCluster] != chain[i / perCluster] + 1))
            return static_cast<std::uint32_t>(i + 1 - start);
    }
    return kNoEntryGap;
}

bool ReadFatFolderEntries(ByteReader& bytes, const std::string& folder, FatFolderEntries& out) {
    FatVolume volume(bytes);
    std::vector<unsigned char> entries;
    std::vector<std::uint32_t> chain;
    if (!volume.read() || !folderEntries(volume, folder, entries, chain))
        return false;
    out = {};
    // Unlike forEachName, this loop classifies every entry, including those after an end-of-folder
    // 0 entry.
    for (std::size_t at = 0; at + kEntrySize <= entries.size(); at += kEntrySize) {
        const unsigned char* e = &entries[at];
        const bool free = e[0] == 0x00 || e[0] == 0xE5;
        // Free entries split by whether their other 31 bytes are all zero (Free) or still hold old
        // bytes (Left).
        out.entries.push_back(
            !free ? FatEntry::Used
            : std::all_of(e + 1, e + kEntrySize, [](unsigned char b) { return b == 0; })
                ? FatEntry::Free
                : FatEntry::Left);
    }
    forEachName(entries, [&](const std::string& name, std::size_t first, std::size_t last,
                             const unsigned char*) {
        if (name != "." && name != "..")
            out.names.push_back(
                {name, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)});
    });
    const std::size_t perCluster = volume.clusterSize / kEntrySize;
    out.entriesPerCluster = static_cast<std::uint32_t>(perCluster);
    // bits comes from the cluster count, so a volume with a FAT32 cluster count never reports
    // gaps; the FAT12/16 root has no chain.
    out.gapsPossible = volume.bits != 32 && !chain.empty();
    // Each gap is the first entry index of a cluster that does not physically follow the one
    // before: chain {5, 6, 9} with 16 entries per cluster gives the gap 32.
    if (volume.bits != 32)
        for (std::size_t i = 1; i < chain.size(); ++i)
            if (chain[i] != chain[i - 1] + 1)
                out.gaps.push_back(static_cast<std::uint32_t>(i * perCluster));
    return true;
}

} // namespace purgix
