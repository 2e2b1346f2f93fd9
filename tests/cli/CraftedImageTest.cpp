// Volumes and disks that someone prepared to break the program: every command ends in bounded
// time with a result, and writes nothing outside what it was given.
#include "JsonLines.h"
#include "fixtures/Fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>

namespace purgix {
namespace {

using namespace test;

// purgix-cli under a time limit: a hang shows as exit 124.
CommandResult cli(std::vector<std::string> args) {
    // Runs under timeout with a limit of 300 seconds; when the limit runs out, timeout exits 124.
    const char* bin = std::getenv("PURGIX_BIN_DIR");
    args.insert(args.begin(), {"timeout", "300", std::string(bin ? bin : ".") + "/purgix-cli"});
    return RunCommand(args);
}

// Reads width bytes little-endian: bytes 00 02 at offset 11 give 0x0200, which is 512. at() makes
// a read past the end throw.
std::uint32_t le(const std::string& bytes, std::size_t offset, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(offset + i));
    return value;
}

// Writes value little-endian, lowest byte first, with at() bounds checks.
void put(std::string& bytes, std::size_t offset, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes.at(offset + i) = static_cast<char>(value >> (8 * i));
}

// A command passes if it ends on its own within the limit, is not killed by a signal and exits 0,
// 1 or 2.
void expectEnded(const CommandResult& result, const std::string& what) {
    EXPECT_NE(result.exitCode, 124) << what << ": hangs";
    EXPECT_EQ(result.signal, 0) << what << ": killed by signal " << result.signal;
    // 2: refused before touching anything, as when the file system's server gave up on the
    // volume and its mount is gone.
    EXPECT_TRUE(result.exitCode >= 0 && result.exitCode <= 2)
        << what << ": exit " << result.exitCode << "\n"
        << result.err;
}

TEST(CraftedImages, PartitionsOutsideTheDiskOrNestedStayInside) {
    TempDir dir;
    DiskImage disk(dir, "disk.img", 32 << 20);
    // 512-byte sectors: one partition, one nested in it, one past the end, one over the end.
    std::string mbr(512, '\0');
    // The disk has 65536 sectors: 2048..43008 lies inside, 4096..6144 is nested in it, 100000
    // starts past the end, and 60000..80000 crosses the end.
    const std::uint32_t entries[][2] = {
        {2048, 40960}, {4096, 2048}, {100000, 2048}, {60000, 20000}};
    for (int i = 0; i < 4; ++i) {
        put(mbr, 446 + 16 * i + 4, 0x83, 1);
        put(mbr, 446 + 16 * i + 8, entries[i][0], 4);
        put(mbr, 446 + 16 * i + 12, entries[i][1], 4);
    }
    put(mbr, 510, 0xAA55, 2);
    // Only the first 512 bytes change; image is kept to check that listing wrote nothing.
    std::string image = test::ReadBytes(disk.path());
    image.replace(0, 512, mbr);
    test::WriteBytes(disk.path(), image);
    DriveMapFile map(dir, {{"8", disk.path()}});

    const auto listed = cli({"--drives", map.path(), "list", "disks", "--json"});
    expectEnded(listed, "list disks");
    const auto items = test::JsonLines(listed.out).at(0).at("items");
    struct Range {
        std::int64_t begin, end;
        bool partition;
    };
    std::vector<Range> ranges;
    for (const auto& item : items) {
        // Each listed item must lie within the 32 MiB disk.
        const std::int64_t offset = item.at("offset"), length = item.at("length");
        EXPECT_GE(offset, 0);
        EXPECT_LE(offset + length, 32 << 20) << item.dump();
        ranges.push_back({offset, offset + length, item.at("isPartition")});
    }
    // An unpartitioned area never lies over a partition: wiping it would destroy that one.
    for (const Range& area : ranges)
        for (const Range& partition : ranges)
            if (!area.partition && partition.partition) {
                EXPECT_TRUE(area.end <= partition.begin || area.begin >= partition.end)
                    << "area " << area.begin << ".." << area.end << " over partition "
                    << partition.begin << ".." << partition.end;
            }
    EXPECT_EQ(test::ReadBytes(disk.path()), image);
}

// A FAT16 volume whose folder A spans several clusters, its table then damaged.
class CraftedFat : public ::testing::Test {
public:
    CraftedFat() : volume(dir, FsKind::Fat16) {
        std::filesystem::create_directory(volume.file("A"));
        // 150 entries make folder A span several clusters, which the test below asserts (at least
        // three).
        for (int i = 0; i < 150; ++i)
            std::ofstream(volume.file("A/file" + std::to_string(i) + ".txt")) << "geheim " << i;
        std::ofstream(volume.file("B.txt")) << "geheim";
        // Unmounted first, so the image bytes read here are the ones that get edited.
        volume.unmount();
        bytes = test::ReadBytes(volume.image());
        const std::uint32_t sector = le(bytes, 11, 2), reserved = le(bytes, 14, 2);
        const std::uint32_t tables = le(bytes, 16, 1) * le(bytes, 22, 2);
        const std::uint32_t total = le(bytes, 19, 2) ? le(bytes, 19, 2) : le(bytes, 32, 4);
        fat = reserved * sector;
        const std::size_t root = fat + tables * sector;
        // Clusters come from the sectors left after the reserved area, the tables and the root
        // folder: 65536 total, 4 reserved, 128 table sectors and 32 root sectors give (65536 -
        // 164) / 4 = 16343 with 4 sectors per cluster.
        clusters = (total - reserved - tables - le(bytes, 17, 2) * 32 / sector) / le(bytes, 13, 1);
        // Scans root entries until the first folder entry that is not a long-name entry, then
        // follows its 16-bit table links from the start cluster at +26, until a value below 2 or
        // from 0xFFF8 up.
        for (std::size_t at = root; chain.empty(); at += 32)
            if ((bytes.at(at + 11) & 0x10) && bytes.at(at + 11) != 0x0F)
                for (std::uint32_t c = le(bytes, at + 26, 2); c >= 2 && c < 0xFFF8;
                     c = le(bytes, fat + 2 * c, 2))
                    chain.push_back(c);
    }
    // Edits only the in-memory bytes; a test writes them to the image before mounting.
    void link(std::uint32_t cluster, std::uint32_t next) { put(bytes, fat + 2 * cluster, next, 2); }

