/*
 * Checks PassStream, which yields the bytes of one wipe pass at any offset: a hex pattern that
 * restarts every period, random bytes, or the complement of an earlier stream. pass() builds each
 * TWipePattern with RandomLength 512. Streams are made from a pass, a period and an optional
 * previous stream, and fill() reads one range of a stream through Fill. The tests check that reads
 * at any offset agree with one long read, that patterns restart each period, that random streams
 * are fresh, and that passes without usable bytes throw from the constructor.
 */
#include "methods/PassStream.h"

#include <gtest/gtest.h>
#include <set>

namespace purgix {
namespace {

// RandomLength is 512 for every pass, so random passes have a usable length; the test that needs
// another length changes it afterwards.
TWipePattern pass(TWipePatternType type, const std::string& data = "") {
    TWipePattern p;
    p.PatternType = type;
    p.PatternData = data;
    p.RandomLength = 512;
    return p;
}

// Fill writes exactly bytes.size() bytes, starting at the given offset of the stream.
std::vector<std::byte> fill(const PassStream& stream, std::int64_t offset, std::size_t size) {
    std::vector<std::byte> bytes(size);
    stream.Fill(offset, bytes);
    return bytes;
}

// What a check of a written range relies on: any piece comes out as it was written.
TEST(PassStream, AnyOffsetYieldsTheBytesOfTheWholeStream) {
    const TWipePattern pattern = pass(pt_pattern, "0102030405"), random = pass(pt_random),
                       invert = pass(pt_invert);
    // The second constructor argument is the period, 1000 here, so the offsets 999, 1000 and 1001
    // below straddle its first boundary.
    const PassStream fixed(pattern, 1000, nullptr), drawn(random, 1000, nullptr);
    // To pass, every stream, random ones included, must give the same bytes each time a range is
    // read; otherwise a piece could not equal the same span of the whole.
    const PassStream cases[] = {fixed, drawn, PassStream(invert, 1000, &fixed),
                                PassStream(invert, 1000, &drawn)};
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const std::vector<std::byte> whole = fill(cases[c], 0, 8000);
        // The largest read ends at 4095 + 2000 = 6095, which is inside the 8000 bytes of whole.
        for (std::int64_t offset : {0, 1, 15, 16, 17, 999, 1000, 1001, 4095})
            for (std::size_t size : {1u, 33u, 2000u})
                ASSERT_EQ(fill(cases[c], offset, size),
                          std::vector<std::byte>(whole.begin() + offset,
                                                 whole.begin() + offset + std::int64_t(size)))
                    << "case " << c << " offset " << offset << " size " << size;
    }
}

TEST(PassStream, PatternRestartsEveryPeriodAndInvertIsItsComplement) {
    const TWipePattern pattern = pass(pt_pattern, "0A0B0C"), invert = pass(pt_invert);
    const PassStream fixed(pattern, 7, nullptr), inverted(invert, 7, &fixed);
    const std::vector<std::byte> bytes = fill(fixed, 5, 30), complement = fill(inverted, 5, 30);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // For the absolute position p the expected byte is 0x0A + p % 7 % 3. Positions 5, 6 and 7
        // give 0x0C, 0x0A and 0x0A: the 3-byte pattern is cut after one byte at 6 and starts over
        // at 7.
        ASSERT_EQ(bytes[i], std::byte(0x0A + (i + 5) % 7 % 3)) << i;
        ASSERT_EQ(complement[i], ~bytes[i]) << i;
    }
}

TEST(PassStream, RandomStreamsAreFreshAndTakeEveryByteValue) {
    const TWipePattern random = pass(pt_random), invert = pass(pt_invert);
    // Both streams come from the same pass and must still differ, so the random bytes belong to
    // each stream rather than to the pass.
    const PassStream first(random, 4096, nullptr), second(random, 4096, nullptr);
    const std::vector<std::byte> a = fill(first, 0, 1 << 20);
    EXPECT_NE(a, fill(second, 0, a.size()));
    const std::set<std::byte> values(a.begin(), a.end());
    EXPECT_EQ(values.size(), 256u);
    // Neither the period nor the stored length makes it repeat.
    EXPECT_NE(fill(first, 0, 512), fill(first, 512, 512));
    EXPECT_NE(fill(first, 0, 4096), fill(first, 4096, 4096));
    // The complement must match a second read of first, which again needs first to repeat its
    // bytes for the same range.
    const std::vector<std::byte> complement = fill(PassStream(invert, 4096, &first), 0, a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(complement[i], ~a[i]) << i;
}

TEST(PassStream, PassesWithoutBytesRaise) {
    const TWipePattern invert = pass(pt_invert), pattern = pass(pt_pattern, "00");
    TWipePattern noLength = pass(pt_random);
    noLength.RandomLength = 0;
    const TWipePattern noBytes = pass(pt_pattern, "7");
    // inverted is built on fixed, so a third stream inverting inverted stacks two inverts and must
    // be refused.
    const PassStream fixed(pattern, 16, nullptr), inverted(invert, 16, &fixed);
    struct Case {
        const TWipePattern& pass;
        const PassStream* previous;
        std::string message;
    };
    const Case cases[] = {
        {invert, nullptr, "CurrentRound=0, Inverted Pattern not available"},
        {invert, &inverted, "TWipePattern.GetPatternBuffer: Invalid Call for pt_invert"},
        {noLength, nullptr, "TWipePattern.GetPatternBuffer: random pass of length 0"},
        {noBytes, nullptr, "TWipePattern.GetPatternBuffer: pattern '7' holds no byte"},
    };
    for (const Case& c : cases) {
        try {
            // Building the stream alone must throw, before any Fill is called.
            PassStream(c.pass, 16, c.previous);
            ADD_FAILURE() << "no error: " << c.message;
        } catch (const MethodError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

} // namespace
} // namespace purgix
