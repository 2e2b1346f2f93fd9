// Disk, partition and area jobs against a disk held in memory by a platform that serves the
// device calls itself: what no test machine's disks, and no emulated system, can show safely —
// the exact bytes of every write, a write or read that fails at a chosen byte, a claim refused.
// Runs on every system the program is built for.
#include "engine/LxWiper.h"
#include "platform/ForwardingPlatform.h"
#include "storage/DriveInfos.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <random>
#include <utility>

namespace purgix {
namespace {

constexpr std::int64_t kMiB = 1 << 20;
constexpr std::int32_t kDiskNumber = 7;
const std::string kDiskPath = "fake-disk-7";
const std::string kTestGUID = "{6D1E0A55-3C5B-4B0E-9E0F-2A4B6C8D0E12}";
// The two bytes of the second pass, "5AC3" in the method file. A buffer counts as pattern when it
// repeats them from its first byte.
const std::string kPattern = "\x5A\xC3";
// The start of the report line for an access error; cases append their details in parentheses.
const std::string kAccess = "=> Fehler beim Zugriff auf Gerät";

// An 8 MiB disk of 512-byte sectors with an MBR: partition 1 at 1 MiB (2 MiB), a free area at
// 3 MiB (1 MiB), partition 2 at 4 MiB (3 MiB), a free area at 7 MiB (1 MiB). Every byte not yet
// written says where it lies. Handles to the disk or to a partition's own device are windows
// onto the same bytes.
class FakeDisk : public ForwardingPlatform {
public:
    static constexpr std::int64_t kSize = 8 * kMiB;
    struct Write {
        std::int64_t offset, length;
        char kind; // '0' zeros, 'P' the pattern from the write's start, '?' anything else
    };

    // Each 64-byte cell starts with "OLD-" and its own offset (at 128, "OLD-128" followed by
    // dots), so any byte that is wrongly written or left unwritten shows where it lies.
    std::string bytes;
    DRIVE_LAYOUT_INFORMATION_EX layout;
    bool partitionDevices = true; // the system offers a device for each partition
    bool lockRefused = false;
    // -1 turns a fault off, since every check tests for a position at or above the transfer's
    // start.
    std::int64_t writeFaultAt = -1, readFaultAt = -1; // a byte of the disk that fails
    std::vector<Write> writes;
    // A run of writes makes only one "write" entry, so the list shows the order of claims, table
    // changes and write runs.
    std::vector<std::string> events; // claims and table changes, in order, among "write"s

    FakeDisk() : bytes(static_cast<std::size_t>(kSize), '.') {
        for (std::int64_t at = 0; at < kSize; at += 64) {
            const std::string mark = "OLD-" + std::to_string(at);
            bytes.replace(static_cast<std::size_t>(at), mark.size(), mark);
        }
        layout.PartitionStyle = PARTITION_STYLE_MBR;
        layout.MbrSignature = 0x12345678;
        addPartition(1, 1 * kMiB, 2 * kMiB);
        addPartition(2, 4 * kMiB, 3 * kMiB);
    }
    void addPartition(std::int32_t number, std::int64_t offset, std::int64_t length) {
        PARTITION_INFORMATION_EX entry;
        entry.PartitionStyle = PARTITION_STYLE_MBR;
        entry.PartitionNumber = number;
        entry.StartingOffset = offset;
        entry.PartitionLength = length;
        entry.MbrPartitionType = 0x07;
        layout.PartitionEntry.push_back(entry);
    }

