/*
 * Tests the NTFS readers (volume data, folder index, file record, MFT bitmap and MFT record) over
 * open descriptors through FileReader and over in-memory bytes through BufferReader. Results are
 * checked against the ntfs-3g tools, against mounted volumes, and against loop devices with and
 * without direct I/O. Little-endian byte helpers locate the boot sector fields, records 0 ($MFT)
 * and 6 ($Bitmap), and their attributes, so tests can damage or rearrange a formatted image. The
 * NtfsVolumeImage fixture formats one image per suite, and each case edits a copy. Every refused
 * read must set the last error and leave the caller's output equal to marker().
 */
#include "formats/NtfsVolume.h"

#include "fixtures/Fixtures.h"
#include "platform/Platform.h"
#include "platform/posix/FileReader.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <linux/fs.h>
#include <random>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <tuple>
#include <unistd.h>

namespace purgix {
namespace {

using test::DiskImage;
using test::FsKind;
using test::LoopDevice;
using test::MountedVolume;
using test::RunCommandChecked;
using test::TempDir;

constexpr std::uint64_t MiB = 1024 * 1024;

// Gathers every compared field into one tuple, so a whole buffer can be checked with a single
// EXPECT_EQ, whether against another volume or against marker() after a refusal.
auto fields(const NTFS_VOLUME_DATA_BUFFER& d) {
    return std::tuple(d.VolumeSerialNumber, d.NumberSectors, d.TotalClusters, d.FreeClusters,
                      d.TotalReserved, d.BytesPerSector, d.BytesPerCluster,
                      d.BytesPerFileRecordSegment, d.ClustersPerFileRecordSegment,
                      d.MftValidDataLength, d.MftStartLcn, d.Mft2StartLcn, d.MftZoneStart,
                      d.MftZoneEnd);
}

// Reads as the backend does, the last error set on failure.
template <class Reader, class Read, class... Args>
bool readThrough(Reader bytes, Read read, Args&&... args) {
    return ReportRead(bytes, read(bytes, std::forward<Args>(args)...));
}

// Owns one descriptor opened with O_CLOEXEC, closes it on destruction, and throws with the
// strerror text when open fails.
class Fd {
public:
    explicit Fd(const std::string& path, int flags = O_RDONLY) {
        fd_ = ::open(path.c_str(), flags | O_CLOEXEC);
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
    ~Fd() { ::close(fd_); }
    int get() const { return fd_; }

private:
    int fd_;
};

// The extra flags (O_DIRECT in the tests) are added to O_RDONLY. A refusal throws with the last
// error code, so callers that expect success can use the returned buffer directly.
NTFS_VOLUME_DATA_BUFFER readVolume(const std::string& image, int flags = 0) {
    Fd fd(image, O_RDONLY | flags);
    NTFS_VOLUME_DATA_BUFFER data;
    if (!readThrough(FileReader(fd.get()), ReadNtfsVolumeData, data))
        throw std::runtime_error("no NTFS volume data from " + image + ", error " +
                                 std::to_string(GetLastError()));
    return data;
}

// The number ntfsinfo prints after `key`, looking only past the first line containing `after`.
std::int64_t ntfsinfo(const std::vector<std::string>& args, const std::string& after,
                      const std::string& key) {
    std::vector<std::string> argv{"ntfsinfo"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = RunCommandChecked(argv).out;
    // With an empty `after`, find returns 0 and the key is searched from the start. If `after` is
    // missing, `from` stays npos, which carries through to the throw.
    const auto from = out.find(after);
    const auto at = from == std::string::npos ? from : out.find(key, from);
    if (at == std::string::npos)
        throw std::runtime_error("ntfsinfo printed no '" + key + "':\n" + out);
    // stoll skips the spaces after the key and parses the leading digits, and it throws if no
    // number follows.
    return std::stoll(out.substr(at + key.size()));
}

std::int64_t ntfsinfoFreeClusters(const std::string& image) {
    return ntfsinfo({"-m", image}, "", "Free Clusters:");
}

std::int64_t ntfsinfoMftInitialized(const std::string& image) {
    // Record 0 lists attributes before $DATA that may also print an initialized size, so the
    // search starts past the $DATA heading.
    return ntfsinfo({"-i", "0", image}, "$DATA (0x80)", "Initialized size:");
}

void makeNtfs(const std::string& image, unsigned sectorSize, unsigned clusterSize) {
    // -F allows a plain image file, -f skips zeroing, and -s and -c set the sector and cluster
    // sizes.
    RunCommandChecked({"mkfs.ntfs", "-q", "-F", "-f", "-s", std::to_string(sectorSize), "-c",
                       std::to_string(clusterSize), image});
}

// Raw little-endian access to image bytes, and what a test needs to find its way in the MFT.
std::uint64_t le(const std::string& b, std::size_t at, unsigned n) {
    // Walks the n bytes from the highest index down, so the last byte ends up most significant:
    // the bytes 34 12 with n = 2 give 0x1234. at() throws on reads past the end of the image.
    std::uint64_t v = 0;
    for (unsigned i = n; i-- > 0;)
        v = v << 8 | static_cast<std::uint8_t>(b.at(at + i));
    return v;
}

void put(std::string& b, std::size_t at, std::uint64_t v, unsigned n) {
    // Writes the low byte first and shifts it away, so any bits of v above n bytes are dropped.
    for (unsigned i = 0; i < n; ++i, v >>= 8)
        b.at(at + i) = static_cast<char>(v & 0xFF);
}

// cluster and record are sizes in bytes, record0 and record6 are byte offsets of those records in
// the image, and totalClusters is the volume size in clusters.
struct Layout {
    std::size_t cluster, record, record0, record6;
    std::int64_t totalClusters;
};

// Records 0 and 6 as a freshly formatted volume lays them out (contiguous $MFT start).
Layout layoutOf(const std::string& img) {
    Layout l{};
    // Boot sector: bytes per sector at 0x0B, sectors per cluster at 0x0D.
    const std::size_t sector = le(img, 0x0B, 2), spc = le(img, 0x0D, 1);
    l.cluster = sector * spc;
    // The sector count at 0x28 is rounded down to whole clusters.
    l.totalClusters = static_cast<std::int64_t>(le(img, 0x28, 8) / spc);
    const auto code = static_cast<std::int8_t>(img.at(0x40));
    // A positive code at 0x40 counts clusters per record; a negative code -n means 2^n bytes, so a
    // byte of 0xF6 (-10) gives 1024-byte records.
    l.record = code > 0 ? code * l.cluster : std::size_t{1} << -code;
    // The MFT start cluster comes from 0x30. Records are taken as contiguous from there, which
    // holds only while record 6 lies in the first run of the MFT.
    l.record0 = le(img, 0x30, 8) * l.cluster;
    l.record6 = l.record0 + 6 * l.record;
    return l;
}

std::size_t findAttribute(const std::string& img, std::size_t record, std::uint32_t type) {
    // Starts at the first-attribute offset stored at 0x14 of the record header and steps by each
    // attribute's length at +4. It returns the first attribute of the given type and throws at the
    // 0xFFFFFFFF end marker.
    for (std::size_t at = record + le(img, record + 0x14, 2);; at += le(img, at + 4, 4)) {
        if (le(img, at, 4) == type)
            return at;
        if (le(img, at, 4) == 0xFFFFFFFF)
            throw std::runtime_error("no attribute " + std::to_string(type));
    }
}

// Undoes and redoes the update sequence, so that edits may cross the guarded block ends.
void unfix(std::string& img, std::size_t record, std::size_t size) {
    // The update sequence array sits at the offset stored at record+4; entry 0 is the check value
    // and entry i holds the true last two bytes of 512-byte block i. Restoring those bytes makes
    // the record readable as plain data, but a reader would reject it until refix runs.
    const std::size_t usa = record + le(img, record + 4, 2);
    for (std::size_t i = 1; i <= size / 512; ++i)
        put(img, record + i * 512 - 2, le(img, usa + 2 * i, 2), 2);
}

void refix(std::string& img, std::size_t record, std::size_t size) {
    const std::size_t usa = record + le(img, record + 4, 2);
    // Saves each block's current last two bytes into the array before stamping the check value
    // over them; in the other order, the true bytes would be lost.
    for (std::size_t i = 1; i <= size / 512; ++i) {
        put(img, usa + 2 * i, le(img, record + i * 512 - 2, 2), 2);
        put(img, record + i * 512 - 2, le(img, usa, 2), 2);
    }
}

std::int64_t setBits(const std::string& bitmap, std::int64_t clusters) {
    std::int64_t n = 0;
    for (std::int64_t c = 0; c < clusters; ++c)
        n += (static_cast<std::uint8_t>(bitmap.at(c / 8)) >> (c % 8)) & 1;
    return n;
}

std::string bitmapOf(const std::string& image) {
    return RunCommandChecked({"ntfscat", image, "$Bitmap"}).out;
}

// Output that a refused read must leave alone.
NTFS_VOLUME_DATA_BUFFER marker() {
    // Only these three fields are set. A read that writes into the buffer changes at least one of
    // them on the test images, which fields() comparisons then catch.
    NTFS_VOLUME_DATA_BUFFER d;
    d.VolumeSerialNumber = 0x5A5A;
    d.FreeClusters = 77;
    d.MftValidDataLength = 99;
    return d;
}

// Formats of every sector size and cluster encoding, checked against ntfsinfo, which reads
// the same structures independently.
TEST(NtfsVolume, FreshVolumesMatchTheirFormat) {
    struct Case {
        unsigned sector, cluster;
        std::uint64_t size;
    };
    const Case cases[] = {
        {512, 512, 24 * MiB},   {512, 1024, 24 * MiB},   {512, 2048, 16 * MiB},
        {512, 4096, 16 * MiB},  {1024, 8192, 24 * MiB},  {2048, 2048, 24 * MiB},
        {4096, 4096, 24 * MiB}, {512, 131072, 64 * MiB}, // 256 sectors: the 2^(256-n) form
    };
    const std::uint64_t serial = 0xFEDCBA9876543210;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sector) + "-byte sectors, " + std::to_string(c.cluster) +
                     "-byte clusters");
        TempDir dir;
        // Size, sector and cluster vary per case, and the serial number is fixed by ntfslabel so
        // it can be compared exactly.
        DiskImage image(dir, "v.img", c.size);
        makeNtfs(image.path(), c.sector, c.cluster);
        RunCommandChecked({"ntfslabel", "--new-serial=fedcba9876543210", image.path()});

