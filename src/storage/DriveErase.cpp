/*
 * Finds out which erase commands a drive accepts and picks one for a requested action.
 * ProbeDriveErase questions the drive: NVMe drives through admin commands, all others through SCSI
 * pass-through, first with an ATA identify and, when that is refused, with one SCSI query per
 * sanitize action. It fills a TDriveErase that ChooseDriveErase, DriveEraseNames and
 * DriveEraseText then read without talking to the drive. kActions fixes the order Block, Crypto,
 * Overwrite used for preference, names and lists, and a refusal string carries the reason whenever
 * no command results.
 */
#include "DriveErase.h"

namespace purgix {

namespace {

// Order matters: when no action is asked, the first supported one here is chosen.
constexpr SanitizeAction kActions[] = {SanitizeAction::Block, SanitizeAction::Crypto,
                                       SanitizeAction::Overwrite};

const char* const kNoAnswer = "das Laufwerk beantwortet die Identifizierung nicht";
// Questions answer at once; a bridge that swallows them must not hold up a listing for the
// system's minute.
constexpr std::uint32_t kQuestionTimeoutMs = 5000;

// Works on a copy, so every probe question gets the short timeout while the command builders stay
// unchanged.
template <typename Command> Command question(Command Asked) {
    Asked.TimeoutMs = kQuestionTimeoutMs;
    return Asked;
}

// The action asked for where the drive offers it, or for none the first it offers.
std::optional<SanitizeAction> offered(const SanitizeActions& Drive,
                                      std::optional<SanitizeAction> Asked) {
    // An explicit request never falls back to another action.
    if (Asked)
        return Drive.Supports(*Asked) ? Asked : std::nullopt;
    for (const SanitizeAction action : kActions)
        if (Drive.Supports(action))
            return action;
    return std::nullopt;
}

std::string actionList(const SanitizeActions& Drive) {
    // e.g. Block and Overwrite give "Blocklöschung, Überschreiben im Laufwerk".
    std::string list;
    for (const SanitizeAction action : kActions)
        if (Drive.Supports(action))
            list += (list.empty() ? "" : ", ") + std::string(SanitizeActionText(action));
    return list;
}

bool anyAction(const SanitizeActions& Drive) {
    return Drive.SanitizeBlock || Drive.SanitizeCrypto || Drive.SanitizeOverwrite;
}

// Lower-case tokens for DriveEraseNames, e.g. "sanitize-crypto".
const char* actionName(SanitizeAction Action) {
    switch (Action) {
    case SanitizeAction::Block:
        return "block";
    case SanitizeAction::Crypto:
        return "crypto";
    case SanitizeAction::Overwrite:
        return "overwrite";
    }
    return "";
}

std::string namespacesInReach(std::size_t Count) {
    // A count of 0 is taken to mean an unreadable namespace list.
    return Count == 0 ? "die Namensbereiche des Laufwerks sind nicht lesbar, und seine Löschung "
                        "erreicht alle"
                      : "das Laufwerk trägt " + std::to_string(Count) +
                            " Namensbereiche, und seine Löschung erreicht alle, auch die nicht "
                            "gewählten";
}

bool probeNvme(Handle& Disk, const STORAGE_MEDIA_INFO& Media, TDriveErase& Erase,
               std::string& Refusal) {
    std::vector<std::uint8_t> data;
    std::uint16_t status = 0;
    // Identify controller is the only required answer; when the namespace list or the format query
    // fails, its field keeps the value from the reset.
    if (!platform().NvmeAdminCommand(Disk, question(NvmeIdentifyController()), data, status) ||
        status != 0 || !ParseNvmeIdentifyController(data, Erase.Nvme)) {
        Refusal = kNoAnswer;
        return false;
    }
    if (platform().NvmeAdminCommand(Disk, question(NvmeActiveNamespaces()), data, status) &&
        status == 0)
        Erase.NvmeNamespaces = ParseNvmeNamespaceList(data).size();
    Erase.NvmeNamespace = Media.NvmeNamespace;
    NvmeNamespaceFormat format;
    // The namespace format is read only when Format NVM exists and the drive reported a namespace
    // id other than 0.
    if (Erase.Nvme.FormatNvm && Erase.NvmeNamespace != 0 &&
        platform().NvmeAdminCommand(Disk, question(NvmeIdentifyNamespace(Erase.NvmeNamespace)),
                                    data, status) &&
        status == 0 && ParseNvmeNamespaceFormat(data, format))
        Erase.NvmeFormat = format;
    return true;
}

std::optional<TDriveEraseChoice>
chooseNvme(const TDriveErase& Erase, std::optional<SanitizeAction> Asked, std::string& Refusal) {
    const NvmeEraseAbilities& nvme = Erase.Nvme;
    if (const auto action = offered(nvme, Asked)) {
        // Sanitize reaches every namespace, so it is taken only when exactly one exists; otherwise
        // the refusal is noted and Format NVM is still tried.
        if (Erase.NvmeNamespaces == 1)
            return TDriveEraseChoice{TDriveEraseChoice::Command::Sanitize, *action, false,
                                     std::string("NVMe Sanitize, ") + SanitizeActionText(*action)};
        Refusal = namespacesInReach(Erase.NvmeNamespaces);
    }
    // A format erases one namespace in its present format; it has no overwrite.
    if (!nvme.FormatNvm || (Asked && *Asked == SanitizeAction::Overwrite))
        return std::nullopt;
    // Without a request, crypto is preferred when supported; asking for Block forces a user-data
    // format.
    const bool crypto = Asked ? *Asked == SanitizeAction::Crypto : nvme.FormatCryptoErase;
    if (crypto && !nvme.FormatCryptoErase)
        return std::nullopt;
    if (!Erase.NvmeFormat) {
        // An earlier namespace refusal is kept as the reason.
        if (Refusal.empty())
            Refusal = "das Format des Namensbereichs ist nicht lesbar";
        return std::nullopt;
    }
    // A format that spans all namespaces has the same reach, so it is refused too, including when
    // the count is the unreadable 0.
    if (Erase.NvmeNamespaces != 1 && (nvme.FormatAllNamespaces || nvme.FormatEraseAllNamespaces)) {
        Refusal = namespacesInReach(Erase.NvmeNamespaces);
        return std::nullopt;
    }
    // Clears a refusal left by the sanitize fall-through: two namespaces, block sanitize offered
    // and a per-namespace format end here with no refusal.
    Refusal.clear();
    return TDriveEraseChoice{TDriveEraseChoice::Command::FormatNvm,
                             crypto ? SanitizeAction::Crypto : SanitizeAction::Block, false,
                             crypto ? "NVMe Format NVM, kryptographische Löschung"
                                    : "NVMe Format NVM, Löschung der Nutzerdaten"};
}

std::optional<TDriveEraseChoice>
chooseAta(const AtaIdentity& Ata, std::optional<SanitizeAction> Asked, std::string& Refusal) {
    // Sanitize wins over Security Erase whenever the drive offers the asked action, or any action
    // when none is asked.
    if (const auto action = offered(Ata, Asked))
        return TDriveEraseChoice{TDriveEraseChoice::Command::Sanitize, *action, false,
                                 std::string("ATA Sanitize, ") + SanitizeActionText(*action)};
    // Security Erase can only stand in for Block or for no request.
    if ((Asked && *Asked != SanitizeAction::Block) || !Ata.SecuritySupported)
        return std::nullopt;
    // The first matching state gives the reason; only a drive in none of them gets Security Erase,
    // enhanced when supported.
    if (Ata.SecurityFrozen)
        Refusal = kDriveFrozen;
    else if (Ata.SecurityLocked)
        Refusal = "das Laufwerk ist mit einem Kennwort gesperrt";
    else if (Ata.SecurityEnabled)
        Refusal = "auf dem Laufwerk ist bereits ein Kennwort gesetzt";
    else if (Ata.SecurityCountExpired)
        Refusal = "die Zahl der Kennwortversuche ist erschöpft; erst nach Aus- und "
                  "Wiedereinschalten des Laufwerks erneut versuchen";
    else
        return TDriveEraseChoice{TDriveEraseChoice::Command::SecurityErase, SanitizeAction::Block,
                                 Ata.EnhancedEraseSupported,
                                 Ata.EnhancedEraseSupported ? "ATA Security Erase Unit, erweitert"
                                                            : "ATA Security Erase Unit"};
    return std::nullopt;
}

} // namespace

// Only these kinds are questioned; ProbeDriveErase refuses every other kind before sending
// anything.
bool SanitizeCommandsReach(TMediaKind Kind) {
    return Kind == TMediaKind::mk_nvme || Kind == TMediaKind::mk_ssd ||
           Kind == TMediaKind::mk_rotating || Kind == TMediaKind::mk_usb;
}

TPassThroughReply SendScsi(Handle& Disk, const ScsiCommand& Command, ScsiAnswer& Answer,
                           ScsiSense& Sense) {
    // Reset so Good and Blocked replies leave no stale sense data.
    Sense = ScsiSense{};
    // A failed call or a failed transport counts as Blocked, not as an answer from the drive.
    if (!platform().ScsiPassThrough(Disk, Command, Answer) || Answer.TransportFailed())
        return TPassThroughReply::Blocked;
    if (Answer.Status == 0)
        return TPassThroughReply::Good;
    ParseScsiSense(Answer.Sense, Sense);
    return TPassThroughReply::Check;
}

bool ProbeDriveErase(Handle& Disk, const STORAGE_MEDIA_INFO& Media, TDriveErase& Erase,
                     std::string& Refusal) {
    // Both outputs start fresh, so a refused probe leaves no abilities from an earlier drive.
    Erase = TDriveErase{};
    Refusal.clear();
    if (!SanitizeCommandsReach(Media.Kind)) {
        Refusal = "Bereinigungsbefehle gehen nur an NVMe-, ATA- und SCSI-Laufwerke";
        return false;
    }
    if (Media.Kind == TMediaKind::mk_nvme)
        return probeNvme(Disk, Media, Erase, Refusal);
    ScsiAnswer answer;
    ScsiSense sense;
    // The ATA identify goes out as a SCSI command; a Good answer whose data does not parse falls
    // to the no-answer refusal with Set already Ata.
    switch (SendScsi(Disk, question(AtaIdentifyDevice()), answer, sense)) {
    case TPassThroughReply::Good:
        Erase.Set = TDriveErase::Commands::Ata;
        if (ParseAtaIdentify(answer.Data, Erase.Ata))
            return true;
        break;
    case TPassThroughReply::Check:
        // No ATA drive behind a translation: a SCSI drive, or a bridge that keeps ATA back.
        if (!sense.CommandRefused())
            break;
        Erase.Set = TDriveErase::Commands::Scsi;
        // Each action is queried separately, and any blocked or refused query fails the whole
        // probe with kDriveBlocked.
        for (const SanitizeAction action : kActions) {
            const TPassThroughReply reply =
                SendScsi(Disk, question(ScsiReportSanitizeSupport(action)), answer, sense);
            if (reply == TPassThroughReply::Blocked ||
                (reply == TPassThroughReply::Check && sense.CommandRefused())) {
                Refusal = kDriveBlocked;
                return false;
            }
            // A check answer with any other sense counts as unsupported rather than as a failure.
            const bool supported =
                reply == TPassThroughReply::Good && ParseScsiCommandSupported(answer.Data);
            switch (action) {
            case SanitizeAction::Block:
                Erase.Scsi.SanitizeBlock = supported;
                break;
            case SanitizeAction::Crypto:
                Erase.Scsi.SanitizeCrypto = supported;
                break;
            case SanitizeAction::Overwrite:
                Erase.Scsi.SanitizeOverwrite = supported;
                break;
            }
        }
        return true;
    case TPassThroughReply::Blocked:
        Refusal = kDriveBlocked;
        return false;
    }
    // Reached from a Good answer that does not parse and from a Check that is not a refusal.
    Refusal = kNoAnswer;
    return false;
}

std::optional<TDriveEraseChoice> ChooseDriveErase(const TDriveErase& Erase,
                                                  std::optional<SanitizeAction> Asked,
                                                  std::string& Refusal) {
    // The helpers may set a refusal; the generic one below is used only when they leave none.
    Refusal.clear();
    std::optional<TDriveEraseChoice> choice;
    switch (Erase.Set) {
    case TDriveErase::Commands::Nvme:
        choice = chooseNvme(Erase, Asked, Refusal);
        break;
    case TDriveErase::Commands::Ata:
        choice = chooseAta(Erase.Ata, Asked, Refusal);
        break;
    case TDriveErase::Commands::Scsi:
        if (const auto action = offered(Erase.Scsi, Asked))
            choice =
                TDriveEraseChoice{TDriveEraseChoice::Command::Sanitize, *action, false,
                                  std::string("SCSI Sanitize, ") + SanitizeActionText(*action)};
        break;
    }
    // e.g. asking for Crypto on a drive without it gives "das Laufwerk bietet kryptographische
    // Löschung nicht an".
    if (!choice && Refusal.empty())
        Refusal =
            Asked ? "das Laufwerk bietet " + std::string(SanitizeActionText(*Asked)) + " nicht an"
                  : "das Laufwerk bietet keine Bereinigung (Sanitize) an";
    return choice;
}

const char* SanitizeActionText(SanitizeAction Action) {
    switch (Action) {
    case SanitizeAction::Block:
        return "Blocklöschung";
    case SanitizeAction::Crypto:
        return "kryptographische Löschung";
    case SanitizeAction::Overwrite:
        return "Überschreiben im Laufwerk";
    }
    return "";
}

std::vector<std::string> DriveEraseNames(const TDriveErase& Erase) {
    // Each command set's abilities are read through their SanitizeActions view, so the sanitize
    // names come out the same way for NVMe, ATA and SCSI.
    const SanitizeActions& actions = Erase.Set == TDriveErase::Commands::Nvme  ? Erase.Nvme
                                     : Erase.Set == TDriveErase::Commands::Ata ? Erase.Ata
                                                                               : Erase.Scsi;
    std::vector<std::string> names;
    for (const SanitizeAction action : kActions)
        if (actions.Supports(action))
            names.push_back(std::string("sanitize-") + actionName(action));
    // e.g. an NVMe drive with block and crypto sanitize and a crypto-capable format lists
    // sanitize-block, sanitize-crypto, format-erase, format-crypto.
    if (Erase.Set == TDriveErase::Commands::Nvme && Erase.Nvme.FormatNvm) {
        names.push_back("format-erase");
        if (Erase.Nvme.FormatCryptoErase)
            names.push_back("format-crypto");
    }
    if (Erase.Set == TDriveErase::Commands::Ata && Erase.Ata.SecuritySupported)
        names.push_back(Erase.Ata.EnhancedEraseSupported ? "security-erase-enhanced"
                                                         : "security-erase");
    return names;
}

std::string DriveEraseText(const TDriveErase& Erase) {
    std::string text;
    auto add = [&](const std::string& Part) { text += (text.empty() ? "" : ", ") + Part; };
    switch (Erase.Set) {
    case TDriveErase::Commands::Nvme:
        if (anyAction(Erase.Nvme))
            add("NVMe Sanitize (" + actionList(Erase.Nvme) + ")");
        if (Erase.Nvme.FormatNvm)
            add(Erase.Nvme.FormatCryptoErase ? "Format NVM mit Löschung (auch kryptographisch)"
                                             : "Format NVM mit Löschung");
        // The namespace count is added only after some ability and only when more than one exists,
        // so it never stands alone.
        if (!text.empty() && Erase.NvmeNamespaces > 1)
            add(std::to_string(Erase.NvmeNamespaces) + " Namensbereiche");
        break;
    case TDriveErase::Commands::Ata:
        if (anyAction(Erase.Ata))
            add("ATA Sanitize (" + actionList(Erase.Ata) + ")");
        if (Erase.Ata.SecuritySupported) {
            add(Erase.Ata.EnhancedEraseSupported ? "Security Erase Unit (erweitert)"
                                                 : "Security Erase Unit");
            if (Erase.Ata.SecurityFrozen)
                add("eingefroren");
            // A locked drive shows "gesperrt" in place of "Kennwort gesetzt".
            if (Erase.Ata.SecurityLocked)
                add("gesperrt");
            else if (Erase.Ata.SecurityEnabled)
                add("Kennwort gesetzt");
        }
        break;
    case TDriveErase::Commands::Scsi:
        if (anyAction(Erase.Scsi))
            add("SCSI Sanitize (" + actionList(Erase.Scsi) + ")");
        break;
    }
    // "keine" when the drive offers nothing at all.
    return text.empty() ? "keine" : text;
}

} // namespace purgix
