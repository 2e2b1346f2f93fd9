#include "Random.h"

#include <atomic>
#include <random>

namespace purgix {

namespace {

// Seeded from the system's entropy once per process: a fixed start would repeat the same
// "random" bytes and names in every run.
std::atomic<std::uint32_t> seedState{SystemEntropy()};

} // namespace

std::uint32_t SystemEntropy() {
    std::random_device device;
    return device();
}

std::uint32_t Random(std::uint32_t range) {
    std::uint32_t seed = seedState.load(std::memory_order_relaxed);
    std::uint32_t next;
    do
        next = seed * 134775813u + 1u;
    while (!seedState.compare_exchange_weak(seed, next, std::memory_order_relaxed));
    return static_cast<std::uint32_t>((std::uint64_t(next) * range) >> 32);
}

std::uint32_t RandSeed() {
    return seedState.load(std::memory_order_relaxed);
}

void SetRandSeed(std::uint32_t seed) {
    seedState.store(seed, std::memory_order_relaxed);
}

void Randomize() {
    SetRandSeed(SystemEntropy());
}

} // namespace purgix
