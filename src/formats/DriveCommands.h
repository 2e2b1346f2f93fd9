// The drives' own erase commands as the NVMe, ATA and SCSI standards lay them out: the command
// dwords and CDBs that ask a drive what it can erase, to erase itself and how far it got, and
// the answers.
// Pure bytes, no system: every backend and the fuzz targets share them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace purgix {

// The fields of an NVMe admin submission that these commands use; the rest stay zero.
struct NvmeCommand {
    std::uint8_t Opcode = 0;
    std::uint32_t Nsid = 0;
    std::array<std::uint32_t, 6> Cdw{}; // CDW10 to CDW15
    std::uint32_t DataLength = 0;       // bytes the controller hands back
    std::uint32_t TimeoutMs = 0;        // 0: the system's own limit for admin commands
};

// What a sanitize erases by: the medium's blocks, the key that encrypts them, or an overwrite
// inside the drive.
enum class SanitizeAction : std::uint8_t { Block, Crypto, Overwrite };

// The sanitize actions a drive offers, whatever its command set.
struct SanitizeActions {
    bool SanitizeCrypto = false;
    bool SanitizeBlock = false;
    bool SanitizeOverwrite = false;

    bool Supports(SanitizeAction action) const;
};

// SANICAP bits 0 to 2 as the actions.
struct NvmeEraseAbilities : SanitizeActions {
    bool FormatNvm = false;                // OACS bit 1
    bool FormatCryptoErase = false;        // FNA bit 2
    bool FormatAllNamespaces = false;      // FNA bit 0: a format formats every namespace
    bool FormatEraseAllNamespaces = false; // FNA bit 1: its erase reaches every namespace
};

// How a namespace is formatted (FLBAS, DPS): a Format NVM that erases keeps it.
struct NvmeNamespaceFormat {
    std::uint8_t LbaFormat = 0;   // index into the namespace's LBA formats
    bool MetadataAtEnd = false;   // MSET: metadata at the end of each block, not apart
    std::uint8_t Protection = 0;  // PI type, 0: none
    bool ProtectionFirst = false; // PIL
};

// The Sanitize Status log page: how the last sanitize ended, or how far the running one is.
struct NvmeSanitizeStatus {
    enum State : std::uint8_t {
        NeverSanitized = 0,
        Completed = 1,
        InProgress = 2,
        Failed = 3,
        CompletedWithoutDeallocate = 4
    };
    std::uint8_t Status = NeverSanitized; // SSTAT bits 2:0
    std::uint16_t Progress = 0;           // SPROG: done, in 65,536ths
    std::uint8_t OverwritePasses = 0;
    bool GlobalDataErased = false;

    bool Succeeded() const { return Status == Completed || Status == CompletedWithoutDeallocate; }
};

inline constexpr std::uint32_t kNvmeIdentifySize = 4096;
inline constexpr std::uint32_t kNvmeSanitizeLogSize = 512;

NvmeCommand NvmeIdentifyController();
// False when the data is shorter than an Identify Controller structure.
bool ParseNvmeIdentifyController(std::span<const std::uint8_t> data, NvmeEraseAbilities& abilities);
// The namespaces attached to the controller: a sanitize erases all of them.
NvmeCommand NvmeActiveNamespaces();
// The identifiers the list holds; empty when the data is shorter than the list.
std::vector<std::uint32_t> ParseNvmeNamespaceList(std::span<const std::uint8_t> data);
NvmeCommand NvmeIdentifyNamespace(std::uint32_t nsid);
// False when the data is shorter than an Identify Namespace structure.
bool ParseNvmeNamespaceFormat(std::span<const std::uint8_t> data, NvmeNamespaceFormat& format);
// How far a running Format NVM of the namespace is, in 65,536ths, from Identify Namespace's
// progress indicator (FPI); false where the namespace has none or the data is too short.
bool ParseNvmeFormatProgress(std::span<const std::uint8_t> data, std::uint16_t& done);
// Format NVM of one namespace in its present format, with a user data erase or, with crypto, a
// cryptographic erase; the controller answers when it is done.
NvmeCommand NvmeFormatErase(std::uint32_t nsid, const NvmeNamespaceFormat& format, bool crypto,
                            std::uint32_t timeoutMs);
// One overwrite pass of zeros; the failure mode restricted, so that a sanitize that fails
// leaves the drive refusing everything but another sanitize.
NvmeCommand NvmeSanitize(SanitizeAction action);
NvmeCommand NvmeSanitizeStatusLog();
// False when the data is shorter than the page's status fields.
bool ParseNvmeSanitizeStatus(std::span<const std::uint8_t> data, NvmeSanitizeStatus& status);

// A SCSI command for the system's generic pass-through; ATA commands travel inside ATA
// PASS-THROUGH(16) to a drive behind a SCSI-ATA translation (SATA, most USB bridges).
enum class ScsiDirection : std::uint8_t { None, FromDevice, ToDevice };
struct ScsiCommand {
    std::vector<std::uint8_t> Cdb;
    ScsiDirection Direction = ScsiDirection::None;
    std::vector<std::uint8_t> Data; // what goes to the device
    std::uint32_t DataLength = 0;   // bytes the device hands back
    std::uint32_t TimeoutMs = 60'000;
};

