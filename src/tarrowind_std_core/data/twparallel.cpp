#include "tarrowind_std_core/data/twparallel.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::atomic<int> requestedThreads{0};
thread_local bool insideRegion = false;
thread_local bool backgroundThread = false;

// Nice values are the thread's own on Linux (PRIO_PROCESS with a thread id).
id_t threadId()
{
    return id_t(syscall(SYS_gettid));
}

// Raises the calling thread's nice value to at least nice; whether it holds it.
bool lowerPriorityTo(int nice)
{
    const int target = std::min(nice, 19);
    if (threadNiceValue() >= target)
        return true;
    return setpriority(PRIO_PROCESS, threadId(), target) == 0;
}

struct Job {
    int end = 0;
    int chunk = 1;
    twparallel_detail::RangeFn fn = nullptr;
    const void* body = nullptr;
    std::atomic<int> next{0};
    std::atomic<int> pending{0};  // workers that have not finished their share
    // The first exception an iteration threw, for the caller to rethrow once every thread has
    // left the loop; no chunk starts after it.
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::exception_ptr error;

    void work()
    {
        while (!failed.load(std::memory_order_relaxed)) {
            const int from = next.fetch_add(chunk, std::memory_order_relaxed);
            if (from >= end)
                return;
            try {
                fn(body, from, std::min(end, from + chunk));
            } catch (...) {
                std::lock_guard<std::mutex> lock(errorMutex);
                if (!error)
                    error = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
                return;
            }
        }
    }
};

// Workers wait on their own condition variable, so a loop wakes exactly the threads it uses.
class Pool {
public:
    // The pool of background work: its workers take that nice value; otherwise whatever they
    // inherit.
    explicit Pool(bool background, int nice = 0) : background(background), workerNice(nice) {}
    ~Pool()
    {
        for (auto& w : workers) {
            {
                std::lock_guard<std::mutex> lock(w->m);
                w->stop = true;
            }
            w->cv.notify_one();
        }
        for (auto& w : workers)
            w->thread.join();
    }

    bool run(int begin, int end, int threads, int chunk, twparallel_detail::RangeFn fn, const void* body)
    {
        std::unique_lock<std::mutex> busy(jobMutex, std::try_to_lock);
        if (!busy.owns_lock())
            return false;
        const int helpers = threads - 1;
        while (int(workers.size()) < helpers)
            workers.push_back(std::make_unique<Worker>(this));

        Job job;
        job.end = end;
        job.chunk = chunk;
        job.fn = fn;
        job.body = body;
        job.next.store(begin, std::memory_order_relaxed);
        job.pending.store(helpers, std::memory_order_relaxed);
        for (int i = 0; i < helpers; ++i) {
            Worker& w = *workers[size_t(i)];
            {
                std::lock_guard<std::mutex> lock(w.m);
                w.job = &job;
            }
            w.cv.notify_one();
        }
        insideRegion = true;
        job.work();
        insideRegion = false;
        // Every chunk is taken. Workers that have not woken yet (a busy machine may not run them
        // for a scheduler tick) are called off rather than waited for.
        int revoked = 0;
        for (int i = 0; i < helpers; ++i) {
            Worker& w = *workers[size_t(i)];
            std::lock_guard<std::mutex> lock(w.m);
            if (w.job == &job) {
                w.job = nullptr;
                ++revoked;
            }
        }
        std::unique_lock<std::mutex> lock(doneMutex);
        if (revoked > 0)
            job.pending.fetch_sub(revoked, std::memory_order_acq_rel);
        doneCv.wait(lock, [&] { return job.pending.load(std::memory_order_acquire) == 0; });
        lock.unlock();
        busy.unlock();
        if (job.error)
            std::rethrow_exception(job.error);
        return true;
    }

private:
    struct Worker {
        std::mutex m;
        std::condition_variable cv;
        Job* job = nullptr;
        bool stop = false;
        std::thread thread;

        explicit Worker(Pool* pool) : thread([this, pool] { loop(pool); }) {}

        void loop(Pool* pool)
        {
            insideRegion = true;
            if (pool->background) {
                backgroundThread = true;
                lowerPriorityTo(pool->workerNice);
            }
            for (;;) {
                Job* current = nullptr;
                {
                    std::unique_lock<std::mutex> lock(m);
                    cv.wait(lock, [&] { return stop || job; });
                    if (stop)
                        return;
                    current = job;
                    job = nullptr;
                }
                current->work();
                // The last one out wakes the caller; the job lives on the caller's stack, so
                // it is not touched after this.
                std::lock_guard<std::mutex> lock(pool->doneMutex);
                if (current->pending.fetch_sub(1, std::memory_order_acq_rel) == 1)
                    pool->doneCv.notify_one();
            }
        }
    };

    const bool background;
    const int workerNice;
    std::mutex jobMutex;  // one loop at a time
    std::mutex doneMutex;
    std::condition_variable doneCv;
    std::vector<std::unique_ptr<Worker>> workers;
};

Pool& pool()
{
    if (backgroundThread) {
        // Made by the first background loop: its threads take that caller's priority.
        static Pool background(true, threadNiceValue());
        return background;
    }
    static Pool instance(false);
    return instance;
}

}  // namespace

namespace twparallel_detail {

bool inParallelRegion()
{
    return insideRegion;
}

bool runParallel(int begin, int end, int threads, int chunk, RangeFn fn, const void* body)
{
    return pool().run(begin, end, threads, chunk, fn, body);
}

}  // namespace twparallel_detail

SerialParallelScope::SerialParallelScope() : previous(insideRegion)
{
    insideRegion = true;
}

SerialParallelScope::~SerialParallelScope()
{
    insideRegion = previous;
}

bool makeThisThreadBackground()
{
    if (backgroundThread)
        return true;
    backgroundThread = true;
    return lowerPriorityTo(threadNiceValue() + kBackgroundNiceIncrement);
}

bool isBackgroundThread()
{
    return backgroundThread;
}

int threadNiceValue()
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, threadId());
    return errno == 0 ? nice : 0;
}

void setParallelThreadCount(int threads)
{
    requestedThreads.store(threads > 0 ? threads : 0, std::memory_order_relaxed);
}

int parallelProcessorCount()
{
    static const int count = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
            return CPU_COUNT(&set);
        return std::max(1, int(std::thread::hardware_concurrency()));
    }();
    return count;
}

int parallelThreadCount()
{
    const int requested = requestedThreads.load(std::memory_order_relaxed);
    if (requested > 0)
        return requested;
    return parallelProcessorCount();
}
