// A folder index's blocks as deleted-name wiping reads them. The input: the block size (two
// bytes), eight bytes of the in-use bitmap, then the blocks.
#include "formats/NtfsIndexBlocks.h"

#include <cstddef>
#include <cstdint>

using namespace purgix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 10;
    if (size < kHeader)
        return 0;
    NtfsIndexBlocks blocks;
    blocks.index.BlockSize = data[0] | data[1] << 8;
    blocks.index.Bitmap.assign(data + 2, data + kHeader);
    blocks.index.Blocks.assign(data + kHeader, data + size);
    if (!blocks.valid())
        return 0;
    for (std::size_t i = 0; i < blocks.count(); ++i) {
        if (blocks.usedEnd(i) > blocks.blockSize() || blocks.leftOverEnd(i) > blocks.blockSize() ||
            blocks.allocatedEnd(i) > blocks.blockSize())
            __builtin_trap();
        blocks.inUse(i);
        std::size_t target = i;
        if (blocks.leafBelow(target))
            blocks.firstName(target);
        blocks.firstName(i);
    }
    return 0;
}
