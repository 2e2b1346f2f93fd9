// The process-wide pseudo-random generator behind random names.
#pragma once

#include <cstdint>

namespace purgix {

// A value drawn uniformly from 0 to range - 1 (0 when range is 0): a 32-bit linear
// congruential step, scaled by the upper half of the 64-bit product.
std::uint32_t Random(std::uint32_t range);

std::uint32_t RandSeed();
// Sets the state, e.g. for a known sequence; the generator starts from system entropy.
void SetRandSeed(std::uint32_t seed);
// A value from the system's entropy, for what must differ between runs and machines.
std::uint32_t SystemEntropy();
// Re-seeds from the system's entropy: a clock reading is guessable from the report's times.
void Randomize();

} // namespace purgix
