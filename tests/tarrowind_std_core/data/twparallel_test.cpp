#include "tarrowind_std_core/data/twparallel.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/loop_priorities.h"

namespace {
struct ThreadCountGuard {
    ~ThreadCountGuard() { setParallelThreadCount(0); }
};
}  // namespace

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
    EXPECT_EQ(parallelThreadCount(), std::max(1, parallelProcessorCount()));
    setParallelThreadCount(-4);
    EXPECT_EQ(parallelThreadCount(), std::max(1, parallelProcessorCount()));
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
        parallelFor(
            0, count,
            [&](int) {  // serial, so no lock is needed
                ids.insert(std::this_thread::get_id());
                ++calls;
            },
            32);
        EXPECT_EQ(calls, count);
        EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()}) << count;
    }
    std::vector<std::atomic<int>> hits(1000);
    parallelFor(
        0, 1000, [&](int i) { hits[size_t(i)]++; }, 100);
    for (size_t i = 0; i < hits.size(); ++i)
        ASSERT_EQ(hits[i].load(), 1) << i;

    EXPECT_EQ(parallelRowGrain(0), 1);
    EXPECT_EQ(parallelRowGrain(1 << 20), 1);
    EXPECT_EQ(parallelRowGrain(32), kParallelMinPixelsPerThread / 32);
}

TEST(ParallelFor, SerialScopeKeepsLoopsOnTheCallingThread)
{
    ThreadCountGuard guard;
    setParallelThreadCount(8);
    {
        SerialParallelScope serial;
        std::set<std::thread::id> ids;
        parallelFor(0, 256, [&](int) { ids.insert(std::this_thread::get_id()); });
        EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()});
    }
    // After the scope the loop is parallel again: some index runs on a worker.
    std::atomic<int> others{0};
    const std::thread::id self = std::this_thread::get_id();
    parallelFor(0, 4096, [&](int) {
        if (std::this_thread::get_id() != self)
            others++;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    });
    EXPECT_GT(others.load(), 0);
}

TEST(ParallelFor, LoopsFromSeveralThreadsAtOnceEachRunEveryIndexOnce)
{
    ThreadCountGuard guard;
    setParallelThreadCount(4);
    std::vector<std::vector<std::atomic<int>>> hits(4);
    for (auto& h : hits)
        h = std::vector<std::atomic<int>>(5000);
    std::vector<std::thread> callers;
    for (size_t t = 0; t < hits.size(); ++t)
        callers.emplace_back([&hits, t] {
            for (int round = 0; round < 20; ++round)
                parallelFor(0, 5000, [&](int i) { hits[t][size_t(i)]++; });
        });
    for (auto& c : callers)
        c.join();
    for (const auto& h : hits)
        for (const auto& n : h)
            ASSERT_EQ(n.load(), 20);
}

// Process CPU time (user + system) in seconds.
static double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

TEST(ParallelFor, WorkersSleepOnceTheLoopsAreDone)
{
    ThreadCountGuard guard;
    setParallelThreadCount(std::max(4, parallelProcessorCount()));
    std::vector<std::atomic<int>> hits(1 << 16);
    for (int round = 0; round < 200; ++round)
        parallelFor(
            0, int(hits.size()), [&](int i) { hits[size_t(i)]++; }, 64);
    const double before = processCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double idle = processCpuSeconds() - before;
    // Spinning workers would burn about a second each; sleeping ones nothing measurable.
    EXPECT_LT(idle, 0.05) << "CPU seconds used by an idle pool over one second";
}

// An exception from any iteration, on a worker or on the calling thread, reaches the caller once
// every thread has left the loop (no iteration runs after it, none starts after the failure is
// seen), and the pool and the calling thread are as before: the next loop runs in parallel.
TEST(ParallelFor, AnExceptionReachesTheCallerAfterEveryThreadHasLeft)
{
    ThreadCountGuard guard;
    setParallelThreadCount(4);
    const std::thread::id caller = std::this_thread::get_id();
    for (const bool onWorker : {true, false}) {
        std::atomic<bool> workerStarted{false}, returned{false}, late{false};
        std::atomic<int> running{0}, afterFailure{0};
        std::atomic<bool> thrown{false};
        auto body = [&](int) {
            ++running;
            if (thrown.load())
                ++afterFailure;
            const bool onCaller = std::this_thread::get_id() == caller;
            if (!onCaller)
                workerStarted = true;
            // The loop is held until a worker takes part, so the thrower is the one wanted.
            for (int wait = 0; wait < 10000 && !workerStarted.load(); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (onCaller != onWorker && !thrown.exchange(true)) {
                --running;
                throw std::runtime_error(onWorker ? "from a worker" : "from the caller");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (returned.load())
                late = true;
            --running;
        };
        std::string caught;
        try {
            parallelFor(0, 400, body);
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        returned = true;
        EXPECT_EQ(caught, onWorker ? "from a worker" : "from the caller");
        EXPECT_EQ(running.load(), 0) << onWorker;
        EXPECT_FALSE(twparallel_detail::inParallelRegion()) << onWorker;
        // At most the rest of the chunks (400 / (4 * 8) indices) the other threads had taken.
        EXPECT_LE(afterFailure.load(), 3 * 12) << onWorker;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(late.load()) << onWorker;
    }
    // A worker still takes part in the next loop (the caller holds its share until one does).
    std::atomic<bool> workerSeen{false};
    std::atomic<int> ran{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    parallelFor(0, 64, [&](int) {
        if (std::this_thread::get_id() != caller)
            workerSeen = true;
        while (!workerSeen.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++ran;
    });
    EXPECT_TRUE(workerSeen.load());
    EXPECT_EQ(ran.load(), 64);
}

// A thread made background work runs its loops on threads of its own lower priority; the loops of
// every other thread (the window's, whose strokes compose in them) keep its priority and its own
// pool, also while a background loop holds the background pool.
TEST(ParallelFor, BackgroundLoopsRunBelowTheOthersWhoseLoopsKeepTheirPriority)
{
    ThreadCountGuard guard;
    setParallelThreadCount(4);
    const int here = threadNiceValue();
    if (here >= 19)
        GTEST_SKIP() << "the test runs at the lowest priority already";
    const int below = std::min(19, here + kBackgroundNiceIncrement);
    std::atomic<bool> backgroundLooping{false}, foregroundDone{false};
    looppriorities::LoopThreads background;
    int backgroundSelf = 0;
    bool madeBackground = false;
    std::thread worker([&] {
        madeBackground = makeThisThreadBackground();
        EXPECT_TRUE(makeThisThreadBackground()) << "a second call changes nothing";
        backgroundSelf = threadNiceValue();
        // The background pool is held while the other thread's loop runs.
        parallelFor(0, 2, [&](int) {
            backgroundLooping = true;
            for (int wait = 0; wait < 10000 && !foregroundDone.load(); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        background = looppriorities::loopThreads();
    });
    while (!backgroundLooping.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const looppriorities::LoopThreads foreground = looppriorities::loopThreads();
    foregroundDone = true;
    worker.join();

    EXPECT_TRUE(madeBackground);
    EXPECT_EQ(backgroundSelf, below);
    EXPECT_EQ(background.nices, std::set<int>{below});
    EXPECT_GE(background.threads, 2u);
    EXPECT_TRUE(background.allBackground);
    EXPECT_EQ(threadNiceValue(), here);
    EXPECT_EQ(foreground.nices, std::set<int>{here});
    EXPECT_GE(foreground.threads, 2u) << "the loop ran serially: it waited on the background pool";
    EXPECT_FALSE(foreground.anyBackground);
    EXPECT_FALSE(isBackgroundThread());
}
