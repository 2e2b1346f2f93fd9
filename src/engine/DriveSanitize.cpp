// Whole disks erased by their own controller: overwriting reaches only the blocks the controller
// maps, its own sanitize also the spare and remapped ones.
#include "LxWiper.h"
#include "storage/DriveInfos.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace purgix {

namespace {

constexpr std::uint32_t kPollMs = 1000;
// The user password a security erase needs set; the report names it, should the erase fail.
constexpr std::string_view kErasePassword = "Purgix";
// A format that erases answers only when it is done; the system's minute for admin commands
// would cut it short.
constexpr std::uint32_t kFormatTimeoutMs = 24u * 3'600'000;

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

struct Poll {
    enum State { Running, Confirmed, Failed, Unconfirmed, Unreadable } Is = Unreadable;
    std::uint16_t Progress = 0; // in 65,536ths
};

// One drive's erase, in the order the job needs it: whether the drive's state lets it start
// (nothing touched yet), the command itself, then its end as the drive reports it.
class DriveEraser {
public:
    enum class Start { Accepted, NotSent, Refused };

    DriveEraser(Handle& Disk, TDriveEraseChoice Choice) : Choice(std::move(Choice)), disk_(Disk) {}
    virtual ~DriveEraser() = default;
    // Empty when the drive's state lets the erase start, else why not.
    virtual std::string Check() { return {}; }
    // Refused: Reason says why.
    virtual Start Begin(std::string& Reason) = 0;
    // Whether Begin answers only when the drive has erased itself; Status then only confirms.
    virtual bool Blocking() const { return false; }
    // Minutes the drive expects such a command to take; 0 where it does not say.
    virtual std::uint32_t ExpectedMinutes() const { return 0; }
    // How far a blocking command is, in 65,536ths, where the drive tells while it works.
    virtual std::optional<std::uint16_t> BlockingProgress() { return std::nullopt; }
    virtual Poll Status() = 0;

    const TDriveEraseChoice Choice;

protected:
    Handle& disk_;

    // A command that starts or prepares the erase, its refusal in words.
    Start command(const ScsiCommand& Command, std::string& Reason) {
        ScsiSense sense;
        switch (SendScsi(disk_, Command, answer_, sense)) {
        case TPassThroughReply::Good:
            return Start::Accepted;
        case TPassThroughReply::Check:
            Reason = senseText(sense);
            return Start::Refused;
        case TPassThroughReply::Blocked:
            break;
        }
        return Start::NotSent;
    }

    ScsiAnswer answer_;
};

class NvmeSanitizer : public DriveEraser {
public:
    using DriveEraser::DriveEraser;

    Start Begin(std::string& Reason) override {
        if (!platform().NvmeAdminCommand(disk_, NvmeSanitize(Choice.Action), data_, status_))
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
    std::vector<std::uint8_t> data_;
    std::uint16_t status_ = 0;
};

// Format NVM with an erase: its success is the controller's answer, given when it is done.
class NvmeFormatter : public DriveEraser {
public:
    NvmeFormatter(Handle& Disk, TDriveEraseChoice Choice, const TDriveErase& Erase)
        : DriveEraser(Disk, std::move(Choice)), nsid_(Erase.NvmeNamespace),
          format_(*Erase.NvmeFormat) {}

    Start Begin(std::string& Reason) override {
        if (!platform().NvmeAdminCommand(disk_,
                                         NvmeFormatErase(nsid_, format_,
                                                         Choice.Action == SanitizeAction::Crypto,
                                                         kFormatTimeoutMs),
                                         data_, status_))
            return Start::NotSent;
        Reason = statusText(status_);
        return status_ == 0 ? Start::Accepted : Start::Refused;
    }
    bool Blocking() const override { return true; }
    std::optional<std::uint16_t> BlockingProgress() override {
        std::vector<std::uint8_t> data;
        std::uint16_t status = 0, done = 0;
        NvmeCommand identify = NvmeIdentifyNamespace(nsid_);
        identify.TimeoutMs = kPollMs * 5;
        if (!platform().NvmeAdminCommand(disk_, identify, data, status) || status != 0 ||
            !ParseNvmeFormatProgress(data, done))
            return std::nullopt;
        return done;
    }
    Poll Status() override { return {Poll::Confirmed}; }

private:
    std::uint32_t nsid_;
    NvmeNamespaceFormat format_;
    std::vector<std::uint8_t> data_;
    std::uint16_t status_ = 0;
};

// An ATA drive through SCSI-ATA translation: SANITIZE DEVICE, whose state the translation hands
// back whole only in descriptor-format sense, or SECURITY ERASE UNIT.
class AtaEraser : public DriveEraser {
public:
    AtaEraser(Handle& Disk, TDriveEraseChoice Choice, const AtaIdentity& Identity)
        : DriveEraser(Disk, std::move(Choice)), id_(Identity) {}
    ~AtaEraser() override {
        // The translation's sense format as it was before the job.
        if (senseSwitched_) {
            ScsiSense sense;
            SendScsi(disk_, ScsiModeSelectControl(controlPage_, false), answer_, sense);
        }
    }

