#pragma once
// The machine's load beside every figure: benchmarks run on machines shared with builds, so a
// figure means little without it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

inline double machineLoad1()
{
    std::ifstream f("/proc/loadavg");
    double one = -1.0;
    f >> one;
    return one;
}

// The one-minute load average when the benchmark finished, as a counter.
inline void recordLoad(benchmark::State& state)
{
    state.counters["load"] = machineLoad1();
}

// FNV-1a over bytes, shown as a counter: the same bytes give the same figure in every build, so a
// changed pixel or file byte shows between two runs.
class BenchChecksum {
public:
    void add(const uint8_t* bytes, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            h = (h ^ bytes[i]) * 1099511628211ull;
    }
    double figure() const { return double(h % 1000000007ull); }

private:
    uint64_t h = 1469598103934665603ull;
};

#define TG_BENCHMARK_MAIN()                                                                                            \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        benchmark::Initialize(&argc, argv);                                                                            \
        benchmark::AddCustomContext("load_at_start", std::to_string(machineLoad1()));                                  \
        benchmark::RunSpecifiedBenchmarks();                                                                           \
        std::printf("load at end: %.2f\n", machineLoad1());                                                            \
        benchmark::Shutdown();                                                                                         \
        return 0;                                                                                                      \
    }

// The median of a set of round times (the mean of the middle two for an even count); 0 when empty.
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Threads that only spin, standing for a machine busy with other work, from construction to
// destruction.
class BusyLoops {
public:
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i)
            loops.emplace_back([this] {
                volatile uint64_t x = 0;
                while (!stop.load(std::memory_order_relaxed))
                    x = x + 1;
            });
    }
    ~BusyLoops()
    {
        stop = true;
        for (std::thread& t : loops)
            t.join();
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::atomic<bool> stop{false};
    std::vector<std::thread> loops;
};
