#include "PassWriter.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace purgix {

namespace {

void invert(std::span<std::byte> bytes) {
    for (std::byte& b : bytes)
        b = ~b;
}

} // namespace

bool WritePasses(TWipeAlgorithm& Algorithm, Handle& handle, std::uint32_t BufferSize,
                 std::int64_t Offset, std::int64_t Count) {
    if (BufferSize == 0 || BufferSize > std::uint32_t(std::numeric_limits<std::int32_t>::max()))
        throw std::invalid_argument("WritePasses: buffer size " + std::to_string(BufferSize));
    PageBuffer buffer = platform().VirtualAlloc(BufferSize);
    if (!buffer) {
        OutputSystemError(GetLastError());
        return false;
    }
    // Only the bytes that will be written are filled: small files must not pay for 51 MB.
    const auto fillSize = static_cast<std::uint32_t>(std::min<std::int64_t>(BufferSize, Count));
    const std::span<std::byte> fill = buffer.span().first(fillSize);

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
        TWipePattern& source = inverted ? Algorithm.Passes(round - 1) : pass;
        source.GetPatternBuffer(fill, static_cast<std::int32_t>(fillSize));
        if (inverted)
            invert(fill);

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
    }
    return !failed;
}

} // namespace purgix
