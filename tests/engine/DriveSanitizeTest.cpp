#include "WiperFixture.h"
#include "engine/WipeLog.h"
#include "platform/ForwardingPlatform.h"
#include "storage/DriveInfos.h"

#include <gtest/gtest.h>

namespace purgix {
namespace {

using namespace testing;
using namespace test;

// An NVMe drive that is no real drive: it checks nothing itself but records every command it
// is sent, and answers as the case says.
class FakeNvmeDrive : public ForwardingPlatform {
public:
    std::uint8_t sanicap = 0x7;
    std::uint16_t sanitizeStatus = 0;
    // The Sanitize Status log at each poll (SSTAT, SPROG); the last one stays.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> log{{1, 0}};
    bool logUnreadable = false;
    std::vector<NvmeCommand> sent;

    bool NvmeAdminCommand(Handle&, const NvmeCommand& command, std::vector<std::uint8_t>& data,
                          std::uint16_t& status) override {
        sent.push_back(command);
        data.assign(command.DataLength, 0);
        status = 0;
        switch (command.Opcode) {
        case 0x06:
            data.at(328) = sanicap;
            break;
        case 0x84:
            status = sanitizeStatus;
            break;
        case 0x02: {
            if (logUnreadable) {
                SetLastError(ERROR_IO_DEVICE);
                return false;
            }
            const auto [sstat, sprog] = log[std::min(polls_++, log.size() - 1)];
            data.at(0) = static_cast<std::uint8_t>(sprog);
            data.at(1) = static_cast<std::uint8_t>(sprog >> 8);
            data.at(2) = static_cast<std::uint8_t>(sstat);
            data.at(3) = static_cast<std::uint8_t>(sstat >> 8);
            break;
        }
        default:
            status = 0x001; // invalid opcode
        }
        return true;
    }
    void Sleep(std::uint32_t) override {}

private:
    std::size_t polls_ = 0;
};

// The command as the standard lays it out, field by field.
std::string describe(const NvmeCommand& command) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "op %02X nsid %08X cdw10-15 %08X %08X %08X %08X %08X %08X len %u", command.Opcode,
                  command.Nsid, command.Cdw[0], command.Cdw[1], command.Cdw[2], command.Cdw[3],
                  command.Cdw[4], command.Cdw[5], command.DataLength);
    return text;
}

const std::string kIdentify =
    "op 06 nsid 00000000 cdw10-15 00000001 00000000 00000000 00000000 00000000 00000000 len 4096";
const std::string kStatusLog =
    "op 02 nsid FFFFFFFF cdw10-15 007F0081 00000000 00000000 00000000 00000000 00000000 len 512";
std::string sanitize(std::uint32_t cdw10) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", cdw10);
    return "op 84 nsid 00000000 cdw10-15 " + std::string(text) +
           " 00000000 00000000 00000000 00000000 00000000 len 0";
}

// Disk 7: an image with a partition table, taken for an NVMe drive.
struct SanitizeDisk {
    TempDir dir;
    TempDir logs;
    DiskImage image{dir, "disk.img", 8 << 20};
    DriveMapFile map{logs, {{"7", image.path()}}};
    ScopedDriveMap scoped{map.path()};
    std::unique_ptr<TDeviceInfo> disk;
    SanitizeDisk() {
        RequireRoot();
        WriteMbr(image.path(), {{2048, 4096, 0x83}});
        disk = std::make_unique<TDeviceInfo>(7);
        disk->Media.Kind = TMediaKind::mk_nvme;
    }
    bool hasTable() const { return RunCommand({"sfdisk", "--dump", image.path()}).exitCode == 0; }
};

