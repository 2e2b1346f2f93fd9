#pragma once

#include "NtfsVolume.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace purgix {

// A folder's index blocks, as NTFS lays them out. A volume is anyone's to prepare: every offset
// and length read from a block is checked against the block before it is used.
class NtfsIndexBlocks {
public:
    // Index entries: 16 bytes of header, then the name's attribute with 66 bytes before the
    // name in UTF-16; each rounded up to 8 bytes.
    static constexpr std::size_t kEntryHeaderSize = 16;
    static constexpr std::size_t kEntryNameOffset = kEntryHeaderSize + 0x42;

    NTFS_FOLDER_INDEX index;

    // Blocks too small for their own header are none to read.
    bool valid() const { return index.Blocks.empty() || index.BlockSize >= 0x40; }
    std::size_t blocks() const { return index.Blocks.size(); }
    std::size_t blockSize() const { return index.BlockSize; }
    std::size_t count() const { return index.BlockSize ? blocks() / index.BlockSize : 0; }
    bool inUse(std::size_t i) const;
    // Where the entries of a block in use end.
    std::size_t usedEnd(std::size_t i) const;
    // Where the room for entries ends: a block that would grow past it splits.
    std::size_t allocatedEnd(std::size_t i) const;
    // Where the bytes behind the entries end, the last that is not zero.
    std::size_t leftOverEnd(std::size_t i) const;
    bool leaf(std::size_t i) const;
    // The leaf a name right after the block's first entry goes to: the block itself, or for
    // an inner block the first leaf below it, whose splits add entries to the blocks above.
    bool leafBelow(std::size_t& i) const;
    // The name of the block's first entry, in UTF-8; empty when there is none.
    std::string firstName(std::size_t i) const;

private:
    const std::uint8_t* block(std::size_t i) const { return &index.Blocks[i * index.BlockSize]; }
};

} // namespace purgix
