#pragma once
// Parallel loop over an index range, used for the engine's row loops. Each iteration must touch
// only its own output (one row), so the order of iterations never matters.
//
// The loops run on a small pool of threads of our own whose workers sleep on a condition
// variable between loops: an idle program uses no processor time, and a busy machine (an
// encoder, the window system) keeps its cores. Background work (a thread that made itself so)
// has a pool of its own, of its lower priority: its loops give way to the rest of the program.

#include <algorithm>

// Number of threads parallelFor uses; 0 (the default) means one per processor. Tests set 1 to
// compare a serial run with a parallel one.
void setParallelThreadCount(int threads);
// The number of threads the next parallelFor will use (at least 1).
int parallelThreadCount();
// The processors this process may run on (at least 1).
int parallelProcessorCount();

// How much lower background work runs: its threads' nice value is raised by this much (Linux).
constexpr int kBackgroundNiceIncrement = 4;
// Makes the calling thread background work, for good: its nice value is raised by
// kBackgroundNiceIncrement (an unprivileged program cannot lower it again), and its parallel
// loops run on the background pool, whose threads take that same value. A second call changes
// nothing. False when the system refused the priority (the loops still go to the background pool).
bool makeThisThreadBackground();
// Whether the calling thread is background work (made so, or a thread of the background pool).
bool isBackgroundThread();
// The calling thread's nice value (0 when the system does not tell).
int threadNiceValue();

// Fewer pixels than this per thread do not pay for waking the worker threads.
constexpr int kParallelMinPixelsPerThread = 8192;

// The minPerThread for a loop over rows of the given width in pixels.
inline int parallelRowGrain(int width)
{
    return width <= 0 ? 1 : std::max(1, kParallelMinPixelsPerThread / width);
}

namespace twparallel_detail {
using RangeFn = void (*)(const void* body, int begin, int end);
// True on a pool worker and on a thread inside a parallel loop or a SerialParallelScope.
bool inParallelRegion();
// Runs fn over [begin, end) in chunks on `threads` threads, the caller among them, on the pool of
// the caller's priority. False (having run nothing) when that pool is busy with another thread's
// loop.
bool runParallel(int begin, int end, int threads, int chunk, RangeFn fn, const void* body);
}  // namespace twparallel_detail

// While one lives, every parallelFor on this thread runs serially, as inside a running loop:
// for work made of many small loops that would cost more in waking threads than they gain.
class SerialParallelScope {
public:
    SerialParallelScope();
    ~SerialParallelScope();
    SerialParallelScope(const SerialParallelScope&) = delete;
    SerialParallelScope& operator=(const SerialParallelScope&) = delete;

private:
    bool previous;
};

// Runs body(i) for every i in [begin, end) and returns when all are done. An empty range runs
// nothing, a single index runs on the calling thread, and a call from inside a running parallel
// loop runs serially (the outer loop already occupies the threads), as does a call made while
// another thread's loop holds the pool. Each thread gets at least minPerThread indices, so a
// range smaller than twice that runs on the calling thread. An exception thrown by body on any
// thread reaches the caller once every thread has left the loop (the first, when several throw);
// no further chunk of indices is started after it.
template <typename Body>
void parallelFor(int begin, int end, const Body& body, int minPerThread = 1)
{
    if (end <= begin)
        return;
    const int count = end - begin;
    const int most = count / std::max(1, minPerThread);
    const int threads = most <= 1 || twparallel_detail::inParallelRegion() ? 1 : std::min(parallelThreadCount(), most);
    if (threads > 1) {
        // Dynamic chunks balance rows of unequal cost (e.g. transparent rows that are skipped).
        const int chunk = std::max(1, count / (threads * 8));
        const twparallel_detail::RangeFn run = [](const void* b, int from, int to) {
            const Body& f = *static_cast<const Body*>(b);
            for (int i = from; i < to; ++i)
                f(i);
        };
        if (twparallel_detail::runParallel(begin, end, threads, chunk, run, &body))
            return;
    }
    for (int i = begin; i < end; ++i)
        body(i);
}
