/*
 * Reads a FAT volume's boot sector and first allocation table straight through a file descriptor
 * with pread, which leaves the descriptor's offset alone. FatVolume::read must succeed before
 * next, chain or readClusters are used: it works out the geometry and loads the whole first table
 * into memory. ReadFatSpace counts the zero entries of that table. ReadFreeEntriesBeforeGap walks
 * a '/'-separated path down from the fixed root area, using findFolder, chain and readClusters,
 * then scans the entries of the last folder for where its first run of free entries crosses into a
 * cluster that does not physically follow.
 */
#include "FatSpace.h"

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace purgix {

namespace {

// Little-endian value of 1 to 4 bytes, built from the last byte down: {0x00, 0x02} gives 0x0200 =
// 512.
std::uint32_t le(const unsigned char* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

constexpr std::uint32_t kEntrySize = 32;

// A FAT volume as its boot sector describes it, with its first table.
struct FatVolume {
    // Borrowed from the caller; nothing here closes it.
    int fd = -1;
    std::uint32_t bytesPerSector = 0, clusterSize = 0, clusters = 0;
    int bits = 0;
    std::uint64_t rootOffset = 0, rootBytes = 0, dataOffset = 0;
    std::vector<unsigned char> fat;

    // Each size prefers the 16-bit boot sector field and falls back to the 32-bit one when that is
    // zero. Example: 512-byte sectors and 224 root entries give (224 × 32 + 511) / 512 = 14 root
    // sectors.
    bool read(int device) {
        fd = device;
        unsigned char bs[512];
        if (pread(fd, bs, sizeof bs, 0) != static_cast<ssize_t>(sizeof bs) || bs[510] != 0x55 ||
            bs[511] != 0xAA)
            return false;
        bytesPerSector = le(bs + 11, 2);
        const std::uint32_t sectorsPerCluster = bs[13];
        const std::uint32_t reserved = le(bs + 14, 2);
        const std::uint32_t fats = bs[16];
        const std::uint32_t rootEntries = le(bs + 17, 2);
        const std::uint32_t total = le(bs + 19, 2) ? le(bs + 19, 2) : le(bs + 32, 4);
        const std::uint32_t fatSize = le(bs + 22, 2) ? le(bs + 22, 2) : le(bs + 36, 4);
        if (bytesPerSector < 512 || bytesPerSector > 4096 || sectorsPerCluster == 0 || fats == 0 ||
            fatSize == 0)
            return false;
        const std::uint64_t rootSectors =
            (std::uint64_t(rootEntries) * kEntrySize + bytesPerSector - 1) / bytesPerSector;
        const std::uint64_t firstData = reserved + std::uint64_t(fats) * fatSize + rootSectors;
        if (firstData >= total)
            return false;
        clusters = static_cast<std::uint32_t>((total - firstData) / sectorsPerCluster);
        // The width of a table entry follows from the count of data clusters alone, with 4085 and
        // 65525 as the limits.
        bits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
        clusterSize = bytesPerSector * sectorsPerCluster;
        rootOffset = (reserved + std::uint64_t(fats) * fatSize) * bytesPerSector;
        rootBytes = std::uint64_t(rootEntries) * kEntrySize;
        dataOffset = firstData * bytesPerSector;
        const std::uint64_t fatBytes = std::uint64_t(fatSize) * bytesPerSector;
        // Rejects a table too small for clusters + 2 entries, or larger than 256 MiB, before any
        // memory is allocated; this bound also keeps next's offsets inside fat for every cluster
        // up to clusters + 1.
        if ((std::uint64_t(clusters) + 2) * bits / 8 > fatBytes || fatBytes > (256u << 20))
            return false;
        fat.resize(fatBytes);
        return pread(fd, fat.data(), fat.size(), off_t(reserved) * bytesPerSector) ==
               static_cast<ssize_t>(fat.size());
    }

    // A FAT12 entry takes one and a half bytes: cluster 5 reads bytes 7 and 8 and, being odd,
    // takes the upper 12 bits; cluster 4 reads bytes 6 and 7 and takes the lower 12. FAT32 entries
    // lose their top four bits.
    std::uint32_t next(std::uint32_t cluster) const {
        if (bits == 12) {
            const std::uint32_t pair = le(&fat[cluster * 3 / 2], 2);
            return cluster % 2 ? pair >> 4 : pair & 0xFFF;
        }
        if (bits == 16)
            return le(&fat[cluster * 2], 2);
        return le(&fat[cluster * 4], 4) & 0x0FFFFFFF;
    }

    // Values 0 and 1 and anything past the last cluster, end-of-chain markers included, are not
    // data clusters and so end a walk.
    bool isData(std::uint32_t cluster) const { return cluster >= 2 && cluster < clusters + 2; }

    // The clusters of a chain; empty when it leaves the data area or runs in a circle.
    std::vector<std::uint32_t> chain(std::uint32_t first) const {
        std::vector<std::uint32_t> clustersOf;
        // A first cluster of 0, as findFolder gives for a missing name, yields an empty chain.
        // More links than the volume has clusters can only come from a loop.
        for (std::uint32_t cluster = first; isData(cluster); cluster = next(cluster)) {
            if (clustersOf.size() > clusters)
                return {};
            clustersOf.push_back(cluster);
        }
        return clustersOf;
    }

    // Cluster n lies at dataOffset + (n − 2) × clusterSize; a single short read makes the whole
    // result empty.
    std::vector<unsigned char> readClusters(const std::vector<std::uint32_t>& chainOf) const {
        std::vector<unsigned char> data(chainOf.size() * std::size_t(clusterSize));
        for (std::size_t i = 0; i < chainOf.size(); ++i)
            if (pread(fd, data.data() + i * clusterSize, clusterSize,
                      off_t(dataOffset + std::uint64_t(chainOf[i] - 2) * clusterSize)) !=
                static_cast<ssize_t>(clusterSize))
                return {};
        return data;
    }
};

// Only A to Z are folded, so sameName ignores case for ASCII letters alone.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

// Encodes one 16-bit unit as one to three UTF-8 bytes: 0xE9 gives C3 A9.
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

// The first cluster of the sub-folder called name in a folder's entries; 0 if there is none.
std::uint32_t findFolder(const std::vector<unsigned char>& entries, const std::string& name) {
    // Long name pieces gather here until the short entry they belong to; piece k fills characters
    // (k − 1) × 13 to k × 13 − 1, so pieces may arrive in any order.
    std::vector<std::uint16_t> longName;
    for (std::size_t at = 0; at + kEntrySize <= entries.size(); at += kEntrySize) {
        const unsigned char* e = &entries[at];
        // A first byte of 0 marks the end of the used entries, so the rest is not read.
        if (e[0] == 0x00)
            break;
        // A deleted entry drops any long name gathered so far.
        if (e[0] == 0xE5) {
            longName.clear();
            continue;
        }
        if (e[11] == 0x0F) { // a piece of a long name: 13 characters, stored last piece first
            if ((e[0] & 0x1F) == 0) { // no piece number: not a name this walk can use
                longName.clear();
                continue;
            }
            const std::size_t piece = (e[0] & 0x1F) - 1u;
            if (longName.size() < (piece + 1) * 13)
                longName.resize((piece + 1) * 13, 0);
            // Byte offsets of the 13 two-byte characters inside a long name entry.
            static constexpr int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
            for (int i = 0; i < 13; ++i)
                longName[piece * 13 + i] = static_cast<std::uint16_t>(le(e + kOffsets[i], 2));
            continue;
        }
        std::string found;
        // A gathered long name wins over the short one; it ends at the first 0 or 0xFFFF unit.
        if (!longName.empty()) {
            for (std::uint16_t c : longName) {
                if (c == 0 || c == 0xFFFF)
                    break;
                appendUtf8(found, c);
            }
        } else {
            // Otherwise the 8.3 name with trailing blanks removed: "FOO     TXT" gives "FOO.TXT".
            // A leading 0x05 stands for a real 0xE5 byte.
            std::string base(reinterpret_cast<const char*>(e), 8),
                ext(reinterpret_cast<const char*>(e + 8), 3);
            base.erase(base.find_last_not_of(' ') + 1);
            ext.erase(ext.find_last_not_of(' ') + 1);
            if (!base.empty() && base[0] == 0x05)
                base[0] = static_cast<char>(0xE5);
            found = ext.empty() ? base : base + "." + ext;
        }
        // Cleared so a long name never passes on to the next entry.
        longName.clear();
        // Only folders (0x10) that are not volume labels (0x08) match; the first cluster joins its
        // low half at byte 26 and its high half at byte 20.
        if ((e[11] & 0x10) && !(e[11] & 0x08) && sameName(found, name))
            return le(e + 26, 2) | (le(e + 20, 2) << 16);
    }
    return 0;
}

} // namespace

// Free space is the count of data clusters whose table entry is 0; total excludes reserved
// sectors, tables and the root area.
bool ReadFatSpace(int fd, FatSpace& space) {
    FatVolume volume;
    if (!volume.read(fd))
        return false;
    std::uint64_t freeClusters = 0;
    for (std::uint32_t cluster = 2; cluster < volume.clusters + 2; ++cluster)
        freeClusters += volume.next(cluster) == 0;
    space.clusterSize = volume.clusterSize;
    space.totalBytes = std::uint64_t(volume.clusters) * space.clusterSize;
    space.freeBytes = freeClusters * space.clusterSize;
    return true;
}

// FAT32 keeps its root in clusters rather than in a fixed area, and is answered with kNoEntryGap
// right away.
std::uint32_t ReadFreeEntriesBeforeGap(int fd, const std::string& folder) {
    FatVolume volume;
    if (!volume.read(fd) || volume.bits == 32)
        return kNoEntryGap;
    std::vector<unsigned char> entries(volume.rootBytes);
    if (pread(fd, entries.data(), entries.size(), off_t(volume.rootOffset)) !=
        static_cast<ssize_t>(entries.size()))
        return kNoEntryGap;
    std::vector<std::uint32_t> chain;
    // Empty components from a leading, doubled or trailing '/' are skipped: "a//b/" visits "a",
    // then "b". A name not found gives an empty chain, empty entries and kNoEntryGap.
    for (std::size_t from = 0; from < folder.size();) {
        std::size_t to = folder.find('/', from);
        if (to == std::string::npos)
            to = folder.size();
        if (to > from) {
            chain = volume.chain(findFolder(entries, folder.substr(from, to - from)));
            entries = volume.readClusters(chain);
            if (entries.empty())
                return kNoEntryGap;
        }
        from = to + 1;
    }
    // An empty or "/" folder leaves chain empty: the fixed root area was the last folder read.
    if (chain.empty())
        return kNoEntryGap; // the root lies in one piece
    // The server's search: the first two free entries in a row, counted across clusters.
    const std::size_t perCluster = volume.clusterSize / kEntrySize;
    const std::size_t count = entries.size() / kEntrySize;
    const auto isFree = [&](std::size_t i) {
        return entries[i * kEntrySize] == 0x00 || entries[i * kEntrySize] == 0xE5;
    };
    std::size_t start = 0;
    // start becomes the first index where this entry and the next are both free.
    while (start < count && !(isFree(start) && start + 1 < count && isFree(start + 1)))
        ++start;
    // No such pair exists: 1 when the folder's last entry is free, else kNoEntryGap.
    if (start == count) // a new cluster is added; a free last entry begins the name
        return count > 0 && isFree(count - 1) ? 1 : kNoEntryGap;
    // Walks the free run; at each cluster's last entry, returns the entries counted so far if the
    // folder ends there or the next cluster in the chain is not the physically following one.
    // Example: 16 entries per cluster, chain {10, 20}, entries 14 and 15 free: at i = 15, chain[1]
    // is 20, not 11, so 2 is returned.
    for (std::size_t i = start; i < count && isFree(i); ++i) {
        const bool clusterEnds = (i + 1) % perCluster == 0;
        if (clusterEnds &&
            (i + 1 == count || chain[(i + 1) / perCluster] != chain[i / perCluster] + 1))
            return static_cast<std::uint32_t>(i + 1 - start);
    }
    // The run ended on a used entry before any cluster boundary.
    return kNoEntryGap;
}

} // namespace purgix
