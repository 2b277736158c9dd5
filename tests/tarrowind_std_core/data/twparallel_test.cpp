#include "tarrowind_std_core/data/twparallel.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {
struct ThreadCountGuard {
    ~ThreadCountGuard() { setParallelThreadCount(0); }
};
}

TEST(ParallelFor, EmptyRangeRunsNothing)
{
    int calls = 0;
    parallelFor(0, 0, [&](int) { ++calls; });
    parallelFor(5, 3, [&](int) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(ParallelFor, SingleIndexRunsOnCallingThread)
{
    ThreadCountGuard guard;
    setParallelThreadCount(8);
    std::thread::id seen;
    int index = -1;
    parallelFor(7, 8, [&](int i) {
        seen = std::this_thread::get_id();
        index = i;
    });
    EXPECT_EQ(seen, std::this_thread::get_id());
    EXPECT_EQ(index, 7);
}

TEST(ParallelFor, EveryIndexRunsExactlyOnceWithAnyThreadCount)
{
    ThreadCountGuard guard;
    for (int threads : {1, 2, 8}) {
        setParallelThreadCount(threads);
        EXPECT_EQ(parallelThreadCount(), threads);
        std::vector<std::atomic<int>> hits(1000);
        parallelFor(-3, 997, [&](int i) { hits[size_t(i + 3)]++; });
        for (size_t i = 0; i < hits.size(); ++i)
            ASSERT_EQ(hits[i].load(), 1) << "index " << i << " threads " << threads;
    }
}

TEST(ParallelFor, ThreadCountOneStaysOnCallingThreadAndZeroMeansAllProcessors)
{
    ThreadCountGuard guard;
    setParallelThreadCount(1);
    std::mutex m;
    std::set<std::thread::id> ids;
    parallelFor(0, 64, [&](int) {
        std::lock_guard<std::mutex> lock(m);
        ids.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()});

    setParallelThreadCount(0);
    EXPECT_EQ(parallelThreadCount(), std::max(1, omp_get_num_procs()));
    setParallelThreadCount(-4);
    EXPECT_EQ(parallelThreadCount(), std::max(1, omp_get_num_procs()));
}

TEST(ParallelFor, NestedLoopRunsSeriallyInsideOuterIteration)
{
    ThreadCountGuard guard;
    setParallelThreadCount(4);
    std::vector<std::atomic<int>> hits(16 * 16);
    parallelFor(0, 16, [&](int i) {
        const std::thread::id outer = std::this_thread::get_id();
        parallelFor(0, 16, [&](int j) {
            EXPECT_EQ(std::this_thread::get_id(), outer);
            hits[size_t(i * 16 + j)]++;
        });
    });
    for (auto& h : hits)
        ASSERT_EQ(h.load(), 1);
}

TEST(ParallelFor, RangesBelowTheMinimumWorkRunOnTheCallingThread)
{
    ThreadCountGuard guard;
    setParallelThreadCount(8);
    for (int count : {1, 31, 63}) {
        std::set<std::thread::id> ids;
        int calls = 0;
        parallelFor(0, count, [&](int) {  // serial, so no lock is needed
            ids.insert(std::this_thread::get_id());
            ++calls;
        }, 32);
        EXPECT_EQ(calls, count);
        EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()}) << count;
    }
    std::vector<std::atomic<int>> hits(1000);
    parallelFor(0, 1000, [&](int i) { hits[size_t(i)]++; }, 100);
    for (size_t i = 0; i < hits.size(); ++i)
        ASSERT_EQ(hits[i].load(), 1) << i;

    EXPECT_EQ(parallelRowGrain(0), 1);
    EXPECT_EQ(parallelRowGrain(1 << 20), 1);
    EXPECT_EQ(parallelRowGrain(32), kParallelMinPixelsPerThread / 32);
}
