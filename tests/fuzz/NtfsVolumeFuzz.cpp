// An NTFS volume: boot sector, $MFT and its records, $Bitmap, attribute lists, folder indexes.
#include "formats/NtfsVolume.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

using namespace purgix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BufferReader image(std::span<const std::uint8_t>(data, size));
    NTFS_VOLUME_DATA_BUFFER volume;
    if (ReadNtfsVolumeData(image, volume) &&
        (volume.FreeClusters < 0 || volume.FreeClusters > volume.TotalClusters))
        __builtin_trap();
    std::vector<std::uint8_t> record;
    for (std::int64_t number : {0, 5, 11, 64})
        if (ReadNtfsFileRecord(image, number, record) &&
            (record.size() < 512 || record.size() > 65536 || !std::has_single_bit(record.size())))
            __builtin_trap();
    // The root folder is record 5.
    NTFS_FOLDER_INDEX index;
    if (ReadNtfsFolderIndex(image, 5, index) && index.BlockSize &&
        index.Blocks.size() % index.BlockSize != 0)
        __builtin_trap();
    return 0;
}
