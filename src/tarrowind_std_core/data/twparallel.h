#pragma once
// Parallel loop over an index range, used for the engine's row loops. Each iteration must touch
// only its own output (one row), so the order of iterations never matters.

#include <algorithm>

#include <omp.h>

// Number of threads parallelFor uses; 0 (the default) means one per processor. Tests set 1 to
// compare a serial run with a parallel one.
void setParallelThreadCount(int threads);
// The number of threads the next parallelFor will use (at least 1).
int parallelThreadCount();

// Runs body(i) for every i in [begin, end) and returns when all are done. An empty range runs
// nothing, a single index runs on the calling thread, and a call from inside a running parallel
// loop runs serially (the outer loop already occupies the threads).
template <typename Body>
void parallelFor(int begin, int end, const Body& body)
{
    if (end <= begin)
        return;
    const int count = end - begin;
    const int threads = count == 1 || omp_in_parallel() ? 1 : std::min(parallelThreadCount(), count);
    if (threads <= 1) {
        for (int i = begin; i < end; ++i)
            body(i);
        return;
    }
    // Dynamic chunks balance rows of unequal cost (e.g. transparent rows that are skipped).
    const int chunk = std::max(1, count / (threads * 8));
#pragma omp parallel for num_threads(threads) schedule(dynamic, chunk)
    for (int i = begin; i < end; ++i)
        body(i);
}