    std::string PhysicalDrivePath(std::int32_t number) override {
        return number == kDiskNumber ? kDiskPath : ForwardingPlatform::PhysicalDrivePath(number);
    }
    std::string PartitionDevicePath(std::int32_t disk, std::int32_t number, std::int64_t offset,
                                    std::int64_t length) override {
        if (disk != kDiskNumber)
            return ForwardingPlatform::PartitionDevicePath(disk, number, offset, length);
        // Without partition devices the path is empty, and a job has to reach the partition
        // through the whole disk.
        return partitionDevices ? kDiskPath + "-part" + std::to_string(number) : "";
    }
    // No volume of the system lies on this disk.
    std::uint32_t GetLogicalDrives() override { return 0; }
    // Every query gets the same one-row table, whatever it asks for.
    std::int32_t WmiQuery(const std::string&, T2DimStrArray& table,
                          std::int32_t& objectCount) override {
        table = {{"Caption", "FirmwareRevision", "SerialNumber"}, {"Testplatte", "1.0", "S1"}};
        objectCount = 1;
        return 3;
    }

    Handle CreateFile(const std::string& path, std::uint32_t access, std::uint32_t share,
                      std::uint32_t disposition, std::uint32_t flags) override {
        // The whole disk opens as a window from byte 0 with partition 0. A partition's device
        // opens over that partition's bytes, looked up in the current layout, so a partition added
        // later is reachable too.
        if (path == kDiskPath)
            return open({0, kSize, 0});
        for (const PARTITION_INFORMATION_EX& entry : layout.PartitionEntry)
            if (path == kDiskPath + "-part" + std::to_string(entry.PartitionNumber))
                return open({entry.StartingOffset, entry.PartitionLength, entry.PartitionNumber});
        return ForwardingPlatform::CreateFile(path, access, share, disposition, flags);
    }
    Handle ReOpenFile(Handle& original, std::uint32_t access, std::uint32_t share,
                      std::uint32_t flags) override {
        if (Window* window = find(original))
            return open({window->base, window->length, window->partition});
        return ForwardingPlatform::ReOpenFile(original, access, share, flags);
    }
    bool CloseHandle(std::intptr_t native) override {
        // Erasing the window is what closes a fake handle; any other handle goes on to the real
        // platform.
        return windows_.erase(native) > 0 || ForwardingPlatform::CloseHandle(native);
    }
    bool ReadFile(Handle& file, std::span<std::byte> buffer, std::uint32_t& read) override {
        Window* window = find(file);
        if (!window)
            return ForwardingPlatform::ReadFile(file, buffer, read);
        // Unlike a write, a read may be short at the window's end; at the very end it succeeds
        // with 0 bytes.
        const auto [at, n] = reach(*window, buffer.size());
        read = 0;
        // A read fails as a whole when the fault byte lies anywhere in it, and nothing is copied.
        if (readFaultAt >= at && readFaultAt < at + n)
            return fail(ERROR_IO_DEVICE);
        std::memcpy(buffer.data(), bytes.data() + at, static_cast<std::size_t>(n));
        window->position += n;
        read = static_cast<std::uint32_t>(n);
        return true;
    }
    bool WriteFile(Handle& file, std::span<const std::byte> buffer,
                   std::uint32_t& written) override {
        Window* window = find(file);
        if (!window)
            return ForwardingPlatform::WriteFile(file, buffer, written);
        const auto [at, n] = reach(*window, buffer.size());
        written = 0;
        // A device takes no write across its end, nor one over a sector that fails.
        if (n < std::int64_t(buffer.size()) || (writeFaultAt >= at && writeFaultAt < at + n))
            return fail(ERROR_IO_DEVICE);
        std::memcpy(bytes.data() + at, buffer.data(), static_cast<std::size_t>(n));
        window->position += n;
        written = static_cast<std::uint32_t>(n);
        // Each successful write is kept with its disk offset, so passes() and the tests can check
        // the exact ranges.
        writes.push_back({at, n, kindOf(buffer)});
        if (events.empty() || events.back() != "write")
            events.push_back("write");
        return true;
    }
    std::int64_t SetFilePointer(Handle& file, std::int64_t distance,
                                std::uint32_t method) override {
        Window* window = find(file);
        if (!window)
            return ForwardingPlatform::SetFilePointer(file, distance, method);
        // FILE_END counts from the window's length, so it is relative to the opened partition, not
        // to the disk.
        const std::int64_t from = method == FILE_BEGIN     ? 0
                                  : method == FILE_CURRENT ? window->position
                                                           : window->length;
        if (from + distance < 0) {
            fail(ERROR_INVALID_PARAMETER);
            return INVALID_SET_FILE_POINTER;
        }
        // Positions past the window's end are accepted; the next transfer then finds fewer or no
        // bytes in reach.
        return window->position = from + distance;
    }
    bool FlushFileBuffers(Handle& file) override {
        return find(file) || ForwardingPlatform::FlushFileBuffers(file);
    }
    std::int64_t GetFileSize(Handle& file) override {
        const Window* window = find(file);
        return window ? window->length : ForwardingPlatform::GetFileSize(file);
    }
    DeviceUse UseOfDevice(const std::string& path) override {
        // Any path of this disk or of its partitions reports no use, so nothing about the disk
        // counts as in use.
        return path.rfind(kDiskPath, 0) == 0 ? DeviceUse{} : ForwardingPlatform::UseOfDevice(path);
    }
    bool GetDeviceNumber(Handle& device, STORAGE_DEVICE_NUMBER& number) override {
        const Window* window = find(device);
        if (!window)
            return ForwardingPlatform::GetDeviceNumber(device, number);
        // The partition number is 0 for a whole-disk handle, and otherwise the number of the
        // partition opened.
        number = {std::int32_t(FILE_DEVICE_DISK), kDiskNumber, window->partition};
        return true;
    }
    bool LockVolume(Handle& volume) override {
        if (!find(volume))
            return ForwardingPlatform::LockVolume(volume);
        // The claim is recorded before it is refused, so a refused job still shows "lock" as its
        // only event.
        events.push_back("lock");
        return !lockRefused || fail(ERROR_ACCESS_DENIED);
    }
    bool DismountVolume(Handle& volume) override {
        return find(volume) || ForwardingPlatform::DismountVolume(volume);
    }
    bool GetDriveGeometryEx(Handle& disk, DISK_GEOMETRY_EX& geometry) override {
        if (!find(disk))
            return ForwardingPlatform::GetDriveGeometryEx(disk, geometry);
        geometry.DiskSize = kSize;
        geometry.Geometry.BytesPerSector = 512;
        return true;
    }
    bool GetDriveLayoutEx(Handle& disk, DRIVE_LAYOUT_INFORMATION_EX& found) override {
        if (!find(disk))
            return ForwardingPlatform::GetDriveLayoutEx(disk, found);
        found = layout;
        return true;
    }
    bool DeleteDriveLayout(Handle& disk) override {
        if (!find(disk))
            return ForwardingPlatform::DeleteDriveLayout(disk);
        events.push_back("delete layout");
        // The layout is emptied at once, so a job that fails later leaves a disk without
        // partitions.
        layout = {};
        return true;
    }
    bool SetDriveLayout(Handle& disk, const DRIVE_LAYOUT_INFORMATION_EX& wanted) override {
        if (!find(disk))
            return ForwardingPlatform::SetDriveLayout(disk, wanted);
        events.push_back("set layout");
        layout = wanted;
        return true;
    }

