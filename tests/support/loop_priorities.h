#pragma once
// The priorities a parallel loop runs at: the nice value of every thread that took part in a loop
// made on the calling thread. Each index waits (at most 10 s) until a second thread has taken
// part, so the helpers join even on a busy machine, where a loop of quick indices could end on
// the calling thread before they wake.

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "tarrowind_std_core/data/twparallel.h"

namespace looppriorities {

struct LoopThreads {
    std::set<int> nices;  // of every thread that ran an index
    size_t threads = 0;   // how many threads ran one
    bool allBackground = true;
    bool anyBackground = false;
};

inline LoopThreads loopThreads(int count = 64)
{
    std::mutex m;
    std::map<std::thread::id, int> seen;
    LoopThreads out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    parallelFor(0, count, [&](int) {
        {
            std::lock_guard<std::mutex> lock(m);
            seen[std::this_thread::get_id()] = threadNiceValue();
            out.allBackground = out.allBackground && isBackgroundThread();
            out.anyBackground = out.anyBackground || isBackgroundThread();
        }
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m);
                if (seen.size() >= 2)
                    return;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (const auto& entry : seen)
        out.nices.insert(entry.second);
    out.threads = seen.size();
    return out;
}

}  // namespace looppriorities