        Fd fd(image.path());
        // The file offset is moved before the read and checked after it, so the test shows the
        // reader does not move the descriptor's position.
        ASSERT_EQ(::lseek(fd.get(), 12345, SEEK_SET), 12345);
        NTFS_VOLUME_DATA_BUFFER d;
        ASSERT_TRUE(readThrough(FileReader(fd.get()), ReadNtfsVolumeData, d)) << GetLastError();
        EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 12345);

        // Despite its name, img holds the image path, which is what ntfsinfo takes.
        const std::string& img = image.path();
        EXPECT_EQ(d.VolumeSerialNumber, static_cast<std::int64_t>(serial));
        EXPECT_EQ(d.BytesPerSector, c.sector);
        EXPECT_EQ(d.BytesPerCluster, c.cluster);
        // The volume counts one sector fewer than the image holds, as NTFS keeps the last sector
        // for the backup boot sector: 24 MiB at 512 bytes is 49152 sectors, so 49151.
        EXPECT_EQ(d.NumberSectors, static_cast<std::int64_t>(c.size / c.sector - 1));
        // Rounded down to whole clusters: 49151 sectors at 2 sectors per cluster give 24575.
        EXPECT_EQ(d.TotalClusters, d.NumberSectors / (c.cluster / c.sector));
        EXPECT_EQ(d.TotalClusters, ntfsinfo({"-m", img}, "", "Volume Size in Clusters:"));
        EXPECT_EQ(d.FreeClusters, ntfsinfoFreeClusters(img));
        EXPECT_EQ(d.BytesPerFileRecordSegment, ntfsinfo({"-m", img}, "", "MFT Record Size:"));
        // Integer division, so with records of 1024 bytes and 4 KiB clusters this is 0.
        EXPECT_EQ(d.ClustersPerFileRecordSegment, d.BytesPerFileRecordSegment / c.cluster);
        EXPECT_EQ(d.MftStartLcn, ntfsinfo({"-m", img}, "", "Attribute for FILE_MFT:"));
        EXPECT_EQ(d.Mft2StartLcn, ntfsinfo({"-m", img}, "", "Attribute for File_MFTMirr:"));
        EXPECT_EQ(d.MftValidDataLength, ntfsinfoMftInitialized(img));
        EXPECT_EQ(d.TotalReserved, 0);
    }
}

