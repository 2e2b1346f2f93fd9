// Whole disks erased by their own controller: overwriting reaches only the blocks the controller
// maps, its own sanitize also the spare and remapped ones.
#include "LxWiper.h"
#include "storage/DriveInfos.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

namespace purgix {

namespace {

constexpr std::uint32_t kPollMs = 1000;
// The user password a security erase needs set; the report names it, should the erase fail.
constexpr std::string_view kErasePassword = "Purgix";

const char* actionText(SanitizeAction Action) {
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

std::string hex(unsigned Value, int Digits) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%0*X", Digits, Value);
    return code;
}

// The status field of a completion, in words where the standard's generic codes say it.
std::string statusText(std::uint16_t Status) {
    switch (Status & 0x7FF) {
    case 0x001:
        return "Befehl unbekannt";
    case 0x002:
        return "nicht unterstützt";
    case 0x01D:
        return "eine frühere Bereinigung ist fehlgeschlagen";
    case 0x01E:
        return "eine Bereinigung läuft bereits";
    default:
        break;
    }
    return "Statuscode " + hex(Status & 0x7FF, 3);
}

std::string senseText(const ScsiSense& Sense) {
    if (Sense.HasAtaReturn && (Sense.Ata.Status & 0x01))
        return "Fehlerregister " + hex(Sense.Ata.Error, 2);
    return "Sense " + hex(Sense.Key, 1) + "/" + hex(Sense.Asc, 2) + "/" + hex(Sense.Ascq, 2);
}

constexpr SanitizeAction kActions[] = {SanitizeAction::Block, SanitizeAction::Crypto,
                                       SanitizeAction::Overwrite};

// The action the settings name; none for sm_auto.
std::optional<SanitizeAction> namedAction(TSanitizeMode Mode) {
    switch (Mode) {
    case sm_block:
        return SanitizeAction::Block;
    case sm_crypto:
        return SanitizeAction::Crypto;
    case sm_overwrite:
        return SanitizeAction::Overwrite;
    default:
        return std::nullopt;
    }
}

// The action the settings ask for, or the first the drive offers for sm_auto.
std::optional<SanitizeAction> chosenAction(TSanitizeMode Mode, const SanitizeActions& Drive) {
    if (const auto named = namedAction(Mode))
        return named;
    for (const SanitizeAction action : kActions)
        if (Drive.Supports(action))
            return action;
    return std::nullopt;
}

const std::string kFrozen =
    "das Laufwerk ist eingefroren (Frozen); nach Ruhezustand und Aufwachen oder Aus- und "
    "Wiedereinschalten des Laufwerks erneut versuchen";
const std::string kBlocked =
    "die Verbindung zum Laufwerk (Brücke oder Treiber) lässt seine Befehle nicht durch";

// How a command sent through the pass-through came back.
enum class Reply { Good, Check, Blocked };

Reply send(Handle& Disk, const ScsiCommand& Command, ScsiAnswer& Answer, ScsiSense& Sense) {
    Sense = ScsiSense{};
    if (!platform().ScsiPassThrough(Disk, Command, Answer) || Answer.TransportFailed())
        return Reply::Blocked;
    if (Answer.Status == 0)
        return Reply::Good;
    ParseScsiSense(Answer.Sense, Sense);
    return Reply::Check;
}

struct Poll {
    enum State { Running, Confirmed, Failed, Unconfirmed, Unreadable } Is = Unreadable;
    std::uint16_t Progress = 0; // in 65,536ths
};

// One drive's erase, in the order the job needs it: whether the drive will (nothing touched
// yet), the command itself, then its end as the drive reports it.
class DriveEraser {
public:
    enum class Start { Accepted, NotSent, Refused };

    explicit DriveEraser(Handle& Disk) : disk_(Disk) {}
    virtual ~DriveEraser() = default;
    // Empty when the drive takes the erase, else why not.
    virtual std::string Check(TSanitizeMode Mode) = 0;
    // Refused: Reason says why.
    virtual Start Begin(std::string& Reason) = 0;
    virtual Poll Status() = 0;
    std::string What; // the command and its action, as the report names them

protected:
    // A command that starts or prepares the erase, its refusal in words.
    Start command(const ScsiCommand& Command, ScsiAnswer& Answer, std::string& Reason) {
        ScsiSense sense;
        switch (send(disk_, Command, Answer, sense)) {
        case Reply::Good:
            return Start::Accepted;
        case Reply::Check:
            Reason = senseText(sense);
            return Start::Refused;
        case Reply::Blocked:
            break;
        }
        return Start::NotSent;
    }

