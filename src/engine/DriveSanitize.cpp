// Whole disks erased by their own controller: overwriting reaches only the blocks the controller
// maps, its own sanitize also the spare and remapped ones.
#include "LxWiper.h"
#include "storage/DriveInfos.h"

#include <cstdio>
#include <optional>

namespace purgix {

namespace {

constexpr std::uint32_t kPollMs = 1000;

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
    char code[16];
    std::snprintf(code, sizeof code, "0x%03X", Status & 0x7FF);
    return std::string("Statuscode ") + code;
}

// The action the settings ask for, or the first the drive offers for sm_auto.
std::optional<SanitizeAction> chosenAction(TSanitizeMode Mode, const NvmeEraseAbilities& Drive) {
    switch (Mode) {
    case sm_block:
        return SanitizeAction::Block;
    case sm_crypto:
        return SanitizeAction::Crypto;
    case sm_overwrite:
        return SanitizeAction::Overwrite;
    default:
        break;
    }
    for (const SanitizeAction action :
         {SanitizeAction::Block, SanitizeAction::Crypto, SanitizeAction::Overwrite})
        if (Drive.Supports(action))
            return action;
    return std::nullopt;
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
    // ATA and SCSI drives have sanitize commands of their own, which are not sent yet.
    if (Device.Media.Kind != TMediaKind::mk_nvme)
        return refuse("Bereinigungsbefehle gehen nur an NVMe-Laufwerke");

    Handle disk = openDevice(Device.DevicePath, prefix);
    if (!disk.valid())
        return wrFailed;
    std::string refusal;
    if (!claimDisk(disk, Device.DevicePath, refusal)) {
        LogError(prefix + "=> Fehler beim Zugriff auf Gerät (" + refusal + ")");
        return wrDeviceError;
    }

    std::vector<std::uint8_t> data;
    std::uint16_t status = 0;
    NvmeEraseAbilities abilities;
    if (!platform().NvmeAdminCommand(disk, NvmeIdentifyController(), data, status) || status != 0 ||
        !ParseNvmeIdentifyController(data, abilities))
        return refuse("das Laufwerk beantwortet die Identifizierung nicht");
    const std::optional<SanitizeAction> action = chosenAction(Settings.Sanitize, abilities);
    if (!action)
        return refuse("das Laufwerk bietet keine Bereinigung (Sanitize) an");
    const std::string what = std::string("NVMe Sanitize, ") + actionText(*action);
    if (!abilities.Supports(*action))
        return refuse("das Laufwerk bietet " + std::string(actionText(*action)) + " nicht an");

    // Only now, with the drive willing: a refusal above leaves the disk as it was.
    DeleteDriveLayout(disk);
    if (!platform().NvmeAdminCommand(disk, NvmeSanitize(*action), data, status)) {
        LogError(prefix + "=> Bereinigungsbefehl konnte nicht gesendet werden (" +
                 platform().FormatMessage(GetLastError()) + ").");
        reinitDisk(Device, disk, false);
        return wrDeviceError;
    }
    if (status != 0) {
        LogError(prefix + "=> Laufwerk lehnt die Bereinigung ab (" + what +
                 "): " + statusText(status) + ".");
        reinitDisk(Device, disk, false);
        return wrDeviceError;
    }

    // The drive works on its own from here; only its status log tells how it ended.
    NvmeSanitizeStatus state;
    for (;;) {
        if (!platform().NvmeAdminCommand(disk, NvmeSanitizeStatusLog(), data, status) ||
            status != 0 || !ParseNvmeSanitizeStatus(data, state)) {
            LogError(prefix + "=> Bereinigungsstatus nicht lesbar, Ergebnis unbestätigt (" + what +
                     ").");
            return wrDeviceError;
        }
        if (state.Status != NvmeSanitizeStatus::InProgress)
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
    if (!state.Succeeded()) {
        LogError(prefix +
                 (state.Status == NvmeSanitizeStatus::Failed
                      ? "=> Bereinigung durch das Laufwerk fehlgeschlagen ("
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