// Volume handles are block devices, often open for direct I/O, which takes aligned transfers
// only; with 1 KiB clusters record 6 does not start on a 4 KiB boundary.
TEST(NtfsVolume, DevicesAndDirectIoReadTheSame) {
    TempDir dir;
    DiskImage image(dir, "v.img", 16 * MiB);
    makeNtfs(image.path(), 512, 1024);
    // The same image is read through four paths: buffered and O_DIRECT on the file, then O_DIRECT
    // and buffered on a loop device over it. All four must agree.
    const auto expected = fields(readVolume(image.path()));
    EXPECT_EQ(fields(readVolume(image.path(), O_DIRECT)), expected);
    LoopDevice loop(image.path());
    EXPECT_EQ(fields(readVolume(loop.path(), O_DIRECT)), expected);
    EXPECT_EQ(fields(readVolume(loop.path())), expected);
}

// A loop device with 4 KiB logical sectors, as on 4Kn disks, where direct I/O refuses any
// transfer not aligned to 4 KiB.
class Loop4Kn {
public:
    explicit Loop4Kn(const std::string& image) {
        // losetup --show prints the device path followed by a newline, which the next line strips.
        path_ =
            RunCommandChecked({"losetup", "--find", "--show", "--sector-size", "4096", image}).out;
        path_.erase(path_.find_last_not_of("\n") + 1);
    }
    ~Loop4Kn() {
        // A destructor must not throw, so a failed detach is reported instead.
        const auto result = test::RunCommand({"losetup", "-d", path_});
        if (result.exitCode != 0)
            test::ReportTeardownFailure("losetup -d " + path_ + ": " + result.err);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(NtfsVolume, DirectIoOn4KnDeviceReadsTheSame) {
    TempDir dir;
    DiskImage image(dir, "v.img", 16 * MiB);
    makeNtfs(image.path(), 4096, 4096);
    Loop4Kn loop(image.path());
    Fd fd(loop.path(), O_RDONLY | O_DIRECT);
    int sectorSize = 0;
    // Confirms the device really has 4096-byte logical sectors, so the direct reads below must be
    // 4 KiB aligned.
    ASSERT_EQ(::ioctl(fd.get(), BLKSSZGET, &sectorSize), 0);
    ASSERT_EQ(sectorSize, 4096);
    NTFS_VOLUME_DATA_BUFFER d;
    ASSERT_TRUE(readThrough(FileReader(fd.get()), ReadNtfsVolumeData, d)) << GetLastError();
    EXPECT_EQ(fields(d), fields(readVolume(image.path())));
}

TEST(NtfsVolume, DeviceSmallerThanItsVolumeIsRefused) {
    TempDir dir;
    DiskImage image(dir, "v.img", 16 * MiB);
    makeNtfs(image.path(), 512, 4096);
    // The boot sector still claims 16 MiB while the loop device exposes only 8 MiB, so the volume
    // extends past the device's end.
    ASSERT_EQ(::truncate(image.path().c_str(), 8 * MiB), 0);
    LoopDevice loop(image.path());
    Fd fd(loop.path());
    NTFS_VOLUME_DATA_BUFFER d = marker();
    EXPECT_FALSE(readThrough(FileReader(fd.get()), ReadNtfsVolumeData, d));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(fields(d), fields(marker()));
}

std::int64_t statvfsFreeClusters(const MountedVolume& volume, std::uint32_t clusterSize) {
    struct statvfs st {};
    if (::statvfs(volume.mountPoint().c_str(), &st) != 0)
        throw std::runtime_error("statvfs failed");
    // Free bytes divided by the cluster size: 1000 free blocks of 4096 bytes with 4 KiB clusters
    // give 1000.
    return static_cast<std::int64_t>(st.f_bfree * st.f_frsize / clusterSize);
}

TEST(NtfsVolume, FreeClustersFollowWrites) {
    TempDir dir;
    MountedVolume volume(dir, FsKind::Ntfs);
    // ntfs-3g writes its bitmap straight to the image, so a mounted volume reads current.
    const NTFS_VOLUME_DATA_BUFFER before = readVolume(volume.image());
    EXPECT_EQ(before.FreeClusters, statvfsFreeClusters(volume, before.BytesPerCluster));

    // 1 MiB of data needs at least MiB / cluster clusters, for example 256 with 4 KiB clusters;
    // the count below may exceed that by up to 16.
    const std::int64_t fileClusters = MiB / before.BytesPerCluster;
    {
        std::ofstream out(volume.file("big"), std::ios::binary);
        const std::string block(MiB, 'x');
        ASSERT_TRUE(out.write(block.data(), static_cast<std::streamsize>(block.size())).flush());
    }
    const NTFS_VOLUME_DATA_BUFFER mounted = readVolume(volume.image());
    EXPECT_EQ(mounted.FreeClusters, statvfsFreeClusters(volume, before.BytesPerCluster));
    EXPECT_GE(before.FreeClusters - mounted.FreeClusters, fileClusters);
    // The first file may also grow the MFT and the root index.
    EXPECT_LE(before.FreeClusters - mounted.FreeClusters, fileClusters + 16);

    volume.unmount();
    const NTFS_VOLUME_DATA_BUFFER after = readVolume(volume.image());
    // Unmounting must not change the count, and the image is then checked against ntfsinfo as
    // well.
    EXPECT_EQ(after.FreeClusters, mounted.FreeClusters);
    EXPECT_EQ(after.FreeClusters, ntfsinfoFreeClusters(volume.image()));
}

TEST(NtfsVolume, MftValidDataLengthGrowsWithFiles) {
    TempDir dir;
    MountedVolume volume(dir, FsKind::Ntfs);
    const NTFS_VOLUME_DATA_BUFFER fresh = readVolume(volume.image());
    int files = 0;
    std::int64_t mounted = fresh.MftValidDataLength;
    // Files are created in batches of eight until the MFT's initialized length grows, with a cap
    // of 2000 files so the loop ends even if it never grows.
    while (mounted == fresh.MftValidDataLength && files < 2000) {
        for (int i = 0; i < 8; ++i, ++files)
            std::ofstream(volume.file("f" + std::to_string(files))) << files;
        mounted = readVolume(volume.image()).MftValidDataLength;
    }
    EXPECT_GT(mounted, fresh.MftValidDataLength) << "after " << files << " files";
    // Each file takes a record of its own beyond the 16 of the system.
    EXPECT_GE(mounted, (files + 16) * std::int64_t{fresh.BytesPerFileRecordSegment});

    volume.unmount();
    const NTFS_VOLUME_DATA_BUFFER after = readVolume(volume.image());
    EXPECT_GE(after.MftValidDataLength, mounted);
    EXPECT_EQ(after.MftValidDataLength, ntfsinfoMftInitialized(volume.image()));
}

// Places a zero byte after each ASCII character, giving the little-endian UTF-16 form in which
// NTFS stores names.
std::string utf16(const std::string& ascii) {
    std::string encoded;
    for (char c : ascii)
        encoded += {c, '\0'};
    return encoded;
}

std::int64_t recordOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + path);
    return static_cast<std::int64_t>(st.st_ino); // the server's inode numbers are its records
}

