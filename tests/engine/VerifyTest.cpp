/*
 * Checks that VerifyRange compares a file range against the bytes a callback expects, that
 * WritePasses hands each written pass to a verifying callback, and that TPassVerifier picks passes
 * by mode and words its results. FaultyReads is installed through ScopedPlatform so reads of a
 * real temporary file can come back with one byte flipped or fail from an offset on. The fixture
 * writes a 196608-byte patterned file and answers expected bytes from the same string, so any
 * difference comes from the injected fault. Each case installs its own wrapper, which stays active
 * only until that scope ends.
 */
#include "engine/Verify.h"

#include "engine/LxWiper.h"
#include "engine/PassWriter.h"
#include "fixtures/Files.h"
#include "platform/ForwardingPlatform.h"

#include <cstring>
#include <gtest/gtest.h>

namespace purgix {
namespace {

using test::TempDir;

// The real backend, answering reads with one byte changed, or failing them, from an offset on.
class FaultyReads : public ForwardingPlatform {
public:
    // Absolute file offset whose byte is flipped (XOR 0x01) in every read that covers it; -1 turns
    // it off.
    std::int64_t changeAt = -1;
    // Any read whose range would reach past this offset fails with ERROR_IO_DEVICE; -1 turns it
    // off.
    std::int64_t failFrom = -1;

    bool ReadFile(Handle& file, std::span<std::byte> buffer, std::uint32_t& bytesRead) override {
        // The position comes from a zero move relative to FILE_CURRENT, made through the base
        // class so this wrapper does not see it.
        const std::int64_t at = ForwardingPlatform::SetFilePointer(file, 0, FILE_CURRENT);
        // A read ending exactly at failFrom still succeeds: with failFrom 131072, a 65536-byte
        // read at 65536 ends at 131072 and passes, and a read starting at 131072 fails.
        if (failFrom >= 0 && at + std::int64_t(buffer.size()) > failFrom) {
            SetLastError(ERROR_IO_DEVICE);
            return false;
        }
        if (!ForwardingPlatform::ReadFile(file, buffer, bytesRead))
            return false;
        // The flip is applied only inside the bytes actually returned, so a short read near the
        // end of the file never touches bytes past bytesRead.
        if (changeAt >= at && changeAt < at + bytesRead)
            buffer[std::size_t(changeAt - at)] ^= std::byte{0x01};
        return true;
    }
};

// Byte i is i*7 mod 251, so the content repeats every 251 bytes and never lines up with 4096- or
// 65536-byte boundaries. For example, i = 40 gives 280 mod 251 = 29.
std::string pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>(i * 7 % 251);
    return text;
}

class VerifyTest : public ::testing::Test {
protected:
    TempDir dir;
    // 3 * 65536 = 196608 bytes, which is three 64 KiB chunks.
    std::string content = pattern(3 * 65536);

