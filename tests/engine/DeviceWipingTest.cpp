/*
 * Runs the wiper against a real 48 MiB disk image, either attached as a loop device with kernel
 * partitions or used as a plain file, and checks byte by byte what each job wrote. Every sector is
 * first stamped with its own index, so any write outside the intended range shows up as a changed
 * byte. TestDisk builds the image, its MBR, the loop device and the drive map that binds it to
 * disk 7. DeviceJob configures a TLxWiper and runs Prepare, Execute and Finish in that order, then
 * reads the report file. Platform subclasses swapped in through ScopedPlatform inject failing
 * writes, discard answers, unreadable layouts or fake geometry.
 */
#include "WiperFixture.h"
#include "engine/WipeLog.h"
#include "platform/ForwardingPlatform.h"
#include "storage/DriveInfos.h"
#include "storage/FormatSize.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace purgix {
namespace {

using namespace testing;
using namespace test;

// Sector size in bytes. The sector counts below are multiplied by it, so 2048 * kSector is 1 MiB.
constexpr std::int64_t kSector = 512;
constexpr std::int64_t kMiB = 1 << 20;
// Two passes with fixed bytes: what the last one left can be checked byte by byte.
const std::string kTestGUID = "{6D1E0A55-3C5B-4B0E-9E0F-2A4B6C8D0E12}";
// The bytes the second and last pass of the test method leaves behind; checkRange expects them to
// alternate through a wiped range.
const std::string kLastPattern = "\x5A\xC3";

// Writes an algorithm store with one two-pass method under kTestGUID and returns the path that
// writeFile reports.
std::string testStore(const TempDir& dir) {
    return dir.writeFile("algorithm.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<wiperalgorithms>\n"
                         "  <algorithm name=\"Test (2 Durchgänge)\" guid=\"" +
                             kTestGUID +
                             "\" readonly=\"0\">\n"
                             "    <pass type=\"pattern\">00</pass>\n"
                             "    <pass type=\"pattern\">5AC3</pass>\n"
                             "  </algorithm>\n</wiperalgorithms>\n");
}

// Every sector says which it is, so that a stray write shows where it went.
void plantSectors(const std::string& image, std::int64_t size) {
    // Fills the whole image with '.' and then overwrites the start of each sector with its mark.
    // Sector 3, for example, begins at byte 1536 with "PLANTED-3-".
    std::string content(static_cast<std::size_t>(size), '.');
    // The condition stops once a sector would begin at or after size, so a partial last sector
    // still gets its mark.
    for (std::int64_t sector = 0; sector * kSector < size; ++sector) {
        const std::string mark = "PLANTED-" + std::to_string(sector) + "-";
        content.replace(static_cast<std::size_t>(sector * kSector), mark.size(), mark);
    }
    // The stream is opened with in|out so the existing file is rewritten in place and not
    // truncated.
    std::ofstream(image, std::ios::binary | std::ios::in | std::ios::out) << content;
}

// The partitions the kernel shows for a block disk: name -> "start size" in 512-byte units.
std::map<std::string, std::string> kernelPartitions(const std::string& device) {
    // The sysfs directory is keyed by the last path component, for example "loop0" for a device
    // path ending in "/loop0".
    const std::string name = device.substr(device.rfind('/') + 1);
    std::map<std::string, std::string> found;
    // If no such sysfs directory exists, as for a plain image file, an empty map is returned.
    DIR* dir = opendir(("/sys/block/" + name).c_str());
    if (!dir)
        return found;
    while (const dirent* entry = readdir(dir)) {
        const std::string child = entry->d_name;
        const std::string base = "/sys/block/" + name + "/" + child;
        // A child counts only if its name starts with the disk name and it has a "partition"
        // entry. This skips the disk's other sysfs attributes.
        if (child.rfind(name, 0) == 0 && access((base + "/partition").c_str(), F_OK) == 0) {
            std::string start, size;
            std::ifstream(base + "/start") >> start;
            std::ifstream(base + "/size") >> size;
            // Start and size are read as text and joined with a space, so callers compare against
            // strings such as "2048 96256".
            found[child] = start + " " + size;
        }
    }
    closedir(dir);
    return found;
}

// A 48 MiB disk: partition 1 (10 MiB), a free area of 5 MiB, partition 2 (30 MiB), 2 MiB
// free at the end. Either as a loop device with its partitions known to the kernel or as a
// plain image file.
struct TestDisk {
    // 98304 sectors: partition 1 ends at sector 22528, the gap runs to 32768, and partition 2 ends
    // at 94208, leaving 4096 sectors free.
    static constexpr std::int64_t kSize = 48 * kMiB;
    // dir is declared before image because image is created inside it and must be destroyed first.
    TempDir dir;
    TempDir logs;
    DiskImage image;
    std::unique_ptr<LoopDevice> loop;
    std::string mountPoint;
    std::unique_ptr<DriveMapFile> map;
    std::unique_ptr<ScopedDriveMap> scoped;
    std::unique_ptr<TDeviceInfo> disk;
    // Usually the loop device path; a test may set it to the image path before the next bind.
    std::string mapped; // what the map binds to disk 7

