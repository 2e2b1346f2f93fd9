// The drives' own erase commands as the NVMe standard lays them out: the command dwords that
// ask a controller what it can erase, to sanitize itself and how far it got, and the answers.
// Pure bytes, no system: every backend and the fuzz targets share them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace purgix {

// The fields of an NVMe admin submission that these commands use; the rest stay zero.
struct NvmeCommand {
    std::uint8_t Opcode = 0;
    std::uint32_t Nsid = 0;
    std::array<std::uint32_t, 6> Cdw{}; // CDW10 to CDW15
    std::uint32_t DataLength = 0;       // bytes the controller hands back
};

// What a sanitize erases by: the medium's blocks, the key that encrypts them, or an overwrite
// inside the drive.
enum class SanitizeAction : std::uint8_t { Block, Crypto, Overwrite };

struct NvmeEraseAbilities {
    bool SanitizeCrypto = false;    // SANICAP bit 0
    bool SanitizeBlock = false;     // SANICAP bit 1
    bool SanitizeOverwrite = false; // SANICAP bit 2
    bool FormatNvm = false;         // OACS bit 1
    bool FormatCryptoErase = false; // FNA bit 2

    bool Supports(SanitizeAction action) const;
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
// One overwrite pass of zeros; the failure mode restricted, so that a sanitize that fails
// leaves the drive refusing everything but another sanitize.
NvmeCommand NvmeSanitize(SanitizeAction action);
NvmeCommand NvmeSanitizeStatusLog();
// False when the data is shorter than the page's status fields.
bool ParseNvmeSanitizeStatus(std::span<const std::uint8_t> data, NvmeSanitizeStatus& status);

} // namespace purgix