// The answer of a SCSI command that reached the system's pass-through.
struct ScsiAnswer {
    std::uint8_t Status = 0; // SCSI status: 0 good, 2 check condition
    std::uint16_t HostStatus = 0;
    std::uint16_t DriverStatus = 0;
    std::vector<std::uint8_t> Sense;
    std::vector<std::uint8_t> Data;

    // The low bits of the driver status say how the driver fared; 8 (sense handed back) is no
    // failure.
    bool TransportFailed() const { return HostStatus != 0 || (DriverStatus & 0x07) > 1; }
};

// The registers an ATA device answers with (ATA Status Return descriptor, or the fixed-format
// sense that carries their low bytes).
struct AtaRegisters {
    std::uint8_t Error = 0;
    std::uint8_t Status = 0;
    std::uint8_t Device = 0;
    std::uint16_t Count = 0;
    std::uint64_t Lba = 0;
    // False where fixed-format sense left out high bytes that were not zero.
    bool Whole = true;
};

// Sense data in fixed or descriptor format, the fields these commands look at.
struct ScsiSense {
    std::uint8_t Key = 0;
    std::uint8_t Asc = 0;
    std::uint8_t Ascq = 0;
    bool ProgressValid = false; // SKSV with a progress indication
    std::uint16_t Progress = 0; // done, in 65,536ths
    bool HasAtaReturn = false;
    AtaRegisters Ata;

    // ILLEGAL REQUEST with INVALID COMMAND OPERATION CODE or INVALID FIELD IN CDB: the device,
    // or the bridge in front of it, does not take the command.
    bool CommandRefused() const { return Key == 0x5 && (Asc == 0x20 || Asc == 0x24); }
};
// False when the bytes hold no sense data of either format.
bool ParseScsiSense(std::span<const std::uint8_t> data, ScsiSense& sense);

// What IDENTIFY DEVICE says of the ATA security and sanitize feature sets.
struct AtaIdentity : SanitizeActions {
    bool SecuritySupported = false;
    bool SecurityEnabled = false;
    bool SecurityLocked = false;
    bool SecurityFrozen = false;
    bool SecurityCountExpired = false;
    bool EnhancedEraseSupported = false;
    std::uint32_t EraseMinutes = 0; // 0: the drive does not say
    std::uint32_t EnhancedEraseMinutes = 0;
    bool SanitizeSupported = false; // word 59 bit 12; the actions in bits 13 to 15
};

inline constexpr std::uint32_t kAtaSectorSize = 512;

ScsiCommand AtaIdentifyDevice();
// False when the data is shorter than one IDENTIFY DEVICE sector.
bool ParseAtaIdentify(std::span<const std::uint8_t> data, AtaIdentity& identity);
// One overwrite pass of zeros; failure mode 0, so that a failed sanitize leaves the drive
// refusing everything but another sanitize.
ScsiCommand AtaSanitize(SanitizeAction action);
// SANITIZE STATUS EXT, with the registers always handed back.
ScsiCommand AtaSanitizeStatus();

// SANITIZE STATUS EXT's answer.
struct AtaSanitizeState {
    bool CompletedWithoutError = false;
    bool InProgress = false;
    bool Frozen = false;
    std::uint16_t Progress = 0; // done, in 65,536ths
};
AtaSanitizeState AtaSanitizeStateOf(const AtaRegisters& registers);

// The user password the security erase sets and erases with; 32 bytes at most.
ScsiCommand AtaSecuritySetPassword(std::string_view password);
ScsiCommand AtaSecurityErasePrepare();
// Takes back the user password set for an erase that did not happen.
ScsiCommand AtaSecurityDisablePassword(std::string_view password);
ScsiCommand AtaSecurityEraseUnit(std::string_view password, bool enhanced, std::uint32_t timeoutMs);

// SCSI SANITIZE in the background (IMMED); one overwrite pass of zeros.
ScsiCommand ScsiSanitize(SanitizeAction action);
// Whether the device takes SANITIZE with this action: REPORT SUPPORTED OPERATION CODES.
ScsiCommand ScsiReportSanitizeSupport(SanitizeAction action);
// True when the answer names the command as supported.
bool ParseScsiCommandSupported(std::span<const std::uint8_t> data);
// Fixed-format sense; during a sanitize it carries the progress.
ScsiCommand ScsiRequestSense();

// The Control mode page, whose D_SENSE bit makes a SCSI-ATA translation hand back the ATA
// registers whole (descriptor-format sense) instead of their low bytes.
ScsiCommand ScsiModeSenseControl();
// The page out of MODE SENSE(10)'s answer; false when the answer holds no Control page.
bool ParseScsiControlPage(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& page);
bool ControlPageDescriptorSense(std::span<const std::uint8_t> page);
// MODE SELECT(10) of the page as read, with D_SENSE as asked.
ScsiCommand ScsiModeSelectControl(std::span<const std::uint8_t> page, bool descriptorSense);

} // namespace purgix
