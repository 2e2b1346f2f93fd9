/*
 * Tests ReadDriveGeometry and ReadDriveLayout, which fill DISK_GEOMETRY_EX and
 * DRIVE_LAYOUT_INFORMATION_EX from a POSIX descriptor and report errors through GetLastError. The
 * inputs are image files, loop devices and damaged tables. Tables are made with sfdisk or written
 * byte by byte through BootSector and PatchGptHeaders. They are read back through Layout and
 * Geometry, and ExpectLayout compares them with expected entries whose offsets and lengths are in
 * bytes. Loop devices come from the shared fixture, or from SectorLoop when the sector size is not
 * 512 bytes. Damaged images are read first in a death-test child under an alarm, and in the test
 * process only if that child exits cleanly.
 */
#include "platform/posix/DiskLayout.h"

#include "fixtures/Fixtures.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace purgix {
namespace {

using namespace test;

// 1048576 bytes; sizes and expected offsets are written as multiples of it, e.g. 64 * MiB is
// 131072 sectors of 512 bytes.
constexpr std::int64_t MiB = 1 << 20;
// Type GUIDs as sfdisk takes them; the reader is expected to return them wrapped in braces, as
// kGptLayout shows.
constexpr const char* kBasicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
constexpr const char* kLinuxData = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";

// Owns one descriptor and closes it exactly once in the destructor, which is why copying is
// deleted. O_CLOEXEC keeps child processes started while it is open from inheriting it. The
// constructor throws with the errno text if open fails.
class Fd {
public:
    explicit Fd(const std::string& path, int flags = O_RDONLY)
        : fd_(::open(path.c_str(), flags | O_CLOEXEC)) {
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
    ~Fd() { ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A loop device with a chosen logical sector size; the shared fixture only makes 512-byte ones.
class SectorLoop {
public:
    // losetup --find --show attaches the image to a free loop device with the requested logical
    // sector size and prints that device's path.
    SectorLoop(const std::string& image, unsigned sectorSize) {
        RequireRoot();
        path_ = RunCommandChecked({"losetup", "--find", "--show", "--sector-size",
                                   std::to_string(sectorSize), image})
                    .out;
        // Trims the trailing newline. If the output holds nothing else, find_last_not_of yields
        // npos, npos + 1 wraps to 0 and the whole string is erased, so the prefix check below
        // throws.
        path_.erase(path_.find_last_not_of(" \n") + 1);
        if (path_.rfind("/dev/loop", 0) != 0)
            throw std::runtime_error("losetup gave no loop device: '" + path_ + "'");
    }
    ~SectorLoop() {
        // A detach failure is reported rather than thrown, since an exception leaving a destructor
        // would end the program.
        CommandResult r = RunCommand({"losetup", "--detach", path_});
        if (r.exitCode != 0)
            ReportTeardownFailure("losetup --detach " + path_ + ": " + r.err);
    }
    SectorLoop(const SectorLoop&) = delete;
    SectorLoop& operator=(const SectorLoop&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// --no-reread and --no-tell-kernel leave the kernel's view of the target untouched. Extra options
// are placed before the target, which sfdisk takes last. The script is handed to RunCommandChecked
// together with the arguments.
void Sfdisk(const std::string& target, const std::string& script,
            std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {"sfdisk", "--quiet", "--no-reread", "--no-tell-kernel"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(target);
    RunCommandChecked(argv, script);
}

void WriteAt(const std::string& path, std::uint64_t offset, const std::vector<std::uint8_t>& data) {
    Fd fd(path, O_WRONLY);
    // pwrite leaves the file offset alone; a short write throws instead of passing silently.
    if (::pwrite(fd.get(), data.data(), data.size(), static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(data.size()))
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> ReadAt(const std::string& path, std::uint64_t offset, std::size_t n) {
    std::vector<std::uint8_t> data(n);
    Fd fd(path);
    // A short read, such as one past the end of a truncated image, throws rather than returning
    // fewer bytes.
    if (::pread(fd.get(), data.data(), n, static_cast<off_t>(offset)) != static_cast<ssize_t>(n))
        throw std::runtime_error("cannot read " + path);
    return data;
}

// Stores v little-endian, the byte order of MBR and GPT fields: 0x12345678 becomes 78 56 34 12.
// The range at to at + 3 must lie inside b.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct RawEntry {
    std::uint8_t type;
    std::uint32_t start; // sectors, relative as the table's level defines
    std::uint32_t size;
};

// An MBR or EBR sector, written by hand so that it can say things no partitioner would.
std::vector<std::uint8_t> BootSector(const std::vector<RawEntry>& entries) {
    std::vector<std::uint8_t> sector(512);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Slot i starts at byte 446 + 16 * i. Within a slot, the type is at +4, the first sector
        // at +8 and the sector count at +12. Status and CHS bytes stay zero, and slots not given
        // stay all zero, which is type 0, an empty slot.
        const std::size_t at = 446 + 16 * i;
        sector[at + 4] = entries[i].type;
        Put32(sector, at + 8, entries[i].start);
        Put32(sector, at + 12, entries[i].size);
    }
    // The 55 AA signature in the last two bytes is what marks the sector as a boot record.
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

// Bitwise reflected CRC-32, the checksum GPT headers carry. 0u - (crc & 1) is all ones when the
// low bit is set and zero otherwise, so the polynomial is XORed in only then, with no branch.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// Changes one 32-bit field in both GPT headers (LBA 1 and the last sector) and keeps their
// checksums valid, so the reader has to cope with the value rather than reject a broken header.
void PatchGptHeaders(const std::string& image, std::size_t field, std::uint32_t value) {
    struct stat st {};
    if (::stat(image.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + image);
    // The primary header is at byte 512 (LBA 1) and the backup in the last 512-byte sector. Both
    // are patched so that neither is left intact as a fallback.
    for (std::uint64_t at : {std::uint64_t{512}, static_cast<std::uint64_t>(st.st_size) - 512}) {
        // 92 bytes is the header size the checksum covers.
        std::vector<std::uint8_t> header = ReadAt(image, at, 92);
        if (std::memcmp(header.data(), "EFI PART", 8) != 0)
            throw std::runtime_error("no GPT header at " + std::to_string(at));
        Put32(header, field, value);
        // The checksum at offset 16 is defined over the header with that field zeroed. So it is
        // cleared first and then set to the CRC of the patched 92 bytes.
        Put32(header, 16, 0);
        Put32(header, 16, Crc32(header.data(), header.size()));
        WriteAt(image, at, header);
    }
}

DRIVE_LAYOUT_INFORMATION_EX Layout(const std::string& path) {
    Fd fd(path);
    DRIVE_LAYOUT_INFORMATION_EX layout;
    // EXPECT rather than ASSERT, because an ASSERT cannot leave a function that returns a value.
    // On failure the test is marked failed and the layout is returned as it stands.
    EXPECT_TRUE(ReadDriveLayout(fd.get(), layout)) << path << ": error " << GetLastError();
    return layout;
}

DISK_GEOMETRY_EX Geometry(const std::string& path) {
    Fd fd(path);
    DISK_GEOMETRY_EX geometry;
    EXPECT_TRUE(ReadDriveGeometry(fd.get(), geometry)) << path << ": error " << GetLastError();
    return geometry;
}

struct Entry {
    std::int32_t number;
    std::int64_t start; // bytes
    std::int64_t length;
    std::uint8_t mbrType;
    std::string gptType;
};

void ExpectLayout(const DRIVE_LAYOUT_INFORMATION_EX& layout, std::uint32_t style,
                  const std::vector<Entry>& want) {
    EXPECT_EQ(layout.PartitionStyle, style);
    // The count is asserted before the loop so that indexing stays inside both vectors. A failing
    // ASSERT ends only this helper, not the calling test.
    ASSERT_EQ(layout.PartitionEntry.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const PARTITION_INFORMATION_EX& got = layout.PartitionEntry[i];
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(got.PartitionStyle, style);
        EXPECT_EQ(got.PartitionNumber, want[i].number);
        EXPECT_EQ(got.StartingOffset, want[i].start);
        EXPECT_EQ(got.PartitionLength, want[i].length);
        EXPECT_EQ(got.MbrPartitionType, want[i].mbrType);
        EXPECT_EQ(got.GptPartitionType, want[i].gptType);
    }
}

// Compares the style, the entry count and every entry field. StartingUsableOffset and UsableLength
// are not part of the comparison.
bool SameLayout(const DRIVE_LAYOUT_INFORMATION_EX& a, const DRIVE_LAYOUT_INFORMATION_EX& b) {
    if (a.PartitionStyle != b.PartitionStyle || a.PartitionEntry.size() != b.PartitionEntry.size())
        return false;
    for (std::size_t i = 0; i < a.PartitionEntry.size(); ++i) {
        const auto &x = a.PartitionEntry[i], &y = b.PartitionEntry[i];
        if (x.PartitionStyle != y.PartitionStyle || x.StartingOffset != y.StartingOffset ||
            x.PartitionLength != y.PartitionLength || x.PartitionNumber != y.PartitionNumber ||
            x.MbrPartitionType != y.MbrPartitionType || x.GptPartitionType != y.GptPartitionType)
            return false;
    }
    return true;
}

// Primaries in slots 1-3 (the third an extended container) and two logicals inside it.
const char* const kMbrScript = "label: dos\n"
                               "start=2048, size=20480, type=7\n"
                               "start=22528, size=20480, type=83\n"
                               "start=43008, size=40960, type=5\n"
                               "start=45056, size=10240, type=83\n"
                               "start=57344, size=10240, type=7\n";
// Offsets are the script's sectors times 512, e.g. 2048 * 512 is 1 MiB. Logicals are numbered from
// 5, and the extended container appears with its full 40960 sectors.
const std::vector<Entry> kMbrLayout = {
    {1, 2048 * 512, 20480 * 512, 0x07, ""},  {2, 22528 * 512, 20480 * 512, 0x83, ""},
    {3, 43008 * 512, 40960 * 512, 0x05, ""}, {5, 45056 * 512, 10240 * 512, 0x83, ""},
    {6, 57344 * 512, 10240 * 512, 0x07, ""},
};

const std::string kGptScript = std::string("label: gpt\n") +
                               "start=2048, size=20480, type=" + kBasicData + "\n" +
                               "start=22528, size=40960, type=" + kLinuxData + "\n";
// GPT entries have MbrPartitionType 0 and the braced type GUID.
const std::vector<Entry> kGptLayout = {
    {1, 2048 * 512, 20480 * 512, 0, std::string("{") + kBasicData + "}"},
    {2, 22528 * 512, 40960 * 512, 0, std::string("{") + kLinuxData + "}"},
};

// --- geometry ---------------------------------------------------------------------------

TEST(DiskLayoutGeometry, ImageFileHas512ByteSectorsAndItsFileSize) {
    TempDir dir;
    // 100 MiB + 512 bytes is 12.7 cylinders of 255 * 63 * 512 = 8225280 bytes. The expected 12
    // shows that the division truncates, while DiskSize keeps the extra 512 bytes.
    DiskImage image(dir, "disk.img", 100 * MiB + 512);
    const DISK_GEOMETRY_EX g = Geometry(image.path());
    EXPECT_EQ(g.DiskSize, 100 * MiB + 512);
    EXPECT_EQ(g.Geometry.BytesPerSector, 512u);
    EXPECT_EQ(g.Geometry.MediaType, FixedMedia);
    EXPECT_EQ(g.Geometry.TracksPerCylinder, 255u);
    EXPECT_EQ(g.Geometry.SectorsPerTrack, 63u);
    EXPECT_EQ(g.Geometry.Cylinders, (100 * MiB + 512) / (255 * 63 * 512));
}

TEST(DiskLayoutGeometry, LoopDeviceReportsItsLogicalSectorSize) {
    TempDir dir;
    DiskImage image(dir, "disk.img", 1024 * MiB);
    // The same 1 GiB image is used under both sizes. It has 130 cylinders at 512 bytes and 16 at
    // 4096, so the sector size must enter the count.
    for (unsigned sectorSize : {512u, 4096u}) {
        SCOPED_TRACE("sector size " + std::to_string(sectorSize));
        SectorLoop loop(image.path(), sectorSize);
        const DISK_GEOMETRY_EX g = Geometry(loop.path());
        EXPECT_EQ(g.DiskSize, 1024 * MiB);
        EXPECT_EQ(g.Geometry.BytesPerSector, sectorSize);
        EXPECT_EQ(g.Geometry.MediaType, FixedMedia); // loop devices are not removable
        EXPECT_EQ(g.Geometry.Cylinders, 1024 * MiB / (255LL * 63 * sectorSize));
        EXPECT_GT(g.Geometry.Cylinders, 0);
    }
}

TEST(DiskLayoutGeometry, ThingsThatAreNoDiskFailAndLeaveTheOutputAlone) {
    TempDir dir;
    DiskImage empty(dir, "empty.img", 0);
    const std::string fifo = dir.file("fifo"), chr = dir.file("null"), sub = dir.file("sub");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mknod(chr.c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0); // like /dev/null
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);

    struct Case {
        std::string path; // empty: no descriptor at all
        std::uint32_t geometryError;
        std::uint32_t layoutError; // NO_ERROR: the layout call succeeds
    };
    // The empty string means no descriptor, tested with -1. The directory, FIFO and character
    // device are open but are not disks.
    const Case cases[] = {
        {"", ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
        {sub, ERROR_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
        {fifo, ERROR_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
        {chr, ERROR_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
        {empty.path(), ERROR_NOT_READY, NO_ERROR}, // nothing to overwrite; but no table either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.empty() ? "fd -1" : c.path);
        // O_NONBLOCK keeps the open of the FIFO from blocking while no writer has it open.
        const int fd = c.path.empty() ? -1 : ::open(c.path.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_TRUE(c.path.empty() || fd >= 0) << std::strerror(errno);

        DISK_GEOMETRY_EX g;
        // Sentinels that a failing call must leave in place.
        g.DiskSize = 4242;
        g.Geometry.BytesPerSector = 77;
        // Clearing the error first means that a code left over from an earlier call cannot satisfy
        // the check.
        SetLastError(NO_ERROR);
        EXPECT_FALSE(ReadDriveGeometry(fd, g));
        EXPECT_EQ(GetLastError(), c.geometryError);
        EXPECT_EQ(g.DiskSize, 4242);
        EXPECT_EQ(g.Geometry.BytesPerSector, 77u);

        DRIVE_LAYOUT_INFORMATION_EX layout;
        // Prefilled with GPT and three entries. The failure branch can then see the output
        // unchanged, and the success branch can see it fully reset.
        layout.PartitionStyle = PARTITION_STYLE_GPT;
        layout.PartitionEntry.resize(3);
        SetLastError(NO_ERROR);
        const bool ok = ReadDriveLayout(fd, layout);
        if (c.layoutError == NO_ERROR) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(layout.PartitionStyle, PARTITION_STYLE_RAW);
            EXPECT_TRUE(layout.PartitionEntry.empty());
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(GetLastError(), c.layoutError);
            EXPECT_EQ(layout.PartitionStyle, PARTITION_STYLE_GPT);
            EXPECT_EQ(layout.PartitionEntry.size(), 3u);
        }
        if (fd >= 0)
            ::close(fd);
    }
}

// --- partition tables on image files ------------------------------------------------------

TEST(DiskLayoutMbr, PrimariesExtendedContainerAndLogicals) {
    TempDir dir;
    DiskImage image(dir, "mbr.img", 64 * MiB);
    Sfdisk(image.path(), kMbrScript);
    ExpectLayout(Layout(image.path()), PARTITION_STYLE_MBR, kMbrLayout);
}

TEST(DiskLayoutMbr, NumbersFollowTheSlotsNotTheOrder) {
    TempDir dir;
    DiskImage image(dir, "slots.img", 8 * MiB);
    // Slot 1 and 3 empty; slot 2 after slot 4 on the disk.
    WriteAt(image.path(), 0,
            BootSector({{0, 0, 0}, {0x83, 8192, 2048}, {0, 0, 0}, {0x0c, 2048, 4096}}));
    // Entries come in slot order and keep the slot's number, even though slot 4 starts before slot
    // 2. Empty slots give no entry and leave no gap in the vector.
    ExpectLayout(Layout(image.path()), PARTITION_STYLE_MBR,
                 {{2, 8192 * 512, 2048 * 512, 0x83, ""}, {4, 2048 * 512, 4096 * 512, 0x0c, ""}});
}

TEST(DiskLayoutMbr, EntriesAreCutToTheEndOfTheDisk) {
    TempDir dir;
    DiskImage image(dir, "short.img", 4 * MiB);
    // A table of a larger disk on a copy that was cut short: a consumer must never be sent past
    // the end (writing there would grow an image file instead of failing).
    WriteAt(image.path(), 0,
            BootSector({{0x07, 2048, 1u << 30}, {0x83, 1u << 20, 2048}, {0x0c, 8192, 8192}}));
    // 4 MiB is 8192 sectors. Slot 1 runs from 2048 far past the end and is cut to 8192 - 2048 =
    // 6144 sectors, which is 3 MiB. Slot 2 starts at 1048576 and slot 3 exactly at 8192, so both
    // are dropped.
    ExpectLayout(Layout(image.path()), PARTITION_STYLE_MBR,
                 {{1, 2048 * 512, 4 * MiB - 2048 * 512, 0x07, ""}});
}

TEST(DiskLayoutGpt, TypeGuidsNumbersAndByteOffsets) {
    TempDir dir;
    DiskImage image(dir, "gpt.img", 64 * MiB);
    Sfdisk(image.path(), kGptScript);
    ExpectLayout(Layout(image.path()), PARTITION_STYLE_GPT, kGptLayout);
}

// The tables lie outside the usable range: the header's first and last usable LBA.
TEST(DiskLayoutGpt, UsableRangeIsBetweenTheTables) {
    TempDir dir;
    DiskImage image(dir, "gpt.img", 64 * MiB);
    // With first-lba 34, the usable area starts right after the primary entry array.
    Sfdisk(image.path(), "first-lba: 34\n" + kGptScript);
    const DRIVE_LAYOUT_INFORMATION_EX layout = Layout(image.path());
    EXPECT_EQ(layout.StartingUsableOffset, 34 * 512);
    // 64 MiB is 131072 sectors. The expected 131072 - 34 - 34 + 1 = 131005 sectors (67074560
    // bytes) counts LBAs 34 to 131038 inclusive.
    EXPECT_EQ(layout.UsableLength, (64 * MiB / 512 - 34 - 34 + 1) * 512);
    DiskImage plain(dir, "plain.img", 8 * MiB);
    Sfdisk(plain.path(), "start=2048, size=4096, type=83\n");
    // A table made without a GPT label reports no usable range.
    EXPECT_EQ(Layout(plain.path()).UsableLength, 0);
}

TEST(DiskLayoutGpt, ProtectiveOrHybridMbrInFrontIsReadAsGpt) {
    for (bool hybrid : {false, true}) {
        SCOPED_TRACE(hybrid ? "hybrid" : "protective");
        TempDir dir;
        DiskImage image(dir, "gpt.img", 64 * MiB);
        Sfdisk(image.path(), kGptScript);
        if (hybrid)
            Sfdisk(image.path(), "start=1, size=2047, type=ee\nstart=2048, size=20480, type=7\n",
                   {"--label-nested", "dos"});
        // The MBR in front must really hold the 0xEE entry (and, hybrid, a DOS one as well).
        const std::vector<std::uint8_t> mbr = ReadAt(image.path(), 0, 512);
        // Slot 1's type byte is at 446 + 4 and slot 2's at 462 + 4.
        ASSERT_EQ(mbr[446 + 4], 0xEE);
        ASSERT_EQ(mbr[462 + 4], hybrid ? 0x07 : 0x00);
        ExpectLayout(Layout(image.path()), PARTITION_STYLE_GPT, kGptLayout);
    }
}

TEST(DiskLayoutRaw, DisksWithoutTableHaveNoEntries) {
    struct Case {
        const char* name;
        std::uint64_t size;
        std::function<void(const std::string&)> prepare;
    };
    const Case cases[] = {
        {"zeros", 8 * MiB, [](const std::string&) {}},
        // A FAT boot sector ends in 55 AA like an MBR, but it is a volume on the whole disk.
        {"fat32 superfloppy", DefaultImageSize(FsKind::Fat32),
         [](const std::string& image) { Format(image, FsKind::Fat32); }},
        // Without the protective MBR the GPT is not used, as by the kernel.
        {"gpt without protective mbr", 64 * MiB,
         [](const std::string& image) {
             Sfdisk(image, kGptScript);
             // Zeroing sector 0 removes the protective MBR while both GPT headers stay intact.
             WriteAt(image, 0, std::vector<std::uint8_t>(512));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        DiskImage image(dir, "raw.img", c.size);
        c.prepare(image.path());
        DRIVE_LAYOUT_INFORMATION_EX layout;
        layout.PartitionEntry.resize(2); // stale entries must not survive
        Fd fd(image.path());
        ASSERT_TRUE(ReadDriveLayout(fd.get(), layout)) << GetLastError();
        ExpectLayout(layout, PARTITION_STYLE_RAW, {});
    }
}

// --- devices ----------------------------------------------------------------------------

std::int64_t SysfsStartBytes(const std::string& node) {
    struct stat st {};
    if (::stat(node.c_str(), &st) != 0)
        return -1;
    // The kernel publishes a partition's start in this sysfs file, counted in 512-byte units
    // whatever the logical sector size, hence the fixed factor of 512.
    std::ifstream in("/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                     std::to_string(minor(st.st_rdev)) + "/start");
    std::int64_t sectors = -1;
    in >> sectors;
    // A failed read leaves -1 and gives -512, which no real offset equals.
    return sectors * 512;
}

TEST(DiskLayoutDevice, PartitionedLoopDeviceMatchesImageAndKernelNodes) {
    struct Case {
        const char* name;
        std::string script;
    };
    const Case cases[] = {{"mbr", kMbrScript}, {"gpt", kGptScript}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        DiskImage image(dir, "disk.img", 64 * MiB);
        Sfdisk(image.path(), c.script);
        LoopDevice loop(image.path());
        const std::vector<std::string>& nodes = loop.addPartitions();

        const DRIVE_LAYOUT_INFORMATION_EX fromImage = Layout(image.path());
        const DRIVE_LAYOUT_INFORMATION_EX fromDevice = Layout(loop.path());
        // The same table must read identically through the image file and through the loop device.
        EXPECT_TRUE(SameLayout(fromImage, fromDevice));
        ASSERT_EQ(fromDevice.PartitionEntry.size(), nodes.size());
        // PartitionNumber names the kernel's node of that very partition.
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const PARTITION_INFORMATION_EX& e = fromDevice.PartitionEntry[i];
            // Partition nodes of a loop device are the device path plus "p" and the number, e.g.
            // loop0p5 for the first logical.
            const std::string node = loop.path() + "p" + std::to_string(e.PartitionNumber);
            SCOPED_TRACE(node);
            EXPECT_EQ(nodes[i], node);
            EXPECT_EQ(SysfsStartBytes(node), e.StartingOffset);
            const DISK_GEOMETRY_EX g = Geometry(node);
            EXPECT_EQ(g.Geometry.MediaType, FixedMedia); // found through the parent disk
            EXPECT_EQ(g.Geometry.BytesPerSector, 512u);
            // The kernel shows only the first sectors of an extended container.
            if (e.MbrPartitionType != 0x05) {
                EXPECT_EQ(g.DiskSize, e.PartitionLength);
            }
        }
    }
}

TEST(DiskLayoutDevice, OffsetsAreBytesOnFourKilobyteSectors) {
    struct Case {
        const char* name;
        std::string script; // in 4096-byte sectors
        std::uint32_t style;
        std::vector<Entry> layout;
    };
    const Case cases[] = {
        {"gpt",
         std::string("label: gpt\nstart=256, size=2560, type=") + kBasicData + "\n",
         PARTITION_STYLE_GPT,
         {{1, 1 * MiB, 10 * MiB, 0, std::string("{") + kBasicData + "}"}}},
        {"mbr",
         "label: dos\nstart=256, size=2560, type=7\nstart=2816, size=5120, type=f\n"
         "start=3072, size=1280, type=83\n",
         PARTITION_STYLE_MBR,
         {{1, 1 * MiB, 10 * MiB, 0x07, ""},
          {2, 11 * MiB, 20 * MiB, 0x0f, ""},
          {5, 12 * MiB, 5 * MiB, 0x83, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        DiskImage image(dir, "4k.img", 64 * MiB);
        SectorLoop loop(image.path(), 4096);
        // sfdisk runs on the 4096-byte device, so its numbers count 4096-byte sectors: start=256
        // is 1 MiB and size=2560 is 10 MiB. The logical at 3072 is 12 MiB, so the reader must
        // scale by the device's sector size, not by 512.
        Sfdisk(loop.path(), c.script);
        ExpectLayout(Layout(loop.path()), c.style, c.layout);
    }
}

TEST(DiskLayoutDevice, DescriptorOfTheCallerIsLeftAsItWas) {
    TempDir dir;
    DiskImage image(dir, "disk.img", 64 * MiB);
    Sfdisk(image.path(), kMbrScript);
    LoopDevice loop(image.path());
    for (const std::string& path : {image.path(), loop.path()}) {
        // Disks are usually opened for unbuffered I/O before anything is asked about them.
        for (int direct : {0, O_DIRECT}) {
            SCOPED_TRACE(path + (direct ? " O_DIRECT" : ""));
            Fd fd(path, O_RDONLY | direct);
            // 12345 is not a multiple of any sector size, so any change the reader makes to the
            // position shows up in the check below.
            ASSERT_EQ(::lseek(fd.get(), 12345, SEEK_SET), 12345);
            DRIVE_LAYOUT_INFORMATION_EX layout;
            ASSERT_TRUE(ReadDriveLayout(fd.get(), layout)) << GetLastError();
            ExpectLayout(layout, PARTITION_STYLE_MBR, kMbrLayout);
            // The caller's next read continues where it stopped, in the mode it chose.
            EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 12345);
            // Only the O_DIRECT bit is compared, so it must come back exactly as the caller opened
            // it.
            EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_DIRECT, direct);
        }
    }
}

// --- damaged tables -----------------------------------------------------------------------

struct DamageCase {
    // Used as the test name suffix, so it holds only letters, digits and underscores.
    const char* name;
    std::uint64_t imageSize;
    std::function<void(const std::string&)> damage;
    std::uint32_t style; // what the reader makes of it
    std::size_t entries;
};

// googletest prints a parameter with PrintTo in failure messages. This shows the case name instead
// of a byte dump of the struct.
void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

const DamageCase kDamageCases[] = {
    {"random_first_sectors", 4 * MiB,
     [](const std::string& image) {
         // A fixed seed gives the same bytes in every run.
         std::mt19937 random(1234);
         std::vector<std::uint8_t> bytes(64 * 512);
         for (auto& b : bytes)
             b = static_cast<std::uint8_t>(random());
         WriteAt(image, 0, bytes);
     },
     PARTITION_STYLE_RAW, 0},
    {"gpt_cut_inside_entry_array", 64 * MiB,
     [](const std::string& image) {
         Sfdisk(image, kGptScript);
         // 8192 bytes are 16 sectors, so the entry array beyond them and the backup header at the
         // end are gone.
         RunCommandChecked({"truncate", "--size", "8192", image});
     },
     PARTITION_STYLE_RAW, 0},
    {"gpt_cut_to_half", 64 * MiB,
     [](const std::string& image) {
         Sfdisk(image, kGptScript);
         // The backup header is cut away, while the primary still describes a 64 MiB disk. The
         // test expects RAW.
         RunCommandChecked({"truncate", "--size", std::to_string(32 * MiB), image});
     },
     PARTITION_STYLE_RAW, 0},
    {"gpt_primary_header_lost", 64 * MiB,
     [](const std::string& image) {
         Sfdisk(image, kGptScript);
         // Zeroing LBA 1 destroys the primary header.
         WriteAt(image, 512, std::vector<std::uint8_t>(512));
     },
     PARTITION_STYLE_GPT, 2}, // the backup header at the end still describes the disk
    {"gpt_four_billion_entries", 64 * MiB,
     [](const std::string& image) {
         Sfdisk(image, kGptScript);
         // Offset 80 holds the number of entries in the array. 0xFFFFFFFF goes into both headers
         // with valid checksums.
         PatchGptHeaders(image, 80, 0xFFFFFFFF);
     },
     PARTITION_STYLE_RAW, 0},
    {"gpt_entry_size_4gib", 64 * MiB,
     [](const std::string& image) {
         Sfdisk(image, kGptScript);
         // Offset 84 holds the size of each array entry.
         PatchGptHeaders(image, 84, 0xFFFFFFFF);
     },
     PARTITION_STYLE_RAW, 0},
    {"ebr_chain_points_to_itself", 64 * MiB,
     [](const std::string& image) {
         // The container's only EBR holds one logical and links to offset 0 of the container,
         // which is itself. Expected: the container plus one logical, 2 entries.
         WriteAt(image, 0, BootSector({{0x05, 2048, 40960}}));
         WriteAt(image, 2048 * 512, BootSector({{0x83, 2048, 2048}, {0x05, 0, 40960}}));
     },
     PARTITION_STYLE_MBR, 2},
    {"ebr_chain_loops_through_two", 64 * MiB,
     [](const std::string& image) {
         WriteAt(image, 0, BootSector({{0x05, 2048, 40960}}));
         // The second EBR lies at 2048 + 8192 = 10240, and its link at offset 0 leads back to the
         // first. The chain adds two logicals, 3 entries with the container.
         WriteAt(image, 2048 * 512, BootSector({{0x83, 2048, 2048}, {0x05, 8192, 8192}}));
         WriteAt(image, 10240 * 512, BootSector({{0x83, 2048, 2048}, {0x05, 0, 8192}}));
     },
     PARTITION_STYLE_MBR, 3},
    {"mbr_entries_all_past_the_end", 1 * MiB,
     [](const std::string& image) {
         // 1 MiB is 2048 sectors. Slot 1 starts exactly at the end; slot 2 starts far beyond it,
         // and its start plus size does not fit in 32 bits. Both are dropped, but the style stays
         // MBR.
         WriteAt(image, 0, BootSector({{0x83, 2048, 1u << 30}, {0x07, 0xFFFFFF00, 0xFFFFFFFF}}));
     },
     PARTITION_STYLE_MBR, 0},
};

// Reads the layout in a child that the alarm kills if it hangs; exits 0 when the answer is
// sane: every entry on the disk, no absurd count.
[[noreturn]] void ReadLayoutAndExit(const std::string& image, std::int64_t size) {
    ::alarm(20);
    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    DRIVE_LAYOUT_INFORMATION_EX layout;
    // std::_Exit ends the child without destructors or atexit handlers. Each code names the failed
    // check: 10 for no layout, 11 for too many entries, 12 for an entry off the disk.
    if (fd < 0 || !ReadDriveLayout(fd, layout))
        std::_Exit(10);
    if (layout.PartitionEntry.size() > 128)
        std::_Exit(11);
    for (const auto& e : layout.PartitionEntry)
        if (e.StartingOffset < 0 || e.PartitionLength <= 0 ||
            e.StartingOffset + e.PartitionLength > size)
            std::_Exit(12);
    std::_Exit(0);
}

// The DeathTest suffix makes googletest run these tests ahead of the others, as it does for every
// death test.
class DiskLayoutDamagedDeathTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DiskLayoutDamagedDeathTest, NeverCrashesNorHangsAndStaysOnTheDisk) {
    const DamageCase& c = GetParam();
    TempDir dir;
    DiskImage image(dir, "bad.img", c.imageSize);
    c.damage(image.path());
    struct stat st {};
    ASSERT_EQ(::stat(image.path().c_str(), &st), 0);

    // If the read hangs, the alarm's SIGALRM kills the child by signal. ExitedWithCode(0) counts
    // that as a failure, just like a crash.
    EXPECT_EXIT(ReadLayoutAndExit(image.path(), st.st_size), ::testing::ExitedWithCode(0), "");
    if (HasFailure())
        return; // reading it here would crash or hang the whole run
    // Repeated in this process only after the child has shown the read returns, to check the style
    // and the count.
    const DRIVE_LAYOUT_INFORMATION_EX layout = Layout(image.path());
    EXPECT_EQ(layout.PartitionStyle, c.style);
    EXPECT_EQ(layout.PartitionEntry.size(), c.entries);
}

// The generator turns each case name into the test's name suffix.
INSTANTIATE_TEST_SUITE_P(DiskLayout, DiskLayoutDamagedDeathTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace purgix
