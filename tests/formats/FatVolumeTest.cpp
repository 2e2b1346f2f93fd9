#include "formats/FatVolume.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace purgix {
namespace {

// A FAT12 volume in memory, 512-byte sectors and clusters: one reserved sector, one table of
// one sector, 16 root entries, 64 data clusters. The root holds folder A in clusters 2 and 4 (a
// gap behind 2), A holds folder B in cluster 5.
struct FatImage {
    static constexpr std::uint32_t kClusters = 64;
    static constexpr std::size_t kFat = 512, kRoot = 1024, kData = 1536;
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kData + kClusters * 512);
    std::optional<BufferReader> reader_;

    // The bytes as they are now.
    BufferReader& reader() { return reader_.emplace(bytes); }

    FatImage() {
        put(11, 512, 2);
        put(13, 1, 1);
        put(14, 1, 2);
        put(16, 1, 1);
        put(17, 16, 2);
        put(19, 3 + kClusters, 2);
        put(22, 1, 2);
        put(510, 0xAA55, 2);
        link(0, 0xFF8);
        link(1, 0xFFF);
        link(2, 4);
        link(3, 0xFFF);
        link(4, 0xFFF);
        link(5, 0xFFF);
        entry(kRoot, 0, "A", 0x10, 2);
        entry(kRoot, 1, "F       TXT", 0x20, 3);
        entry(cluster(2), 0, ".", 0x10, 2);
        entry(cluster(2), 1, "..", 0x10, 0);
        entry(cluster(2), 2, "B", 0x10, 5);
        entry(cluster(5), 0, ".", 0x10, 5);
        entry(cluster(5), 1, "..", 0x10, 2);
    }
    void put(std::size_t offset, std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i)
            bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
    static std::size_t cluster(std::uint32_t n) { return kData + (n - 2) * 512; }
    void link(std::uint32_t cluster, std::uint32_t next) {
        const std::size_t at = kFat + cluster * 3 / 2;
        const std::uint32_t pair = bytes[at] | bytes[at + 1] << 8;
        put(at, cluster % 2 ? (pair & 0x000F) | next << 4 : (pair & 0xF000) | next, 2);
    }
    void entry(std::size_t folder, int index, const std::string& name, std::uint8_t attributes,
               std::uint32_t first) {
        const std::size_t at = folder + index * 32;
        const std::string padded = (name + "           ").substr(0, 11);
        std::copy(padded.begin(), padded.end(), bytes.begin() + at);
        bytes[at + 11] = attributes;
        put(at + 26, first, 2);
    }
};

TEST(FatSpace, SoundVolumeIsCountedAndWalked) {
    FatImage image;
    FatSpace space;
    ASSERT_TRUE(ReadFatSpace(image.reader(), space));
    EXPECT_EQ(space.clusterSize, 512u);
    EXPECT_EQ(space.totalBytes, 64u * 512);
    EXPECT_EQ(space.freeBytes, (64u - 4) * 512);
    // A's entries run free from its third to the end of cluster 2, where cluster 4 follows.
    EXPECT_EQ(ReadFreeEntriesBeforeGap(image.reader(), "A"), 13u);
    // B's single cluster: the run ends with the folder.
    EXPECT_EQ(ReadFreeEntriesBeforeGap(image.reader(), "A/B"), 14u);
}

TEST(FatSpace, FolderEntriesTellWhatTheyHoldAndWhereTheClustersJump) {
    FatImage image;
    // A deleted name in A's fourth entry; the fifth was never used.
    image.entry(FatImage::cluster(2), 3,
                "\xE5"
                "ECRET  TXT",
                0x20, 0);
    FatFolderEntries folder;
    ASSERT_TRUE(ReadFatFolderEntries(image.reader(), "A", folder));
    ASSERT_EQ(folder.entries.size(), 32u); // clusters 2 and 4
    EXPECT_EQ(folder.entries[2], FatEntry::Used);
    EXPECT_EQ(folder.entries[3], FatEntry::Left);
    EXPECT_EQ(folder.entries[4], FatEntry::Free);
    EXPECT_EQ(folder.gaps, std::vector<std::uint32_t>{16});
    EXPECT_EQ(folder.entriesPerCluster, 16u);
    ASSERT_TRUE(ReadFatFolderEntries(image.reader(), "", folder));
    ASSERT_EQ(folder.entries.size(), 16u); // the root's entries
    EXPECT_EQ(folder.entries[1], FatEntry::Used);
    EXPECT_TRUE(folder.gaps.empty());
    EXPECT_FALSE(ReadFatFolderEntries(image.reader(), "C", folder));
}