    TempDir dir;
    MountedVolume volume;
    std::string bytes;
    std::size_t fat = 0;
    std::uint32_t clusters = 0;
    std::vector<std::uint32_t> chain; // folder A's clusters
};

TEST_F(CraftedFat, ChainsThatLoopOrLeaveTheVolumeEndInBoundedTime) {
    ASSERT_GE(chain.size(), 3u) << "folder A must span clusters";
    struct Case {
        const char* what;
        std::function<void(CraftedFat&)> edit;
    };
    const Case cases[] = {
        {"folder chain in a circle", [](CraftedFat& f) { f.link(f.chain.back(), f.chain[0]); }},
        {"folder chain past the last cluster",
         [](CraftedFat& f) { f.link(f.chain[1], f.clusters + 10); }},
        {"free clusters in a circle and past the end",
         [](CraftedFat& f) {
             f.link(f.clusters - 10, f.clusters - 10);
             f.link(f.clusters - 9, 0xFFF0);
         }},
    };
    // Each case starts from the unedited bytes, so the edits of earlier cases never pile up.
    const std::string pristine = bytes;
    // The sentinel lies outside the volume; it must still hold 4096 'S' bytes after each case.
    const std::string sentinel = dir.writeFile("sentinel.bin", std::string(4096, 'S'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bytes = pristine;
        c.edit(*this);
        test::WriteBytes(volume.image(), bytes);
        volume.mount();
        TempDir logs;
        DriveMapFile map(logs, {{"T", volume.mountPoint()}});
        const std::vector<std::string> global = {"--drives", map.path(), "--log-dir", logs.path(),
                                                 "-y",       "-m",       "random"};
        auto run = [&](std::vector<std::string> args) {
            args.insert(args.begin(), global.begin(), global.end());
            return cli(args);
        };
        const auto drives = run({"list", "drives", "--json"});
        expectEnded(drives, "list drives");
        // Free bytes may not exceed total bytes, checked only when listing the drives succeeds.
        if (drives.exitCode == 0) {
            const auto drive = test::JsonLines(drives.out).at(0);
            EXPECT_LE(drive.at("freeBytes").get<std::int64_t>(),
                      drive.at("totalBytes").get<std::int64_t>());
        }
        expectEnded(run({"freespace", "T"}), "freespace");
        expectEnded(run({"files", volume.file("A/file3.txt"), volume.file("B.txt")}), "files");
        volume.unmount();
        // The image must not grow, whatever the damaged table claims.
        EXPECT_EQ(test::ReadBytes(volume.image()).size(), pristine.size()) << "the image grew";
        EXPECT_EQ(test::ReadBytes(sentinel), std::string(4096, 'S'));
    }
}

} // namespace
} // namespace purgix
