/*
 * Tests the bounds-checked byte reading that format parsers build on: little-endian numbers of any
 * width, a BufferReader that refuses reads past its end and records why, and an NTFS reader that
 * reports its failure through that same reader.
 */
#include "formats/ByteReader.h"

#include "formats/NtfsVolume.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace purgix {
namespace {

TEST(ByteReader, LittleEndianNumbersOfEveryWidth) {
    const std::uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8};
    struct Case {
        unsigned width;
        std::uint64_t expected;
    } cases[] = {
        {1, 0x01}, {2, 0x0201}, {4, 0x04030201}, {6, 0x060504030201}, {8, 0xF807060504030201}};
    for (const Case& c : cases)
        EXPECT_EQ(ReadLe(bytes, c.width), c.expected) << c.width;
}

// read(offset, out, count) takes count bytes from offset: 1 with 3 gives bytes 2, 3 and 4, so
// out[2] is 4, while 2 with 3 would end at byte 5 of 4 and is refused as PastEnd. An offset of
// UINT64_MAX must be refused rather than wrap, and zero bytes at the very end succeed.
TEST(ByteReader, BytesPastTheEndAreRefused) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4};
    BufferReader reader(bytes);
    std::uint8_t out[4] = {};
    EXPECT_TRUE(reader.read(1, out, 3));
    EXPECT_EQ(out[2], 4);
    EXPECT_EQ(reader.fault(), ReadFault::None);
    EXPECT_FALSE(reader.read(2, out, 3));
    EXPECT_EQ(reader.fault(), ReadFault::PastEnd);
    EXPECT_FALSE(reader.read(UINT64_MAX, out, 1));
    EXPECT_TRUE(reader.read(4, out, 0));
}

// A reader says why it gave up: the bytes ran out, or they are no NTFS volume.
TEST(ByteReader, ReadersOfFormatsTellTheirFault) {
    struct Case {
        std::size_t size;
        ReadFault fault;
    } cases[] = {{100, ReadFault::PastEnd}, {4096, ReadFault::Damaged}};
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> zeros(c.size);
        BufferReader reader(zeros);
        NTFS_VOLUME_DATA_BUFFER data;
        EXPECT_FALSE(ReadNtfsVolumeData(reader, data)) << c.size;
        EXPECT_EQ(reader.fault(), c.fault) << c.size;
    }
}

} // namespace
} // namespace purgix
