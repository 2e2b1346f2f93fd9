/*
 * Builds the command blocks the backend sends to NVMe, ATA (wrapped in a 16-byte SCSI ATA
 * PASS-THROUGH) and SCSI drives to identify them and erase them, and parses the bytes those drives
 * hand back into flat structures. Every builder is a stateless function returning an NvmeCommand
 * or ScsiCommand value with its opcode, command dwords or CDB, data buffer, direction and timeout
 * filled in. The matching Parse functions read the reply at fixed byte offsets with ReadLe, and
 * those that fill a structure reset it first, so a false return leaves only defaults. Callers pair
 * them, for example AtaSanitizeStatus with ParseScsiSense and then AtaSanitizeStateOf, or
 * ScsiModeSenseControl with ParseScsiControlPage and then ScsiModeSelectControl.
 */
#include "DriveCommands.h"

#include "ByteReader.h"

#include <algorithm>

namespace purgix {

namespace {

constexpr std::uint8_t kGetLogPage = 0x02;
constexpr std::uint8_t kIdentify = 0x06;
constexpr std::uint8_t kSanitize = 0x84;
constexpr std::uint8_t kFormatNvm = 0x80;
constexpr std::uint32_t kIdentifyNamespace = 0, kIdentifyController = 1,
                        kActiveNamespaceList = 2; // CNS
// Byte offsets inside the Identify Namespace reply. Bit 7 of the byte at kFpi says whether format
// progress is reported at all.
constexpr std::size_t kFlbas = 26, kDps = 29, kFpi = 32;
constexpr std::uint32_t kSanitizeStatusPage = 0x81;
constexpr std::uint32_t kAllNamespaces = 0xFFFFFFFF;
// Byte offsets inside the Identify Controller reply, read by ParseNvmeIdentifyController.
constexpr std::size_t kOacs = 256, kSanicap = 328, kFna = 524;

constexpr std::uint8_t kAtaPassThrough16 = 0x85;
enum AtaProtocol : std::uint8_t { kNonData = 3, kPioIn = 4, kPioOut = 5 };
constexpr std::uint8_t kCheckCondition = 0x20; // CK_COND: the registers always handed back
constexpr std::uint8_t kFromDevice = 0x08;     // T_DIR
constexpr std::uint8_t kInBlocks = 0x04;       // BYT_BLOK
constexpr std::uint8_t kLengthInCount = 0x02;  // T_LENGTH: the count field
constexpr std::uint8_t kAtaSanitizeDevice = 0xB4;
constexpr std::uint16_t kSanitizeStatusExt = 0x0000, kCryptoScrambleExt = 0x0011,
                        kBlockEraseExt = 0x0012, kOverwriteExt = 0x0014;
constexpr std::uint64_t kCryptoSignature = 0x43727970; // "Cryp"
constexpr std::uint64_t kBlockSignature = 0x426B4572;  // "BkEr"
constexpr std::uint64_t kOverwriteSignature = 0x4F57ull << 32;
constexpr std::uint8_t kScsiSanitize = 0x48, kScsiImmediate = 0x80;
constexpr std::uint8_t kRequestSense = 0x03, kFixedSenseLength = 18;
constexpr std::uint8_t kModeSense10 = 0x5A, kModeSelect10 = 0x55, kControlPage = 0x0A;
constexpr std::uint8_t kDescriptorSense = 0x04; // D_SENSE in the Control page's byte 2
constexpr std::size_t kModeHeader10 = 8, kControlPageSize = 12;

// Identify of one structure (CNS), 4 KiB handed back.
NvmeCommand identify(std::uint32_t cns, std::uint32_t nsid) {
    // Only the opcode, namespace, CNS and reply length are set; every other field keeps
    // NvmeCommand's defaults.
    NvmeCommand command;
    command.Opcode = kIdentify;
    command.Nsid = nsid;
    command.Cdw[0] = cns;
    command.DataLength = kNvmeIdentifySize;
    return command;
}

// The registers a pass-through command carries: 16-bit Features and Count for 48-bit commands,
// with only the low 48 bits of Lba used.
struct AtaTaskFile {
    std::uint16_t Features = 0;
    std::uint16_t Count = 0;
    std::uint64_t Lba = 0;
    std::uint8_t Command = 0;
};

// ATA PASS-THROUGH(16): the 48-bit registers split into their high and low bytes as SAT
// orders them.
ScsiCommand ataPassThrough(AtaProtocol protocol, bool extend, std::uint8_t flags,
                           const AtaTaskFile& registers) {
    ScsiCommand command;
    auto& cdb = command.Cdb;
    cdb.assign(16, 0);
    cdb[0] = kAtaPassThrough16;
    // Byte 1 holds the protocol in bits 4:1 and EXTEND in bit 0, so kPioIn with extend set gives 4
    // << 1 | 1 = 0x09.
    cdb[1] = static_cast<std::uint8_t>(protocol << 1 | (extend ? 1 : 0));
    cdb[2] = flags;
    cdb[3] = static_cast<std::uint8_t>(registers.Features >> 8);
    cdb[4] = static_cast<std::uint8_t>(registers.Features);
    cdb[5] = static_cast<std::uint8_t>(registers.Count >> 8);
    cdb[6] = static_cast<std::uint8_t>(registers.Count);
    // Each LBA byte pair puts the higher byte first. For Lba 0x43727970, bytes 7 to 12 become 43
    // 70 00 79 00 72.
    for (int i = 0; i < 3; ++i) {
        cdb[7 + 2 * i] = static_cast<std::uint8_t>(registers.Lba >> (24 + 8 * i));
        cdb[8 + 2 * i] = static_cast<std::uint8_t>(registers.Lba >> (8 * i));
    }
    cdb[13] = 0x40; // LBA mode
    cdb[14] = registers.Command;
    // Only PIO-in commands get a reply buffer here, one sector long. PIO-out callers set Direction
    // and Data themselves, and non-data commands keep the defaults.
    if (protocol == kPioIn) {
        command.Direction = ScsiDirection::FromDevice;
        command.DataLength = kAtaSectorSize;
    }
    return command;
}

// The one sector the security commands carry: word 0 control bits, words 1-16 the password.
ScsiCommand ataSecurityData(std::uint8_t opcode, std::string_view password, std::uint16_t control) {
    // Count 1 together with kInBlocks and kLengthInCount makes the transfer length the count field
    // in blocks, so exactly one sector goes out.
    ScsiCommand command =
        ataPassThrough(kPioOut, false, kInBlocks | kLengthInCount, {.Count = 1, .Command = opcode});
    command.Direction = ScsiDirection::ToDevice;
    command.Data.assign(kAtaSectorSize, 0);
    command.Data[0] = static_cast<std::uint8_t>(control);
    command.Data[1] = static_cast<std::uint8_t>(control >> 8);
    // The password fills bytes 2 to 33. Longer input is cut at 32 bytes, and shorter input stays
    // zero-padded from the assign above.
    for (std::size_t i = 0; i < password.size() && i < 32; ++i)
        command.Data[2 + i] = static_cast<std::uint8_t>(password[i]);
    return command;
}

std::uint16_t word(std::span<const std::uint8_t> data, std::size_t index) {
    // Reads 16-bit little-endian word number index, so the buffer must hold at least 2 * index + 2
    // bytes; ParseAtaIdentify checks the sector size before calling.
    return static_cast<std::uint16_t>(ReadLe(data.data() + 2 * index, 2));
}

// Erase times in words 89 and 90: two-minute units, 15 bits where bit 15 says so, else 8.
std::uint32_t eraseMinutes(std::uint16_t value) {
    // Worked examples: 0x8010 takes the 15-bit form, giving 2 * 16 = 32 minutes, while 0x0110
    // takes the 8-bit form, dropping the high byte and also giving 32.
    return 2u * (value & 0x8000 ? value & 0x7FFF : value & 0xFF);
}

} // namespace

bool SanitizeActions::Supports(SanitizeAction action) const {
    switch (action) {
    case SanitizeAction::Block:
        return SanitizeBlock;
    case SanitizeAction::Crypto:
        return SanitizeCrypto;
    case SanitizeAction::Overwrite:
        return SanitizeOverwrite;
    }
    // Reached only for values outside the three enumerators, which the switch does not cover.
    return false;
}

NvmeCommand NvmeIdentifyController() {
    return identify(kIdentifyController, 0);
}

bool ParseNvmeIdentifyController(std::span<const std::uint8_t> data,
                                 NvmeEraseAbilities& abilities) {
    // The reset means a short buffer reports every ability as absent.
    abilities = NvmeEraseAbilities{};
    if (data.size() < kNvmeIdentifySize)
        return false;
    const auto sanicap = ReadLe(data.data() + kSanicap, 4);
    abilities.SanitizeCrypto = sanicap & 0x1;
    abilities.SanitizeBlock = sanicap & 0x2;
    abilities.SanitizeOverwrite = sanicap & 0x4;
    // Bit 1 of the two bytes at kOacs marks Format NVM as supported; the three kFna bits refine
    // what a format does.
    abilities.FormatNvm = ReadLe(data.data() + kOacs, 2) & 0x2;
    abilities.FormatCryptoErase = data[kFna] & 0x4;
    abilities.FormatAllNamespaces = data[kFna] & 0x1;
    abilities.FormatEraseAllNamespaces = data[kFna] & 0x2;
    return true;
}

NvmeCommand NvmeActiveNamespaces() {
    return identify(kActiveNamespaceList, 0);
}

std::vector<std::uint32_t> ParseNvmeNamespaceList(std::span<const std::uint8_t> data) {
    std::vector<std::uint32_t> namespaces;
    if (data.size() < kNvmeIdentifySize)
        return namespaces;
    // Ascending identifiers, the first zero ends the list.
    for (std::size_t at = 0; at + 4 <= kNvmeIdentifySize; at += 4) {
        const auto nsid = static_cast<std::uint32_t>(ReadLe(data.data() + at, 4));
        if (nsid == 0)
            break;
        namespaces.push_back(nsid);
    }
    return namespaces;
}

NvmeCommand NvmeIdentifyNamespace(std::uint32_t nsid) {
    return identify(kIdentifyNamespace, nsid);
}

bool ParseNvmeNamespaceFormat(std::span<const std::uint8_t> data, NvmeNamespaceFormat& format) {
    format = NvmeNamespaceFormat{};
    if (data.size() < kNvmeIdentifySize)
        return false;
    const std::uint8_t flbas = data[kFlbas];
    // The LBA format index has six bits: bits 3:0 of FLBAS give its low part and bits 6:5 its high
    // part. flbas 0x31 gives 0x11 = 17 and, because bit 4 is set, MetadataAtEnd.
    format.LbaFormat = static_cast<std::uint8_t>((flbas & 0x0F) | (flbas >> 5 & 0x3) << 4);
    format.MetadataAtEnd = flbas & 0x10;
    format.Protection = data[kDps] & 0x7;
    format.ProtectionFirst = data[kDps] & 0x8;
    return true;
}

bool ParseNvmeFormatProgress(std::span<const std::uint8_t> data, std::uint16_t& done) {
    done = 0;
    if (data.size() < kNvmeIdentifySize || !(data[kFpi] & 0x80))
        return false;
    // Bits 6:0 say what remains, in percent; more than 100 is no percentage.
    const unsigned remaining = data[kFpi] & 0x7F;
    if (remaining > 100)
        return false;
    // Scales the percentage done to 0-65535. For example, 25 remaining gives 75 * 65535 / 100 =
    // 49151.
    done = static_cast<std::uint16_t>((100 - remaining) * 65535u / 100);
    return true;
}

NvmeCommand NvmeFormatErase(std::uint32_t nsid, const NvmeNamespaceFormat& format, bool crypto,
                            std::uint32_t timeoutMs) {
    NvmeCommand command;
    command.Opcode = kFormatNvm;
    command.Nsid = nsid;
    // Erase setting 2 for a crypto erase, 1 otherwise, placed in bits 11:9 of the first dword.
    const std::uint32_t eraseSetting = crypto ? 2 : 1;
    // Repeats the namespace's current format so that the command erases without changing layout or
    // protection. The low four bits of the index go to bits 3:0 and its two high bits to 13:12, so
    // LbaFormat 17 sets both bit 0 and bit 12.
    command.Cdw[0] = (format.LbaFormat & 0xFu) | (format.MetadataAtEnd ? 1u : 0u) << 4 |
                     (format.Protection & 0x7u) << 5 | (format.ProtectionFirst ? 1u : 0u) << 8 |
                     eraseSetting << 9 | (format.LbaFormat >> 4 & 0x3u) << 12;
    command.TimeoutMs = timeoutMs;
    return command;
}

NvmeCommand NvmeSanitize(SanitizeAction action) {
    NvmeCommand command;
    command.Opcode = kSanitize;
    switch (action) {
    case SanitizeAction::Block:
        command.Cdw[0] = 2;
        break;
    case SanitizeAction::Crypto:
        command.Cdw[0] = 4;
        break;
    case SanitizeAction::Overwrite:
        command.Cdw[0] = 3 | 1 << 4; // one pass (0 would ask for sixteen), pattern 0 in CDW11
        break;
    }
    return command;
}

NvmeCommand NvmeSanitizeStatusLog() {
    NvmeCommand command;
    command.Opcode = kGetLogPage;
    command.Nsid = kAllNamespaces;
    // The low byte holds the log page identifier and bits 16 and up hold the number of dwords to
    // return, less one.
    command.Cdw[0] = kSanitizeStatusPage | (kNvmeSanitizeLogSize / 4 - 1) << 16;
    command.DataLength = kNvmeSanitizeLogSize;
    return command;
}

bool ParseNvmeSanitizeStatus(std::span<const std::uint8_t> data, NvmeSanitizeStatus& status) {
    status = NvmeSanitizeStatus{};
    if (data.size() < 8)
        return false;
    // The first word is progress. The status word holds the state in bits 2:0, the overwrite
    // passes in bits 7:3 and the global-data-erased flag in bit 8.
    status.Progress = static_cast<std::uint16_t>(ReadLe(data.data(), 2));
    const auto sstat = ReadLe(data.data() + 2, 2);
    status.Status = static_cast<std::uint8_t>(sstat & 0x7);
    status.OverwritePasses = static_cast<std::uint8_t>(sstat >> 3 & 0x1F);
    status.GlobalDataErased = sstat & 0x100;
    return true;
}

ScsiCommand AtaIdentifyDevice() {
    return ataPassThrough(kPioIn, false, kFromDevice | kInBlocks | kLengthInCount,
                          {.Count = 1, .Command = 0xEC});
}

bool ParseAtaIdentify(std::span<const std::uint8_t> data, AtaIdentity& identity) {
    identity = AtaIdentity{};
    if (data.size() < kAtaSectorSize)
        return false;
    const std::uint16_t security = word(data, 128);
    // Support needs both the command-set bit in word 82 and bit 0 of word 128. Enabled accepts
    // either the word 85 bit or word 128's bit 1.
    identity.SecuritySupported = (word(data, 82) & 0x2) && (security & 0x1);
    identity.SecurityEnabled = (word(data, 85) & 0x2) || (security & 0x2);
    identity.SecurityLocked = security & 0x4;
    identity.SecurityFrozen = security & 0x8;
    identity.SecurityCountExpired = security & 0x10;
    identity.EnhancedEraseSupported = security & 0x20;
    identity.EraseMinutes = eraseMinutes(word(data, 89));
    identity.EnhancedEraseMinutes = eraseMinutes(word(data, 90));
    // Bit 12 of word 59 is general sanitize support, and each method bit counts only together with
    // it.
    const std::uint16_t sanitize = word(data, 59);
    identity.SanitizeSupported = sanitize & 0x1000;
    identity.SanitizeCrypto = identity.SanitizeSupported && (sanitize & 0x2000);
    identity.SanitizeOverwrite = identity.SanitizeSupported && (sanitize & 0x4000);
    identity.SanitizeBlock = identity.SanitizeSupported && (sanitize & 0x8000);
    return true;
}

ScsiCommand AtaSanitize(SanitizeAction action) {
    // Each subcommand goes in Features with its signature in Lba. All of them are sent as extended
    // non-data commands without a buffer.
    AtaTaskFile registers{.Command = kAtaSanitizeDevice};
    switch (action) {
    case SanitizeAction::Block:
        registers.Features = kBlockEraseExt;
        registers.Lba = kBlockSignature;
        break;
    case SanitizeAction::Crypto:
        registers.Features = kCryptoScrambleExt;
        registers.Lba = kCryptoSignature;
        break;
    case SanitizeAction::Overwrite:
        registers.Features = kOverwriteExt;
        registers.Lba = kOverwriteSignature; // pattern 0 in bits 31:0
        registers.Count = 1;                 // one pass (0 would ask for sixteen)
        break;
    }
    return ataPassThrough(kNonData, true, 0, registers);
}

ScsiCommand AtaSanitizeStatus() {
    // kCheckCondition makes the returned registers arrive as sense data even on success, so the
    // state is read through ParseScsiSense and AtaSanitizeStateOf.
    return ataPassThrough(kNonData, true, kCheckCondition,
                          {.Features = kSanitizeStatusExt, .Command = kAtaSanitizeDevice});
}

AtaSanitizeState AtaSanitizeStateOf(const AtaRegisters& registers) {
    AtaSanitizeState state;
    // Count bits 15, 14 and 13 carry the outcome flags, and the low 16 bits of Lba carry the
    // progress.
    state.CompletedWithoutError = registers.Count & 0x8000;
    state.InProgress = registers.Count & 0x4000;
    state.Frozen = registers.Count & 0x2000;
    state.Progress = static_cast<std::uint16_t>(registers.Lba);
    return state;
}

ScsiCommand AtaSecuritySetPassword(std::string_view password) {
    return ataSecurityData(0xF1, password, 0); // user password, high security
}

ScsiCommand AtaSecurityErasePrepare() {
    return ataPassThrough(kNonData, false, 0, {.Command = 0xF3});
}

ScsiCommand AtaSecurityDisablePassword(std::string_view password) {
    return ataSecurityData(0xF6, password, 0); // the user password
}

ScsiCommand AtaSecurityEraseUnit(std::string_view password, bool enhanced,
                                 std::uint32_t timeoutMs) {
    // Enhanced erase sets bit 1 of the control word; the timeout is set only on this command.
    ScsiCommand command = ataSecurityData(0xF4, password, enhanced ? 0x2 : 0);
    command.TimeoutMs = timeoutMs;
    return command;
}

// Two layouts are handled: fixed (response codes 0x70 and 0x71) and descriptor (0x72 and 0x73).
// Any other code, or fewer than 8 bytes, yields false.
bool ParseScsiSense(std::span<const std::uint8_t> data, ScsiSense& sense) {
    sense = ScsiSense{};
    if (data.size() < 8)
        return false;
    const std::uint8_t code = data[0] & 0x7F;
    if (code == 0x70 || code == 0x71) {
        sense.Key = data[2] & 0x0F;
        // Fixed-format fields beyond the buffer are left at their defaults rather than read.
        if (data.size() >= 14) {
            sense.Asc = data[12];
            sense.Ascq = data[13];
        }
        // Progress is big-endian in bytes 16-17 and counts only when bit 7 of byte 15 marks it
        // valid.
        if (data.size() >= 18 && (data[15] & 0x80)) {
            sense.ProgressValid = true;
            sense.Progress = static_cast<std::uint16_t>(data[16] << 8 | data[17]);
        }
        // ATA PASS-THROUGH INFORMATION AVAILABLE: the registers' low bytes in INFORMATION and
        // COMMAND-SPECIFIC INFORMATION, flags for the high bytes left out.
        if (data.size() >= 14 && sense.Asc == 0x00 && sense.Ascq == 0x1D) {
            sense.HasAtaReturn = true;
            AtaRegisters& ata = sense.Ata;
            ata.Error = data[3];
            ata.Status = data[4];
            ata.Device = data[5];
            ata.Count = data[6];
            ata.Lba = std::uint64_t{data[9]} | std::uint64_t{data[10]} << 8 |
                      std::uint64_t{data[11]} << 16;
            // Whole is true only when both flags in bits 6:5 of byte 8 are clear, so the low bytes
            // are the entire register values.
            ata.Whole = (data[8] & 0x60) == 0;
        }
        return true;
    }
    if (code != 0x72 && code != 0x73)
        return false;
    sense.Key = data[1] & 0x0F;
    sense.Asc = data[2];
    sense.Ascq = data[3];
    // Descriptors are walked only within the additional length from byte 7 and the bytes received.
    // Each descriptor spans its length byte plus two, and one that would run past the end stops
    // the walk.
    const std::size_t end = std::min<std::size_t>(data.size(), 8u + data[7]);
    for (std::size_t at = 8; at + 2 <= end;) {
        const std::size_t length = 2u + data[at + 1];
        if (at + length > end)
            break;
        const std::uint8_t* d = data.data() + at;
        if (d[0] == 0x02 && length >= 7 && (d[4] & 0x80)) { // sense key specific
            sense.ProgressValid = true;
            sense.Progress = static_cast<std::uint16_t>(d[5] << 8 | d[6]);
        } else if (d[0] == 0x09 && length >= 14) { // ATA Status Return
            sense.HasAtaReturn = true;
            AtaRegisters& ata = sense.Ata;
            ata.Error = d[3];
            ata.Count = static_cast<std::uint16_t>(d[4] << 8 | d[5]);
            ata.Lba = 0;
            for (int i = 0; i < 3; ++i)
                ata.Lba |= std::uint64_t{d[7 + 2 * i]} << (8 * i) | std::uint64_t{d[6 + 2 * i]}
                                                                        << (24 + 8 * i);
            ata.Device = d[12];
            ata.Status = d[13];
            ata.Whole = true;
        }
        at += length;
    }
    return true;
}

ScsiCommand ScsiSanitize(SanitizeAction action) {
    ScsiCommand command;
    command.Cdb.assign(10, 0);
    command.Cdb[0] = kScsiSanitize;
    switch (action) {
    case SanitizeAction::Overwrite:
        // The immediate bit plus service action 1 overwrite, 2 block erase, 3 crypto erase.
        command.Cdb[1] = kScsiImmediate | 0x01;
        // One pass, a pattern of four zero bytes.
        command.Data = {0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
        command.Direction = ScsiDirection::ToDevice;
        // The parameter list length, 8 bytes, goes in byte 8; only overwrite sends data.
        command.Cdb[8] = static_cast<std::uint8_t>(command.Data.size());
        break;
    case SanitizeAction::Block:
        command.Cdb[1] = kScsiImmediate | 0x02;
        break;
    case SanitizeAction::Crypto:
        command.Cdb[1] = kScsiImmediate | 0x03;
        break;
    }
    return command;
}

ScsiCommand ScsiReportSanitizeSupport(SanitizeAction action) {
    // The sanitize CDB is built only to reuse the low five bits of its byte 1, so the query asks
    // about exactly the service action ScsiSanitize would send.
    const ScsiCommand sanitize = ScsiSanitize(action);
    ScsiCommand command;
    command.Cdb.assign(12, 0);
    command.Cdb[0] = 0xA3;
    command.Cdb[1] = 0x0C;
    command.Cdb[2] = 0x02; // one operation code with its service action
    command.Cdb[3] = kScsiSanitize;
    command.Cdb[5] = sanitize.Cdb[1] & 0x1F;
    // A 64-byte reply whose length fits the single allocation byte at byte 9.
    command.DataLength = 64;
    command.Cdb[9] = static_cast<std::uint8_t>(command.DataLength);
    command.Direction = ScsiDirection::FromDevice;
    return command;
}

bool ParseScsiCommandSupported(std::span<const std::uint8_t> data) {
    if (data.size() < 2)
        return false;
    // Support is bits 2:0 of byte 1. Only values 3 and 5 count as supported, and a reply shorter
    // than two bytes counts as unsupported.
    const std::uint8_t support = data[1] & 0x07;
    return support == 3 || support == 5;
}

ScsiCommand ScsiRequestSense() {
    ScsiCommand command;
    // Allocation length 18, enough for fixed-format sense.
    command.Cdb = {kRequestSense, 0, 0, 0, kFixedSenseLength, 0};
    command.Direction = ScsiDirection::FromDevice;
    command.DataLength = kFixedSenseLength;
    return command;
}

ScsiCommand ScsiModeSenseControl() {
    ScsiCommand command;
    command.Cdb.assign(10, 0);
    command.Cdb[0] = kModeSense10;
    command.Cdb[1] = 0x08;         // DBD: no block descriptors
    command.Cdb[2] = kControlPage; // current values
    // 8 header bytes, a 2-byte page header and the largest page body 0xFE make 264, sent
    // big-endian as 0x01 0x08 in bytes 7-8.
    command.DataLength = kModeHeader10 + 2 + 0xFE;
    command.Cdb[7] = static_cast<std::uint8_t>(command.DataLength >> 8);
    command.Cdb[8] = static_cast<std::uint8_t>(command.DataLength);
    command.Direction = ScsiDirection::FromDevice;
    return command;
}

bool ParseScsiControlPage(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& page) {
    page.clear();
    if (data.size() < kModeHeader10)
        return false;
    // The mode data length in bytes 0-1 counts the bytes after itself, hence the +2, capped at
    // what arrived. The page begins after the header plus the block descriptor length in bytes
    // 6-7.
    const std::size_t length =
        std::min<std::size_t>(data.size(), 2u + (std::size_t{data[0]} << 8 | data[1]));
    const std::size_t at = kModeHeader10 + (std::size_t{data[6]} << 8 | data[7]);
    // Accepts only the Control page in its plain form; a set bit 6 (subpage format) is refused.
    if (at + 4 > length || (data[at] & 0x3F) != kControlPage || (data[at] & 0x40))
        return false;
    // The page is ten bytes long since the first SCSI standards that had it.
    const std::size_t size = 2u + data[at + 1];
    // A page length byte of 10 plus the 2-byte header gives the 12-byte minimum, and the page must
    // also end inside the returned data.
    if (size < kControlPageSize || at + size > length)
        return false;
    page.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                data.begin() + static_cast<std::ptrdiff_t>(at + size));
    return true;
}

bool ControlPageDescriptorSense(std::span<const std::uint8_t> page) {
    // Bit 2 of byte 2; a page too short to have that byte counts as fixed sense.
    return page.size() > 2 && (page[2] & kDescriptorSense);
}

ScsiCommand ScsiModeSelectControl(std::span<const std::uint8_t> page, bool descriptorSense) {
    ScsiCommand command;
    command.Cdb.assign(10, 0);
    command.Cdb[0] = kModeSelect10;
    command.Cdb[1] = 0x10; // PF: the page as the standard lays it out
    // The header's fields are reserved or zero for MODE SELECT; no block descriptors.
    command.Data.assign(kModeHeader10, 0);
    command.Data.insert(command.Data.end(), page.begin(), page.end());
    // Only a page that reaches byte 2 is edited. The 0x3F mask keeps the page code and clears bits
    // 7 and 6 of its first byte.
    if (page.size() > 2) {
        std::uint8_t& control = command.Data[kModeHeader10 + 2];
        control = static_cast<std::uint8_t>(descriptorSense ? control | kDescriptorSense
                                                            : control & ~kDescriptorSense);
        command.Data[kModeHeader10] &= 0x3F; // PS is reserved here
    }
    // Parameter list length is the header plus the page, big-endian in bytes 7-8; a 12-byte page
    // gives 20.
    command.Cdb[7] = static_cast<std::uint8_t>(command.Data.size() >> 8);
    command.Cdb[8] = static_cast<std::uint8_t>(command.Data.size());
    command.Direction = ScsiDirection::ToDevice;
    return command;
}

} // namespace purgix
