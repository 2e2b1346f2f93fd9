// The one routine that overwrites data: every pass of a method over a byte range.
#pragma once

#include "methods/WipeAlgorithm.h"
#include "platform/Platform.h"

#include <cstdint>

namespace purgix {

// Writes each pass of Algorithm over Count bytes from Offset of an open handle, in chunks of
// at most BufferSize bytes, firing Algorithm.OnProgress after every chunk. False when a seek
// or write failed; true otherwise, also when the progress handler asked to stop. Raises
// MethodError for an invert pass without a usable predecessor or a pass without bytes,
// before any byte of that pass is written.
bool WritePasses(TWipeAlgorithm& Algorithm, Handle& handle, std::uint32_t BufferSize,
                 std::int64_t Offset, std::int64_t Count);

} // namespace purgix
