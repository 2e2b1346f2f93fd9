// The process-wide pseudo-random generator behind random passes and random names.
#pragma once

#include <cstdint>

namespace purgix {

// A value drawn uniformly from 0 to range - 1 (0 when range is 0): a 32-bit linear
// congruential step, scaled by the upper half of the 64-bit product.
std::uint32_t Random(std::uint32_t range);

std::uint32_t RandSeed();
// Sets the state, e.g. for a known sequence; the generator starts from system entropy.
void SetRandSeed(std::uint32_t seed);

} // namespace purgix
