#include "DriveCommands.h"

#include "ByteReader.h"

namespace purgix {

namespace {

constexpr std::uint8_t kGetLogPage = 0x02;
constexpr std::uint8_t kIdentify = 0x06;
constexpr std::uint8_t kSanitize = 0x84;
constexpr std::uint32_t kIdentifyController = 1; // CNS
constexpr std::uint32_t kSanitizeStatusPage = 0x81;
constexpr std::uint32_t kAllNamespaces = 0xFFFFFFFF;
constexpr std::size_t kOacs = 256, kSanicap = 328, kFna = 524;

} // namespace

bool NvmeEraseAbilities::Supports(SanitizeAction action) const {
    switch (action) {
    case SanitizeAction::Block:
        return SanitizeBlock;
    case SanitizeAction::Crypto:
        return SanitizeCrypto;
    case SanitizeAction::Overwrite:
        return SanitizeOverwrite;
    }
    return false;
}

NvmeCommand NvmeIdentifyController() {
    NvmeCommand command;
    command.Opcode = kIdentify;
    command.Cdw[0] = kIdentifyController;
    command.DataLength = kNvmeIdentifySize;
    return command;
}

bool ParseNvmeIdentifyController(std::span<const std::uint8_t> data,
                                 NvmeEraseAbilities& abilities) {
    abilities = NvmeEraseAbilities{};
    if (data.size() < kNvmeIdentifySize)
        return false;
    const auto sanicap = ReadLe(data.data() + kSanicap, 4);
    abilities.SanitizeCrypto = sanicap & 0x1;
    abilities.SanitizeBlock = sanicap & 0x2;
    abilities.SanitizeOverwrite = sanicap & 0x4;
    abilities.FormatNvm = ReadLe(data.data() + kOacs, 2) & 0x2;
    abilities.FormatCryptoErase = data[kFna] & 0x4;
    return true;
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
    command.Cdw[0] = kSanitizeStatusPage | (kNvmeSanitizeLogSize / 4 - 1) << 16;
    command.DataLength = kNvmeSanitizeLogSize;
    return command;
}

bool ParseNvmeSanitizeStatus(std::span<const std::uint8_t> data, NvmeSanitizeStatus& status) {
    status = NvmeSanitizeStatus{};
    if (data.size() < 8)
        return false;
    status.Progress = static_cast<std::uint16_t>(ReadLe(data.data(), 2));
    const auto sstat = ReadLe(data.data() + 2, 2);
    status.Status = static_cast<std::uint8_t>(sstat & 0x7);
    status.OverwritePasses = static_cast<std::uint8_t>(sstat >> 3 & 0x1F);
    status.GlobalDataErased = sstat & 0x100;
    return true;
}

} // namespace purgix
