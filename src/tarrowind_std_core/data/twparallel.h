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

// Fewer pixels than this per thread do not pay for waking the worker threads.
constexpr int kParallelMinPixelsPerThread = 8192;

// The minPerThread for a loop over rows of the given width in pixels.
inline int parallelRowGrain(int width)
{
    return width <= 0 ? 1 : std::max(1, kParallelMinPixelsPerThread / width);
}

// Runs body(i) for every i in [begin, end) and returns when all are done. An empty range runs
// nothing, a single index runs on the calling thread, and a call from inside a running parallel
// loop runs serially (the outer loop already occupies the threads). Each thread gets at least
// minPerThread indices, so a range smaller than twice that runs on the calling thread.
template <typename Body>
void parallelFor(int begin, int end, const Body& body, int minPerThread = 1)
{
    if (end <= begin)
        return;
    const int count = end - begin;
    const int most = count / std::max(1, minPerThread);
    const int threads = most <= 1 || omp_in_parallel() ? 1 : std::min(parallelThreadCount(), most);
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