    std::string Check() override {
        if (Choice.Is != TDriveEraseChoice::Command::Sanitize)
            return {};
        askForDescriptorSense();
        std::optional<AtaSanitizeState> state = sanitizeState();
        if (!state)
            return "das Laufwerk meldet den Stand seiner Bereinigung nicht";
        if (state->Frozen)
            return kDriveFrozen;
        if (state->InProgress)
            return "eine Bereinigung läuft bereits";
        return {};
    }
    Start Begin(std::string& Reason) override {
        return Choice.Is == TDriveEraseChoice::Command::SecurityErase
                   ? beginSecurityErase(Reason)
                   : command(AtaSanitize(Choice.Action), Reason);
    }
    bool Blocking() const override {
        return Choice.Is == TDriveEraseChoice::Command::SecurityErase;
    }
    std::uint32_t ExpectedMinutes() const override {
        return Choice.Enhanced ? id_.EnhancedEraseMinutes : id_.EraseMinutes;
    }
    Poll Status() override {
        ScsiSense sense;
        if (Choice.Is == TDriveEraseChoice::Command::SecurityErase) {
            // The erase has ended when its command returned; the drive confirms it by having
            // dropped the password.
            AtaIdentity after;
            if (SendScsi(disk_, AtaIdentifyDevice(), answer_, sense) != TPassThroughReply::Good ||
                !ParseAtaIdentify(answer_.Data, after))
                return {};
            return {after.SecurityEnabled ? Poll::Unconfirmed : Poll::Confirmed};
        }
        if (failed_)
            return {Poll::Failed};
        const std::optional<AtaSanitizeState> state = sanitizeState();
        if (failed_)
            return {Poll::Failed};
        if (!state)
            return {};
        if (state->InProgress)
            return {Poll::Running, state->Progress};
        return {state->CompletedWithoutError ? Poll::Confirmed : Poll::Unconfirmed};
    }

private:
    // SANITIZE STATUS EXT; none where its answer did not come back whole. An error bit is the
    // drive's word that the sanitize failed.
    std::optional<AtaSanitizeState> sanitizeState() {
        ScsiSense sense;
        if (SendScsi(disk_, AtaSanitizeStatus(), answer_, sense) != TPassThroughReply::Check ||
            !sense.HasAtaReturn)
            return std::nullopt;
        if (sense.Ata.Status & 0x01) {
            failed_ = true;
            return std::nullopt;
        }
        if (!sense.Ata.Whole)
            return std::nullopt;
        return AtaSanitizeStateOf(sense.Ata);
    }
    // Linux's translation hands back fixed-format sense unless told otherwise.
    void askForDescriptorSense() {
        ScsiSense sense;
        if (SendScsi(disk_, ScsiModeSenseControl(), answer_, sense) != TPassThroughReply::Good ||
            !ParseScsiControlPage(answer_.Data, controlPage_) ||
            ControlPageDescriptorSense(controlPage_))
            return;
        senseSwitched_ = SendScsi(disk_, ScsiModeSelectControl(controlPage_, true), answer_,
                                  sense) == TPassThroughReply::Good;
    }
    Start beginSecurityErase(std::string& Reason) {
        if (const Start set = command(AtaSecuritySetPassword(kErasePassword), Reason);
            set != Start::Accepted)
            return set;
        const std::uint32_t minutes = ExpectedMinutes();
        // Twice the drive's own estimate; a day where it gives none.
        const std::uint64_t timeoutMs = minutes ? minutes * 2ull * 60'000 : 24ull * 3'600'000;
        Start erase = command(AtaSecurityErasePrepare(), Reason);
        if (erase == Start::Accepted)
            erase = command(AtaSecurityEraseUnit(kErasePassword, Choice.Enhanced,
                                                 static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                                     timeoutMs, 7 * 24ull * 3'600'000))),
                            Reason);
        if (erase == Start::Accepted)
            return erase;
        std::string ignored;
        const bool takenBack =
            command(AtaSecurityDisablePassword(kErasePassword), ignored) == Start::Accepted;
        Reason += std::string(Reason.empty() ? "" : "; ") +
                  (takenBack ? std::string("das dafür gesetzte Kennwort ist wieder entfernt")
                             : "das Laufwerk trägt nun das Benutzerkennwort \"" +
                                   std::string(kErasePassword) + "\"");
        return Start::Refused;
    }

    AtaIdentity id_;
    std::vector<std::uint8_t> controlPage_;
    bool senseSwitched_ = false;
    bool failed_ = false;
};

