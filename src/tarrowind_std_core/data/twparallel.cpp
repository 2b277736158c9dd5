#include "tarrowind_std_core/data/twparallel.h"

#include <atomic>

namespace {
std::atomic<int> requestedThreads{0};
}

void setParallelThreadCount(int threads)
{
    requestedThreads.store(threads > 0 ? threads : 0, std::memory_order_relaxed);
}

int parallelThreadCount()
{
    const int requested = requestedThreads.load(std::memory_order_relaxed);
    if (requested > 0)
        return requested;
    return std::max(1, omp_get_num_procs());
}
