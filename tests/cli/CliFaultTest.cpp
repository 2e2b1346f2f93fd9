// Device faults, met by every kind of job on a device that fails on demand: the item ends with
// its error, the job with errors, the report verifies and the exit status is 1.
#include "JsonLines.h"
#include "engine/WipeLog.h"
#include "fixtures/Fixtures.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace purgix {
namespace {

using namespace test;

constexpr std::uint64_t kMiB = 1 << 20;

std::string cliPath() {
    const char* bin = std::getenv("PURGIX_BIN_DIR");
    return std::string(bin ? bin : ".") + "/purgix-cli";
}

// The report a run named on stderr.
std::string reportOf(const CommandResult& result) {
    const auto at = result.err.find("report: ");
    if (at == std::string::npos)
        return {};
    return test::ReadBytes(result.err.substr(at + 8, result.err.find('\n', at) - at - 8));
}

// Where the first extent of a file lies on its device.
std::uint64_t physicalStart(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    alignas(fiemap) std::byte buffer[sizeof(fiemap) + sizeof(fiemap_extent)] = {};
    auto* map = reinterpret_cast<fiemap*>(buffer);
    map->fm_length = ~0ull;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = 1;
    const bool ok = fd >= 0 && ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents;
    if (fd >= 0)
        close(fd);
    if (!ok)
        throw std::runtime_error("no extent of " + path);
    return map->fm_extents[0].fe_physical;
}

enum class Kind { Disk, Partition, File, FreeSpace };

const char* Name(Kind kind) {
    switch (kind) {
    case Kind::Disk:
        return "disk";
    case Kind::Partition:
        return "partition";
    case Kind::File:
        return "file";
    case Kind::FreeSpace:
        return "freespace";
    }
    return "?";
}

// A job of one kind on a 16 MiB faulty device: the disk, its partition (1 to 9 MiB), a 1 MiB
// file on ext4 or the free space of that ext4.
class FaultyJob {
public:
    explicit FaultyJob(Kind kind) : kind_(kind) {
        if (kind == Kind::Partition) {
            WriteMbr(device_.path(), {{2048, 16384, 0x83}});
        } else if (kind == Kind::File || kind == Kind::FreeSpace) {
            // One block group, no journal: the metadata lies at the start, and a failing device
            // cannot turn the volume read-only under the job.
            RunCommandChecked(
                {"mkfs.ext4", "-q", "-F", "-b", "4096", "-O", "^has_journal", device_.path()});
            mountPoint_ = dir_.file("mnt");
            mkdir(mountPoint_.c_str(), 0700);
            mount_ = std::make_unique<ScopedMount>(device_.path(), mountPoint_, "ext4");
            file_ = mountPoint_ + "/secret.txt";
            std::string content;
            while (content.size() < kMiB)
                content += "FAULT-FILE-SECRET#";
            content.resize(kMiB);
            std::ofstream(file_, std::ios::binary) << content;
            sync();
        }
        std::vector<DriveMapEntry> entries{{"7", device_.path()}};
        if (mount_)
            entries.push_back({"T", mountPoint_ + "/"});
        map_ = std::make_unique<DriveMapFile>(dir_, entries);
    }

    // Where faults hit the job's writes and reads: inside the range it writes, past the
    // metadata of the file system on it.
    std::uint64_t target() const {
        switch (kind_) {
        case Kind::Disk:
            return 4 * kMiB;
        case Kind::Partition:
            return 5 * kMiB;
        case Kind::File:
            return physicalStart(file_) + 256 * 1024;
        case Kind::FreeSpace:
            return 8 * kMiB;
        }
        return 0;
    }

    FaultyDevice& device() { return device_; }
    const std::string& file() const { return file_; }

    CommandResult run(const std::vector<std::string>& extra) {
        std::vector<std::string> args{cliPath(),    "--drives", map_->path(), "--log-dir",
                                      logs_.path(), "-y",       "-m",         "random"};
        args.insert(args.end(), extra.begin(), extra.end());
        switch (kind_) {
        case Kind::Disk:
            args.insert(args.end(), {"disk", "7", "--no-reinit"});
            break;
        case Kind::Partition:
            args.insert(args.end(), {"partition", partitionItem()});
            break;
        case Kind::File:
            args.insert(args.end(), {"files", file_});
            break;
        case Kind::FreeSpace:
            args.insert(args.end(), {"freespace", "T", "--no-cluster-tips"});
            break;
        }
        return RunCommand(args);
    }

private:
    // "7:N" of the partition, as list disks numbers it.
    std::string partitionItem() const {
        const auto listed =
            RunCommand({cliPath(), "--drives", map_->path(), "--json", "list", "disks"});
        const auto disks = test::JsonLines(listed.out);
        for (const auto& item : disks[0]["items"])
            if (item["offset"].get<std::uint64_t>() == kMiB)
                return "7:" + std::to_string(item["index"].get<int>());
        throw std::runtime_error("the partition is not listed: " + listed.out + listed.err);
    }