    // The MBR is written after the sectors are planted, so sector 0 holds the table while every
    // other sector keeps its mark. The loop device is attached only after both, so the kernel sees
    // the final table.
    explicit TestDisk(bool onLoop, std::int64_t size = kSize) : image(dir, "disk.img", size) {
        RequireRoot();
        plantSectors(image.path(), size);
        // Entries are start sector, sector count and type: partition 1 covers 1–11 MiB and
        // partition 2 covers 16–46 MiB.
        WriteMbr(image.path(), {{2048, 20480, 0x83}, {32768, 61440, 0x83}});
        if (onLoop) {
            loop = std::make_unique<LoopDevice>(image.path());
            loop->addPartitions();
        }
        // device() already returns the loop path when onLoop is set, so mapped must be assigned
        // after the loop is created.
        mapped = device();
        bind({});
    }
    // The body runs before the members are destroyed. The map scope is dropped and the mount is
    // removed while loop still exists, because the mount sits on one of its partitions.
    ~TestDisk() {
        scoped.reset();
        if (!mountPoint.empty() && IsMountPoint(mountPoint))
            RunCommand({"umount", mountPoint});
        if (!mountPoint.empty())
            rmdir(mountPoint.c_str());
    }
    // Tests that write through this path reach the loop device's cache. The image path bypasses
    // it.
    std::string device() const { return loop ? loop->path() : image.path(); }

    // The drive map: disk 7 and the given letters; the disk is read anew.
    void bind(const std::vector<DriveMapEntry>& letters) {
        // The scope that uses the map file is released before the file itself, then both are
        // rebuilt with disk 7 appended after the given letters.
        scoped.reset();
        map.reset();
        std::vector<DriveMapEntry> entries = letters;
        entries.push_back({"7", mapped});
        map = std::make_unique<DriveMapFile>(logs, entries);
        scoped = std::make_unique<ScopedDriveMap>(map->path());
        // A fresh TDeviceInfo rereads the disk. Pointers taken earlier from itemAt point into the
        // old object and must not be used after bind.
        disk = std::make_unique<TDeviceInfo>(7);
        // An ASSERT in a void helper only leaves bind, so the calling test continues after a
        // failure is recorded.
        ASSERT_TRUE(disk->Valid);
    }
    // ext4 on partition 2 of the loop device, mounted and bound to T.
    void mountSecondPartition(bool readOnly) {
        // Needs the loop device; partitions()[1] is partition 2. Plain-image disks must not call
        // this.
        RunCommandChecked({"mkfs.ext4", "-q", "-F", loop->partitions()[1]});
        // The mount point keeps its trailing slash. The busy-mount report check strips it again.
        mountPoint = dir.file("mnt/");
        ASSERT_EQ(mkdir(mountPoint.c_str(), 0700), 0);
        std::vector<std::string> args{"mount"};
        if (readOnly)
            args.insert(args.end(), {"-o", "ro"});
        args.insert(args.end(), {loop->partitions()[1], mountPoint});
        RunCommandChecked(args);
        bind({{"T", mountPoint}});
    }
    // Finds the entry, partition or free area, whose start equals offset in bytes. Returns a
    // pointer into disk's list, or nullptr if there is no such entry.
    TDevicePartitionInformation* itemAt(std::int64_t offset) {
        for (std::int32_t i = 0; i < disk->PartitionCount(); ++i)
            if (disk->Partition(i).StartingOffset == offset)
                return &disk->Partition(i);
        return nullptr;
    }
    // Reads through the image file, so after a loop-device job this reflects what reached the
    // backing file.
    std::string bytes() const { return test::ReadBytes(image.path()); }
};

struct DeviceJob {
    std::unique_ptr<TLxWiper> wiper;
    // -1 marks a job that has not run, so a failed ASSERT in run() leaves a value no real result
    // shares.
    TWipeResult result{-1}; // not run
    std::string report;