TEST(NtfsVolume, FolderIndexAndFileRecordsReadCurrentWhileMounted) {
    TempDir dir;
    MountedVolume volume(dir, FsKind::Ntfs);
    ASSERT_EQ(::mkdir(volume.file("ordner").c_str(), 0755), 0);
    std::ofstream(volume.file("ordner/erste.txt")) << "x";
    const std::int64_t folder = recordOf(volume.file("ordner"));

    NTFS_FOLDER_INDEX index;
    {
        Fd fd(volume.image());
        ASSERT_TRUE(readThrough(FileReader(fd.get()), ReadNtfsFolderIndex, folder, index))
            << GetLastError();
    }
    // BlockSize is reported even while the folder has no index blocks.
    EXPECT_TRUE(index.Blocks.empty()); // one entry fits the folder's record
    EXPECT_EQ(index.BlockSize, 4096u);

    std::vector<std::string> names{"erste.txt"};
    // Eighty long names are more than the folder's record can hold, which pushes its index out
    // into allocation blocks.
    for (int i = 0; i < 80; ++i)
        names.push_back("Eintrag-" + std::to_string(i) + "-mit-einem-langen-Namen");
    for (std::size_t i = 1; i < names.size(); ++i)
        std::ofstream(volume.file("ordner/" + names[i])) << "x";
    Fd fd(volume.image());
    ASSERT_TRUE(readThrough(FileReader(fd.get()), ReadNtfsFolderIndex, folder, index))
        << GetLastError();
    ASSERT_EQ(index.BlockSize, 4096u);
    ASSERT_GT(index.Blocks.size(), 4096u);
    EXPECT_EQ(index.Blocks.size() % index.BlockSize, 0u);
    std::string inUse;
    // Index.Bitmap has one bit per index block, least significant first. Only blocks in use must
    // start with INDX and are searched for the names.
    for (std::size_t i = 0; i < index.Blocks.size() / index.BlockSize; ++i) {
        ASSERT_LT(i / 8, index.Bitmap.size());
        if (!(index.Bitmap[i / 8] >> (i % 8) & 1))
            continue;
        const auto block = index.Blocks.begin() + static_cast<std::ptrdiff_t>(i * index.BlockSize);
        EXPECT_TRUE(std::equal(block, block + 4, "INDX")) << i;
        inUse.append(block, block + index.BlockSize);
    }
    // Each name lies in a block in use, and the update sequence is undone: none is torn.
    for (const std::string& name : names)
        EXPECT_NE(inUse.find(utf16(name)), std::string::npos) << name;

    std::vector<std::uint8_t> record;
    ASSERT_TRUE(readThrough(FileReader(fd.get()), ReadNtfsFileRecord,
                            recordOf(volume.file("ordner/erste.txt")), record))
        << GetLastError();
    // The file record comes back whole, one 1024-byte record, starting with its FILE magic and
    // holding the name in UTF-16.
    ASSERT_EQ(record.size(), 1024u);
    const std::string text(record.begin(), record.end());
    EXPECT_EQ(text.substr(0, 4), "FILE");
    EXPECT_NE(text.find(utf16("erste.txt")), std::string::npos);

    // A file has no index; a record beyond the MFT is none.
    EXPECT_FALSE(readThrough(FileReader(fd.get()), ReadNtfsFolderIndex,
                             recordOf(volume.file("ordner/erste.txt")), index));
    EXPECT_FALSE(
        readThrough(FileReader(fd.get()), ReadNtfsFileRecord, std::int64_t{1} << 40, record));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

bool bitOf(const std::vector<std::uint8_t>& bitmap, std::int64_t n) {
    // A record number past the end of the bitmap counts as a clear bit instead of reading out of
    // range.
    return static_cast<std::size_t>(n / 8) < bitmap.size() && (bitmap[n / 8] >> (n % 8) & 1);
}

const NTFS_ATTRIBUTE* attributeOf(const NTFS_MFT_RECORD& record, std::uint32_t type,
                                  const std::u16string& name = {}) {
    // Returns the first attribute matching both type and name; an empty name matches only an
    // unnamed attribute. 0x80 is $DATA and 0x30 is $FILE_NAME.
    for (const NTFS_ATTRIBUTE& a : record.Attributes)
        if (a.Type == type && a.Name == name)
            return &a;
    return nullptr;
}

// A freed record keeps what the file was: the bitmap says free, the record still tells.
TEST(NtfsVolume, MftBitmapAndRecordsFreeOrInUse) {
    TempDir dir;
    MountedVolume volume(dir, FsKind::Ntfs);
    const std::string content = "FREED-RECORD-CONTENT";
    std::ofstream(volume.file("geheim.txt")) << content;
    // The test expects this write to give the file's record a second $DATA attribute named Strom.
    std::ofstream(volume.file("geheim.txt:Strom")) << "stream";
    std::ofstream(volume.file("bleibt.txt")) << "kept";
    const std::int64_t gone = recordOf(volume.file("geheim.txt"));
    const std::int64_t kept = recordOf(volume.file("bleibt.txt"));

    std::vector<std::uint8_t> bitmap;
    NTFS_MFT_RECORD before, after;
    {
        // Read while mounted through the descriptor. After the unmount, the same readers work on
        // the image bytes in memory through BufferReader.
        Fd fd(volume.image());
        ASSERT_TRUE(readThrough(FileReader(fd.get()), ReadNtfsMftBitmap, bitmap)) << GetLastError();
        ASSERT_TRUE(readThrough(FileReader(fd.get()), ReadNtfsMftRecord, gone, before))
            << GetLastError();
    }
    EXPECT_TRUE(bitOf(bitmap, gone));
    EXPECT_TRUE(bitOf(bitmap, kept));
    EXPECT_TRUE(bitOf(bitmap, 0)); // the MFT itself
    EXPECT_TRUE(before.InUse);
    const NTFS_ATTRIBUTE* data = attributeOf(before, 0x80);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->Resident);
    EXPECT_EQ(std::string(data->Value.begin(), data->Value.end()), content);
    ASSERT_NE(attributeOf(before, 0x80, u"Strom"), nullptr);
    ASSERT_NE(attributeOf(before, 0x30), nullptr);

    ASSERT_EQ(::unlink(volume.file("geheim.txt").c_str()), 0);
    volume.unmount();
    const std::string image = test::ReadBytes(volume.image());
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(image.data()),
                                              image.size());
    ASSERT_TRUE(readThrough(BufferReader(bytes), ReadNtfsMftBitmap, bitmap)) << GetLastError();
    ASSERT_TRUE(readThrough(BufferReader(bytes), ReadNtfsMftRecord, gone, after)) << GetLastError();
    EXPECT_FALSE(bitOf(bitmap, gone));
    EXPECT_TRUE(bitOf(bitmap, kept));
    EXPECT_FALSE(after.InUse);
    // Freeing the record raises its sequence number by one, while both $DATA attributes keep their
    // contents.
    EXPECT_EQ(after.SequenceNumber, before.SequenceNumber + 1);
    ASSERT_NE(attributeOf(after, 0x80), nullptr);
    EXPECT_EQ(attributeOf(after, 0x80)->Value, data->Value);
    EXPECT_NE(attributeOf(after, 0x80, u"Strom"), nullptr);

    // The bitmap has a bit for each record of the MFT, no more.
    NTFS_VOLUME_DATA_BUFFER d;
    ASSERT_TRUE(readThrough(BufferReader(bytes), ReadNtfsVolumeData, d));
    // One bit per initialized record, rounded up to whole bytes: 70 records would need 9 bytes.
    // Record number `records` is the first past the end.
    const std::int64_t records = d.MftValidDataLength / d.BytesPerFileRecordSegment;
    EXPECT_EQ(static_cast<std::int64_t>(bitmap.size()), (records + 7) / 8);
    EXPECT_FALSE(readThrough(BufferReader(bytes), ReadNtfsMftRecord, records, after));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The same slot torn: refused, not read as attributes.
    std::string torn = image;
    // Flips a bit in the last two bytes of the record's first 512-byte block, so that block no
    // longer ends in the update sequence check value. The offset assumes 1024-byte records and a
    // contiguous MFT.
    torn[static_cast<std::size_t>(d.MftStartLcn * d.BytesPerCluster + gone * 1024 + 510)] ^= 1;
    EXPECT_FALSE(readThrough(
        BufferReader(std::span(reinterpret_cast<const std::uint8_t*>(torn.data()), torn.size())),
        ReadNtfsMftRecord, gone, after));
}