    Kind kind_;
    TempDir dir_;
    TempDir logs_;
    FaultyDevice device_{dir_, 16 * kMiB};
    std::string mountPoint_;
    std::unique_ptr<ScopedMount> mount_;
    std::string file_;
    std::unique_ptr<DriveMapFile> map_;
};

struct FaultCase {
    Fault fault;
    std::uint64_t length; // of the faulty range, from the job's target
    const char* reported; // in the report's failed part
};

class CliFault : public ::testing::TestWithParam<std::tuple<Kind, FaultCase>> {};

TEST_P(CliFault, EndsTheItemWithItsErrorAndTheJobWithErrors) {
    const auto [kind, c] = GetParam();
    FaultyJob job(kind);
    const std::uint64_t at = job.target();
    job.device().inject(c.fault, at, c.length);
    // Files and free space are read back only when asked; disks and partitions by default.
    const bool asked = kind == Kind::File || kind == Kind::FreeSpace;
    const auto result =
        job.run(asked ? std::vector<std::string>{"--verify=last"} : std::vector<std::string>{});
    job.device().heal();

    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("done with errors"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(" done\n"), std::string::npos) << result.err;
    const std::string report = reportOf(result);
    ASSERT_FALSE(report.empty()) << result.err;
    EXPECT_TRUE(VerifyReport(report));
    const std::string failed =
        report.substr(report.find("NICHT GELÖSCHTE DATEN"),
                      report.find("Erfolgreich gelöschte Daten") - report.find("NICHT GELÖSCHTE"));
    std::string reported = c.reported;
    // A disk's offsets are the device's own.
    if (kind == Kind::Disk && (c.fault == Fault::ReadError || c.fault == Fault::CorruptReads))
        reported += std::to_string(at);
    EXPECT_NE(failed.find(reported), std::string::npos) << report;
    EXPECT_EQ(report.find("ohne Abweichung geprüft"), std::string::npos) << report;
    if (kind == Kind::File) {
        EXPECT_EQ(access(job.file().c_str(), F_OK), 0) << "a file not wiped must stay";
    }
}

// Offsets that name the device's bytes are those of disks and partitions; files and fill files
// name their own.
const FaultCase kFaults[] = {
    {Fault::WriteError, 1ull << 40, "Fehler beim "},
    {Fault::NoSpace, 1ull << 40, "Fehler beim "},
    {Fault::ReadError, 1ull << 40, "Prüfung von Durchgang 1 von 1: Lesefehler bei Byte "},
    {Fault::DropWrites, 1ull << 40, "Prüfung von Durchgang 1 von 1: "},
    {Fault::CorruptReads, 4096,
     "Prüfung von Durchgang 1 von 1: 4096 Byte abweichend, erste "
     "Abweichung bei Byte "},
    {Fault::Vanish, 1ull << 40, "Fehler beim "},
};

INSTANTIATE_TEST_SUITE_P(Faults, CliFault,
                         ::testing::Combine(::testing::Values(Kind::Disk, Kind::Partition,
                                                              Kind::File, Kind::FreeSpace),
                                            ::testing::ValuesIn(kFaults)),
                         [](const auto& info) {
                             std::string name = std::string(Name(std::get<0>(info.param))) + "_" +
                                                test::Name(std::get<1>(info.param).fault);
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

// Without a fault, files and free space read back as asked, and say so per item.
TEST(CliVerify, FilesAndFreeSpaceOfAHealthyDeviceAreReadBackWhenAsked) {
    for (const Kind kind : {Kind::File, Kind::FreeSpace}) {
        SCOPED_TRACE(Name(kind));
        FaultyJob job(kind);
        const auto result = job.run({"--verify=all"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const std::string item = kind == Kind::File ? job.file() : "T:\\";
        const std::string report = reportOf(result);
        EXPECT_NE(report.find(item + " (Durchgang 1 von 1 ohne Abweichung geprüft)\r\n"),
                  std::string::npos)
            << report;
    }
}

// A healthy device: the report says which passes were read back, and that none differed.
TEST(CliVerify, AHealthyDeviceIsReadBackAsAsked) {
    const struct {
        std::vector<std::string> options;
        bool afterTheCommand;
        const char* line;
    } cases[] = {
        {{}, false, "(Durchgang 3 von 3 ohne Abweichung geprüft)"},
        {{"--verify=last"}, false, "(Durchgang 3 von 3 ohne Abweichung geprüft)"},
        {{"--verify=all"}, true, "(Durchgänge 1 bis 3 von 3 ohne Abweichung geprüft)"},
        {{"--verify=off"}, true, "Prüfung nach dem Überschreiben: keine"},
    };
    TempDir dir;
    DiskImage image(dir, "disk.img", 8 * kMiB);
    LoopDevice loop(image.path());
    DriveMapFile map(dir, {{"7", loop.path()}});
    for (const auto& c : cases) {
        std::vector<std::string> args{cliPath(),  "--drives", map.path(), "--log-dir",
                                      dir.path(), "-y",       "-m",       "dod"};
        args.insert(c.afterTheCommand ? args.end() : args.begin() + 1, c.options.begin(),
                    c.options.end());
        args.insert(c.afterTheCommand ? args.end() - c.options.size() : args.end(),
                    {"disk", "7", "--no-reinit"});
        const auto result = RunCommand(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string report = reportOf(result);
        EXPECT_NE(report.find(c.line), std::string::npos) << report;
        EXPECT_EQ(report.find("ohne Abweichung geprüft") != std::string::npos,
                  c.options.empty() || c.options[0] != "--verify=off")
            << report;
    }
    const auto refused =
        RunCommand({cliPath(), "--drives", map.path(), "-y", "--verify=some", "disk", "7"});
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
}

} // namespace
} // namespace purgix