TEST(DriveSanitize, EveryAnswerOfTheDriveEndsInItsReportLineAndStatus) {
    struct Case {
        const char* what;
        TSanitizeMode mode;
        std::function<void(FakeNvmeDrive&)> drive;
        std::vector<std::string> commands;
        TWipeResult result;
        std::string line; // after the caption
        bool table;       // the disk has a table afterwards
    };
    const std::string confirmed = "=> Vom Laufwerk bereinigt, vom Laufwerk bestätigt (NVMe "
                                  "Sanitize, ";
    const std::string refused = "=> Bereinigung durch das Laufwerk nicht möglich: ";
    const Case cases[] = {
        {"block erase, in progress, then done",
         sm_block,
         [](FakeNvmeDrive& d) {
             d.log = {{2, 0x4000}, {2, 0xC000}, {1, 0}};
         },
         {kIdentify, sanitize(0x2), kStatusLog, kStatusLog, kStatusLog},
         wrSuccess,
         confirmed + "Blocklöschung).",
         true},
        {"crypto erase chosen where it is all the drive offers",
         sm_auto,
         [](FakeNvmeDrive& d) {
             d.sanicap = 0x1;
             d.log = {{4, 0}};
         },
         {kIdentify, sanitize(0x4), kStatusLog},
         wrSuccess,
         confirmed + "kryptographische Löschung).",
         true},
        {"overwrite, one pass",
         sm_overwrite,
         [](FakeNvmeDrive&) {},
         {kIdentify, sanitize(0x13), kStatusLog},
         wrSuccess,
         confirmed + "Überschreiben im Laufwerk).",
         true},
        {"action the drive does not offer",
         sm_block,
         [](FakeNvmeDrive& d) { d.sanicap = 0x1; },
         {kIdentify},
         wrDeviceError,
         refused + "das Laufwerk bietet Blocklöschung nicht an.",
         true},
        {"drive without sanitize",
         sm_auto,
         [](FakeNvmeDrive& d) { d.sanicap = 0; },
         {kIdentify},
         wrDeviceError,
         refused + "das Laufwerk bietet keine Bereinigung (Sanitize) an.",
         true},
        {"command refused as unsupported",
         sm_block,
         [](FakeNvmeDrive& d) { d.sanitizeStatus = 0x002; },
         {kIdentify, sanitize(0x2)},
         wrDeviceError,
         "=> Laufwerk lehnt die Bereinigung ab (NVMe Sanitize, Blocklöschung): nicht "
         "unterstützt.",
         false},
        {"a sanitize already running",
         sm_block,
         [](FakeNvmeDrive& d) { d.sanitizeStatus = 0x01E; },
         {kIdentify, sanitize(0x2)},
         wrDeviceError,
         "=> Laufwerk lehnt die Bereinigung ab (NVMe Sanitize, Blocklöschung): eine Bereinigung "
         "läuft bereits.",
         false},
        {"sanitize failed in the drive",
         sm_block,
         [](FakeNvmeDrive& d) {
             d.log = {{2, 0x100}, {3, 0}};
         },
         {kIdentify, sanitize(0x2), kStatusLog, kStatusLog},
         wrDeviceError,
         "=> Bereinigung durch das Laufwerk fehlgeschlagen (NVMe Sanitize, Blocklöschung).",
         false},
        {"no sanitize recorded afterwards",
         sm_block,
         [](FakeNvmeDrive& d) {
             d.log = {{0, 0}};
         },
         {kIdentify, sanitize(0x2), kStatusLog},
         wrDeviceError,
         "=> Laufwerk bestätigt keine Bereinigung (NVMe Sanitize, Blocklöschung).",
         false},
        {"status log unreadable",
         sm_block,
         [](FakeNvmeDrive& d) { d.logUnreadable = true; },
         {kIdentify, sanitize(0x2), kStatusLog},
         wrDeviceError,
         "=> Bereinigungsstatus nicht lesbar, Ergebnis unbestätigt (NVMe Sanitize, "
         "Blocklöschung).",
         false},
    };
    for (const Case& c : cases) {
        SanitizeDisk disk;
        FakeNvmeDrive drive;
        c.drive(drive);
        auto wiper = fileWiper(disk.logs, {}, kBuiltinMethodGUIDs[0]);
        wiper->JobKind = jk_disk;
        wiper->Disks = {disk.disk.get()};
        wiper->Settings.Sanitize = c.mode;
        wiper->Settings.ReinitDisk = true;
        RecordingSink sink(*wiper);
        TWipeResult result{-1};
        {
            ScopedPlatform scoped(drive);
            ASSERT_EQ(wiper->Prepare(), wrSuccess) << c.what;
            result = wiper->Execute();
            wiper->Finish();
        }
        const std::string report = readFile(wiper->LogFileName);
        EXPECT_EQ(result, c.result) << c.what << "\n" << report;
        std::vector<std::string> commands;
        for (const NvmeCommand& command : drive.sent)
            commands.push_back(describe(command));
        EXPECT_EQ(commands, c.commands) << c.what;
        const std::string& part = c.result == wrSuccess ? wiper->LogSucceeded : wiper->LogFailed;
        EXPECT_NE(part.find(disk.disk->Caption + c.line), std::string::npos) << c.what << "\n"
                                                                             << report;
        EXPECT_EQ(report.find("Löschmethode:\t\t\tBereinigung durch das Laufwerk"),
                  report.find("Löschmethode:"))
            << report;
        EXPECT_TRUE(VerifyReport(report));
        // A refusal before the command leaves the disk as it was; a confirmed sanitize gets the
        // new table, an unconfirmed one none.
        EXPECT_EQ(disk.hasTable(), c.table) << c.what;
        if (c.result == wrSuccess) {
            EXPECT_NE(report.find("=> Laufwerk wurde erfolgreich partitioniert."),
                      std::string::npos);
            ASSERT_FALSE(sink.stores.empty());
            EXPECT_EQ(sink.stores.back().JobDone, sink.stores.back().JobTotal);
        }
    }
}

