// What drives answer: sense data in both formats, the Control mode page, Identify structures and
// the sanitize logs. A drive, or a bridge in front of it, may answer anything.
#include "formats/DriveCommands.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using namespace purgix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    ScsiSense sense;
    if (ParseScsiSense(bytes, sense) && sense.HasAtaReturn && sense.Ata.Lba >> 48)
        __builtin_trap();
    std::vector<std::uint8_t> page;
    if (ParseScsiControlPage(bytes, page)) {
        if (page.size() < 12 || page.size() > size || (page[0] & 0x3F) != 0x0A)
            __builtin_trap();
        const ScsiCommand select = ScsiModeSelectControl(page, !ControlPageDescriptorSense(page));
        if (select.Data.size() != page.size() + 8)
            __builtin_trap();
    }
    if (ParseNvmeNamespaceList(bytes).size() > kNvmeIdentifySize / 4)
        __builtin_trap();
    NvmeEraseAbilities abilities;
    ParseNvmeIdentifyController(bytes, abilities);
    NvmeNamespaceFormat format;
    if (ParseNvmeNamespaceFormat(bytes, format) && format.LbaFormat > 63)
        __builtin_trap();
    std::uint16_t done = 0;
    ParseNvmeFormatProgress(bytes, done);
    NvmeSanitizeStatus status;
    ParseNvmeSanitizeStatus(bytes, status);
    AtaIdentity identity;
    ParseAtaIdentify(bytes, identity);
    ParseScsiCommandSupported(bytes);
    return 0;
}
