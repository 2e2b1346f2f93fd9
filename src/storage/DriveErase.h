// What a drive's own controller can erase (NVMe sanitize and format, ATA sanitize and security
// erase, SCSI sanitize), asked through the platform's pass-through, and which of its commands a
// job asking for an action would run.
#pragma once

#include "formats/DriveCommands.h"
#include "platform/Platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace purgix {

// Whether drives of this kind are sent erase commands at all (NVMe, ATA, SCSI, and through a
// USB bridge as far as it lets them pass).
bool SanitizeCommandsReach(TMediaKind Kind);

inline constexpr const char* kDriveFrozen =
    "das Laufwerk ist eingefroren (Frozen); nach Ruhezustand und Aufwachen oder Aus- und "
    "Wiedereinschalten des Laufwerks erneut versuchen";
inline constexpr const char* kDriveBlocked =
    "die Verbindung zum Laufwerk (Brücke oder Treiber) lässt seine Befehle nicht durch";

// How a command sent through the pass-through came back: done, with sense data (parsed into
// Sense), or not at all.
enum class TPassThroughReply : std::uint8_t { Good, Check, Blocked };
TPassThroughReply SendScsi(Handle& Disk, const ScsiCommand& Command, ScsiAnswer& Answer,
                           ScsiSense& Sense);

struct TDriveErase {
    enum class Commands : std::uint8_t { Nvme, Ata, Scsi };
    Commands Set = Commands::Nvme;
    NvmeEraseAbilities Nvme;
    // The controller's attached namespaces, all of which its sanitize erases; 0: not known.
    std::size_t NvmeNamespaces = 0;
    std::uint32_t NvmeNamespace = 0; // the disk's own
    std::optional<NvmeNamespaceFormat> NvmeFormat;
    AtaIdentity Ata;
    SanitizeActions Scsi;
};

// Asks the drive of an open disk what it can erase. False, with Refusal in words, where its
// kind takes no such commands, the way to it blocks them or it does not answer.
bool ProbeDriveErase(Handle& Disk, const STORAGE_MEDIA_INFO& Media, TDriveErase& Erase,
                     std::string& Refusal);

// One of the drive's own erase commands, as a job would send it.
struct TDriveEraseChoice {
    enum class Command : std::uint8_t { Sanitize, FormatNvm, SecurityErase };
    Command Is = Command::Sanitize;
    SanitizeAction Action = SanitizeAction::Block;
    bool Enhanced = false; // the security erase's enhanced mode
    std::string What;      // "NVMe Sanitize, Blocklöschung", as reports name it
};

// The command for the action asked (none: the first the drive offers of block erase, crypto
// erase and overwrite, by sanitize before format or security erase), from what the drive
// answered; none with Refusal where it offers none or its state forbids it (frozen, locked,
// other namespaces in reach).
std::optional<TDriveEraseChoice> ChooseDriveErase(const TDriveErase& Erase,
                                                  std::optional<SanitizeAction> Asked,
                                                  std::string& Refusal);

// The actions in words: "Blocklöschung".
const char* SanitizeActionText(SanitizeAction Action);
// What a drive offers, for scripts ("sanitize-block", "format-crypto", "security-erase") and
// for people ("NVMe Sanitize: Blocklöschung; Format NVM mit Löschung").
std::vector<std::string> DriveEraseNames(const TDriveErase& Erase);
std::string DriveEraseText(const TDriveErase& Erase);

} // namespace purgix