    // The writes as passes: runs of one kind over adjacent bytes, as "kind offset+length".
    std::vector<std::string> passes() const {
        // Example: writes of zeros at 0+4096 and 4096+4096, then pattern at 0+4096, give "0
        // 0+8192" and "P 0+4096".
        std::vector<std::string> runs;
        std::int64_t start = 0, end = -1;
        char kind = 0;
        auto flush = [&] {
            if (end >= 0)
                runs.push_back(std::string(1, kind) + " " + std::to_string(start) + "+" +
                               std::to_string(end - start));
        };
        for (const Write& w : writes) {
            // A new run starts when the kind changes or a write does not begin where the last one
            // ended. end starts at -1, so the first write always starts a run and the first
            // flush() adds nothing.
            if (w.kind != kind || w.offset != end) {
                flush();
                start = w.offset;
                kind = w.kind;
            }
            end = w.offset + w.length;
        }
        flush();
        return runs;
    }

private:
    struct Window {
        std::int64_t base, length;
        // The window's byte range is fixed when it opens, while the position moves with each read,
        // write and seek.
        std::int32_t partition; // 0 for the whole disk
        std::int64_t position = 0;
    };
    // Keyed by the native value that open hands out, counting up, so each handle finds its own
    // window.
    std::map<std::intptr_t, Window> windows_;
    std::intptr_t next_ = 0x7000'0000;

