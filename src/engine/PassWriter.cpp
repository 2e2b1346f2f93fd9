#include "PassWriter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace purgix {

namespace {

void invert(std::span<std::byte> bytes) {
    for (std::byte& b : bytes)
        b = ~b;
}

} // namespace

bool PassBuffer::prepare(TWipePattern& Pattern, bool Inverted, std::uint32_t Size,
                         std::uint32_t Capacity) {
    if (buffer_.size() < std::max(Size, Capacity)) {
        buffer_ = {};
        filled_ = 0;
        // Mapped in full but touched only where filled: small files stay cheap.
        buffer_ = platform().VirtualAlloc(std::max(Size, Capacity));
        if (!buffer_)
            return false;
    }
    if (filled_ >= Size && type_ == Pattern.PatternType && inverted_ == Inverted &&
        data_ == Pattern.PatternData)
        return true;
    filled_ = 0; // a fill that throws leaves nothing to reuse
    const std::span<std::byte> fill = bytes(Size);
    Pattern.GetPatternBuffer(fill, static_cast<std::int32_t>(Size));
    if (Inverted)
        invert(fill);
    type_ = Pattern.PatternType;
    data_ = Pattern.PatternData;
    inverted_ = Inverted;
    filled_ = Size;
    return true;
}

bool WritePasses(TWipeAlgorithm& Algorithm, Handle& handle, std::uint32_t BufferSize,
                 std::int64_t Offset, std::int64_t Count) {
    PassBuffer buffer;
    return WritePasses(Algorithm, handle, BufferSize, Offset, Count, buffer);
}

bool WritePasses(TWipeAlgorithm& Algorithm, Handle& handle, std::uint32_t BufferSize,
                 std::int64_t Offset, std::int64_t Count, PassBuffer& Buffer,
                 const PassCheck& Check) {
    if (BufferSize == 0 || BufferSize > std::uint32_t(std::numeric_limits<std::int32_t>::max()))
        throw std::invalid_argument("WritePasses: buffer size " + std::to_string(BufferSize));
    // Only the bytes that will be written are filled: small files must not pay for 51 MB.
    const auto fillSize = static_cast<std::uint32_t>(std::min<std::int64_t>(BufferSize, Count));
    // Callers delete the data once this returns: without a pass it would go unwritten.
    Algorithm.RequireUsable();

    bool failed = false;
    bool stop = false;
    const std::int32_t passCount = Algorithm.Count();
    for (std::int32_t round = 0; round < passCount && !failed && !stop; ++round) {
        if (platform().SetFilePointer(handle, Offset, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
            GetLastError() != NO_ERROR) {
            OutputSystemError(GetLastError());
            return false;
        }
        TWipePattern& pass = Algorithm.Passes(round);
        const bool inverted = pass.PatternType == pt_invert;
        if (inverted && round == 0)
            throw MethodError("CurrentRound=0, Inverted Pattern not available");
        if (!Buffer.prepare(inverted ? Algorithm.Passes(round - 1) : pass, inverted, fillSize,
                            BufferSize)) {
            OutputSystemError(GetLastError());
            return false;
        }
        const std::span<std::byte> fill = Buffer.bytes(fillSize);

        std::int64_t remaining = Count;
        std::int64_t done = 0;
        std::uint32_t position = 0;
        while (remaining > 0) {
            const auto chunk =
                static_cast<std::uint32_t>(std::min<std::int64_t>(remaining, fillSize - position));
            std::uint32_t written = 0;
            if (!platform().WriteFile(handle, fill.subspan(position, chunk), written)) {
                OutputSystemError(GetLastError());
                failed = true;
                break;
            }
            if (written == 0) {
                // Success without progress would repeat forever.
                platform().OutputDebugString("WriteFile reported success but wrote no byte");
                failed = true;
                break;
            }
            done += written;
            position += written;
            if (position == fillSize)
                position = 0;
            if (Algorithm.OnProgress)
                Algorithm.OnProgress(Algorithm, round + 1, passCount, done, Count, stop);
            if (stop)
                break;
            remaining -= written;
        }
        // Within a pass the buffer repeats from Offset, short writes included.
        auto expected = [&](std::int64_t at, std::span<std::byte> out) {
            for (std::size_t i = 0; i < out.size();) {
                const auto from =
                    static_cast<std::size_t>((at + std::int64_t(i) - Offset) % fillSize);
                const std::size_t n = std::min<std::size_t>(out.size() - i, fillSize - from);
                std::memcpy(out.data() + i, fill.data() + from, n);
                i += n;
            }
        };
        if (!failed && !stop && Check && !Check(round + 1, passCount, Offset, Count, expected))
            failed = true;
    }
    return !failed;
}

} // namespace purgix
