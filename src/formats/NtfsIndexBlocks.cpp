/*
 * Reads a folder's NTFS index blocks from one flat buffer, where block i starts at i × block size.
 * It reads the header of each block and follows the first entry of inner blocks down to a leaf.
 * Each offset and length is bounded by the block or by the entry before any bytes are read.
 */
#include "NtfsIndexBlocks.h"

#include "Utf16.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace purgix {

bool NtfsIndexBlocks::inUse(std::size_t i) const {
    return i / 8 < index.Bitmap.size() && (index.Bitmap[i / 8] >> (i % 8) & 1) &&
           std::memcmp(block(i), "INDX", 4) == 0;
}

// The header's offsets count from 0x18, and the result is capped at the block size, so every check
// against it stays inside the block.
std::size_t NtfsIndexBlocks::usedEnd(std::size_t i) const {
    return std::min<std::size_t>(index.BlockSize, 0x18 + ReadLe(block(i) + 0x18 + 4, 4));
}

std::size_t NtfsIndexBlocks::allocatedEnd(std::size_t i) const {
    return std::min<std::size_t>(index.BlockSize, 0x18 + ReadLe(block(i) + 0x18 + 8, 4));
}

// Never goes below usedEnd, so a tail of zeros gives usedEnd itself.
std::size_t NtfsIndexBlocks::leftOverEnd(std::size_t i) const {
    std::size_t end = index.BlockSize;
    while (end > usedEnd(i) && block(i)[end - 1] == 0)
        --end;
    return end;
}

bool NtfsIndexBlocks::leaf(std::size_t i) const {
    return !(ReadLe(block(i) + 0x18 + 12, 1) & 1);
}

bool NtfsIndexBlocks::leafBelow(std::size_t& i) const {
    // Depth is capped at the block count, so a loop of child pointers stops, and the call returns
    // false unless a leaf was reached.
    for (std::size_t depth = 0; depth < count() && !leaf(i); ++depth) {
        const std::uint8_t* b = block(i);
        const std::size_t at = 0x18 + ReadLe(b + 0x18, 4);
        if (at + kEntryHeaderSize > usedEnd(i))
            return false;
        const std::size_t length = ReadLe(b + at + 8, 2);
        if (length < kEntryHeaderSize + 8 || at + length > usedEnd(i))
            return false;
        // The child's VCN is the entry's last 8 bytes; the length checks keep them past the header
        // and inside the used part.
        const std::size_t vcn = ReadLe(b + at + length - 8, 8);
        std::size_t child = 0;
        while (child < count() && !(inUse(child) && ReadLe(block(child) + 0x10, 8) == vcn))
            ++child;
        if (child == count())
            return false;
        i = child;
    }
    return leaf(i);
}

std::string NtfsIndexBlocks::firstName(std::size_t i) const {
    const std::uint8_t* b = block(i);
    const std::size_t at = 0x18 + ReadLe(b + 0x18, 4), end = usedEnd(i);
    // Flag 2 at entry offset 12 marks the last entry, which carries no name.
    if (at + kEntryNameOffset > end || (ReadLe(b + at + 12, 4) & 2)) // only the end entry
        return {};
    // The name lies inside its own entry as well as inside the block.
    const std::size_t length = b[at + 16 + 0x40], entryLength = ReadLe(b + at + 8, 2);
    if (at + kEntryNameOffset + 2 * length > end || kEntryNameOffset + 2 * length > entryLength)
        return {};
    return Utf16LeToUtf8(
        std::as_bytes(std::span<const std::uint8_t>(b + at + kEntryNameOffset, 2 * length)));
}

} // namespace purgix