TEST(FatSpace, BrokenStructuresAreRefusedInBoundedTime) {
    using Edit = std::function<void(FatImage&)>;
    struct Case {
        const char* what;
        Edit edit;
        bool spaceRead; // the table itself is still sound
    };
    const Case cases[] = {
        {"0 bytes per sector", [](FatImage& f) { f.put(11, 0, 2); }, false},
        {"768 bytes per sector", [](FatImage& f) { f.put(11, 768, 2); }, false},
        {"8192 bytes per sector", [](FatImage& f) { f.put(11, 8192, 2); }, false},
        {"0 sectors per cluster", [](FatImage& f) { f.put(13, 0, 1); }, false},
        {"3 sectors per cluster", [](FatImage& f) { f.put(13, 3, 1); }, false},
        {"no table", [](FatImage& f) { f.put(16, 0, 1); }, false},
        {"table of 0 sectors", [](FatImage& f) { f.put(22, 0, 2); }, false},
        {"no reserved sector", [](FatImage& f) { f.put(14, 0, 2); }, false},
        {"data area behind the volume", [](FatImage& f) { f.put(19, 3, 2); }, false},
        {"volume larger than its image", [](FatImage& f) { f.put(19, 3000, 2); }, false},
        {"huge volume", [](FatImage& f) { f.put(19, 0, 2), f.put(32, 0xFFFFFFFF, 4); }, false},
        {"table of 65535 sectors", [](FatImage& f) { f.put(22, 0xFFFF, 2); }, false},
        {"no signature", [](FatImage& f) { f.put(510, 0, 2); }, false},
        {"image cut inside the table", [](FatImage& f) { f.bytes.resize(700); }, false},
        // 681 clusters: entry 682 ends in the first byte behind a table of two sectors.
        {"table one byte short of its last entry",
         [](FatImage& f) {
             f.put(22, 2, 2);
             f.put(19, 1 + 2 + 1 + 681, 2);
             f.bytes.resize((1 + 2 + 1 + 681) * 512);
         },
         false},
        {"folder chain in a circle", [](FatImage& f) { f.link(4, 2); }, true},
        {"folder chain into itself", [](FatImage& f) { f.link(2, 2); }, true},
        {"folder chain past the last cluster", [](FatImage& f) { f.link(2, 66); }, true},
        {"folder at cluster 0xFFF", [](FatImage& f) { f.put(FatImage::kRoot + 26, 0xFFF, 2); },
         true},
        {"folder at cluster 1", [](FatImage& f) { f.put(FatImage::kRoot + 26, 1, 2); }, true},
        // Found by fuzzing: an empty root was read into a buffer without an address.
        {"no root entries", [](FatImage& f) { f.put(17, 0, 2); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FatImage image;
        c.edit(image);
        const auto start = std::chrono::steady_clock::now();
        FatSpace space;
        EXPECT_EQ(ReadFatSpace(image.reader(), space), c.spaceRead);
        EXPECT_EQ(ReadFreeEntriesBeforeGap(image.reader(), "A"), kNoEntryGap);
        EXPECT_EQ(ReadFreeEntriesBeforeGap(image.reader(), "A/B"), kNoEntryGap);
        FatFolderEntries folder;
        EXPECT_FALSE(ReadFatFolderEntries(image.reader(), "A/B", folder));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
}

TEST(FatSpace, Fat16FoldersIgnoreTheHighClusterWord) {
    // FAT12/16 entries keep other data where FAT32 keeps the high word of the first cluster.
    FatImage image;
    image.put(FatImage::kRoot + 20, 0xFFFF, 2);
    EXPECT_EQ(ReadFreeEntriesBeforeGap(image.reader(), "A"), 13u);
}

TEST(FatSpace, BootSectorParsing) {
    FatImage image;
    FatBootSector boot;
    ASSERT_TRUE(ParseFatBootSector(image.bytes, boot));
    EXPECT_EQ(boot.clusters, FatImage::kClusters);
    EXPECT_EQ(boot.firstDataSector, 3u);
    EXPECT_FALSE(boot.fat32Layout);
    EXPECT_FALSE(ParseFatBootSector(std::span(image.bytes).first(511), boot));

    // FAT32 layout: the root cluster must be a data cluster.
    image.put(22, 0, 2);
    image.put(36, 1, 4);
    for (const std::uint32_t root : {0u, 1u, 66u, 0xFFFFFFFFu}) {
        image.put(44, root, 4);
        EXPECT_FALSE(ParseFatBootSector(image.bytes, boot)) << root;
    }
    image.put(44, 65, 4);
    ASSERT_TRUE(ParseFatBootSector(image.bytes, boot));
    EXPECT_TRUE(boot.fat32Layout);
    EXPECT_EQ(boot.rootCluster, 65u);
}

} // namespace
} // namespace purgix