    Handle open(Window window) {
        windows_[next_] = window;
        return Handle(next_++, 0);
    }
    // Where a transfer of size bytes at the window's position starts on the disk, and how many
    // of them lie before the window's end.
    static std::pair<std::int64_t, std::int64_t> reach(const Window& window, std::size_t size) {
        // Example: a window at 4 MiB of 3 MiB at position 3 MiB - 512, asked for 4096 bytes, gives
        // at = 7 MiB - 512 and n = 512.
        return {window.base + window.position,
                std::min<std::int64_t>(std::int64_t(size), window.length - window.position)};
    }
    Window* find(const Handle& handle) {
        const auto found = windows_.find(handle.native());
        return found == windows_.end() ? nullptr : &found->second;
    }
    bool fail(std::uint32_t error) {
        // Sets the last error and returns false, so a method can return fail(…) directly.
        SetLastError(error);
        return false;
    }
    static char kindOf(std::span<const std::byte> data) {
        // An empty buffer counts as zeros. Zeros win over pattern, and pattern means the two bytes
        // alternate from the buffer's first byte.
        bool zeros = true, pattern = true;
        for (std::size_t i = 0; i < data.size(); ++i) {
            const auto c = static_cast<char>(data[i]);
            zeros = zeros && c == '\0';
            pattern = pattern && c == kPattern[i % 2];
        }
        return zeros ? '0' : pattern ? 'P' : '?';
    }
};

// A folder of its own under the system's temporary folder, for the method store and the report.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        // A random number in the name keeps two runs at the same time from sharing a folder.
        path = std::filesystem::temp_directory_path() /
               ("purgix-device-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path);
    }
    ~ScratchDir() {
        // Removal errors are ignored, so the destructor never throws.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

// A disk job with two passes of fixed bytes (zeros, then the pattern), the disk read through
// the fake, which stays installed for the test's whole scope.
struct Job {
    FakeDisk disk;
    // Declared after the disk and before everything else: the fake is installed before the device
    // is read and stays installed until the wiper and the device info are destroyed.
    ScopedPlatform scoped{disk};
    ScratchDir dir;
    std::unique_ptr<TDeviceInfo> device;
    TLxWiper wiper;
    // -1 until run() stores what Execute returned.
    TWipeResult result{-1};
    std::string report;

    Job() {
        // The method has two passes: zeros, then 5AC3 repeated. AlgorithmGUID below selects it by
        // its guid.
        std::ofstream(dir.file("algorithm.xml"), std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<wiperalgorithms>\n"
               "  <algorithm name=\"Test (2 Durchgänge)\" guid=\""
            << kTestGUID
            << "\" readonly=\"0\">\n"
               "    <pass type=\"pattern\">00</pass>\n"
               "    <pass type=\"pattern\">5AC3</pass>\n"
               "  </algorithm>\n</wiperalgorithms>\n";
        wiper.Settings.WriteLog = true;
        wiper.LogFileName = dir.file("report.txt");
        wiper.Settings.AlgorithmFile = dir.file("algorithm.xml");
        wiper.Settings.AlgorithmGUID = kTestGUID;
        wiper.Settings.Verify = vm_default; // as jobs ask for it: the last pass read back
        readDisk();
    }
    void readDisk() {
        // The disk is read through the fake. An item added to its layout after this call is
        // unknown to the device info.
        device = std::make_unique<TDeviceInfo>(kDiskNumber);
        ASSERT_TRUE(device->Valid);
    }
    // Looks among the device's items by their starting offset; the tests reach both partitions and
    // free areas this way, and nullptr means no item starts there.
    TDevicePartitionInformation* itemAt(std::int64_t offset) {
        for (std::int32_t i = 0; i < device->PartitionCount(); ++i)
            if (device->Partition(i).StartingOffset == offset)
                return &device->Partition(i);
        return nullptr;
    }
    void wipeDisk(bool reinit) {
        wiper.JobKind = jk_disk;
        wiper.Disks = {device.get()};
        wiper.Settings.ReinitDisk = reinit;
        run();
    }
    void wipeItem(std::int64_t offset) {
        TDevicePartitionInformation* item = itemAt(offset);
        // On a missing item the assertion returns from wipeItem, so the job never runs and result
        // stays -1.
        ASSERT_NE(item, nullptr) << offset;
        wiper.JobKind = jk_partition;
        wiper.Partitions = {item};
        run();
    }
    void run() {
        // Prepare must succeed before Execute. The report is read only after Finish.
        ASSERT_EQ(wiper.Prepare(), wrSuccess);
        result = wiper.Execute();
        wiper.Finish();
        report = readFile(wiper.LogFileName);
    }
    bool reports(const std::string& line) const {
        // Report lines are matched with the device's caption in front of them.
        return report.find(device->Caption + line) != std::string::npos;
    }
};

// Where [offset, offset + length) of after differs from the last pass, or outside it from
// before; empty when nowhere.
std::string checkRange(const std::string& before, const std::string& after, std::int64_t offset,
                       std::int64_t length) {
    // Inside the range every byte must follow the pattern counted from offset, and outside it
    // every byte must equal before. It returns the first byte that breaks either rule. Example: at
    // offset + 3 the byte must be '\xC3'.
    for (std::size_t i = 0; i < after.size(); ++i) {
        const auto at = static_cast<std::int64_t>(i);
        const bool inside = at >= offset && at < offset + length;
        const char want = inside ? kPattern[static_cast<std::size_t>(at - offset) % 2] : before[i];
        if (after[i] != want)
            return "byte " + std::to_string(i) + (inside ? " inside" : " outside") +
                   " the range differs";
    }
    return {};
}

// Example: (1048576, 2097152) gives "0 1048576+2097152" and "P 1048576+2097152", one zero pass and
// then one pattern pass over exactly the item.
std::vector<std::string> twoPasses(std::int64_t offset, std::int64_t length) {
    const std::string range = std::to_string(offset) + "+" + std::to_string(length);
    return {"0 " + range, "P " + range};
}

// For each kind of item: exactly two passes over its bytes, none outside them, the right claim,
// both passes counted in DoneBytes, and the last pass read back without deviation.
TEST(DeviceFaults, EachItemGetsExactlyTheMethodsPassesAndNothingElseChanges) {
    struct Case {
        const char* what;
        std::int64_t offset, length;
        bool partitionDevices;
        std::vector<std::string> events;
    };
    // A partition is locked before any write, whether it is reached through its own device or
    // through the disk.
    const std::vector<std::string> claimed = {"lock", "write"};
    for (const Case& c : {
             Case{"partition through its device", 1 * kMiB, 2 * kMiB, true, claimed},
             Case{"partition through the disk", 4 * kMiB, 3 * kMiB, false, claimed},
             // An area is checked against the table, not claimed.
             Case{"free area", 3 * kMiB, 1 * kMiB, true, {"write"}},
             Case{"free area at the end", 7 * kMiB, 1 * kMiB, true, {"write"}},
         }) {
        // Each case starts from a fresh disk, so the disk and the written bytes belong to that
        // case alone.
        Job job;
        job.disk.partitionDevices = c.partitionDevices;
        const std::string before = job.disk.bytes;
        job.wipeItem(c.offset);
        EXPECT_EQ(job.result, wrSuccess) << c.what << "\n" << job.report;
        EXPECT_EQ(job.disk.passes(), twoPasses(c.offset, c.length)) << c.what;
        EXPECT_EQ(checkRange(before, job.disk.bytes, c.offset, c.length), "") << c.what;
        EXPECT_EQ(job.disk.events, c.events) << c.what;
        // Both passes count, so partition 1 of 2 MiB has to reach 4 MiB.
        EXPECT_EQ(job.wiper.DoneBytes, 2 * c.length) << c.what;
        EXPECT_TRUE(job.reports(" (Durchgang 2 von 2 ohne Abweichung geprüft)")) << c.what << "\n"
                                                                                 << job.report;
    }
}

// The old table goes before the first write; a new one comes only after every pass went
// through and was read back without fault.
TEST(DeviceFaults, WholeDiskGetsANewTableOnlyWhenWipedToItsEnd) {
    // Each case starts the wipe of the whole disk with a new table wanted. The table is deleted
    // right after the lock and set only on success, so a failure after the claim leaves the disk
    // without partitions and a line saying so.
    struct Case {
        const char* what;
        std::int64_t writeFault, readFault;
        bool lockRefused;
        TWipeResult result;
        std::vector<std::string> events, passes;
        std::string line; // after the disk's caption
    };
    // This line is expected after every failure once the table was deleted, and only then.
    const std::string unfinished =
        "=> Datenträger nicht vollständig überschrieben, er bleibt ohne Partitionstabelle.";
    const Case cases[] = {
        {"complete",
         -1,
         -1,
         false,
         wrSuccess,
         {"lock", "delete layout", "write", "set layout"},
         twoPasses(0, FakeDisk::kSize),
         "=> Laufwerk wurde erfolgreich partitioniert."},
        // The first pass stops at the write that fails; what it wrote before are zeros.
        {"write fault",
         5 * kMiB + 100,
         -1,
         false,
         wrDeviceError,
         {"lock", "delete layout", "write"},
         {},
         kAccess},
        {"read fault in the read-back",
         -1,
         5 * kMiB + 100,
         false,
         wrDeviceError,
         {"lock", "delete layout", "write"},
         twoPasses(0, FakeDisk::kSize),
         " (Prüfung von Durchgang 2 von 2: Lesefehler bei Byte 5242880)"},
        {"claim refused",
         -1,
         -1,
         true,
         wrDeviceError,
         {"lock"},
         {},
         kAccess + " (kann nicht exklusiv geöffnet werden)"},
    };
    for (const Case& c : cases) {
        Job job;
        // A value of -1 leaves that fault off.
        job.disk.writeFaultAt = c.writeFault;
        job.disk.readFaultAt = c.readFault;
        job.disk.lockRefused = c.lockRefused;
        // The old layout is kept so that the new table's signature can be shown to differ from it.
        const DRIVE_LAYOUT_INFORMATION_EX old = job.disk.layout;
        job.wipeDisk(true);
        EXPECT_EQ(job.result, c.result) << c.what << "\n" << job.report;
        EXPECT_EQ(job.disk.events, c.events) << c.what;
        if (c.writeFault < 0) {
            EXPECT_EQ(job.disk.passes(), c.passes) << c.what;
        }
        // With a write fault, every write must be zeros and must end at or before the fault byte,
        // so the pattern pass was never started.
        for (const FakeDisk::Write& w : job.disk.writes)
            EXPECT_TRUE(c.writeFault < 0 || (w.kind == '0' && w.offset + w.length <= c.writeFault))
                << c.what;
        EXPECT_TRUE(job.reports(c.line)) << c.what << "\n" << job.report;
        EXPECT_EQ(job.reports(unfinished), c.result != wrSuccess && !c.lockRefused)
            << c.what << "\n"
            << job.report;
        const auto& entries = job.disk.layout.PartitionEntry;
        if (c.result == wrSuccess) {
            // The new table holds one partition from 1 MiB to the end: 8 MiB - 1 MiB = 7340032
            // bytes.
            ASSERT_EQ(entries.size(), 1u) << c.what;
            EXPECT_EQ(entries[0].StartingOffset, kMiB);
            EXPECT_EQ(entries[0].PartitionLength, FakeDisk::kSize - kMiB);
            EXPECT_EQ(entries[0].MbrPartitionType, 0x0B);
            EXPECT_NE(job.disk.layout.MbrSignature, old.MbrSignature);
        } else if (c.lockRefused) {
            EXPECT_EQ(entries.size(), 2u) << c.what; // never touched
        } else {
            EXPECT_TRUE(entries.empty()) << c.what;
        }
    }
}

// A fault inside one item ends that item with its report line; nothing outside it changes.
TEST(DeviceFaults, AFaultEndsTheItemWithItsLineAndTouchesNothingOutside) {
    // Each case puts a fault or a new partition in an item's way. The job must fail with that
    // item's line, must not report a clean read-back, and must write nothing outside the item,
    // with the bytes before and after it unchanged.
    struct Case {
        const char* what;
        std::int64_t offset, length;
        bool partitionDevices;
        std::int64_t writeFault, readFault;
        std::string line;
        std::function<void(FakeDisk&)> afterRead = {};
    };
    const Case cases[] = {
        {"write fault in a partition", 4 * kMiB, 3 * kMiB, true, 5 * kMiB, -1,
         kAccess + " (Durchgang 1 von 2: Schreibfehler zwischen Byte 0 und 3145727)"},
        // Bytes are counted from the start of what was opened: the partition's device ...
        {"read fault through the partition's device", 1 * kMiB, 2 * kMiB, true, -1,
         1 * kMiB + 3 * 4096 + 7, " (Prüfung von Durchgang 2 von 2: Lesefehler bei Byte 12288)"},
        // ... or the disk.
        {"read fault through the disk", 1 * kMiB, 2 * kMiB, false, -1, 1 * kMiB + 3 * 4096 + 7,
         " (Prüfung von Durchgang 2 von 2: Lesefehler bei Byte 1060864)"},
        {"write fault in an area", 7 * kMiB, 1 * kMiB, true, 8 * kMiB - 1, -1,
         kAccess + " (Durchgang 1 von 2: Schreibfehler zwischen Byte 7340032 und 8388607)"},
        {"area that a partition took since the disk was read", 3 * kMiB, 1 * kMiB, true, -1, -1,
         " (der Bereich überschneidet sich inzwischen mit einer Partition)",
         [](FakeDisk& disk) { disk.addPartition(3, 3 * kMiB + 512 * 1024, 512 * 1024); }},
    };
    for (const Case& c : cases) {
        Job job;
        job.disk.partitionDevices = c.partitionDevices;
        job.disk.writeFaultAt = c.writeFault;
        job.disk.readFaultAt = c.readFault;
        // Runs after Job's constructor read the disk, so the device info still lists the area as
        // free.
        if (c.afterRead)
            c.afterRead(job.disk);
        const std::string before = job.disk.bytes;
        job.wipeItem(c.offset);
        EXPECT_EQ(job.result, wrDeviceError) << c.what << "\n" << job.report;
        EXPECT_TRUE(job.reports(c.line)) << c.what << "\n" << job.report;
        EXPECT_FALSE(job.reports(" (Durchgang 2 von 2 ohne Abweichung geprüft)")) << c.what;
        const std::string& after = job.disk.bytes;
        const auto begin = static_cast<std::size_t>(c.offset);
        const auto end = static_cast<std::size_t>(c.offset + c.length);
        // The bytes before and after the item must match the snapshot exactly.
        EXPECT_TRUE(after.substr(0, begin) == before.substr(0, begin)) << c.what;
        EXPECT_TRUE(after.substr(end) == before.substr(end)) << c.what;
        // Every write must lie wholly inside the item.
        for (const FakeDisk::Write& w : job.disk.writes)
            EXPECT_TRUE(w.offset >= c.offset && w.offset + w.length <= c.offset + c.length)
                << c.what;
        // A read fault is found only once both passes are written.
        EXPECT_EQ(job.disk.passes(),
                  c.readFault >= 0 ? twoPasses(c.offset, c.length) : std::vector<std::string>{})
            << c.what;
    }
}

} // namespace
} // namespace purgix