// Rewrites record 0's $DATA runlist so that MFT clusters 13-15 (the second half of record 6
// with 512-byte clusters) live elsewhere, and wipes their old place: only a reader that follows
// the runlist, across a run boundary inside a record, finds $Bitmap.
TEST(NtfsVolume, FindsBitmapRecordThroughFragmentedMft) {
    TempDir dir;
    DiskImage image(dir, "v.img", 16 * MiB);
    makeNtfs(image.path(), 512, 512);
    const NTFS_VOLUME_DATA_BUFFER fresh = readVolume(image.path());
    std::string img = test::ReadBytes(image.path());
    const Layout l = layoutOf(img);
    // With 512-byte clusters, each record spans two clusters, so record 6 starts at MFT cluster
    // 12.
    ASSERT_EQ(l.record, 1024u);

    const std::string bitmap = bitmapOf(image.path());
    std::int64_t moved = l.totalClusters - 3;
    // The first moved+3 bits and the first moved bits hold equally many set bits only when
    // clusters moved, moved+1 and moved+2 are all clear. The loop therefore stops at the highest
    // start of three free clusters.
    while (moved > 0 &&
           setBits(bitmap.substr(0, (moved + 3 + 7) / 8), moved + 3) != setBits(bitmap, moved))
        --moved; // the highest three free clusters in a row
    ASSERT_GT(moved, 0);

    const auto mftLcn = static_cast<std::int64_t>(fresh.MftStartLcn);
    // The record is edited as plain bytes and protected again by refix once the edits are done.
    unfix(img, l.record0, l.record);
    const std::size_t a = findAttribute(img, l.record0, 0x80);
    // Attribute length is at +4 and bytes in use at record+0x18. The runlist is rebuilt in place
    // of the old one.
    const std::size_t oldLength = le(img, a + 4, 4), used = le(img, l.record0 + 0x18, 4);
    // The last VCN at +0x18, plus one, is the number of clusters the $MFT data spans.
    const auto clusters = static_cast<std::int64_t>(le(img, a + 0x18, 8) + 1);
    // The runs must start at 0x40, straight after an unnamed header, because the new record keeps
    // exactly the first 0x40 bytes of the attribute.
    ASSERT_EQ(le(img, a + 0x20, 2), 0x40u);
    ASSERT_GT(clusters, 16);
    std::string runs;
    auto addRun = [&](std::int64_t length, std::int64_t delta) {
        // Each run is a header byte, two length bytes and four bytes of offset. The offset is a
        // signed delta from the previous run's start, and put stores a negative delta in two's
        // complement.
        std::string run(7, '\0');
        run[0] = 0x42; // 2 length bytes, 4 offset bytes
        put(run, 1, static_cast<std::uint64_t>(length), 2);
        put(run, 3, static_cast<std::uint64_t>(delta), 4);
        runs += run;
    };
    // 13 clusters stay in place, 3 move to `moved`, and the rest return to mftLcn+16. The third
    // delta is negative because `moved` lies above the MFT.
    addRun(13, mftLcn);
    addRun(3, moved - mftLcn);
    addRun(clusters - 16, mftLcn + 16 - moved);
    // Leaves room for at least one zero terminator byte and rounds the attribute to a multiple of
    // 8: 21 bytes of runs give 0x40+21+1 = 86, padded to 88, so 24 bytes.
    runs.resize((0x40 + runs.size() + 1 + 7) / 8 * 8 - 0x40, '\0');
    const std::size_t newLength = 0x40 + runs.size();
    // Keeps the record header and the $DATA header, inserts the new runs, then keeps every byte
    // after the old $DATA up to the bytes-in-use end, including the end marker.
    std::string record = img.substr(l.record0, a - l.record0 + 0x40) + runs +
                         img.substr(a + oldLength, l.record0 + used - (a + oldLength));
    ASSERT_LE(record.size(), l.record);
    // The new attribute length and bytes in use are written before the record is padded to its
    // full size with zeros.
    put(record, a - l.record0 + 4, newLength, 4);
    put(record, 0x18, record.size(), 4);
    record.resize(l.record, '\0');
    img.replace(l.record0, l.record, record);
    refix(img, l.record0, l.record);
    // The $MFTMirr copy of record 0 gets the same edited record, so both copies match.
    img.replace(fresh.Mft2StartLcn * l.cluster, l.record, img.substr(l.record0, l.record));
    // Copies the three clusters (3 × 512 = 1536 bytes) to their new place and zeroes the old ones,
    // so reading them at their old location no longer finds $Bitmap.
    img.replace(moved * l.cluster, 3 * l.cluster, img.substr(l.record0 + 13 * l.cluster, 1536));
    img.replace(l.record0 + 13 * l.cluster, 3 * l.cluster, std::string(3 * l.cluster, '\0'));
    test::WriteBytes(image.path(), img);

    // The bitmap itself is untouched: the moved clusters still count as free.
    ASSERT_EQ(ntfsinfoFreeClusters(image.path()), fresh.FreeClusters) << "fixture not sound";
    EXPECT_EQ(fields(readVolume(image.path())), fields(fresh));
}