    DeviceJob(const TestDisk& disk, TWipeJobKind kind, const std::string& store) {
        wiper = std::make_unique<TLxWiper>();
        wiper->JobKind = kind;
        wiper->Settings.WriteLog = true;
        wiper->LogFileName = disk.logs.file("report.txt");
        wiper->Settings.AlgorithmFile = store;
        wiper->Settings.AlgorithmGUID = kTestGUID;
    }
    void run() {
        // If Prepare fails, the ASSERT leaves run() before Execute, and result and report stay
        // unset.
        ASSERT_EQ(wiper->Prepare(), wrSuccess);
        result = wiper->Execute();
        wiper->Finish();
        // The report is read only after Finish, since the log file is complete only then.
        report = test::ReadBytes(wiper->LogFileName);
    }
};

// Whether [offset, offset + length) of after holds the last pass and everything else is as in
// before; the first difference is described.
std::string checkRange(const std::string& before, const std::string& after, std::int64_t offset,
                       std::int64_t length) {
    // A wipe must never grow or shrink the image.
    if (before.size() != after.size())
        return "size changed";
    for (std::size_t i = 0; i < after.size(); ++i) {
        const auto at = static_cast<std::int64_t>(i);
        const bool inside = at >= offset && at < offset + length;
        // Inside the range the pattern is indexed from offset, so byte offset+3 must equal
        // kLastPattern[1]. Outside it, the original byte is expected.
        const char want =
            inside ? kLastPattern[static_cast<std::size_t>(at - offset) % 2] : before[i];
        if (after[i] != want)
            return "byte " + std::to_string(i) + (inside ? " inside" : " outside") +
                   " the range differs";
    }
    // An empty string means the range matched. Tests compare the result with "" so the failure
    // message shows the first difference.
    return {};
}

// The parameter is true for a loop device and false for a plain image file.
class DevicePartition : public ::testing::TestWithParam<bool> {};

TEST_P(DevicePartition, PartitionAndAreaJobsWriteExactlyTheirRange) {
    struct Case {
        const char* what;
        std::int64_t offset, length;
    };
    // The three ranges are partition 1 (1 MiB, 10 MiB long), the gap after it (11 MiB, 5 MiB) and
    // the 2 MiB free tail starting at 46 MiB.
    for (const Case c : {Case{"partition 1", 2048 * kSector, 20480 * kSector},
                         Case{"free area", 22528 * kSector, 10240 * kSector},
                         Case{"free area at the end", 94208 * kSector, 4096 * kSector}}) {
        // Each case gets a new disk, so earlier wipes cannot mask a stray write in a later one.
        TestDisk disk(GetParam());
        TDevicePartitionInformation* item = disk.itemAt(c.offset);
        ASSERT_NE(item, nullptr) << c.what;
        // Confirms the disk reading sees the layout the MBR describes before anything is written.
        ASSERT_EQ(item->PartitionLength, c.length) << c.what;
        const std::string before = disk.bytes();
        DeviceJob job(disk, jk_partition, testStore(disk.logs));
        job.wiper->Partitions = {item};
        job.run();
        EXPECT_EQ(job.result, wrSuccess) << c.what << "\n" << job.report;
        EXPECT_TRUE(VerifyReport(job.report));
        // Two passes over the range, so the bytes done are twice its length.
        EXPECT_EQ(job.wiper->DoneBytes, 2 * c.length) << c.what;
        EXPECT_EQ(checkRange(before, disk.bytes(), c.offset, c.length), "") << c.what;
    }
}

// The lambda names the instances "Loop" and "Image" in the test output.
INSTANTIATE_TEST_SUITE_P(Disks, DevicePartition, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Loop" : "Image"; });

// Whether [offset, offset + length) of the image holds no block and reads as zeros; the first
// fault found, described.
std::string checkDiscarded(const std::string& image, const std::string& after, std::int64_t offset,
                           std::int64_t length) {
    // SEEK_DATA finds the first allocated byte at or after offset. A discard that punched the
    // range out of the sparse image leaves no data before offset + length.
    const int fd = open(image.c_str(), O_RDONLY);
    const off_t data = lseek(fd, offset, SEEK_DATA);
    close(fd);
    // lseek returns -1 when no data follows, which passes this check.
    if (data >= 0 && data < offset + length)
        return "block held at " + std::to_string(data);
    const std::size_t start = static_cast<std::size_t>(offset);
    // find_first_not_of yields npos when everything from start on is zero, and npos is never below
    // start + length.
    const std::size_t nonZero = after.find_first_not_of('\0', start);
    if (nonZero < start + static_cast<std::size_t>(length))
        return "byte " + std::to_string(nonZero) + " is not zero";
    return {};
}

// With dm_on and verify of the last pass, the range must be verified, then discarded, and finally
// read back as zeros with no blocks held.
TEST_P(DevicePartition, DiscardAfterTheLastPassFreesExactlyTheRange) {
    struct Case {
        const char* what;
        TWipeJobKind kind;
        std::int64_t offset, length;
    };
    // The whole-disk case uses jk_disk with offset 0 and the full 48 MiB.
    for (const Case c : {Case{"partition 1", jk_partition, 2048 * kSector, 20480 * kSector},
                         Case{"free area", jk_partition, 22528 * kSector, 10240 * kSector},
                         Case{"whole disk", jk_disk, 0, TestDisk::kSize}}) {
        TestDisk disk(GetParam());
        const std::string before = disk.bytes();
        DeviceJob job(disk, c.kind, testStore(disk.logs));
        if (c.kind == jk_disk)
            job.wiper->Disks = {disk.disk.get()};
        else
            job.wiper->Partitions = {disk.itemAt(c.offset)};
        job.wiper->Settings.Discard = dm_on;
        job.wiper->Settings.Verify = vm_last;
        job.run();
        EXPECT_EQ(job.result, wrSuccess) << c.what << "\n" << job.report;
        // The report line names the discarded size formatted by FormatSize for the exact range
        // length.
        EXPECT_NE(job.report.find(disk.disk->Caption + "=> Überschriebener Bereich verworfen (" +
                                  "Discard, " + FormatSize(c.length) + ")."),
                  std::string::npos)
            << c.what << "\n"
            << job.report;
        // Read back before the discard: the passes were proven, not the zeros.
        EXPECT_NE(job.report.find("gelesen"), std::string::npos) << job.report;
        // The image is read after the job. For loop cases the discard must have reached the
        // backing file.
        const std::string after = disk.bytes();
        EXPECT_EQ(checkDiscarded(disk.image.path(), after, c.offset, c.length), "") << c.what;
        // Outside the range every byte stays; the pattern check covers the last pass elsewhere.
        std::string expected = before;
        // The expectation is before with only the range replaced by zeros; any other change is a
        // stray write.
        expected.replace(static_cast<std::size_t>(c.offset), static_cast<std::size_t>(c.length),
                         static_cast<std::size_t>(c.length), '\0');
        // EXPECT_TRUE is used instead of EXPECT_EQ, so a mismatch of 48 MiB strings is not
        // printed.
        EXPECT_TRUE(after == expected) << c.what;
    }
}

// Also when the map names the image that the loop device serves: its partition is still the
// mounted one, never written under the file system's feet.
TEST(DeviceWiping, IdleMountedPartitionIsUnmountedAndWrittenThroughItsDevice) {
    // mapImage binds disk 7 to the image file behind the loop device. The wiper must still find
    // the mounted loop partition.
    for (const bool mapImage : {false, true}) {
        const char* what = mapImage ? "image in the map" : "loop device in the map";
        TestDisk disk(true);
        if (mapImage)
            disk.mapped = disk.image.path();
        // mountSecondPartition rebinds the map, so mapped must be changed before it.
        disk.mountSecondPartition(false);
        TDevicePartitionInformation* item = disk.itemAt(32768 * kSector);
        ASSERT_NE(item, nullptr) << what;
        // The bind gave the mount point letter T, and the disk reading attaches it to partition 2.
        ASSERT_EQ(item->DriveLetter, 'T') << what;
        // Without a letter the partition is found through the disk alone.
        item->DriveLetter = mapImage ? '\0' : 'T';
        const std::string before = disk.bytes();
        DeviceJob job(disk, jk_partition, testStore(disk.logs));
        job.wiper->Partitions = {item};
        job.run();
        EXPECT_EQ(job.result, wrSuccess) << what << "\n" << job.report;
        // The partition was idle and writable, so the job unmounts it before writing.
        EXPECT_FALSE(IsMountPoint(disk.mountPoint)) << what;
        // The report must name the loop partition device as the path written through, in both
        // cases.
        EXPECT_NE(job.report.find("geschrieben über " + disk.loop->partitions()[1]),
                  std::string::npos)
            << what << "\n"
            << job.report;
        // Partition 2 starts at 16 MiB and is 30 MiB long. All of it holds the last pattern and
        // nothing else changed.
        EXPECT_EQ(checkRange(before, disk.bytes(), 32768 * kSector, 61440 * kSector), "") << what;
    }
}

TEST(DeviceWiping, WholeDiskLeavesNoPlantedByteAndTheRightTable) {
    struct Case {
        bool onLoop, reinit;
    };
    // Collects the label ids of every table the wiper created, across the cases.
    std::set<std::string> ids;
    // The cases are a loop device with a new table, a loop device without one, and a plain image
    // with a new table.
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
        const std::string what = std::string(c.onLoop ? "loop" : "image") +
                                 (c.reinit ? " with new table" : " without table");
        TestDisk disk(c.onLoop);
        // Uses the shipped algorithm store and its first built-in method instead of the two-pass
        // test method.
        DeviceJob job(disk, jk_disk, test::ShippedStore());
        job.wiper->Settings.AlgorithmGUID = kBuiltinMethodGUIDs[0];
        job.wiper->Disks = {disk.disk.get()};
        job.wiper->Settings.ReinitDisk = c.reinit;
        job.run();
        EXPECT_EQ(job.result, wrSuccess) << what << "\n" << job.report;
        // No sector mark may survive anywhere on the image, including sector 0 and the free areas.
        EXPECT_EQ(CountAscii(disk.image.path(), "PLANTED-"), 0u) << what;
        const std::string partitioned =
            disk.disk->Caption + "=> Laufwerk wurde erfolgreich partitioniert.";
        // sfdisk dumps the device, so for loop cases the table is read through the loop device.
        const auto dump = RunCommand({"sfdisk", "--dump", disk.device()});
        if (c.reinit) {
            EXPECT_NE(job.report.find(partitioned), std::string::npos) << what << job.report;
            EXPECT_EQ(dump.exitCode, 0) << what << dump.err;
            EXPECT_NE(dump.out.find("label: dos"), std::string::npos) << dump.out;
            const auto id = dump.out.find("label-id: 0x");
            ASSERT_NE(id, std::string::npos) << dump.out;
            // The eight hex digits after "label-id: 0x", which is 12 characters long.
            ids.insert(dump.out.substr(id + 12, 8));
            // One partition from sector 2048 to the end: 98304 - 2048 = 96256 sectors.
            EXPECT_NE(dump.out.find("start=        2048, size=       96256, type=b\n"),
                      std::string::npos)
                << dump.out;
            // First and last "start=" at the same place means the dump lists exactly one
            // partition.
            EXPECT_EQ(dump.out.find("start="), dump.out.rfind("start=")) << dump.out;
        } else {
            EXPECT_EQ(job.report.find(partitioned), std::string::npos) << what << job.report;
            // Without a new table the zeroed disk has no label, and sfdisk fails on it.
            EXPECT_NE(dump.exitCode, 0) << what << dump.out;
        }
        if (c.onLoop) {
            // Drops the first five characters of the loop path so the keys match the sysfs names
            // that kernelPartitions returns.
            const std::string name = disk.loop->path().substr(5);
            std::map<std::string, std::string> want;
            if (c.reinit)
                want[name + "p1"] = "2048 96256";
            // The kernel must see the new partition, or none at all if no table was written. Its
            // old partitions must be gone.
            EXPECT_EQ(kernelPartitions(disk.loop->path()), want) << what;
        }
    }
    // Every new table gets an id of its own, never none.
    EXPECT_EQ(ids.size(), 2u);
    // An id of all zeros would mean no id was set.
    EXPECT_EQ(ids.count("00000000"), 0u);
}

// Writes to the disk fail once this many bytes went through.
class FailingDisk : public ForwardingPlatform {
public:
    // Bytes left before writes start failing. SpendWriteBudget debits each buffer and refuses once
    // the budget is spent.
    std::int64_t budget = 0;
    bool WriteFile(Handle& file, std::span<const std::byte> buffer,
                   std::uint32_t& written) override {
        // The real write happens only if the budget accepted the buffer.
        return SpendWriteBudget(budget, buffer.size(), written) &&
               ForwardingPlatform::WriteFile(file, buffer, written);
    }
};

// A disk not wiped to its end gets no new table, and the report says so.
TEST(DeviceWiping, UnfinishedWholeDiskGetsNoTable) {
    struct Case {
        const char* what;
        bool cancel;
        TWipeResult result;
    };
    for (const Case c :
         {Case{"write fails", false, wrDeviceError}, Case{"cancel", true, wrSuccess}}) {
        // A 160 MiB image, larger than one buffer, so the job cannot finish in a single write.
        TestDisk disk(false, 160 * kMiB);
        DeviceJob job(disk, jk_disk, testStore(disk.logs));
        job.wiper->Disks = {disk.disk.get()};
        job.wiper->Settings.ReinitDisk = true;
        // The callback's return value asks for a cancel, so the cancel case stops at the first
        // progress report.
        RecordingSink sink(*job.wiper, [&](const TProgress&) { return c.cancel; });
        // Prepare runs before the failing platform is installed; only the writes in Execute go
        // through it.
        ASSERT_EQ(job.wiper->Prepare(), wrSuccess);
        {
            FailingDisk failing;
            // In the failure case the budget is exactly one 51,200,000-byte buffer. In the cancel
            // case, 2^40 bytes is more than the disk and is never reached.
            failing.budget = c.cancel ? std::int64_t(1) << 40 : 51200000;
            ScopedPlatform scoped(failing);
            job.result = job.wiper->Execute();
        }
        job.wiper->Finish();
        job.report = test::ReadBytes(job.wiper->LogFileName);
        // A cancel still counts as success; a failed write returns wrDeviceError.
        EXPECT_EQ(job.result, c.result) << c.what << "\n" << job.report;
        EXPECT_EQ(job.report.find("erfolgreich partitioniert"), std::string::npos) << c.what;
        EXPECT_NE(job.report.find(disk.disk->Caption +
                                  "=> Datenträger nicht vollständig überschrieben, er bleibt "
                                  "ohne Partitionstabelle."),
                  std::string::npos)
            << c.what << "\n"
            << job.report;
        // No partition table may be written after an incomplete wipe.
        EXPECT_NE(RunCommand({"sfdisk", "--dump", disk.device()}).exitCode, 0) << c.what;
    }
}

// A method whose later pass cannot be written is refused as the job is prepared: the table
// stays, the kernel keeps the partitions, no byte of the disk changes.
TEST(DeviceWiping, AMethodWithAPassThatCannotBeWrittenTouchesNoByte) {
    // Each case pairs a broken second pass with the reason the method is refused for.
    const struct {
        const char* what;
        std::string secondPass;
        std::string reason;
    } cases[] = {
        {"pass without a byte", "<pass type=\"Pattern\">FF</pass>",
         "Durchlauf 2: Der feste Wert braucht mindestens zwei Hex-Ziffern (ein Byte)."},
        {"invalid pattern", "<pass type=\"pattern\">GG</pass>",
         "Durchlauf 2: Der feste Wert darf nur Hex-Ziffern (0-9, A-F) enthalten."},
        {"random pass without a length", "<pass type=\"random\" len=\"abc\"/>",
         "Durchlauf 2: Die Länge der Zufallswerte muss zwischen 1 und 16777216 liegen."},
    };
    for (const auto& c : cases) {
        for (const TWipeJobKind kind : {jk_disk, jk_partition}) {
            // Each broken method is tried on a whole disk with reinit and on the free area, each
            // time on a new loop disk.
            const std::string what = c.what + std::string(kind == jk_disk ? ", disk" : ", area");
            TestDisk disk(true);
            // The first pass is valid, so the refusal has to come from checking every pass, not
            // just the first.
            const std::string store = disk.logs.writeFile(
                "broken.xml", "<wiperalgorithms><algorithm name=\"Kaputt\" guid=\"" + kTestGUID +
                                  "\"><pass type=\"pattern\">00</pass>" + c.secondPass +
                                  "</algorithm></wiperalgorithms>");
            DeviceJob job(disk, kind, store);
            if (kind == jk_disk) {
                job.wiper->Disks = {disk.disk.get()};
                job.wiper->Settings.ReinitDisk = true;
            } else {
                job.wiper->Partitions = {disk.itemAt(22528 * kSector)};
            }
            const std::string before = disk.bytes();
            // The kernel view of the table before the job, for comparison afterwards.
            const auto partitions = kernelPartitions(disk.loop->path());
            ASSERT_EQ(partitions.size(), 2u);
            try {
                // Prepare is expected to throw MethodError. Reaching the next line is itself a
                // failure.
                job.wiper->Prepare();
                ADD_FAILURE() << what << ": prepared";
            } catch (const MethodError& error) {
                EXPECT_EQ(error.what(),
                          "Die Löschmethode \"Kaputt\" kann nicht verwendet werden: " + c.reason)
                    << what;
            }
            // Execute after a refused Prepare still returns, and returns wrNoClusterSize without
            // writing.
            EXPECT_EQ(job.wiper->Execute(), wrNoClusterSize) << what;
            job.wiper->Finish();
            // Compared in memory with EXPECT_TRUE, so a mismatch is not printed.
            EXPECT_TRUE(disk.bytes() == before) << what;
            EXPECT_EQ(kernelPartitions(disk.loop->path()), partitions) << what;
        }
    }
}

// Refusals write nothing at all: the disk is compared byte by byte.
TEST(DeviceWiping, RefusedJobsWriteNothing) {
    struct Case {
        const char* what;
        std::function<void(TestDisk&, TLxWiper&)> setUp;
        TWipeResult result;
        // The report line expected right after the disk caption.
        std::string line;  // after the caption
        // When set, the expected line gains the process, the pid and the mount point that hold the
        // partition busy.
        bool busy = false; // the line names this process on the mount
    };
    const std::string access = "=> Fehler beim Zugriff auf Gerät";
    // A handle held open inside the mount during the job, so the partition cannot be unmounted. It
    // is released after each case.
    std::unique_ptr<Handle> busy;
    // A device whose layout can no longer be read, as a failing one.
    struct UnreadableLayout : ForwardingPlatform {
        bool GetDriveLayoutEx(Handle&, DRIVE_LAYOUT_INFORMATION_EX&) override {
            // The getter fails with an I/O error, as a failing device would.
            SetLastError(ERROR_IO_DEVICE);
            return false;
        }
    } unreadable;
    // Installed by one case only. Reset after each run so later cases use the normal platform.
    std::optional<ScopedPlatform> scoped;
    // Partition 2 mounted (read-only, so that the device stays as it was) and held open.
    auto mountBusy = [&](TestDisk& disk) {
        disk.mountSecondPartition(true);
        // Opening a directory needs FILE_FLAG_BACKUP_SEMANTICS. The handle keeps the mounted file
        // system in use.
        busy = std::make_unique<Handle>(
            platform().CreateFile(disk.mountPoint + "lost+found/", GENERIC_READ, FILE_SHARE_READ,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    };
    // The table gone and ext4 on the whole device, mounted (read-only) or not: its one area is
    // the whole device.
    auto volumeWithoutTable = [&](TestDisk& disk, TLxWiper& wiper, bool mounted) {
        // Zeroing sector 0 removes the MBR without touching the rest of the device.
        RunCommandChecked({"dd", "if=/dev/zero", "of=" + disk.device(), "bs=512", "count=1",
                           "conv=notrunc,fsync", "status=none"});
        RunCommandChecked({"mkfs.ext4", "-q", "-F", disk.device()});
        if (mounted) {
            disk.mountPoint = disk.dir.file("mnt/");
            ASSERT_EQ(mkdir(disk.mountPoint.c_str(), 0700), 0);
            RunCommandChecked({"mount", "-o", "ro", disk.device(), disk.mountPoint});
        }
        // Rereads the disk after the change, so its one area now spans the whole device at offset
        // 0.
        disk.bind({});
        ASSERT_EQ(disk.disk->PartitionCount(), 1);
        // itemAt is called after bind, so the pointer belongs to the current disk object.
        wiper.Partitions = {disk.itemAt(0)};
    };
    const Case cases[] = {
        {"area of a device without a table, its file system mounted",
         [&](TestDisk& disk, TLxWiper& wiper) { volumeWithoutTable(disk, wiper, true); },
         wrDeviceError, access},
        {"area of a device without a table, holding a file system",
         [&](TestDisk& disk, TLxWiper& wiper) { volumeWithoutTable(disk, wiper, false); },
         wrDeviceError,
         access + " (enthält ein Dateisystem oder einen Datenträger (ext4), keinen freien "
                  "Bereich)"},
        {"whole disk with a mounted busy partition",
         [&](TestDisk& disk, TLxWiper& wiper) {
             mountBusy(disk);
             wiper.JobKind = jk_disk;
             wiper.Settings.ReinitDisk = true;
             wiper.Disks = {disk.disk.get()};
         },
         wrDeviceError, access, true},
        {"busy mounted partition",
         [&](TestDisk& disk, TLxWiper& wiper) {
             mountBusy(disk);
             wiper.Partitions = {disk.itemAt(32768 * kSector)};
         },
         wrDeviceError, access, true},
        {"area that a partition took since the disk was read",
         [&](TestDisk& disk, TLxWiper& wiper) {
             // The area is taken from the old reading, and then partition 1 is grown to 25000
             // sectors into the gap, so the stored layout is stale.
             wiper.Partitions = {disk.itemAt(22528 * kSector)};
             // Through the device: its cache would hide a change of the image behind it.
             WriteMbr(disk.device(), {{2048, 25000, 0x83}, {32768, 61440, 0x83}});
         },
         wrDeviceError, access},
        {"area whose layout can no longer be read",
         [&](TestDisk& disk, TLxWiper& wiper) {
             wiper.Partitions = {disk.itemAt(22528 * kSector)};
             // The failing platform is installed only after the area is chosen, so the disk
             // reading above still worked.
             scoped.emplace(unreadable);
         },
         wrDeviceError, " (die Aufteilung des Datenträgers kann nicht gelesen werden)"},
        {"range off the sectors",
         [&](TestDisk& disk, TLxWiper& wiper) {
             TDevicePartitionInformation* area = disk.itemAt(22528 * kSector);
             // Moving the start by 100 bytes puts it off a 512-byte sector boundary.
             area->StartingOffset += 100;
             wiper.Partitions = {area};
         },
         wrDeviceError, access},
        {"device that cannot be opened",
         [&](TestDisk& disk, TLxWiper& wiper) {
             wiper.Partitions = {disk.itemAt(22528 * kSector)};
             // Points the disk at a path that does not exist, so opening it fails.
             disk.disk->DevicePath = disk.dir.file("missing");
         },
         wrFailed, " => Fehler beim exklusiven Zugriff, Laufwerk kann nicht gesperrt werden"},
    };
    for (const Case& c : cases) {
        TestDisk disk(true);
        DeviceJob job(disk, jk_partition, testStore(disk.logs));
        // setUp may change JobKind, the targets, the mount or the platform. The bytes are captured
        // after that, so setup changes such as mkfs are not counted as job writes.
        c.setUp(disk, *job.wiper);
        const std::string before = disk.bytes();
        job.run();
        // The busy handle and the injected platform are dropped before the checks, and before the
        // disk's destructor unmounts.
        busy.reset();
        scoped.reset();
        EXPECT_EQ(job.result, c.result) << c.what << "\n" << job.report;
        std::string line = disk.disk->Caption + c.line;
        if (c.busy) {
            // /proc/self/comm holds this process's name with a trailing newline, which is cut off.
            const std::string comm = test::ReadBytes("/proc/self/comm");
            line += " (verwendet von Prozess " + std::to_string(getpid()) + " " +
                    comm.substr(0, comm.find('\n')) + ", eingehängt unter " +
                    disk.mountPoint.substr(0, disk.mountPoint.size() - 1) + ")\r\n";
        }
        EXPECT_NE(job.report.find(line), std::string::npos) << c.what << "\n" << job.report;
        EXPECT_TRUE(disk.bytes() == before) << c.what;
        // Any mount the case set up must still be mounted after the refusal.
        if (!disk.mountPoint.empty()) {
            EXPECT_TRUE(IsMountPoint(disk.mountPoint)) << c.what;
        }
    }
}

TEST(DeviceWiping, CancelStopsAfterTheCurrentWriteAndIsReported) {
    // Larger than a buffer of 51,200,000 bytes, so that the cancel lands inside the range.
    TestDisk disk(false, 160 * kMiB);
    TDevicePartitionInformation* item = disk.itemAt(32768 * kSector);
    ASSERT_NE(item, nullptr);
    // Stretches the area from 16 MiB to 156 MiB, which still fits the 160 MiB image and spans more
    // than one buffer.
    item->PartitionLength = 140 * kMiB;
    const std::string before = disk.bytes();
    DeviceJob job(disk, jk_partition, testStore(disk.logs));
    job.wiper->Partitions = {item};
    // The sink asks for a cancel at every progress report, so the job stops after its first write.
    RecordingSink sink(*job.wiper, [](const TProgress&) { return true; });
    job.run();
    // A cancel by the user is reported but still counts as success.
    EXPECT_EQ(job.result, wrSuccess) << job.report;
    EXPECT_NE(job.report.find(disk.disk->Caption + " Partition 2 => (Abbruch durch Anwender)"),
              std::string::npos)
        << job.report;
    const std::string after = disk.bytes();
    const auto start = static_cast<std::size_t>(item->StartingOffset);
    // The first pass wrote its first write of zeros, no larger than a buffer; not one byte
    // after it changed.
    const std::size_t zeros = after.find_first_not_of('\0', start) - start;
    EXPECT_GT(zeros, 0u);
    EXPECT_LE(zeros, 51200000u);
    // Everything after the written zeros, and everything before the area, must still match the
    // original image.
    EXPECT_TRUE(after.substr(start + zeros) == before.substr(start + zeros));
    EXPECT_TRUE(after.substr(0, start) == before.substr(0, start));
}

// A device that answers discards as told and notes each request.
class DiscardingDisk : public ForwardingPlatform {
public:
    struct Request {
        std::int64_t offset, length;
        bool secure;
    };
    // Every discard request in the order received, kept for checking after the job.
    std::vector<Request> requests;
    bool secureWorks = true;
    // With the default NO_ERROR, plain discards succeed.
    std::uint32_t failure = NO_ERROR; // every plain discard fails with it
    bool DiscardRange(Handle&, std::int64_t offset, std::int64_t length, bool secure) override {
        requests.push_back({offset, length, secure});
        // A secure request is refused when secureWorks is false and succeeds otherwise. A plain
        // request returns failure.
        const std::uint32_t error = secure && !secureWorks ? ERROR_NOT_SUPPORTED
                                    : secure               ? NO_ERROR
                                                           : failure;
        SetLastError(error);
        return error == NO_ERROR;
    }
};

// Whatever the device answers, an overwrite that was complete stays a success; the report says
// what was discarded, or why not.
TEST(DeviceWiping, DiscardAnswersEndInTheirReportLines) {
    // The 5 MiB gap between the two partitions, starting at 11 MiB.
    constexpr std::int64_t kOffset = 22528 * kSector, kLength = 10240 * kSector;
    struct Case {
        const char* what;
        TDiscardMode mode;
        TMediaKind kind;
        std::uint64_t maxBytes;
        bool secureWorks;
        std::uint32_t failure;
        // The number of DiscardRange calls expected.
        std::size_t requests; // 0: none asked
        std::string line;     // after the caption; empty: none
        bool error = false;   // in the report's failed part
    };
    const std::string area = "=> Überschriebener Bereich ";
    // With 2 MiB maxBytes, 5 MiB is sent as 2 + 2 + 1 MiB, giving three secure requests. Where
    // secure is refused, one failed secure request plus one 8 MiB-capped plain request gives two.
    const Case cases[] = {
        {"secure discard in chunks the queue takes", dm_on, TMediaKind::mk_virtual, 2 * kMiB, true,
         NO_ERROR, 3, area + "verworfen (sicheres Discard, 5,00 MB)."},
        {"flash by default, secure refused", dm_default, TMediaKind::mk_ssd, 8 * kMiB, false,
         NO_ERROR, 2, area + "verworfen (Discard, 5,00 MB)."},
        {"rotating disk by default", dm_default, TMediaKind::mk_rotating, 8 * kMiB, true, NO_ERROR,
         0, ""},
        {"turned off on flash", dm_off, TMediaKind::mk_nvme, 8 * kMiB, true, NO_ERROR, 0, ""},
        {"device without discard", dm_on, TMediaKind::mk_ssd, 0, true, NO_ERROR, 0,
         area + "nicht verworfen: das Gerät kennt kein Discard."},
        {"discard fails", dm_on, TMediaKind::mk_ssd, 8 * kMiB, false, ERROR_IO_DEVICE, 2,
         area + "konnte nicht verworfen werden (Input/output error; 0 Byte verworfen).", true},
        {"discard refused", dm_on, TMediaKind::mk_ssd, 8 * kMiB, false, ERROR_NOT_SUPPORTED, 2,
         area + "nicht verworfen: das Gerät lehnt Discard ab.", true},
    };
    for (const Case& c : cases) {
        TestDisk disk(false);
        // The media data is set on the disk object after reading, so media kind, discard limit and
        // granularity are under the test's control.
        disk.disk->Media.Kind = c.kind;
        disk.disk->Media.DiscardMaxBytes = c.maxBytes;
        disk.disk->Media.DiscardGranularity = 4096;
        DeviceJob job(disk, jk_partition, testStore(disk.logs));
        job.wiper->Partitions = {disk.itemAt(kOffset)};
        job.wiper->Settings.Discard = c.mode;
        DiscardingDisk device;
        device.secureWorks = c.secureWorks;
        device.failure = c.failure;
        {
            ScopedPlatform scoped(device);
            job.run();
        }
        EXPECT_EQ(job.result, wrSuccess) << c.what << "\n" << job.report;
        EXPECT_EQ(device.requests.size(), c.requests) << c.what;
        // Only succeeding requests of the kind the last request used must tile the range. The one
        // refused secure request is left out.
        if (c.requests > 0 && c.failure == NO_ERROR) {
            // Back to back, exactly over the range, one kind of request throughout.
            std::int64_t end = kOffset;
            for (const auto& request : device.requests)
                if (request.secure == device.requests.back().secure) {
                    EXPECT_EQ(request.offset, end) << c.what;
                    end += request.length;
                }
            EXPECT_EQ(end, kOffset + kLength) << c.what;
        }
        // Failed discards must appear in LogFailed, everything else in LogSucceeded.
        const std::string& part = c.error ? job.wiper->LogFailed : job.wiper->LogSucceeded;
        if (c.line.empty())
            EXPECT_EQ(job.report.find(area), std::string::npos) << c.what << "\n" << job.report;
        else
            EXPECT_NE(part.find(disk.disk->Caption + c.line), std::string::npos) << c.what << "\n"
                                                                                 << job.report;
    }
}

// A job that was cancelled or failed discards nothing: what the report says was not overwritten
// must not look as if it had been.
TEST(DeviceWiping, UnfinishedOverwriteIsNotDiscarded) {
    TestDisk disk(false, 160 * kMiB);
    TDevicePartitionInformation* item = disk.itemAt(32768 * kSector);
    ASSERT_NE(item, nullptr);
    // The same stretched area as in the cancel test, so the first write is followed by a cancel.
    item->PartitionLength = 140 * kMiB;
    DeviceJob job(disk, jk_partition, testStore(disk.logs));
    job.wiper->Partitions = {item};
    job.wiper->Settings.Discard = dm_on;
    // Cancels at the first progress report, leaving the overwrite incomplete.
    RecordingSink sink(*job.wiper, [](const TProgress&) { return true; });
    DiscardingDisk device;
    {
        ScopedPlatform scoped(device);
        job.run();
    }
    // No discard may be requested for a range the passes did not finish.
    EXPECT_TRUE(device.requests.empty());
    EXPECT_EQ(job.report.find("verworfen"), std::string::npos) << job.report;
}

} // namespace
} // namespace purgix

namespace purgix {
namespace {

// The layout that InitializeDisk asks for, on disks of any size.
class LayoutRecorder : public ForwardingPlatform {
public:
    // The size the fake geometry reports, in bytes.
    std::int64_t diskSize = 0;
    std::uint32_t sectorSize = 512;
    // A copy of the layout handed to SetDriveLayout, kept for the checks.
    DRIVE_LAYOUT_INFORMATION_EX written;