    Handle& disk_;
};

class NvmeEraser : public DriveEraser {
public:
    using DriveEraser::DriveEraser;

    std::string Check(TSanitizeMode Mode) override {
        NvmeEraseAbilities abilities;
        if (!platform().NvmeAdminCommand(disk_, NvmeIdentifyController(), data_, status_) ||
            status_ != 0 || !ParseNvmeIdentifyController(data_, abilities))
            return "das Laufwerk beantwortet die Identifizierung nicht";
        action_ = chosenAction(Mode, abilities);
        if (!action_)
            return "das Laufwerk bietet keine Bereinigung (Sanitize) an";
        What = std::string("NVMe Sanitize, ") + actionText(*action_);
        if (!abilities.Supports(*action_))
            return "das Laufwerk bietet " + std::string(actionText(*action_)) + " nicht an";
        return {};
    }
    Start Begin(std::string& Reason) override {
        if (!platform().NvmeAdminCommand(disk_, NvmeSanitize(*action_), data_, status_))
            return Start::NotSent;
        Reason = statusText(status_);
        return status_ == 0 ? Start::Accepted : Start::Refused;
    }
    Poll Status() override {
        NvmeSanitizeStatus state;
        if (!platform().NvmeAdminCommand(disk_, NvmeSanitizeStatusLog(), data_, status_) ||
            status_ != 0 || !ParseNvmeSanitizeStatus(data_, state))
            return {};
        if (state.Status == NvmeSanitizeStatus::InProgress)
            return {Poll::Running, state.Progress};
        if (state.Succeeded())
            return {Poll::Confirmed};
        return {state.Status == NvmeSanitizeStatus::Failed ? Poll::Failed : Poll::Unconfirmed};
    }

private:
    std::optional<SanitizeAction> action_;
    std::vector<std::uint8_t> data_;
    std::uint16_t status_ = 0;
};

// An ATA drive through SCSI-ATA translation: SANITIZE DEVICE where its feature set offers the
// action, else a block erase by SECURITY ERASE UNIT.
class AtaEraser : public DriveEraser {
public:
    AtaEraser(Handle& Disk, const AtaIdentity& Identity) : DriveEraser(Disk), id_(Identity) {}

    std::string Check(TSanitizeMode Mode) override {
        action_ = chosenAction(Mode, id_);
        if (action_ && id_.Supports(*action_)) {
            What = std::string("ATA Sanitize, ") + actionText(*action_);
            ScsiSense sense;
            if (send(disk_, AtaSanitizeStatus(), answer_, sense) != Reply::Check ||
                !sense.HasAtaReturn)
                return "das Laufwerk meldet den Stand seiner Bereinigung nicht";
            const AtaSanitizeState state = AtaSanitizeStateOf(sense.Ata);
            if (state.Frozen)
                return kFrozen;
            if (state.InProgress)
                return "eine Bereinigung läuft bereits";
            return {};
        }
        if (!action_)
            action_ = SanitizeAction::Block;
        if (*action_ != SanitizeAction::Block || !id_.SecuritySupported)
            return Mode == sm_auto
                       ? "das Laufwerk bietet keine Bereinigung (Sanitize) an"
                       : "das Laufwerk bietet " + std::string(actionText(*action_)) + " nicht an";
        security_ = true;
        What = id_.EnhancedEraseSupported ? "ATA Security Erase Unit, erweitert"
                                          : "ATA Security Erase Unit";
        if (id_.SecurityFrozen)
            return kFrozen;
        if (id_.SecurityLocked)
            return "das Laufwerk ist mit einem Kennwort gesperrt";
        if (id_.SecurityEnabled)
            return "auf dem Laufwerk ist bereits ein Kennwort gesetzt";
        if (id_.SecurityCountExpired)
            return "die Zahl der Kennwortversuche ist erschöpft; erst nach Aus- und "
                   "Wiedereinschalten des Laufwerks erneut versuchen";
        return {};
    }
    Start Begin(std::string& Reason) override {
        return security_ ? beginSecurityErase(Reason) : command(AtaSanitize(*action_), Reason);
    }
    Poll Status() override {
        ScsiSense sense;
        if (security_) {
            // The erase has ended when its command returned; the drive confirms it by having
            // dropped the password.
            AtaIdentity after;
            if (send(disk_, AtaIdentifyDevice(), answer_, sense) != Reply::Good ||
                !ParseAtaIdentify(answer_.Data, after))
                return {};
            return {after.SecurityEnabled ? Poll::Unconfirmed : Poll::Confirmed};
        }
        if (send(disk_, AtaSanitizeStatus(), answer_, sense) != Reply::Check || !sense.HasAtaReturn)
            return {};
        if (sense.Ata.Status & 0x01)
            return {Poll::Failed};
        const AtaSanitizeState state = AtaSanitizeStateOf(sense.Ata);
        if (state.InProgress)
            return {Poll::Running, state.Progress};
        return {state.CompletedWithoutError ? Poll::Confirmed : Poll::Unconfirmed};
    }

private:
    Start command(const ScsiCommand& Command, std::string& Reason) {
        return DriveEraser::command(Command, answer_, Reason);
    }
    Start beginSecurityErase(std::string& Reason) {
        if (const Start set = command(AtaSecuritySetPassword(kErasePassword), Reason);
            set != Start::Accepted)
            return set;
        const std::uint32_t minutes =
            id_.EnhancedEraseSupported ? id_.EnhancedEraseMinutes : id_.EraseMinutes;
        // Twice the drive's own estimate; a day where it gives none.
        const std::uint64_t timeoutMs = minutes ? minutes * 2ull * 60'000 : 24ull * 3'600'000;
        Start erase = command(AtaSecurityErasePrepare(), Reason);
        if (erase == Start::Accepted)
            erase = command(AtaSecurityEraseUnit(kErasePassword, id_.EnhancedEraseSupported,
                                                 static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                                     timeoutMs, 7 * 24ull * 3'600'000))),
                            Reason);
        if (erase != Start::Accepted) {
            erase = Start::Refused;
            Reason += std::string(Reason.empty() ? "" : "; ") +
                      "das Laufwerk trägt nun das Benutzerkennwort \"" +
                      std::string(kErasePassword) + "\"";
        }
        return erase;
    }

