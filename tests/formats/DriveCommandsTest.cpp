/*
 * Drives the builders and parsers of drive erase commands with hand-made buffers: NVMe Identify
 * data, Format NVM, namespace lists and the Sanitize Status log; ATA pass-through and SCSI command
 * blocks compared byte for byte; ATA Identify words, SCSI sense in fixed and descriptor form, the
 * Control mode page and reported command support. Each parser is also handed a buffer too short
 * for it, and several cases check that a failed parse leaves no earlier or partial result behind.
 */
#include "formats/DriveCommands.h"

#include "fixtures/Files.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

namespace purgix {
namespace {

// Identify Controller data with SANICAP, OACS and FNA set; every other byte 0xFF where the
// case says so, so that a neighbouring field read by mistake shows.
std::vector<std::uint8_t> identify(std::uint8_t sanicap, std::uint8_t oacs, std::uint8_t fna,
                                   std::uint8_t fill) {
    // Every byte starts as fill. SANICAP is written as the low byte of its four-byte field and
    // OACS as the low byte of its two-byte field, so with fill 0xFF only the bytes under test
    // carry set bits.
    std::vector<std::uint8_t> data(kNvmeIdentifySize, fill);
    data[328] = sanicap;
    data[329] = data[330] = data[331] = 0;
    data[256] = oacs;
    data[257] = 0;
    data[524] = fna;
    return data;
}

// Reading the cases: SANICAP bits 0, 1 and 2 give crypto, block and overwrite sanitize (0x07 all,
// 0x02 block only, 0x01 crypto only, 0xF8 none); OACS bit 1 gives Format NVM, which is clear in
// 0xFD; FNA bit 2 gives crypto erase on format, which is clear in 0xFB.
TEST(DriveCommands, IdentifyControllerTellsWhatTheDriveCanErase) {
    struct Case {
        std::uint8_t sanicap, oacs, fna, fill;
        bool crypto, block, overwrite, format, formatCrypto;
    };
    for (const Case c : {Case{0x07, 0x02, 0x04, 0x00, true, true, true, true, true},
                         Case{0x02, 0x00, 0x00, 0xFF, false, true, false, false, false},
                         Case{0x01, 0xFD, 0xFB, 0xFF, true, false, false, false, false},
                         Case{0xF8, 0x00, 0x00, 0x00, false, false, false, false, false}}) {
        NvmeEraseAbilities abilities;
        ASSERT_TRUE(
            ParseNvmeIdentifyController(identify(c.sanicap, c.oacs, c.fna, c.fill), abilities));
        EXPECT_EQ(abilities.SanitizeCrypto, c.crypto) << int(c.sanicap);
        EXPECT_EQ(abilities.SanitizeBlock, c.block) << int(c.sanicap);
        EXPECT_EQ(abilities.SanitizeOverwrite, c.overwrite) << int(c.sanicap);
        EXPECT_EQ(abilities.FormatNvm, c.format) << int(c.oacs);
        EXPECT_EQ(abilities.FormatCryptoErase, c.formatCrypto) << int(c.fna);
        EXPECT_EQ(abilities.Supports(SanitizeAction::Block), c.block);
    }
    // A failed parse, here on a buffer one byte short of kNvmeIdentifySize, must also clear what
    // the output held before, so SanitizeBlock, set by hand, has to come back false.
    NvmeEraseAbilities abilities;
    abilities.SanitizeBlock = true;
    const std::vector<std::uint8_t> cut(kNvmeIdentifySize - 1, 0xFF);
    EXPECT_FALSE(ParseNvmeIdentifyController(cut, abilities));
    EXPECT_FALSE(abilities.SanitizeBlock);
}

// Format NVM and the Identify structures it needs, field by field as NVMe lays them out.
TEST(DriveCommands, FormatNvmKeepsTheNamespacesFormatAndErases) {
    // cdw10 as the cases build it: the LBAF from the low nibble of FLBAS, FLBAS bit 4 kept at bit
    // 4, the DPS protection type (bits 0 to 2) moved to bits 5 to 7, DPS bit 3 to bit 8, the erase
    // setting in bits 9 to 11 (0x200 user data, 0x400 crypto), and FLBAS bits 5 and 6 to bits 12
    // and 13. So 0x12 and 0x09 with crypto give 0x400 | 0x100 | 0x20 | 0x12 = 0x532.
    struct Case {
        std::uint8_t flbas, dps;
        bool crypto;
        std::uint32_t cdw10;
    };
    for (const Case c : {Case{0x00, 0x00, false, 0x200}, Case{0x00, 0x00, true, 0x400},
                         Case{0x12, 0x09, true, 0x532}, Case{0x25, 0x03, false, 0x1265},
                         Case{0x0F, 0xF0, false, 0x20F}}) {
        // With fill 0xFF every other byte of the namespace data is set, so a field read from the
        // wrong offset shows in cdw10; the last case shows that DPS bits 4 to 7 add nothing, since
        // 0xF0 leaves 0x20F.
        std::vector<std::uint8_t> data(kNvmeIdentifySize, 0xFF);
        data[26] = c.flbas;
        data[29] = c.dps;
        NvmeNamespaceFormat format;
        ASSERT_TRUE(ParseNvmeNamespaceFormat(data, format));
        // Namespace 3 and the 5000 ms timeout must arrive unchanged; the command carries no data,
        // and every dword after cdw10 stays zero.
        const NvmeCommand command = NvmeFormatErase(3, format, c.crypto, 5000);
        EXPECT_EQ(command.Opcode, 0x80);
        EXPECT_EQ(command.Nsid, 3u);
        EXPECT_EQ(command.Cdw[0], c.cdw10) << int(c.flbas) << " " << int(c.dps);
        EXPECT_TRUE(std::all_of(command.Cdw.begin() + 1, command.Cdw.end(),
                                [](std::uint32_t d) { return d == 0; }));
        EXPECT_EQ(command.DataLength, 0u);
        EXPECT_EQ(command.TimeoutMs, 5000u);
    }
    NvmeNamespaceFormat format;
    // A buffer of 100 bytes is refused even though bytes 26 and 29 lie inside it.
    EXPECT_FALSE(ParseNvmeNamespaceFormat(std::vector<std::uint8_t>(100, 0), format));

    // FPI: supported in bit 7, what remains in percent below it.
    for (const auto& [fpi, known, done] : {std::tuple{0x00, false, 0},
                                           {0x80, true, 65535},
                                           {0x80 | 60, true, 26214},
                                           {0x80 | 100, true, 0},
                                           {0x80 | 101, false, 0},
                                           {0x7F, false, 0}}) {
        // FPI is reported as work done out of 65535: 60 percent left gives 40 percent of 65535,
        // which is 26214, and 0 left gives 65535. A remainder over 100, or a clear bit 7, counts
        // as unknown and leaves 0; progress starts at 1 to show that it is overwritten either way.
        std::vector<std::uint8_t> data(kNvmeIdentifySize, 0);
        data[32] = static_cast<std::uint8_t>(fpi);
        std::uint16_t progress = 1;
        EXPECT_EQ(ParseNvmeFormatProgress(data, progress), known) << fpi;
        EXPECT_EQ(progress, done) << fpi;
    }
    std::uint16_t progress = 0;
    // Byte 32 needs 33 bytes, so a buffer of 32 is refused.
    EXPECT_FALSE(ParseNvmeFormatProgress(std::vector<std::uint8_t>(32, 0x80), progress));

    // Identify uses opcode 0x06 with a 4096-byte answer. CNS 0 in cdw10 asks for one namespace;
    // CNS 2 with namespace 0 asks for the list of active ones.
    const NvmeCommand ns = NvmeIdentifyNamespace(7);
    EXPECT_EQ(ns.Opcode, 0x06);
    EXPECT_EQ(ns.Nsid, 7u);
    EXPECT_EQ(ns.Cdw[0], 0u);
    EXPECT_EQ(ns.DataLength, 4096u);
    const NvmeCommand list = NvmeActiveNamespaces();
    EXPECT_EQ(list.Nsid, 0u);
    EXPECT_EQ(list.Cdw[0], 2u);
    EXPECT_EQ(list.DataLength, 4096u);

    // The list is read as little-endian 32-bit IDs up to the first zero. Bytes 0, 4 and 9 give 1,
    // 2 and 0x100 = 256; bytes 12 to 15 are zero, so the 9 at byte 16 is never reached.
    std::vector<std::uint8_t> ids(kNvmeIdentifySize, 0);
    EXPECT_TRUE(ParseNvmeNamespaceList(ids).empty());
    ids[0] = 1;
    ids[4] = 2;
    ids[9] = 1;  // 256
    ids[16] = 9; // after the end of the list
    EXPECT_EQ(ParseNvmeNamespaceList(ids), (std::vector<std::uint32_t>{1, 2, 256}));
    // Without a zero the list runs to entry 1024, which is 4096 / 4; a buffer one byte short of
    // the structure yields no IDs at all.
    std::vector<std::uint8_t> full(kNvmeIdentifySize, 0x01);
    EXPECT_EQ(ParseNvmeNamespaceList(full).size(), 1024u);
    EXPECT_TRUE(ParseNvmeNamespaceList(std::span(full).first(4095)).empty());

    // FNA bits 0 and 1: a format, or its erase, that reaches every namespace.
    NvmeEraseAbilities abilities;
    // FNA 0x03 sets bits 0 and 1; 0x04 has only bit 2, and with it both all-namespace flags must
    // stay clear.
    ASSERT_TRUE(ParseNvmeIdentifyController(identify(0, 0x02, 0x03, 0), abilities));
    EXPECT_TRUE(abilities.FormatAllNamespaces);
    EXPECT_TRUE(abilities.FormatEraseAllNamespaces);
    ASSERT_TRUE(ParseNvmeIdentifyController(identify(0, 0x02, 0x04, 0), abilities));
    EXPECT_FALSE(abilities.FormatAllNamespaces || abilities.FormatEraseAllNamespaces);
}

TEST(DriveCommands, SanitizeStatusLog) {
    // The page as parsed: bytes 0 and 1 hold the progress, little-endian; bits 0 to 2 of byte 2
    // hold the status and bits 3 to 7 the count of overwrite passes; bit 0 of byte 3 is the global
    // data erased flag.
    std::vector<std::uint8_t> page(kNvmeSanitizeLogSize, 0);
    page[0] = 0x00;
    page[1] = 0x80;          // half way
    page[2] = 0x02 | 3 << 3; // in progress, three overwrite passes done
    page[3] = 0x01;          // global data erased
    NvmeSanitizeStatus status;
    ASSERT_TRUE(ParseNvmeSanitizeStatus(page, status));
    EXPECT_EQ(status.Status, NvmeSanitizeStatus::InProgress);
    EXPECT_EQ(status.Progress, 0x8000);
    EXPECT_EQ(status.OverwritePasses, 3);
    EXPECT_TRUE(status.GlobalDataErased);
    EXPECT_FALSE(status.Succeeded());
    // Statuses 1 and 4 both count as success; 2, in progress, does not.
    for (const std::uint8_t done : {1, 4}) {
        page[2] = done;
        ASSERT_TRUE(ParseNvmeSanitizeStatus(page, status));
        EXPECT_TRUE(status.Succeeded()) << int(done);
    }
    // Seven bytes are too few. The status before this parse was 4, a success, so the failed parse
    // must reset it.
    EXPECT_FALSE(ParseNvmeSanitizeStatus(std::span(page).first(7), status));
    EXPECT_FALSE(status.Succeeded());
}

// Every CDB as SAT, ACS and SBC lay it out, written out by hand from the standards' tables.
TEST(DriveCommands, AtaAndScsiCommandsByteForByte) {
    // dataLength is what the device sends back, while bytes sent live in Data, which is why the
    // to-device cases expect 0 there. dataHead holds the first bytes sent, as hex pairs.
    struct Case {
        const char* what;
        ScsiCommand command;
        std::string cdb;
        ScsiDirection direction;
        std::uint32_t dataLength;
        std::string dataHead; // the first bytes sent to the device
    };
    // Each ATA command rides in a sixteen-byte CDB that starts with 0x85, with 0x40 in byte 13 and
    // the ATA command code in byte 14. The password and erase commands send a block whose first
    // word holds the options (02 for enhanced erase) and whose password starts at byte 2.
    const Case cases[] = {
        {"IDENTIFY DEVICE", AtaIdentifyDevice(), "85 08 0E 00 00 00 01 00 00 00 00 00 00 40 EC 00",
         ScsiDirection::FromDevice, 512, ""},
        {"SANITIZE BLOCK ERASE EXT", AtaSanitize(SanitizeAction::Block),
         "85 07 00 00 12 00 00 42 72 00 45 00 6B 40 B4 00", ScsiDirection::None, 0, ""},
        {"SANITIZE CRYPTO SCRAMBLE EXT", AtaSanitize(SanitizeAction::Crypto),
         "85 07 00 00 11 00 00 43 70 00 79 00 72 40 B4 00", ScsiDirection::None, 0, ""},
        {"SANITIZE OVERWRITE EXT", AtaSanitize(SanitizeAction::Overwrite),
         "85 07 00 00 14 00 01 00 00 57 00 4F 00 40 B4 00", ScsiDirection::None, 0, ""},
        {"SANITIZE STATUS EXT", AtaSanitizeStatus(),
         "85 07 20 00 00 00 00 00 00 00 00 00 00 40 B4 00", ScsiDirection::None, 0, ""},
        {"SECURITY SET PASSWORD", AtaSecuritySetPassword("Purgix"),
         "85 0A 06 00 00 00 01 00 00 00 00 00 00 40 F1 00", ScsiDirection::ToDevice, 0,
         "00 00 50 75 72 67 69 78 00"},
        {"SECURITY ERASE PREPARE", AtaSecurityErasePrepare(),
         "85 06 00 00 00 00 00 00 00 00 00 00 00 40 F3 00", ScsiDirection::None, 0, ""},
        {"SECURITY ERASE UNIT", AtaSecurityEraseUnit("pw", false, 1000),
         "85 0A 06 00 00 00 01 00 00 00 00 00 00 40 F4 00", ScsiDirection::ToDevice, 0,
         "00 00 70 77 00"},
        {"SECURITY ERASE UNIT, enhanced", AtaSecurityEraseUnit("pw", true, 1000),
         "85 0A 06 00 00 00 01 00 00 00 00 00 00 40 F4 00", ScsiDirection::ToDevice, 0,
         "02 00 70 77 00"},
        {"SCSI SANITIZE block erase", ScsiSanitize(SanitizeAction::Block),
         "48 82 00 00 00 00 00 00 00 00", ScsiDirection::None, 0, ""},
        {"SCSI SANITIZE crypto erase", ScsiSanitize(SanitizeAction::Crypto),
         "48 83 00 00 00 00 00 00 00 00", ScsiDirection::None, 0, ""},
        {"SCSI SANITIZE overwrite", ScsiSanitize(SanitizeAction::Overwrite),
         "48 81 00 00 00 00 00 00 08 00", ScsiDirection::ToDevice, 0, "01 00 00 04 00 00 00 00"},
        {"REPORT SUPPORTED OPERATION CODES, SANITIZE block erase",
         ScsiReportSanitizeSupport(SanitizeAction::Block), "A3 0C 02 48 00 02 00 00 00 40 00 00",
         ScsiDirection::FromDevice, 64, ""},
        {"REPORT SUPPORTED OPERATION CODES, SANITIZE overwrite",
         ScsiReportSanitizeSupport(SanitizeAction::Overwrite),
         "A3 0C 02 48 00 01 00 00 00 40 00 00", ScsiDirection::FromDevice, 64, ""},
        {"REQUEST SENSE", ScsiRequestSense(), "03 00 00 00 12 00", ScsiDirection::FromDevice, 18,
         ""},
        {"SECURITY DISABLE PASSWORD", AtaSecurityDisablePassword("Purgix"),
         "85 0A 06 00 00 00 01 00 00 00 00 00 00 40 F6 00", ScsiDirection::ToDevice, 0,
         "00 00 50 75 72 67 69 78 00"},
        {"MODE SENSE(10), Control page", ScsiModeSenseControl(), "5A 08 0A 00 00 00 00 01 08 00",
         ScsiDirection::FromDevice, 264, ""},
        {"MODE SELECT(10), Control page with D_SENSE",
         ScsiModeSelectControl(
             std::vector<std::uint8_t>{0x8A, 0x0A, 0x02, 0x10, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0x1E},
             true),
         "55 10 00 00 00 00 00 00 14 00", ScsiDirection::ToDevice, 0,
         "00 00 00 00 00 00 00 00 0A 0A 06 10 00 00 00 00 FF FF 00 1E"},
        {"MODE SELECT(10), Control page without D_SENSE",
         ScsiModeSelectControl(
             std::vector<std::uint8_t>{0x0A, 0x0A, 0x06, 0x10, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0x1E},
             false),
         "55 10 00 00 00 00 00 00 14 00", ScsiDirection::ToDevice, 0,
         "00 00 00 00 00 00 00 00 0A 0A 02 10 00 00 00 00 FF FF 00 1E"},
    };
    // The MODE SELECT cases expect eight zero header bytes, then the page with PS (0x80 of its
    // first byte) cleared and D_SENSE (bit 2 of its third byte) set or cleared as asked; 8 + 12 =
    // 20 is the length in the CDB.
    for (const Case& c : cases) {
        EXPECT_EQ(test::HexBytes(c.command.Cdb), c.cdb) << c.what;
        EXPECT_EQ(c.command.Direction, c.direction) << c.what;
        EXPECT_EQ(c.command.DataLength, c.dataLength) << c.what;
        if (c.direction == ScsiDirection::ToDevice) {
            // A hex string of n bytes has 3n - 1 characters, so (size + 1) / 3 recovers n: "00 00
            // 70 77 00" has 14 characters and 5 bytes.
            const std::size_t head = (c.dataHead.size() + 1) / 3;
            ASSERT_GE(c.command.Data.size(), head) << c.what;
            EXPECT_EQ(test::HexBytes(std::span(c.command.Data).first(head)), c.dataHead) << c.what;
            // An ATA data block is exactly 512 bytes, and every byte past the head must be zero.
            if (c.command.Cdb[0] == 0x85) {
                EXPECT_EQ(c.command.Data.size(), 512u) << c.what;
                EXPECT_EQ(std::count(c.command.Data.begin() + head, c.command.Data.end(), 0),
                          static_cast<std::ptrdiff_t>(512 - head))
                    << c.what;
            }
        } else {
            EXPECT_TRUE(c.command.Data.empty()) << c.what;
        }
    }
    // The erase timeout passes through unchanged, here two hours in milliseconds.
    EXPECT_EQ(AtaSecurityEraseUnit("pw", true, 7'200'000).TimeoutMs, 7'200'000u);
    // A password longer than the field is cut at 32 bytes, never spilt into the reserved words.
    const ScsiCommand longPassword = AtaSecuritySetPassword(std::string(40, 'x'));
    EXPECT_EQ(std::count(longPassword.Data.begin(), longPassword.Data.end(), 'x'), 32);
}

TEST(DriveCommands, AtaIdentifyTellsSecurityAndSanitize) {
    struct Case {
        std::uint16_t w59, w82, w85, w89, w90, w128;
        AtaIdentity expected;
    };
    // identity() assigns the flags in the order of the fields array below, so each case's list
    // must keep that order.
    auto identity = [](std::initializer_list<bool> flags, std::uint32_t erase,
                       std::uint32_t enhanced) {
        AtaIdentity id;
        bool* fields[] = {&id.SecuritySupported,    &id.SecurityEnabled,
                          &id.SecurityLocked,       &id.SecurityFrozen,
                          &id.SecurityCountExpired, &id.EnhancedEraseSupported,
                          &id.SanitizeSupported,    &id.SanitizeCrypto,
                          &id.SanitizeOverwrite,    &id.SanitizeBlock};
        std::size_t i = 0;
        for (const bool flag : flags)
            *fields[i++] = flag;
        id.EraseMinutes = erase;
        id.EnhancedEraseMinutes = enhanced;
        return id;
    };
    // Erase times are words 89 and 90 doubled. The old form uses the low byte only (0x0005 gives
    // 10, 0x0107 gives 14); bit 15 selects fifteen bits (0x8123 gives 0x246). Word 128 0x0029 sets
    // bits 0, 3 and 5, read as supported, frozen and enhanced erase.
    const Case cases[] = {
        // Nothing offered; words 89 and 90 in the old eight-bit form.
        {0x0000, 0x0000, 0x0000, 0x0005, 0x0107, 0x0000,
         identity({false, false, false, false, false, false, false, false, false, false}, 10, 14)},
        // Security supported, frozen, enhanced erase; fifteen-bit erase times.
        {0x0000, 0x0002, 0x0000, 0x8123, 0x8001, 0x0029,
         identity({true, false, false, true, false, true, false, false, false, false}, 0x246, 2)},
        // Enabled and locked, count expired.
        {0x0000, 0x0002, 0x0002, 0, 0, 0x0017,
         identity({true, true, true, false, true, false, false, false, false, false}, 0, 0)},
        // The sanitize feature set with all three actions.
        {0xF000, 0, 0, 0, 0, 0,
         identity({false, false, false, false, false, false, true, true, true, true}, 0, 0)},
        // Crypto scramble only; action bits without the feature set count for nothing.
        {0x3000, 0, 0, 0, 0, 0,
         identity({false, false, false, false, false, false, true, true, false, false}, 0, 0)},
        {0xE000, 0, 0, 0, 0, 0,
         identity({false, false, false, false, false, false, false, false, false, false}, 0, 0)},
    };
    // In word 59 as the cases use it, bit 12 is the sanitize feature set and bits 13, 14 and 15
    // are crypto, overwrite and block; the action bits count only with bit 12, so 0xE000 gives
    // nothing.
    for (const Case& c : cases) {
        std::vector<std::uint8_t> data(512, 0);
        for (const auto& [index, value] : {std::pair{59, c.w59},
                                           {82, c.w82},
                                           {85, c.w85},
                                           {89, c.w89},
                                           {90, c.w90},
                                           {128, c.w128}}) {
            // Words are little-endian at byte 2 * index.
            data[2 * index] = static_cast<std::uint8_t>(value);
            data[2 * index + 1] = static_cast<std::uint8_t>(value >> 8);
        }
        AtaIdentity id;
        ASSERT_TRUE(ParseAtaIdentify(data, id));
        const AtaIdentity& e = c.expected;
        const std::string at = "w59 " + std::to_string(c.w59) + " w128 " + std::to_string(c.w128);
        EXPECT_EQ(id.SecuritySupported, e.SecuritySupported) << at;
        EXPECT_EQ(id.SecurityEnabled, e.SecurityEnabled) << at;
        EXPECT_EQ(id.SecurityLocked, e.SecurityLocked) << at;
        EXPECT_EQ(id.SecurityFrozen, e.SecurityFrozen) << at;
        EXPECT_EQ(id.SecurityCountExpired, e.SecurityCountExpired) << at;
        EXPECT_EQ(id.EnhancedEraseSupported, e.EnhancedEraseSupported) << at;
        EXPECT_EQ(id.EraseMinutes, e.EraseMinutes) << at;
        EXPECT_EQ(id.EnhancedEraseMinutes, e.EnhancedEraseMinutes) << at;
        for (const SanitizeAction action :
             {SanitizeAction::Block, SanitizeAction::Crypto, SanitizeAction::Overwrite})
            EXPECT_EQ(id.Supports(action), e.Supports(action)) << at;
    }
    AtaIdentity id;
    // 511 bytes of 0xFF are refused, and none of those set bits may reach the flags.
    EXPECT_FALSE(ParseAtaIdentify(std::vector<std::uint8_t>(511, 0xFF), id));
    EXPECT_FALSE(id.SecurityFrozen);
}

TEST(DriveCommands, SenseInBothFormats) {
    ScsiSense sense;
    // Descriptor format with the ATA Status Return of SANITIZE STATUS EXT: in progress, half way.
    const std::vector<std::uint8_t> ata = {0x72, 0x01, 0x00, 0x1D, 0,    0,    0,    0x0E,
                                           0x09, 0x0C, 0x01, 0x00, 0x40, 0x00, 0x12, 0x00,
                                           0x34, 0x80, 0x56, 0x78, 0x40, 0x50};
    // In descriptor form the key is in byte 1, ASC and ASCQ in bytes 2 and 3, and the additional
    // length 0x0E in byte 7, making 22 bytes. The ATA return at byte 8 gives count 0x4000 from
    // bytes 12 and 13; bytes 15, 17 and 19 give LBA bits 0 to 23 (0x788000), and bytes 14, 16 and
    // 18 give bits 24 to 47 (0x563412).
    ASSERT_TRUE(ParseScsiSense(ata, sense));
    EXPECT_EQ(sense.Key, 0x1);
    EXPECT_EQ(sense.Ascq, 0x1D);
    ASSERT_TRUE(sense.HasAtaReturn);
    EXPECT_EQ(sense.Ata.Count, 0x4000);
    EXPECT_EQ(sense.Ata.Lba, 0x563412788000u);
    EXPECT_EQ(sense.Ata.Status, 0x50);
    EXPECT_EQ(sense.Ata.Device, 0x40);
    // The sanitize state is read from the count: bit 14 is in progress, bit 15 completed without
    // error, bit 13 frozen. The progress is the low 16 bits of the LBA, 0x8000 here.
    const AtaSanitizeState state = AtaSanitizeStateOf(sense.Ata);
    EXPECT_TRUE(state.InProgress);
    EXPECT_FALSE(state.CompletedWithoutError);
    EXPECT_FALSE(state.Frozen);
    EXPECT_EQ(state.Progress, 0x8000);
    EXPECT_TRUE(AtaSanitizeStateOf({.Count = 0x8000}).CompletedWithoutError);
    EXPECT_TRUE(AtaSanitizeStateOf({.Count = 0x2000}).Frozen);

    // A descriptor that claims more than the sense holds is not read.
    std::vector<std::uint8_t> cut = ata;
    // Length 0x0D makes the sense 21 bytes, one short of where the descriptor ends, yet the sense
    // itself still parses.
    cut[7] = 0x0D;
    ASSERT_TRUE(ParseScsiSense(cut, sense));
    EXPECT_FALSE(sense.HasAtaReturn);

    // Fixed format during a SCSI sanitize: NOT READY, 04/1B, a quarter done.
    const std::vector<std::uint8_t> fixed = {0x70, 0, 0x02, 0,    0,    0, 0,    0x0A, 0,
                                             0,    0, 0,    0x04, 0x1B, 0, 0x80, 0x40, 0x00};
    // In fixed form the key is in byte 2 and ASC and ASCQ in bytes 12 and 13; bit 7 of byte 15
    // marks bytes 16 and 17 as a valid big-endian progress, 0x4000.
    ASSERT_TRUE(ParseScsiSense(fixed, sense));
    EXPECT_EQ(sense.Key, 0x2);
    EXPECT_EQ(sense.Asc, 0x04);
    EXPECT_EQ(sense.Ascq, 0x1B);
    ASSERT_TRUE(sense.ProgressValid);
    EXPECT_EQ(sense.Progress, 0x4000);
    std::vector<std::uint8_t> noSksv = fixed;
    noSksv[15] = 0;
    ASSERT_TRUE(ParseScsiSense(noSksv, sense));
    EXPECT_FALSE(sense.ProgressValid);

    // Descriptor format with the sense-key-specific descriptor.
    const std::vector<std::uint8_t> sks = {0x72, 0x02, 0x04, 0x1B, 0,    0,    0,    0x08,
                                           0x02, 0x06, 0x00, 0x00, 0x80, 0x20, 0x00, 0x00};
    // The sense-key-specific descriptor, type 0x02 at byte 8, carries SKSV in byte 12 and the
    // progress 0x2000 in bytes 13 and 14.
    ASSERT_TRUE(ParseScsiSense(sks, sense));
    ASSERT_TRUE(sense.ProgressValid);
    EXPECT_EQ(sense.Progress, 0x2000);

    // Fixed format with ATA PASS-THROUGH INFORMATION AVAILABLE, as a translation answers unless
    // told to use descriptors: the low bytes, and whether high ones were left out.
    std::vector<std::uint8_t> fixedAta = {0xF0, 0,    0x01, 0x04, 0x51, 0x40, 0x00, 0x0A, 0x80,
                                          0x34, 0x12, 0x56, 0x00, 0x1D, 0,    0,    0,    0};
    // In fixed form bytes 3 to 6 hold error, status, device and count, and bytes 9, 10 and 11 hold
    // the LBA low, mid and high bytes, giving 0x561234. Whole stays true only while neither 0x40
    // nor 0x20 joins 0x80 in byte 8.
    ASSERT_TRUE(ParseScsiSense(fixedAta, sense));
    ASSERT_TRUE(sense.HasAtaReturn);
    EXPECT_EQ(sense.Ata.Error, 0x04);
    EXPECT_EQ(sense.Ata.Status, 0x51);
    EXPECT_EQ(sense.Ata.Device, 0x40);
    EXPECT_EQ(sense.Ata.Count, 0);
    EXPECT_EQ(sense.Ata.Lba, 0x561234u);
    EXPECT_TRUE(sense.Ata.Whole);
    for (const std::uint8_t upper : {0x40, 0x20}) {
        fixedAta[8] = static_cast<std::uint8_t>(0x80 | upper);
        ASSERT_TRUE(ParseScsiSense(fixedAta, sense));
        EXPECT_FALSE(sense.Ata.Whole) << int(upper);
    }
    // ASCQ 0x1E is not the ATA information code, so no ATA return is read, and Whole is true
    // again.
    fixedAta[13] = 0x1E;
    ASSERT_TRUE(ParseScsiSense(fixedAta, sense));
    EXPECT_FALSE(sense.HasAtaReturn);
    EXPECT_TRUE(sense.Ata.Whole);

    // ILLEGAL REQUEST: invalid operation code and invalid field in CDB keep the command back.
    for (const std::uint8_t asc : {0x20, 0x24}) {
        // Sense key 5 with ASC 0x20 or 0x24 counts as refused.
        const std::vector<std::uint8_t> refused = {0x72, 0x05, asc, 0x00, 0, 0, 0, 0};
        ASSERT_TRUE(ParseScsiSense(refused, sense));
        EXPECT_TRUE(sense.CommandRefused()) << int(asc);
    }
    // Response code 0x00 is neither form and is refused. Three bytes are too short, and the failed
    // parse must leave nothing that counts as refused.
    EXPECT_FALSE(ParseScsiSense(std::vector<std::uint8_t>{0x00, 0, 0, 0, 0, 0, 0, 0}, sense));
    EXPECT_FALSE(ParseScsiSense(std::vector<std::uint8_t>{0x72, 0x05, 0x20}, sense));
    EXPECT_FALSE(sense.CommandRefused());
}

TEST(DriveCommands, ControlPageOutOfModeSense) {
    // Header with a block descriptor of eight bytes, then the page (PS set, D_SENSE clear).
    std::vector<std::uint8_t> answer = {0, 26, 0, 0, 0,    0,    0,    8,    1,    2,
                                        3, 4,  5, 6, 7,    8,    0x8A, 0x0A, 0x02, 0,
                                        0, 0,  0, 0, 0xFF, 0xFF, 0,    0x1E};
    // The answer has mode data length 26 in bytes 0 and 1, for 28 bytes in all, and block
    // descriptor length 8 in bytes 6 and 7. After the descriptor comes the page at byte 16: 0x8A
    // with length 0x0A, twelve bytes, returned as they stand with PS included.
    std::vector<std::uint8_t> page;
    ASSERT_TRUE(ParseScsiControlPage(answer, page));
    EXPECT_EQ(test::HexBytes(page), "8A 0A 02 00 00 00 00 00 FF FF 00 1E");
    EXPECT_FALSE(ControlPageDescriptorSense(page));
    // Byte 18 of the answer is the third byte of the page, and its bit 2 is D_SENSE.
    answer[18] |= 0x04;
    ASSERT_TRUE(ParseScsiControlPage(answer, page));
    EXPECT_TRUE(ControlPageDescriptorSense(page));

    struct Broken {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    for (const Broken b : {Broken{"another page", 16, 0x08}, Broken{"a subpage", 16, 0x4A},
                           Broken{"a page longer than the answer", 17, 0x0B},
                           Broken{"a page too short to be the Control page", 17, 0x01},
                           Broken{"block descriptors past the end", 7, 40},
                           Broken{"a mode data length that cuts the page", 1, 20}}) {
        // Each case breaks one byte: 0x08 is another page code, 0x4A adds the subpage flag,
        // lengths 0x0B and 0x01 make the page overrun the answer or fall short, 40 bytes of block
        // descriptors pass the end, and a data length of 20 ends the answer at byte 22, inside the
        // page. Each case must leave page empty.
        std::vector<std::uint8_t> bad = answer;
        bad[b.at] = b.value;
        EXPECT_FALSE(ParseScsiControlPage(bad, page)) << b.what;
        EXPECT_TRUE(page.empty()) << b.what;
    }
    // Seven bytes cannot hold the eight-byte header, and a two-byte page does not reach the
    // D_SENSE byte.
    EXPECT_FALSE(ParseScsiControlPage(std::span(answer).first(7), page));
    EXPECT_FALSE(ControlPageDescriptorSense(std::vector<std::uint8_t>{0x0A, 0x0A}));
}

TEST(DriveCommands, ReportedSupportOfACommand) {
    // The support field is the low three bits of byte 1: 0 and 1 mean unsupported, 3 and 5
    // supported. A single byte is refused.
    for (const auto& [support, supported] : {std::pair{0, false}, {1, false}, {3, true}, {5, true}})
        EXPECT_EQ(ParseScsiCommandSupported(std::vector<std::uint8_t>{0, std::uint8_t(support)}),
                  supported)
            << support;
    EXPECT_FALSE(ParseScsiCommandSupported(std::vector<std::uint8_t>{0}));
}

} // namespace
} // namespace purgix
