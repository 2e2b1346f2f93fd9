#include "FatSpace.h"

#include <unistd.h>
#include <vector>

namespace purgix {

namespace {

std::uint32_t le(const unsigned char* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

} // namespace

bool ReadFatSpace(int fd, FatSpace& space) {
    unsigned char bs[512];
    if (pread(fd, bs, sizeof bs, 0) != static_cast<ssize_t>(sizeof bs) || bs[510] != 0x55 ||
        bs[511] != 0xAA)
        return false;
    const std::uint32_t bytesPerSector = le(bs + 11, 2);
    const std::uint32_t sectorsPerCluster = bs[13];
    const std::uint32_t reserved = le(bs + 14, 2);
    const std::uint32_t fats = bs[16];
    const std::uint32_t rootEntries = le(bs + 17, 2);
    const std::uint32_t total = le(bs + 19, 2) ? le(bs + 19, 2) : le(bs + 32, 4);
    const std::uint32_t fatSize = le(bs + 22, 2) ? le(bs + 22, 2) : le(bs + 36, 4);
    if (bytesPerSector < 512 || bytesPerSector > 4096 || sectorsPerCluster == 0 || fats == 0 ||
        fatSize == 0)
        return false;
    const std::uint64_t firstData =
        reserved + std::uint64_t(fats) * fatSize +
        (std::uint64_t(rootEntries) * 32 + bytesPerSector - 1) / bytesPerSector;
    if (firstData >= total)
        return false;
    const std::uint32_t clusters =
        static_cast<std::uint32_t>((total - firstData) / sectorsPerCluster);
    const int bits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
    const std::uint64_t fatBytes = std::uint64_t(fatSize) * bytesPerSector;
    if ((std::uint64_t(clusters) + 2) * bits / 8 > fatBytes || fatBytes > (256u << 20))
        return false;
    std::vector<unsigned char> fat(fatBytes);
    if (pread(fd, fat.data(), fat.size(), off_t(reserved) * bytesPerSector) !=
        static_cast<ssize_t>(fat.size()))
        return false;
    std::uint64_t freeClusters = 0;
    for (std::uint32_t cluster = 2; cluster < clusters + 2; ++cluster) {
        std::uint32_t entry;
        if (bits == 12) {
            const std::uint32_t pair = le(&fat[cluster * 3 / 2], 2);
            entry = cluster % 2 ? pair >> 4 : pair & 0xFFF;
        } else if (bits == 16) {
            entry = le(&fat[cluster * 2], 2);
        } else {
            entry = le(&fat[cluster * 4], 4) & 0x0FFFFFFF;
        }
        freeClusters += entry == 0;
    }
    space.clusterSize = bytesPerSector * sectorsPerCluster;
    space.totalBytes = std::uint64_t(clusters) * space.clusterSize;
    space.freeBytes = freeClusters * space.clusterSize;
    return true;
}

} // namespace purgix