    Handle open() {
        // The target is written from content each time it is opened, so every case starts from the
        // unchanged bytes. It is opened unbuffered for both reading and writing.
        return platform().CreateFile(dir.writeFile("target", content), GENERIC_READ | GENERIC_WRITE,
                                     0, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING);
    }
    ExpectedBytes meant() const {
        // Copies out.size() bytes starting at the absolute offset, with no bounds check of its
        // own.
        return [this](std::int64_t offset, std::span<std::byte> out) {
            std::memcpy(out.data(), content.data() + offset, out.size());
        };
    }
};

TEST_F(VerifyTest, FindsWhatDiffersAndWhatCannotBeRead) {
    // Ranges are given as offset plus count. "one byte" covers 4096 to 135168, which includes
    // 70000. "outside the range" covers 4096 to 8192, which does not. "past the end" asks for
    // 65536 to 262144 and fails at the file end, 196608. "nothing" reads zero bytes.
    const struct Case {
        const char* name;
        std::int64_t offset, count;
        std::int64_t changeAt, failFrom;
        // Fields are given in the order ReadFailed, Error, DifferentBytes, FirstOffset, and {}
        // stands for a clean result.
        TVerifyResult expected;
    } cases[] = {
        {"same", 0, 3 * 65536, -1, -1, {}},
        {"one byte", 4096, 131072, 70000, -1, {false, 0, 1, 70000}},
        {"outside the range", 4096, 4096, 70000, -1, {}},
        {"unreadable", 0, 3 * 65536, -1, 131072, {true, ERROR_IO_DEVICE, 0, 131072}},
        {"past the end", 65536, 3 * 65536, -1, -1, {true, ERROR_HANDLE_EOF, 0, 3 * 65536}},
        {"odd end", 0, 65536 + 100, -1, -1, {}},
        {"nothing", 4096, 0, 0, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle file = open();
        ASSERT_TRUE(file.valid());
        FaultyReads faults;
        faults.changeAt = c.changeAt;
        faults.failFrom = c.failFrom;
        ScopedPlatform guard(faults);
        const TVerifyResult found = VerifyRange(file, c.offset, c.count, meant(), {});
        EXPECT_EQ(found.ReadFailed, c.expected.ReadFailed);
        EXPECT_EQ(found.Error, c.expected.Error);
        EXPECT_EQ(found.DifferentBytes, c.expected.DifferentBytes);
        EXPECT_EQ(found.FirstOffset, c.expected.FirstOffset);
        // ok() must hold exactly when the read did not fail and no byte differed.
        EXPECT_EQ(found.ok(), !c.expected.ReadFailed && c.expected.DifferentBytes == 0);
    }
}

TEST_F(VerifyTest, AnAnswerToStopEndsTheReading) {
    Handle file = open();
    int asked = 0;
    const TVerifyResult found =
        VerifyRange(file, 0, 3 * 65536, meant(), [&] { return ++asked < 1; });
    EXPECT_TRUE(found.Stopped);
    EXPECT_FALSE(found.ok());
    EXPECT_EQ(asked, 1);
}

// Every kind of pass, also cut into short writes, reads back as what the writer meant.
TEST_F(VerifyTest, EveryPassReadsBackAsWrittenAndAChangedByteFailsTheCall) {
    struct Pass {
        TWipePatternType type;
        const char* data;
    };
    // The methods are one fixed pattern, one random pass, a pattern followed by its inverse, and
    // random, inverse, random.
    const std::vector<std::vector<Pass>> methods = {
        {{pt_pattern, "55"}},
        {{pt_random, ""}},
        {{pt_pattern, "00FF"}, {pt_invert, ""}},
        {{pt_random, ""}, {pt_invert, ""}, {pt_random, ""}},
    };
    // Caps every write at 12288 bytes, so WritePasses must finish each pass through partial
    // writes. Because it inherits FaultyReads, the read corruption still applies.
    class ShortWrites : public FaultyReads {
    public:
        bool WriteFile(Handle& file, std::span<const std::byte> buffer,
                       std::uint32_t& written) override {
            return ForwardingPlatform::WriteFile(
                file, buffer.first(std::min<std::size_t>(buffer.size(), 12288)), written);
        }
    };
    for (std::size_t m = 0; m < methods.size(); ++m) {
        for (const bool corrupt : {false, true}) {
            SCOPED_TRACE(std::to_string(m) + (corrupt ? " corrupt" : ""));
            TWipeAlgorithm method;
            for (const Pass& p : methods[m]) {
                auto& pass = method.Add(std::make_unique<TWipePattern>());
                pass.PatternType = p.type;
                pass.PatternData = p.data;
                pass.RandomLength = 512;
            }
            Handle file = open();
            ShortWrites device;
            // The byte at 40000 is flipped in every read, so the first pass that is verified
            // already shows one difference.
            device.changeAt = corrupt ? 40000 : -1;
            ScopedPlatform guard(device);
            std::vector<std::int32_t> checked;
            std::vector<TVerifyResult> found;
            PassBuffer buffer;
            const bool written =
                WritePasses(method, file, 20480, 4096, 2 * 65536, buffer, LastPass::Flushed,
                            [&](std::int32_t round, std::int32_t, std::int64_t offset,
                                std::int64_t count, const ExpectedBytes& expected) {
                                checked.push_back(round);
                                found.push_back(VerifyRange(file, offset, count, expected, {}));
                                return found.back().ok();
                            });
            EXPECT_EQ(written, !corrupt);
            // A difference ends the call: no later pass is written or read.
            EXPECT_EQ(checked.size(), corrupt ? 1u : methods[m].size());
            EXPECT_EQ(found.back().DifferentBytes, corrupt ? 1 : 0);
            EXPECT_EQ(found.back().FirstOffset, corrupt ? 40000 : -1);
        }
    }
}

// vm_default resolves to vm_last for disk and partition jobs and to vm_off for file and free-space
// jobs. Explicit modes pass through unchanged.
TEST(VerifyMode, ChosenPassesAndDefaultsOfTheKinds) {
    const struct {
        TVerifyMode mode;
        std::uint8_t kind;
        TVerifyMode effective;
    } defaults[] = {
        {vm_default, jk_disk, vm_last}, {vm_default, jk_partition, vm_last},
        {vm_default, jk_files, vm_off}, {vm_default, jk_freespace, vm_off},
        {vm_all, jk_files, vm_all},     {vm_off, jk_disk, vm_off},
    };
    for (const auto& d : defaults)
        EXPECT_EQ(EffectiveVerifyMode(d.mode, d.kind), d.effective);

    TPassVerifier verifier;
    const struct {
        TVerifyMode mode;
        std::vector<bool> wanted; // passes 1 to 3 of 3
    } wanted[] = {{vm_off, {false, false, false}},
                  {vm_last, {false, false, true}},
                  {vm_all, {true, true, true}}};
    // Wanted(round, total) is false under vm_off, true only for round == total under vm_last, and
    // true for every round under vm_all.
    for (const auto& w : wanted) {
        verifier.Mode = w.mode;
        for (std::int32_t round = 1; round <= 3; ++round)
            EXPECT_EQ(verifier.Wanted(round, 3), w.wanted[std::size_t(round - 1)]);
    }
    // Each mode's name must parse back to that mode. An unknown name returns false and leaves the
    // output untouched.
    for (TVerifyMode m : {vm_default, vm_off, vm_last, vm_all}) {
        TVerifyMode parsed = vm_off;
        EXPECT_TRUE(ParseVerifyMode(VerifyModeName(m), parsed));
        EXPECT_EQ(parsed, m);
    }
    TVerifyMode unchanged = vm_all;
    EXPECT_FALSE(ParseVerifyMode("every", unchanged));
    EXPECT_EQ(unchanged, vm_all);
}

TEST_F(VerifyTest, TheVerifierNamesThePassesItReadOrTheFirstFailure) {
    Handle file = open();
    TPassVerifier verifier;
    verifier.Mode = vm_all;
    // BeginItem starts a new item, so the summary is empty until a pass is checked.
    verifier.BeginItem();
    EXPECT_EQ(verifier.Summary(), "");
    for (std::int32_t round = 1; round <= 3; ++round)
        EXPECT_TRUE(verifier.Check(file, round, 3, 0, 65536, meant()));
    // Three passes in a row are summarized as one span.
    EXPECT_EQ(verifier.Summary(), "Durchgänge 1 bis 3 von 3 ohne Abweichung geprüft");

    verifier.Mode = vm_last;
    verifier.BeginItem();
    EXPECT_TRUE(verifier.Check(file, 2, 3, 0, 65536, meant())); // not read
    EXPECT_TRUE(verifier.Check(file, 3, 3, 0, 65536, meant()));
    EXPECT_EQ(verifier.Summary(), "Durchgang 3 von 3 ohne Abweichung geprüft");

    FaultyReads faults;
    faults.changeAt = 5000;
    ScopedPlatform guard(faults);
    verifier.BeginItem();
    // The range 4096 to 69632 includes 5000, and the failure text gives that absolute offset.
    // After a failure the summary is empty.
    EXPECT_FALSE(verifier.Check(file, 3, 3, 4096, 65536, meant()));
    EXPECT_EQ(verifier.Failure(),
              "Prüfung von Durchgang 3 von 3: 1 Byte abweichend, erste Abweichung bei Byte 5000");
    EXPECT_EQ(verifier.Summary(), "");
}

} // namespace
} // namespace purgix