// A pristine formatted image, read into memory once; each case edits a copy.
class NtfsVolumeImage : public ::testing::Test {
protected:
    // Runs once for the suite. The image file is deleted at the end of this scope, and only its
    // bytes and its $Bitmap content are kept.
    static void SetUpTestSuite() {
        TempDir dir;
        DiskImage image(dir, "v.img", 16 * MiB);
        makeNtfs(image.path(), 512, 4096);
        pristine_ = test::ReadBytes(image.path());
        bitmap_ = bitmapOf(image.path());
    }

    // Writes `img` to a file and reads it; the caller's buffer holds a marker before.
    bool read(const std::string& img, NTFS_VOLUME_DATA_BUFFER& data) {
        // Each call overwrites the same file in this test's directory and reads it through a fresh
        // descriptor.
        test::WriteBytes(dir_.file("v.img"), img);
        Fd fd(dir_.file("v.img"));
        return readThrough(FileReader(fd.get()), ReadNtfsVolumeData, data);
    }

    static inline std::string pristine_, bitmap_;
    TempDir dir_;
};

using Edit = std::function<void(std::string&, const Layout&)>;

// Builds an edit whose position is computed from the image and layout only when the edit is
// applied.
Edit at(std::function<std::size_t(const std::string&, const Layout&)> where, std::uint64_t value,
        unsigned bytes) {
    return [=](std::string& img, const Layout& l) { put(img, where(img, l), value, bytes); };
}

Edit boot(std::size_t offset, std::uint64_t value, unsigned bytes) {
    return at([=](const std::string&, const Layout&) { return offset; }, value, bytes);
}

// A field of record 0 or 6, or of its unnamed $DATA attribute.
Edit record(int which, std::size_t offset, std::uint64_t value, unsigned bytes) {
    return at([=](const std::string&,
                  const Layout& l) { return (which == 0 ? l.record0 : l.record6) + offset; },
              value, bytes);
}

// The offset is relative to the first $DATA attribute that findAttribute meets in the record.
Edit data(int which, std::size_t offset, std::uint64_t value, unsigned bytes) {
    return at(
        [=](const std::string& img, const Layout& l) {
            return findAttribute(img, which == 0 ? l.record0 : l.record6, 0x80) + offset;
        },
        value, bytes);
}

Edit firstAttribute(int which, std::size_t offset, std::uint64_t value, unsigned bytes) {
    return at(
        [=](const std::string& img, const Layout& l) {
            const std::size_t r = which == 0 ? l.record0 : l.record6;
            // The offset is relative to the record's first attribute, found through the header
            // field at 0x14.
            return r + le(img, r + 0x14, 2) + offset;
        },
        value, bytes);
}

// Garbage from the first attribute on, behind a valid update sequence.
Edit randomAttributes(int which, unsigned seed) {
    return [=](std::string& img, const Layout& l) {
        // Seeded, so each case damages the same bytes on every run.
        std::mt19937 rng(seed);
        const std::size_t r = which == 0 ? l.record0 : l.record6;
        for (std::size_t i = le(img, r + 0x14, 2); i < l.record; ++i)
            img[r + i] = static_cast<char>(rng());
        // refix saves the random block-end bytes into the array and stamps the check value over
        // them, so the update sequence is valid and only the attribute contents are damaged.
        refix(img, r, l.record);
    };
}

// Replaces the runlist of record 6's $DATA, its last attribute, resizing the attribute.
Edit bitmapRuns(const std::string& bytes) {
    return [=](std::string& img, const Layout& l) {
        const std::size_t a = findAttribute(img, l.record6, 0x80);
        // The attribute may only be resized if nothing follows it but the end marker.
        if (le(img, a + le(img, a + 4, 4), 4) != 0xFFFFFFFF)
            throw std::runtime_error("$Bitmap's $DATA is not the last attribute");
        // The runs are padded to a multiple of 8 after the 0x40-byte header; replace swaps equal
        // lengths, so the image size stays the same.
        const std::size_t length = (0x40 + bytes.size() + 7) / 8 * 8;
        img.replace(a + 0x40, length - 0x40, bytes + std::string(length - 0x40 - bytes.size(), 0));
        put(img, a + 4, length, 4);
        // Writes the end marker right after the resized attribute, then sets bytes in use so they
        // end behind that marker.
        put(img, a + length, 0xFFFFFFFF, 8);
        put(img, l.record6 + 0x18, a + length + 8 - l.record6, 4);
    };
}

Edit truncate(std::size_t size) {
    return [=](std::string& img, const Layout&) { img.resize(size); };
}

