/*
 * Tests how TWipePattern fills a buffer, how the Random generator is seeded, and the defaults and
 * pass list of TWipeAlgorithm. fixed() and random() build passes of one kind, and fill() sizes a
 * buffer and has GetPatternBuffer write into it. The cases cover repetition of hex patterns,
 * refusals that leave the buffer untouched, and random bytes that change from call to call. Tests
 * that change the global seed save it first and restore it at the end; one test starts its own
 * executable again to read the seed of a fresh process.
 */
#include "methods/WipeAlgorithm.h"

#include "methods/Random.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <stdio.h>
#include <unistd.h>

namespace purgix {
namespace {

// readlink does not terminate the text, so the zeroed buffer and the size minus one keep a
// terminator. On failure the path is empty, the child command cannot run, and the seed test fails
// its first assertion.
std::string selfPath() {
    char path[4096] = {};
    return readlink("/proc/self/exe", path, sizeof path - 1) > 0 ? path : "";
}

std::vector<std::byte> bytes(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values)
        out.push_back(static_cast<std::byte>(v));
    return out;
}

// size is both the length of the buffer and the count asked of GetPatternBuffer.
std::vector<std::byte> fill(TWipePattern& pass, std::int32_t size) {
    std::vector<std::byte> buffer(static_cast<std::size_t>(size));
    pass.GetPatternBuffer(buffer, size);
    return buffer;
}

TWipePattern fixed(const std::string& data) {
    TWipePattern pass;
    pass.PatternType = pt_pattern;
    pass.PatternData = data;
    return pass;
}

TWipePattern random(std::int32_t length) {
    TWipePattern pass;
    pass.PatternType = pt_random;
    pass.RandomLength = length;
    return pass;
}

struct FillCase {
    std::string data;
    std::int32_t size;
    std::vector<std::byte> expected;
};

// Two hex digits make one byte and an odd last digit is dropped, so "ABC" repeats only 0xAB. A
// pattern longer than the buffer is cut off.
TEST(WipePattern, FillsByRepeatingThePatternFromTheFirstByte) {
    const FillCase cases[] = {
        {"00FF", 5, bytes({0x00, 0xFF, 0x00, 0xFF, 0x00})},
        {"ABC", 3, bytes({0xAB, 0xAB, 0xAB})}, // trailing single digit ignored
        {"ff", 2, bytes({0xFF, 0xFF})},
        {"924924", 7, bytes({0x92, 0x49, 0x24, 0x92, 0x49, 0x24, 0x92})},
        {"0102030405", 3, bytes({1, 2, 3})}, // pattern longer than the buffer
        {"55", 0, {}},
    };
    for (const auto& c : cases) {
        TWipePattern pass = fixed(c.data);
        EXPECT_EQ(fill(pass, c.size), c.expected) << c.data << " size " << c.size;
    }
}

TEST(WipePattern, LargeBufferIsEveryPatternByteInPlace) {
    TWipePattern pass = fixed("000102030405060708090A0B0C0D0E0F10");
    // The pattern has 17 bytes and 1,000,003 = 17 × 58823 + 12, so the buffer ends after the
    // twelfth byte of a repetition; byte k must equal k % 17.
    const std::int32_t size = 1'000'003; // ends in the middle of a repetition
    auto buffer = fill(pass, size);
    for (std::int32_t k = 0; k < size; ++k)
        ASSERT_EQ(buffer[static_cast<std::size_t>(k)], static_cast<std::byte>(k % 17)) << k;
}

TEST(WipePattern, UnusablePassesRaiseAndWriteNothing) {
    struct Case {
        TWipePattern pass;
        std::string message;
    };
    TWipePattern invert;
    invert.PatternType = pt_invert;
    Case cases[] = {
        {invert, "TWipePattern.GetPatternBuffer: Invalid Call for pt_invert"},
        {fixed("00ZZ"), "'ZZ' is not a valid integer value"},
        {fixed(""), ""},
        {fixed("7"), ""},
        {random(0), ""},
        {random(-1), ""},
    };
    for (auto& c : cases) {
        // The buffer is prefilled with 0x5A so that any partial write made before the throw would
        // show.
        std::vector<std::byte> buffer(8, std::byte{0x5A});
        try {
            c.pass.GetPatternBuffer(buffer, 8);
            ADD_FAILURE() << "no error for '" << c.pass.PatternData << "'";
        } catch (const MethodError& error) {
            // An empty message means only the exception type is checked.
            if (!c.message.empty()) {
                EXPECT_EQ(error.what(), c.message);
            }
        }
        EXPECT_EQ(buffer, std::vector<std::byte>(8, std::byte{0x5A})) << c.pass.PatternData;
    }
}

TEST(WipePattern, SizeBeyondTheBufferIsRefused) {
    TWipePattern pass = fixed("AA");
    std::vector<std::byte> buffer(4);
    // Five bytes are asked of a buffer that holds four.
    EXPECT_THROW(pass.GetPatternBuffer(buffer, 5), MethodError);
}

// A random pass is no longer one block repeated: not across calls, not within its length.
TEST(WipePattern, RandomBytesAreFreshOnEveryCallAndTakeEveryValue) {
    // Length 1 would give a single repeated byte if the block were reused; the test needs fresh
    // bytes across the whole million and between calls.
    TWipePattern pass = random(1);
    const auto first = fill(pass, 1'000'000);
    EXPECT_NE(fill(pass, 1'000'000), first);
    // PatternData stays empty, so drawing leaves no bytes behind in the pass.
    EXPECT_TRUE(pass.PatternData.empty());
    EXPECT_NE(std::vector<std::byte>(first.begin(), first.begin() + 4096),
              std::vector<std::byte>(first.begin() + 4096, first.begin() + 8192));
    std::set<std::byte> seen(first.begin(), first.end());
    EXPECT_EQ(seen.size(), 256u);
}

TEST(Random, FollowsTheLinearCongruentialDraw) {
    // The seed is global, so it is saved here and restored at the end; later tests are not
    // affected.
    const std::uint32_t saved = RandSeed();
    SetRandSeed(0);
    std::vector<std::uint32_t> draws;
    for (int i = 0; i < 8; ++i)
        draws.push_back(Random(255));
    // The draws from seed 0 in range 255 follow from the generator's step alone, so any change to
    // its constants or order of operations shows up here.
    EXPECT_EQ(draws, (std::vector<std::uint32_t>{0, 8, 219, 51, 69, 171, 81, 41}));
    SetRandSeed(12345);
    draws.clear();
    for (int i = 0; i < 5; ++i)
        draws.push_back(Random(1000));
    EXPECT_EQ(draws, (std::vector<std::uint32_t>{385, 289, 79, 553, 633}));
    SetRandSeed(saved);
}

// A reseed must not be guessable from a clock reading: each one draws from the system.
TEST(Random, RandomizeTakesAFreshSeedEveryTime) {
    const std::uint32_t saved = RandSeed();
    // The set starts with 7, the seed set before reseeding. Five entries after four reseeds mean
    // that each reseed gave a new value, equal neither to 7 nor to an earlier one.
    std::set<std::uint32_t> seeds{7};
    SetRandSeed(7);
    for (int i = 0; i < 4; ++i) {
        Randomize();
        seeds.insert(RandSeed());
    }
    EXPECT_EQ(seeds.size(), 5u);
    SetRandSeed(saved);
}

// Two processes must not start from the same state, or every run writes the same bytes.
TEST(Random, EveryProcessStartsFromItsOwnSeed) {
    // Only the child process has the variable set; it prints its seed and returns without running
    // the checks.
    if (std::getenv("PURGIX_PRINT_SEED")) {
        std::printf("seed=%u\n", RandSeed());
        return;
    }
    auto seedOfNewProcess = [] {
        // The filter limits the child to this one test, and the variable makes it take the
        // printing branch above.
        const std::string command = "PURGIX_PRINT_SEED=1 " + selfPath() +
                                    " --gtest_filter=Random.EveryProcessStartsFromItsOwnSeed";
        FILE* out = popen(command.c_str(), "r");
        std::string text;
        char line[256];
        // Only the last line that starts with "seed=" is kept, so gtest's own output is skipped.
        while (out && fgets(line, sizeof line, out))
            if (std::string(line).rfind("seed=", 0) == 0)
                text = line;
        if (out)
            pclose(out);
        return text;
    };
    const std::string a = seedOfNewProcess();
    const std::string b = seedOfNewProcess();
    // An empty result means that the child could not start or printed no seed.
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    // A seed of zero would mean that the process was never seeded.
    EXPECT_NE(a, "seed=0\n");
}

TEST(WipeAlgorithm, NewMethodsHaveUniqueRegistryFormGUIDs) {
    std::set<std::string> seen;
    // The braces hold 8-4-4-4-12 uppercase hex digits: 32 digits, 4 dashes and 2 braces make the
    // 38 characters checked below.
    const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    for (int i = 0; i < 1000; ++i) {
        TWipeAlgorithm method;
        ASSERT_EQ(method.GUID.size(), 38u);
        ASSERT_TRUE(std::regex_match(method.GUID, form)) << method.GUID;
        seen.insert(method.GUID);
        EXPECT_TRUE(method.Name.empty());
        EXPECT_FALSE(method.ReadOnly);
        EXPECT_EQ(method.Count(), 0);
    }
    // 1000 new methods must yield 1000 distinct GUIDs.
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(WipeAlgorithm, ListOperationsKeepPassOrder) {
    TWipeAlgorithm method;
    for (const char* data : {"01", "02", "03"})
        method.Add(std::make_unique<TWipePattern>(fixed(data)));
    method.Insert(0, std::make_unique<TWipePattern>(fixed("00")));
    // After Add and Insert the order is 00 01 02 03; Move(3, 1) takes 03 to position 1, giving 00
    // 03 01 02, and Delete(2) drops 01, leaving 00 03 02.
    method.Move(3, 1);
    method.Delete(2);
    std::vector<std::string> order;
    for (std::int32_t i = 0; i < method.Count(); ++i)
        order.push_back(method.Passes(i).PatternData);
    EXPECT_EQ(order, (std::vector<std::string>{"00", "03", "02"}));
    // Three passes remain, so index 3 is out of range.
    EXPECT_THROW(method.Delete(3), std::out_of_range);
    method.Clear();
    EXPECT_EQ(method.Count(), 0);
}

} // namespace
} // namespace purgix