    AtaIdentity id_;
    std::optional<SanitizeAction> action_;
    bool security_ = false;
    ScsiAnswer answer_;
};

// A SCSI or SAS drive, or one behind a bridge that speaks SCSI to it: SANITIZE in the
// background, its progress in the sense data.
class ScsiEraser : public DriveEraser {
public:
    using DriveEraser::DriveEraser;

    std::string Check(TSanitizeMode Mode) override {
        const auto named = namedAction(Mode);
        for (const SanitizeAction action : kActions) {
            if (named && *named != action)
                continue;
            ScsiSense sense;
            const Reply reply = send(disk_, ScsiReportSanitizeSupport(action), answer_, sense);
            if (reply == Reply::Blocked || (reply == Reply::Check && sense.CommandRefused()))
                return kBlocked;
            if (reply == Reply::Good && ParseScsiCommandSupported(answer_.Data)) {
                action_ = action;
                What = std::string("SCSI Sanitize, ") + actionText(action);
                return {};
            }
            if (named)
                return "das Laufwerk bietet " + std::string(actionText(action)) + " nicht an";
        }
        return "das Laufwerk bietet keine Bereinigung (Sanitize) an";
    }
    Start Begin(std::string& Reason) override {
        return command(ScsiSanitize(*action_), answer_, Reason);
    }
    Poll Status() override {
        ScsiSense sense;
        if (send(disk_, ScsiRequestSense(), answer_, sense) != Reply::Good ||
            !ParseScsiSense(answer_.Data, sense))
            return {};
        if (sense.Key == 0x2 && sense.Asc == 0x04 && sense.Ascq == 0x1B)
            return {Poll::Running, sense.ProgressValid ? sense.Progress : std::uint16_t{0}};
        if (sense.Asc == 0x31)
            return {Poll::Failed};
        return {sense.Key == 0 && sense.Asc == 0 ? Poll::Confirmed : Poll::Unconfirmed};
    }

private:
    std::optional<SanitizeAction> action_;
    ScsiAnswer answer_;
};

// The eraser the drive's kind and its answer to IDENTIFY DEVICE call for; null with Refusal
// where the drive takes no erase command.
std::unique_ptr<DriveEraser> eraserFor(const TDeviceInfo& Device, Handle& Disk,
                                       std::string& Refusal) {
    if (Device.Media.Kind == TMediaKind::mk_nvme)
        return std::make_unique<NvmeEraser>(Disk);
    if (!SanitizeCommandsReach(Device.Media.Kind)) {
        Refusal = "Bereinigungsbefehle gehen nur an NVMe-, ATA- und SCSI-Laufwerke";
        return nullptr;
    }
    ScsiAnswer answer;
    ScsiSense sense;
    switch (send(Disk, AtaIdentifyDevice(), answer, sense)) {
    case Reply::Good: {
        AtaIdentity identity;
        if (ParseAtaIdentify(answer.Data, identity))
            return std::make_unique<AtaEraser>(Disk, identity);
        break;
    }
    case Reply::Check:
        // No ATA drive behind a translation: a SCSI drive, or a bridge that keeps ATA back.
        if (sense.CommandRefused())
            return std::make_unique<ScsiEraser>(Disk);
        break;
    case Reply::Blocked:
        Refusal = kBlocked;
        return nullptr;
    }
    Refusal = "das Laufwerk beantwortet die Identifizierung nicht";
    return nullptr;
}

} // namespace