TEST_F(NtfsVolumeImage, DamagedVolumesAreRefused) {
    struct Case {
        const char* what;
        Edit edit;
        std::uint32_t error;
    };
    const std::uint32_t bad = ERROR_INVALID_PARAMETER;
    // Boot fields: 0x0B bytes per sector, 0x0D sectors per cluster, 0x28 sectors, 0x30 and 0x38
    // MFT and mirror clusters, 0x40 record size code. A byte of 256-n encodes 2^n: 256-13 gives
    // 8192 sectors of 512 bytes, which makes 4 MiB clusters. Record fields: +4 update sequence
    // offset, +6 its count, +0x14 first attribute, +0x16 flags, +0x18 bytes in use, +0x1C
    // allocated size. Attribute fields: +8 non-resident flag, +0x0C flags, +0x18 last VCN, +0x20
    // runlist offset, +0x30 data size, +0x38 initialized size. A short read is the one case that
    // gives ERROR_IO_DEVICE.
    const Case cases[] = {
        {"zeroed boot sector",
         [](std::string& img, const Layout&) { img.replace(0, 512, 512, '\0'); }, bad},
        {"other OEM id", boot(3, 0x5441462D534F444D, 8), bad},
        {"0 bytes per sector", boot(0x0B, 0, 2), bad},
        {"768 bytes per sector", boot(0x0B, 768, 2), bad},
        {"8192 bytes per sector", boot(0x0B, 8192, 2), bad},
        {"0 sectors per cluster", boot(0x0D, 0, 1), bad},
        {"3 sectors per cluster", boot(0x0D, 3, 1), bad},
        {"2^100 sectors per cluster", boot(0x0D, 256 - 100, 1), bad},
        {"4 MiB clusters", boot(0x0D, 256 - 13, 1), bad},
        {"0 sectors", boot(0x28, 0, 8), bad},
        {"negative sectors", boot(0x28, 0x8000000000000000, 8), bad},
        {"sector count overflowing bytes", boot(0x28, 0x7FFFFFFFFFFFFFFF, 8), bad},
        {"MFT past the volume", boot(0x30, 4095, 8), bad},
        {"MFT at the boot sector", boot(0x30, 0, 8), bad},
        {"mirror past the volume", boot(0x38, 1ull << 40, 8), bad},
        {"record size code 0", boot(0x40, 0, 1), bad},
        {"127-cluster records", boot(0x40, 127, 1), bad},
        {"2^40-byte records", boot(0x40, 256 - 40, 1), bad},
        {"256-byte records", boot(0x40, 256 - 8, 1), bad},
        {"boot sector cut short", truncate(100), ERROR_IO_DEVICE},
        {"image ends inside record 0", truncate(16384 + 700), bad},
        {"image ends before the bitmap", truncate(64 * 1024), bad},
        {"volume larger than the image", boot(0x28, 1ull << 40, 8), bad},
        {"record 0 fixup broken", record(0, 510, 0xBEEF, 2), bad},
        {"record 6 fixup broken", record(6, 1022, 0xBEEF, 2), bad},
        {"update sequence too short", record(0, 6, 2, 2), bad},
        {"update sequence past the first block", record(0, 4, 508, 2), bad},
        {"odd update sequence offset", record(0, 4, 0x31, 2), bad},
        {"record 6 with another magic", record(6, 0, 0x44414142, 4), bad},
        {"record 0 not in use", record(0, 0x16, 0, 2), bad},
        {"record allocated size wrong", record(0, 0x1C, 4096, 4), bad},
        {"bytes in use past the record", record(0, 0x18, 4096, 4), bad},
        {"first attribute past bytes in use", record(0, 0x14, 0x3F8, 2), bad},
        {"first attribute inside the header", record(0, 0x14, 0, 2), bad},
        {"random attributes in record 0", randomAttributes(0, 1), bad},
        {"random attributes in record 6", randomAttributes(6, 2), bad},
        {"attribute length 0", firstAttribute(0, 4, 0, 4), bad},
        {"attribute length 8", firstAttribute(6, 4, 8, 4), bad},
        {"attribute length past the record", firstAttribute(0, 4, 0xFFFF, 4), bad},
        {"no $DATA in record 0", data(0, 0, 0x81, 4), bad},
        {"no $DATA in record 6", data(6, 0, 0x81, 4), bad},
        {"attributes end without a marker",
         [](std::string& img, const Layout& l) {
             // Turns $DATA into another type, then ends bytes in use exactly where the end marker
             // starts, so no marker lies within the used bytes.
             put(img, findAttribute(img, l.record6, 0x80), 0x81, 4);
             put(img, l.record6 + 0x18, findAttribute(img, l.record6, 0xFFFFFFFF) - l.record6, 4);
         },
         bad},
        {"$MFT data resident", data(0, 8, 0, 1), bad},
        {"$MFT data compressed", data(0, 0x0C, 1, 2), bad},
        {"runlist offset past the attribute", data(0, 0x20, 0x400, 2), bad},
        {"runlist offset inside the header", data(0, 0x20, 0x18, 2), bad},
        {"run of length 0", bitmapRuns(std::string("\x11\x00\x05", 3)), bad},
        {"run with 9 length bytes", bitmapRuns("\x19\x01"), bad},
        {"run with 9 offset bytes", bitmapRuns("\x91\x01"), bad},
        {"run longer than the volume", bitmapRuns("\x18\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x05"), bad},
        {"run past the volume", bitmapRuns("\x21\x01\xFF\x0F"), bad},
        {"run before cluster 0", bitmapRuns("\x11\x01\xF0"), bad},
        {"run LCN overflowing", bitmapRuns("\x11\x01\x05\x81\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F"),
         bad},
        {"run bytes past the attribute",
         bitmapRuns(std::string("\x11\x01\x05\x48\x01\x00\x00\x00", 8)), bad},
        {"runlist without terminator",
         bitmapRuns(std::string("\x21\x01\x05\x00\x21\x01\x01\x00", 8)), bad},
        {"sparse $Bitmap", bitmapRuns("\x01\x01"), bad},
        {"highest VCN beyond the runs", data(6, 0x18, 5, 8), bad},
        {"highest VCN at the integer limit", data(0, 0x18, 0x7FFFFFFFFFFFFFFF, 8), bad},
        {"initialized size above data size", data(0, 0x38, 1ull << 40, 8), bad},
        {"$MFT too small for record 6", data(0, 0x38, 6 * 1024, 8), bad},
        {"$MFT not where the boot sector says", boot(0x30, 5, 8), bad},
        {"$Bitmap shorter than the volume", data(6, 0x30, 100, 8), bad},
        {"resident $DATA longer than the record",
         [](std::string& img, const Layout& l) {
             // Makes $DATA resident, with an attribute length of 0x2000 and a value of 0x1000
             // bytes at 0x18, both larger than a 1024-byte record.
             const std::size_t a = findAttribute(img, l.record6, 0x80);
             put(img, a + 4, 0x2000, 4);
             put(img, a + 8, 0, 1);
             put(img, a + 0x10, 0x1000, 4);
             put(img, a + 0x14, 0x18, 2);
         },
         bad},
        {"resident value past the attribute",
         [](std::string& img, const Layout& l) {
             // Makes $DATA resident with a 0x1000-byte value, while the attribute keeps its old,
             // shorter length.
             const std::size_t a = findAttribute(img, l.record6, 0x80);
             put(img, a + 8, 0, 1);
             put(img, a + 0x10, 0x1000, 4);
         },
         bad},
    };
    const Layout layout = layoutOf(pristine_);
    // The byte offsets in the cases, such as 16384+700, hold only for this layout.
    ASSERT_EQ(layout.record0, 16384u) << "cases assume a 16 MiB volume with 4 KiB clusters";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string img = pristine_;
        c.edit(img, layout);
        NTFS_VOLUME_DATA_BUFFER d = marker();
        // Cleared first, so the error checked below must come from this read.
        SetLastError(NO_ERROR);
        EXPECT_FALSE(read(img, d));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(fields(d), fields(marker()));
    }
}