TEST(DriveSanitize, ProgressIsShownAndACancelDoesNotClaimTheResult) {
    SanitizeDisk disk;
    FakeNvmeDrive drive;
    drive.log = {{2, 0x8000}};
    auto wiper = fileWiper(disk.logs, {}, kBuiltinMethodGUIDs[0]);
    wiper->JobKind = jk_disk;
    wiper->Disks = {disk.disk.get()};
    wiper->Settings.Sanitize = sm_block;
    int polls = 0;
    RecordingSink sink(*wiper, [&](const TProgress&) { return ++polls == 3; });
    {
        ScopedPlatform scoped(drive);
        ASSERT_EQ(wiper->Prepare(), wrSuccess);
        EXPECT_EQ(wiper->Execute(), wrSuccess);
        wiper->Finish();
    }
    const std::string report = readFile(wiper->LogFileName);
    ASSERT_GE(sink.stores.size(), 3u);
    EXPECT_EQ(sink.stores[0].PassDone * 2, disk.disk->DiskSize);
    EXPECT_NE(report.find("=> Bereinigung läuft im Laufwerk weiter, ihr Ergebnis wurde nicht "
                          "abgewartet (NVMe Sanitize, Blocklöschung)."),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("(Abbruch durch Anwender)"), std::string::npos) << report;
    EXPECT_EQ(report.find("bestätigt ("), std::string::npos) << report;
}

// Drives of other kinds are not sent these commands at all.
TEST(DriveSanitize, OtherDrivesAreRefusedWithoutACommand) {
    SanitizeDisk disk;
    disk.disk->Media.Kind = TMediaKind::mk_ssd;
    FakeNvmeDrive drive;
    auto wiper = fileWiper(disk.logs, {}, kBuiltinMethodGUIDs[0]);
    wiper->JobKind = jk_disk;
    wiper->Disks = {disk.disk.get()};
    wiper->Settings.Sanitize = sm_auto;
    ScopedPlatform scoped(drive);
    ASSERT_EQ(wiper->Prepare(), wrSuccess);
    EXPECT_EQ(wiper->Execute(), wrDeviceError);
    EXPECT_TRUE(drive.sent.empty());
    EXPECT_NE(wiper->LogFailed.find(disk.disk->Caption +
                                    "=> Bereinigung durch das Laufwerk nicht möglich: "
                                    "Bereinigungsbefehle gehen nur an NVMe-Laufwerke."),
              std::string::npos)
        << wiper->LogFailed;
    EXPECT_TRUE(disk.hasTable());
}

} // namespace
} // namespace purgix
