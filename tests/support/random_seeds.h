#pragma once
// How many seeds a randomized test runs: its own count, or TG_RANDOM_SEEDS when set (a longer
// run by hand, e.g. TG_RANDOM_SEEDS=500).

#include <cstdlib>

inline unsigned randomSeedCount(unsigned usual)
{
    const char* v = std::getenv("TG_RANDOM_SEEDS");
    const long n = v ? std::strtol(v, nullptr, 10) : 0;
    return n > 0 ? unsigned(n) : usual;
}
