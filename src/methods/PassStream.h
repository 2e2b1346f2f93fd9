// The bytes a pass writes, by their position: what the pass writer writes and what a check
// of the written range expects.
#pragma once

#include "WipeAlgorithm.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace purgix {

// One pass over one range. A fixed pattern restarts every Period bytes counted from the range's
// start; a random pass is an AES-128-CTR key stream under a key of its own, drawn from the
// system's entropy for every stream; an invert pass is the complement of the stream before it.
class PassStream {
public:
    // The stream of Pass; Previous is the stream of the pass before it in the same range (none
    // for the first). Raises MethodError for a pass that yields no bytes: an invert pass first
    // or after another invert pass, a pattern without a byte or with a non-hexadecimal pair, a
    // random pass of length 0 or less.
    PassStream(const TWipePattern& Pass, std::uint32_t Period, const PassStream* Previous);

    // The bytes from Offset (counted from the range's start) on, as many as Dest holds.
    void Fill(std::int64_t Offset, std::span<std::byte> Dest) const;

private:
    bool random_ = false;
    bool inverted_ = false;
    std::uint32_t period_ = 0;
    std::vector<std::byte> pattern_; // complemented already for an invert pass
    std::array<unsigned char, 16> key_{};
};

} // namespace purgix
