#pragma once

#include <cstdint>

namespace kestrel::sim {

/// A well-mixed 64-bit hash of a seed and a value (splitmix64 finaliser), the source of every
/// "random" choice of the simulator so that all of them are reproducible.
inline std::uint64_t seedHash(std::uint64_t seed, std::uint64_t value)
{
    std::uint64_t z = seed + 0x9e3779b97f4a7c15ULL * (value + 1);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

} // namespace kestrel::sim