// Edits a sound volume may carry, and what they must show.
TEST_F(NtfsVolumeImage, SizesComeFromTheRightFields) {
    const Layout l = layoutOf(pristine_);
    NTFS_VOLUME_DATA_BUFFER fresh;
    ASSERT_TRUE(read(pristine_, fresh));
    const std::int64_t total = fresh.TotalClusters;
    // With total = 8k+7, the last bitmap byte (byte k) covers clusters 8k to 8k+6, and its top bit
    // stands for cluster 8k+7, the first cluster past the volume.
    ASSERT_EQ(total % 8, 7) << "the last bitmap byte must have a bit past the volume";

    // $MFT with less initialized than written.
    std::string img = pristine_;
    // 16 KiB initialized is 16 records of 1024 bytes; the valid length must come from the
    // initialized size, not the data size.
    data(0, 0x38, 16 * 1024, 8)(img, l);
    NTFS_VOLUME_DATA_BUFFER d;
    ASSERT_TRUE(read(img, d));
    EXPECT_EQ(d.MftValidDataLength, 16 * 1024);

    // $Bitmap initialized only for its first 64 bytes: the rest reads as zeros, all free.
    img = pristine_;
    data(6, 0x38, 64, 8)(img, l);
    ASSERT_TRUE(read(img, d));
    // Only clusters 0 to 511 are counted from the stored bitmap; every other cluster reads as
    // free.
    EXPECT_EQ(d.FreeClusters, total - setBits(bitmap_, 64 * 8));

    // Bits past the last cluster count for nothing.
    img = pristine_;
    // Finds the bitmap in the image by its contents and requires it to start on a cluster
    // boundary.
    const std::size_t bitmapAt = img.find(bitmap_);
    ASSERT_TRUE(bitmapAt != std::string::npos && bitmapAt % l.cluster == 0) << "no bitmap found";
    const std::size_t lastByte = bitmapAt + static_cast<std::size_t>(total / 8);
    // The test sets the bit past the volume and then clears it; the free count must equal the
    // fresh count both times.
    img[lastByte] = static_cast<char>(img[lastByte] | 0x80);
    ASSERT_TRUE(read(img, d));
    EXPECT_EQ(d.FreeClusters, fresh.FreeClusters);
    img[lastByte] = static_cast<char>(img[lastByte] & 0x7F);
    ASSERT_TRUE(read(img, d));
    EXPECT_EQ(d.FreeClusters, fresh.FreeClusters);
}

// A small bitmap may be resident. Its value crosses the first guarded block end, where only
// the update sequence holds the true bytes.
TEST_F(NtfsVolumeImage, ResidentBitmapIsRead) {
    std::string img = pristine_;
    const Layout l = layoutOf(img);
    // Record 6 is rewritten with plain bytes first; refix afterwards moves the value bytes that
    // fall at block ends into the update sequence.
    unfix(img, l.record6, l.record);
    const std::size_t a = findAttribute(img, l.record6, 0x80);
    ASSERT_EQ(le(img, a + le(img, a + 4, 4), 4), 0xFFFFFFFFu);
    const std::size_t size = bitmap_.size(), length = (0x18 + size + 7) / 8 * 8;
    ASSERT_LE(a + length + 8, l.record6 + l.record);
    // The value must start before offset 510 and end past 512, so it covers the first block's
    // guarded last two bytes.
    ASSERT_LT(a + 0x18, l.record6 + 510);
    ASSERT_GT(a + 0x18 + size, l.record6 + 512);
    put(img, a + 4, length, 4);
    // Zeroes the non-resident flag, name length, name offset and flags in one 8-byte write.
    put(img, a + 8, 0, 8); // resident, unnamed, no flags
    put(img, a + 0x10, size, 4);
    // Writes the value offset 0x18 together with the two bytes that follow it, which are zero.
    put(img, a + 0x14, 0x18, 4);
    std::string value(size, '\0');
    // Only the first byte is set, marking clusters 0 to 7 as used, so free clusters come to
    // TotalClusters - 8.
    value[0] = '\xFF';
    img.replace(a + 0x18, length - 0x18, value + std::string(length - 0x18 - size, '\0'));
    put(img, a + length, 0xFFFFFFFF, 8);
    put(img, l.record6 + 0x18, a + length + 8 - l.record6, 4);
    refix(img, l.record6, l.record);

    NTFS_VOLUME_DATA_BUFFER d;
    ASSERT_TRUE(read(img, d)) << GetLastError();
    EXPECT_EQ(d.FreeClusters, d.TotalClusters - 8);
}

// Random damage to the structures the reader trusts: it may accept or refuse, but never reads
// out of bounds (run under AddressSanitizer), and refuses without touching the output.
TEST_F(NtfsVolumeImage, RandomDamageIsHandled) {
    const Layout l = layoutOf(pristine_);
    const std::string path = dir_.file("v.img");
    test::WriteBytes(path, pristine_);
    Fd fd(path, O_RDWR);
    // The boot sector's fields, and the headers and attributes of records 0 and 6.
    const std::pair<std::size_t, std::size_t> regions[] = {
        {0, 0x50},
        {l.record0, le(pristine_, l.record0 + 0x18, 4)},
        {l.record6, le(pristine_, l.record6 + 0x18, 4)}};
    std::mt19937 rng(20240601);
    int accepted = 0, refused = 0;
    // Each round writes one to three random bytes straight into the file, reads the volume, then
    // writes the saved pristine bytes back, so every round starts from the pristine image.
    for (int round = 0; round < 3000; ++round) {
        const auto [base, span] = regions[round % 3];
        std::vector<std::pair<std::size_t, char>> changed;
        for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) {
            const std::size_t pos = base + rng() % span;
            changed.emplace_back(pos, pristine_[pos]);
            const char byte = static_cast<char>(rng());
            ASSERT_EQ(::pwrite(fd.get(), &byte, 1, static_cast<off_t>(pos)), 1);
        }
        NTFS_VOLUME_DATA_BUFFER d = marker();
        if (readThrough(FileReader(fd.get()), ReadNtfsVolumeData, d)) {
            ++accepted;
            // An accepted read must still give a volume with at least one cluster and a free count
            // between 0 and its total.
            EXPECT_GT(d.TotalClusters, 0) << "round " << round;
            EXPECT_LE(d.FreeClusters, d.TotalClusters) << "round " << round;
            EXPECT_GE(d.FreeClusters, 0) << "round " << round;
        } else {
            ++refused;
            EXPECT_EQ(fields(d), fields(marker())) << "round " << round;
        }
        for (auto it = changed.rbegin(); it != changed.rend(); ++it)
            ASSERT_EQ(::pwrite(fd.get(), &it->second, 1, static_cast<off_t>(it->first)), 1);
    }
    // Damage must reach both outcomes, or it tests nothing.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 100);
}

} // namespace
} // namespace purgix
