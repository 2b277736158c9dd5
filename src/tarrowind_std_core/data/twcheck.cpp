/*
 * Prints a failed check's text and location, flushing standard error before abort so the message
 * survives.
 */
#include "tarrowind_std_core/data/twcheck.h"

#include <cstdio>
#include <cstdlib>

namespace tw {
void checkFailed(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "Assertion failed: %s (%s:%d)\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}
}  // namespace tw
