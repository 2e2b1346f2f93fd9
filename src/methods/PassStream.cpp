/*
 * Produces the bytes a pass writes at any position of a range. These are a hex pattern restarted
 * every period, an AES-CTR key stream under a freshly drawn key, or the complement of the previous
 * pass's stream. The constructor chooses the kind and rejects unusable passes. Fill is const and
 * depends only on the offset, so one stream yields the same bytes for the same range in any order
 * of calls.
 */
#include "PassStream.h"

#include "formats/Strings.h"
#include "platform/Crypto.h"

#include <algorithm>
#include <cstring>

namespace purgix {

namespace {

// Pairs of digits; a trailing single digit is ignored.
std::vector<std::byte> decodePattern(const std::string& text) {
    std::vector<std::byte> bytes;
    bytes.reserve(text.size() / 2);
    // Stopping at i + 1 skips an odd trailing digit: "ABC" yields the single byte 0xAB.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        int high = HexDigitValue(text[i]);
        int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            throw MethodError("'" + text.substr(i, 2) + "' is not a valid integer value");
        bytes.push_back(static_cast<std::byte>(high * 16 + low));
    }
    if (bytes.empty())
        throw MethodError("TWipePattern.GetPatternBuffer: pattern '" + text + "' holds no byte");
    return bytes;
}

// Dest filled with Pattern from its byte Phase on, one copy and then doubling copies.
void repeat(const std::vector<std::byte>& pattern, std::size_t phase, std::span<std::byte> dest) {
    // Example: pattern AA BB CC, phase 1, 7 bytes. The head gives BB CC, the wrap adds AA, and
    // doubling copies give BB CC AA BB CC AA BB. Phase must be below the pattern size.
    const std::size_t head = std::min(pattern.size() - phase, dest.size());
    std::memcpy(dest.data(), pattern.data() + phase, head);
    std::size_t filled = head;
    if (filled < dest.size()) {
        const std::size_t wrap = std::min(phase, dest.size() - filled);
        std::memcpy(dest.data() + filled, pattern.data(), wrap);
        filled += wrap;
    }
    while (filled < dest.size()) {
        // Each copy takes from the start of Dest, which already holds whole rotations, so the
        // sequence continues unbroken.
        const std::size_t n = std::min(filled, dest.size() - filled);
        std::memcpy(dest.data() + filled, dest.data(), n);
        filled += n;
    }
}

} // namespace

PassStream::PassStream(const TWipePattern& Pass, std::uint32_t Period, const PassStream* Previous)
    : period_(Period) {
    if (Period == 0)
        throw MethodError("PassStream: period 0");
    if (Pass.PatternType == pt_invert) {
        if (!Previous)
            throw MethodError("CurrentRound=0, Inverted Pattern not available");
        if (Previous->inverted_)
            throw MethodError("TWipePattern.GetPatternBuffer: Invalid Call for pt_invert");
        *this = *Previous;
        // Restored because the copy brought the previous stream's period.
        period_ = Period;
        inverted_ = true;
        // Empty for a random pass; there the complement comes from the 0xFF fill in Fill.
        for (std::byte& b : pattern_)
            b = ~b;
        return;
    }
    if (Pass.PatternType == pt_random) {
        // The length no longer limits the stream, but a pass without one is broken data.
        if (Pass.RandomLength <= 0)
            throw MethodError("TWipePattern.GetPatternBuffer: random pass of length " +
                              std::to_string(Pass.RandomLength));
        random_ = true;
        // A new key for each stream: two random passes never share a key stream.
        if (!crypto::RandomBytes(key_))
            throw MethodError("PassStream: no random key from the system");
        return;
    }
    pattern_ = decodePattern(Pass.PatternData);
}

void PassStream::Fill(std::int64_t Offset, std::span<std::byte> Dest) const {
    if (!random_) {
        while (!Dest.empty()) {
            // Example: period 512 with a 3-byte pattern. Offset 511 uses pattern phase 511 % 3 = 1
            // for one byte, and offset 512 restarts the pattern at its first byte.
            const auto phase = static_cast<std::uint64_t>(Offset) % period_;
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(Dest.size(), period_ - phase));
            repeat(pattern_, static_cast<std::size_t>(phase % pattern_.size()), Dest.first(n));
            Dest = Dest.subspan(n);
            Offset += static_cast<std::int64_t>(n);
        }
        return;
    }
    // Counter block = the 16-byte block number, big-endian; a key serves one stream only.
    crypto::AesBlock counter{};
    // Bytes 8 to 15 take the block number with the low byte last, and bytes 0 to 7 stay zero.
    // Offset 40 gives block 2 and skips 8 bytes into it.
    auto block = static_cast<std::uint64_t>(Offset) / 16;
    for (int i = 15; i >= 8; --i, block >>= 8)
        counter[static_cast<std::size_t>(i)] = static_cast<unsigned char>(block);
    crypto::Aes aes(key_);
    if (!aes)
        throw MethodError("PassStream: cipher unavailable");
    // The key stream over ones is its complement: an invert pass costs nothing extra.
    std::memset(Dest.data(), inverted_ ? 0xFF : 0x00, Dest.size());
    if (!aes.ctrXor(counter, static_cast<std::uint64_t>(Offset) % 16,
                    {reinterpret_cast<unsigned char*>(Dest.data()), Dest.size()}))
        throw MethodError("PassStream: cipher failed");
}

} // namespace purgix
