// The MFT of an NTFS volume: its bitmap and its records, free ones included.
#include "formats/NtfsVolume.h"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace purgix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BufferReader image(std::span<const std::uint8_t>(data, size));
    std::vector<std::uint8_t> bitmap;
    // A bit for each record, and no record larger than the volume.
    if (ReadNtfsMftBitmap(image, bitmap) && bitmap.size() > size / 512 / 8 + 1)
        __builtin_trap();
    NTFS_MFT_RECORD record;
    for (std::int64_t number : {0, 5, 24, 40})
        if (ReadNtfsMftRecord(image, number, record))
            for (const NTFS_ATTRIBUTE& attribute : record.Attributes)
                if (attribute.Value.size() > 65536 || attribute.Name.size() > 255)
                    __builtin_trap();
    return 0;
}