// A SCSI or SAS drive, or one behind a bridge that speaks SCSI to it: SANITIZE in the
// background, its progress in the sense data.
class ScsiSanitizer : public DriveEraser {
public:
    using DriveEraser::DriveEraser;

    Start Begin(std::string& Reason) override {
        return command(ScsiSanitize(Choice.Action), Reason);
    }
    Poll Status() override {
        ScsiSense sense;
        if (SendScsi(disk_, ScsiRequestSense(), answer_, sense) != TPassThroughReply::Good ||
            !ParseScsiSense(answer_.Data, sense))
            return {};
        if (sense.Key == 0x2 && sense.Asc == 0x04 && sense.Ascq == 0x1B)
            return {Poll::Running, sense.ProgressValid ? sense.Progress : std::uint16_t{0}};
        if (sense.Asc == 0x31)
            return {Poll::Failed};
        return {sense.Key == 0 && sense.Asc == 0 ? Poll::Confirmed : Poll::Unconfirmed};
    }
};

// Runs a command that answers only when the drive has erased itself, on a thread of its own, and
// meanwhile shows how far the drive says it is, else the time gone against its estimate. Nothing
// interrupts the drive: a cancel waits for the answer, and the caller says how it ended.
DriveEraser::Start awaitBlockingErase(DriveEraser& Eraser, std::string& Reason,
                                      std::uint32_t& Error,
                                      const std::function<void(std::uint16_t)>& Progress) {
    auto answer = std::async(std::launch::async, [&] {
        const DriveEraser::Start start = Eraser.Begin(Reason);
        Error = GetLastError();
        return start;
    });
    const auto began = std::chrono::steady_clock::now();
    const std::uint32_t minutes = Eraser.ExpectedMinutes();
    while (answer.wait_for(std::chrono::milliseconds(kPollMs)) != std::future_status::ready) {
        std::uint16_t done = 0;
        if (const std::optional<std::uint16_t> told = Eraser.BlockingProgress())
            done = *told;
        else if (minutes) {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            done = static_cast<std::uint16_t>(std::min(elapsed / (minutes * 60.0), 0.99) * 65536);
        }
        Progress(done);
    }
    return answer.get();
}

std::unique_ptr<DriveEraser> eraserFor(Handle& Disk, const TDriveErase& Erase,
                                       const TDriveEraseChoice& Choice) {
    switch (Erase.Set) {
    case TDriveErase::Commands::Nvme:
        if (Choice.Is == TDriveEraseChoice::Command::FormatNvm)
            return std::make_unique<NvmeFormatter>(Disk, Choice, Erase);
        return std::make_unique<NvmeSanitizer>(Disk, Choice);
    case TDriveErase::Commands::Ata:
        return std::make_unique<AtaEraser>(Disk, Choice, Erase.Ata);
    case TDriveErase::Commands::Scsi:
        break;
    }
    return std::make_unique<ScsiSanitizer>(Disk, Choice);
}

} // namespace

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
    TDriveErase erase;
    if (!ProbeDriveErase(disk, Device.Media, erase, refusal))
        return refuse(refusal);
    const std::optional<TDriveEraseChoice> choice =
        ChooseDriveErase(erase, namedAction(Settings.Sanitize), refusal);
    if (!choice)
        return refuse(refusal);
    const std::unique_ptr<DriveEraser> eraser = eraserFor(disk, erase, *choice);
    if (const std::string why = eraser->Check(); !why.empty())
        return refuse(why);
    const std::string& what = choice->What;

    // Only now, with the drive willing: a refusal above leaves the disk as it was.
    DeleteDriveLayout(disk);
    std::string reason;
    std::uint32_t error = 0;
    DriveEraser::Start start{};
    bool cancelNoted = false;
    if (eraser->Blocking())
        start = awaitBlockingErase(*eraser, reason, error, [&](std::uint16_t Done) {
            ItemDoneBytes = Device.DiskSize * Done / 65536;
            if (ReportProgress(prefix, 1, 1, ItemDoneBytes, Device.DiskSize,
                               DoneBytes + ItemDoneBytes, TotalBytes) &&
                !cancelNoted) {
                cancelNoted = true;
                LogError(prefix +
                         "=> Abbruch angefordert; der Löschbefehl des Laufwerks lässt "
                         "sich nicht unterbrechen, sein Ende wird abgewartet (" +
                         what + ").");
            }
        });
    else {
        start = eraser->Begin(reason);
        error = GetLastError();
    }
    switch (start) {
    case DriveEraser::Start::Accepted:
        break;
    case DriveEraser::Start::NotSent:
        LogError(prefix + "=> Bereinigungsbefehl konnte nicht gesendet werden (" +
                 platform().FormatMessage(error) + ").");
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