    // The fake geometry gives only size and sector size, which is what the layout is computed from
    // here.
    bool GetDriveGeometryEx(Handle&, DISK_GEOMETRY_EX& geometry) override {
        geometry.DiskSize = diskSize;
        geometry.Geometry.BytesPerSector = sectorSize;
        return true;
    }
    bool SetDriveLayout(Handle&, const DRIVE_LAYOUT_INFORMATION_EX& layout) override {
        written = layout;
        return true;
    }
};

// InitializeDisk must create one MBR partition from 1 MiB to the last whole sector, capped at 2^32
// sectors, and refuse a disk with nothing after the first MiB.
TEST(DeviceWiping, NewTableHasOnePartitionFromOneMiBToTheEndWithinTheMbrLimit) {
    struct Case {
        std::int64_t diskSize;
        std::uint32_t sectorSize;
        std::int64_t length; // 0: no table
    };
    constexpr std::int64_t TiB = std::int64_t(1) << 40;
    // 48 MiB + 1000 bytes holds one extra whole 512-byte sector. 4 TiB at 512 bytes is capped at
    // 2^32 sectors, which is 2 TiB. 40 TiB at 4096 bytes is capped at 16 TiB. Each length is that
    // limit minus the 1 MiB start.
    const Case cases[] = {
        {48 * kMiB, 512, 47 * kMiB},
        {48 * kMiB + 1000, 512, 47 * kMiB + 512}, // a partial last sector stays outside
        {4 * TiB, 512, 2 * TiB - kMiB},           // 2^32 sectors at most
        {40 * TiB, 4096, 16 * TiB - kMiB},
        {kMiB, 512, 0}, // no room behind the first MiB
    };
    for (const Case& c : cases) {
        LayoutRecorder recorder;
        recorder.diskSize = c.diskSize;
        recorder.sectorSize = c.sectorSize;
        // Geometry and layout calls go to the recorder, so no real disk is touched.
        ScopedPlatform scoped(recorder);
        TLxWiper wiper;
        // A default-constructed Handle. The recorder ignores the handle it receives.
        Handle none;
        // The returned flag must say whether a table was written.
        EXPECT_EQ(wiper.InitializeDisk(none), c.length > 0) << c.diskSize;
        if (c.length == 0)
            continue;
        ASSERT_EQ(recorder.written.PartitionEntry.size(), 1u) << c.diskSize;
        const PARTITION_INFORMATION_EX& entry = recorder.written.PartitionEntry[0];
        EXPECT_EQ(recorder.written.PartitionStyle, PARTITION_STYLE_MBR);
        EXPECT_EQ(entry.StartingOffset, kMiB) << c.diskSize;
        EXPECT_EQ(entry.PartitionLength, c.length) << c.diskSize;
        // Only partition type 0x0B is accepted for the new entry.
        EXPECT_EQ(entry.MbrPartitionType, 0x0B);
    }
}

} // namespace
} // namespace purgix
