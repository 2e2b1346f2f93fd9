// A FAT volume's boot sector, tables and folders: the sizes, and the walk to a folder.
#include "formats/FatVolume.h"
#include "storage/DriveInfos.h"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace purgix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BufferReader image(std::span<const std::uint8_t>(data, size));
    FatSpace space;
    if (ReadFatSpace(image, space) && space.freeBytes > space.totalBytes)
        __builtin_trap();
    // The seeds hold the folders A/B; any other path walks the same reader.
    ReadFreeEntriesBeforeGap(image, "A/B");
    ReadFreeEntriesBeforeGap(image, "A");
    FatFolderEntries folder;
    ReadFatFolderEntries(image, "A/B", folder);
    if (size >= 512) {
        TFATInfos fat;
        fat.Evaluate(reinterpret_cast<const std::byte*>(data));
    }
    return 0;
}