bool SanitizeCommandsReach(TMediaKind Kind) {
    return Kind == TMediaKind::mk_nvme || Kind == TMediaKind::mk_ssd ||
           Kind == TMediaKind::mk_rotating || Kind == TMediaKind::mk_usb;
}

TWipeResult TLxWiper::SanitizeDisk(TDeviceInfo& Device) {
    const std::string prefix = Device.Caption;
    ItemDoneBytes = 0;
    BeginItem(phDevice);
    logDeviceHeader(Device, Device.DevicePath);
    auto refuse = [&](const std::string& Why) {
        LogError(prefix + "=> Bereinigung durch das Laufwerk nicht möglich: " + Why + ".");
        return wrDeviceError;
    };
    if (!SanitizeCommandsReach(Device.Media.Kind))
        return refuse("Bereinigungsbefehle gehen nur an NVMe-, ATA- und SCSI-Laufwerke");

    Handle disk = openDevice(Device.DevicePath, prefix);
    if (!disk.valid())
        return wrFailed;
    std::string refusal;
    if (!claimDisk(disk, Device.DevicePath, refusal)) {
        LogError(prefix + "=> Fehler beim Zugriff auf Gerät (" + refusal + ")");
        return wrDeviceError;
    }
    const std::unique_ptr<DriveEraser> eraser = eraserFor(Device, disk, refusal);
    if (!eraser)
        return refuse(refusal);
    if (const std::string why = eraser->Check(Settings.Sanitize); !why.empty())
        return refuse(why);
    const std::string& what = eraser->What;

    // Only now, with the drive willing: a refusal above leaves the disk as it was.
    DeleteDriveLayout(disk);
    std::string reason;
    switch (eraser->Begin(reason)) {
    case DriveEraser::Start::Accepted:
        break;
    case DriveEraser::Start::NotSent:
        LogError(prefix + "=> Bereinigungsbefehl konnte nicht gesendet werden (" +
                 platform().FormatMessage(GetLastError()) + ").");
        reinitDisk(Device, disk, false);
        return wrDeviceError;
    case DriveEraser::Start::Refused:
        LogError(prefix + "=> Laufwerk lehnt die Bereinigung ab (" + what + "): " + reason + ".");
        reinitDisk(Device, disk, false);
        return wrDeviceError;
    }

    // The drive works on its own from here; only its status tells how it ended.
    Poll state;
    for (;;) {
        state = eraser->Status();
        if (state.Is == Poll::Unreadable) {
            LogError(prefix + "=> Bereinigungsstatus nicht lesbar, Ergebnis unbestätigt (" + what +
                     ").");
            return wrDeviceError;
        }
        if (state.Is != Poll::Running)
            break;
        ItemDoneBytes = Device.DiskSize * state.Progress / 65536;
        if (PauseGate)
            PauseGate();
        if (ReportProgress(prefix, 1, 1, ItemDoneBytes, Device.DiskSize, DoneBytes + ItemDoneBytes,
                           TotalBytes)) {
            LogError(prefix +
                     "=> Bereinigung läuft im Laufwerk weiter, ihr Ergebnis wurde nicht "
                     "abgewartet (" +
                     what + ").");
            return wrSuccess; // the job's cancel line follows
        }
        platform().Sleep(kPollMs);
    }
    if (state.Is != Poll::Confirmed) {
        LogError(prefix +
                 (state.Is == Poll::Failed ? "=> Bereinigung durch das Laufwerk fehlgeschlagen ("
                                           : "=> Laufwerk bestätigt keine Bereinigung (") +
                 what + ").");
        reinitDisk(Device, disk, false);
        return wrDeviceError;
    }
    ItemDoneBytes = Device.DiskSize;
    DoneBytes += ItemDoneBytes;
    ReportProgress(prefix, 1, 1, Device.DiskSize, Device.DiskSize, DoneBytes, TotalBytes);
    LogSuccess(prefix + "=> Vom Laufwerk bereinigt, vom Laufwerk bestätigt (" + what + ").");
    reinitDisk(Device, disk, true);
    return wrSuccess;
}

} // namespace purgix
