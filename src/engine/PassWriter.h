// The one routine that overwrites data: every pass of a method over a byte range.
#pragma once

#include "Verify.h"
#include "methods/WipeAlgorithm.h"
#include "platform/Platform.h"

#include <cstdint>

namespace purgix {

// Writes each pass of Algorithm over Count bytes from Offset of an open handle, in chunks of
// at most BufferSize bytes, firing Algorithm.OnProgress after every chunk. False when a seek
// or write failed; true otherwise, also when the progress handler asked to stop. Raises
// MethodError for a method without a pass, an invert pass without a usable predecessor or a
// pass without bytes, before any byte of that pass is written.
bool WritePasses(TWipeAlgorithm& Algorithm, Handle& handle, std::uint32_t BufferSize,
                 std::int64_t Offset, std::int64_t Count);

// A write buffer kept from one call to the next, with what it was filled with: a wiper that
// writes file after file of full size would otherwise map, touch and fill 51.2 MB each time.
class PassBuffer {
public:
    // Room for Capacity bytes, the first Size of them holding Pattern (inverted if asked);
    // false when no memory could be had.
    bool prepare(TWipePattern& Pattern, bool Inverted, std::uint32_t Size, std::uint32_t Capacity);
    std::span<std::byte> bytes(std::uint32_t Size) const { return buffer_.span().first(Size); }

private:
    PageBuffer buffer_;
    std::uint32_t filled_ = 0;
    TWipePatternType type_ = pt_pattern;
    std::string data_;
    bool inverted_ = false;
};

// Runs after every pass written in full, with the pass (1-based), the pass count, the range and
// the bytes the pass meant to write there; false ends the call as a failure.
using PassCheck =
    std::function<bool(std::int32_t Round, std::int32_t PassCount, std::int64_t Offset,
                       std::int64_t Count, const ExpectedBytes& Expected)>;

// As above, writing from Buffer, each pass checked by Check when given.
bool WritePasses(TWipeAlgorithm& Algorithm, Handle& handle, std::uint32_t BufferSize,
                 std::int64_t Offset, std::int64_t Count, PassBuffer& Buffer,
                 const PassCheck& Check = {});

} // namespace purgix
