/*
 * Runs canvas jobs on one background thread that the constructor starts and the destructor joins,
 * handing each job from start to run through fields guarded by mutex_. run waits on wake_ for
 * waiting_, takes both steps and runs them unlocked, then records each outcome under the lock and
 * signals ended_, which waitPicture, waitDone and endJob wait on. Steps see cancellation through
 * the atomic cancel_ without locking, while stopped_ marks a job whose results must not be used.
 * Job numbers only grow, so a query with an older number reads as ended and stopped.
 */
#include "interface/canvas/canvaswindow_worker.h"

#include <chrono>
#include <utility>

#include "tarrowind_std_core/data/twparallel.h"

CanvasWorker::CanvasWorker(Listener listener) : listener_(std::move(listener))
{
    thread_ = std::thread([this]() { run(); });
    addDocumentReaders(this);
}

CanvasWorker::~CanvasWorker()
{
    // Unregistering first keeps the gate from calling stopReading while the worker is torn down.
    removeDocumentReaders(this);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        // run checks quit_ only between jobs; cancel_ makes a step in progress return early, so
        // join does not wait out a whole job.
        cancel_.store(true);
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

uint64_t CanvasWorker::start(const Document* document, Step picture, Step kept)
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // A job still held by the thread is stopped first.
        endJob(lock);
        // A waiter holding the old number sees job != job_ and returns at once.
        ++job_;
        document_ = document;
        picture_ = std::move(picture);
        kept_ = std::move(kept);
        waiting_ = true;
        letGo_ = false;
        // After job 3 finished with done_ true, clearing these keeps status(4) from reporting job
        // 3's results.
        pictureEnded_ = pictureDone_ = done_ = stopped_ = false;
    }
    wake_.notify_all();
    return job_;
}

bool CanvasWorker::waitPicture(uint64_t job, int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Also wakes when the job is replaced or dropped before the thread took it, where no picture
    // step ever ends.
    const auto ready = [&]() { return job != job_ || pictureEnded_ || letGo_; };
    if (ms < 0)
        ended_.wait(lock, ready);
    else
        ended_.wait_for(lock, std::chrono::milliseconds(ms), ready);
    return job == job_ && pictureDone_ && !stopped_;
}

bool CanvasWorker::waitDone(uint64_t job, int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ready = [&]() { return job != job_ || letGo_; };
    if (ms < 0)
        ended_.wait(lock, ready);
    else
        ended_.wait_for(lock, std::chrono::milliseconds(ms), ready);
    return job == job_ && done_ && !stopped_;
}

CanvasWorker::Status CanvasWorker::status(uint64_t job)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Status s;
    if (job != job_) {
        s.ended = true;
        s.stopped = true;
        return s;
    }
    s.pictureDone = pictureDone_ && !stopped_;
    s.done = done_ && !stopped_;
    s.ended = letGo_;
    s.stopped = stopped_;
    return s;
}

void CanvasWorker::stop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Clearing document_ makes a later stopReading for that document return early, so no Stopped
    // follows.
    if (letGo_) {
        document_ = nullptr;  // taken: a later change stops nothing of it
        return;
    }
    stopped_ = true;
    endJob(lock);
}

void CanvasWorker::endJob(std::unique_lock<std::mutex>& lock)
{
    if (letGo_)
        return;
    // Set before waiting, so a running step returns early rather than the wait lasting the whole
    // step.
    cancel_.store(true);
    if (waiting_) {
        // Not begun: the thread never takes it.
        waiting_ = false;
        letGo_ = true;
        ended_.notify_all();
        return;
    }
    // The wait releases mutex_, letting run take it to set letGo_.
    ended_.wait(lock, [&]() { return letGo_; });
}

void CanvasWorker::stopReading(const Document& document)
{
    uint64_t job = 0;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // A job that finished reading counts too until the canvas has taken what it made: that
        // is no longer what the document shows once it changes.
        if (document_ != &document || stopped_ || job_ == 0)
            return;
        // Also reached for a job already let go: endJob then returns at once, but Stopped is still
        // told.
        stopped_ = true;
        job = job_;
        endJob(lock);
    }
    // Told after the lock is released, so a listener may call back into the worker.
    if (listener_)
        listener_(job, Event::Stopped);
}

void CanvasWorker::setStepHook(std::function<void(int step, const std::atomic<bool>& cancel)> hook)
{
    std::lock_guard<std::mutex> lock(hookMutex_);
    hook_ = std::move(hook);
}

void CanvasWorker::runStep(int step, const Step& work)
{
    // A job cancelled between steps skips step 2's hook too.
    if (cancel_.load())
        return;
    {
        // A separate mutex lets a test hook hold a step without blocking start, stop or status.
        std::lock_guard<std::mutex> lock(hookMutex_);
        if (hook_)
            hook_(step, cancel_);
    }
    if (work && !cancel_.load())
        work(cancel_);
}

void CanvasWorker::run()
{
    // Its compositions (and their parallel loops) yield the processors to the window's thread.
    makeThisThreadBackground();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&]() { return quit_ || waiting_; });
        if (quit_)
            return;
        waiting_ = false;
        // Cleared only once the thread takes the job, because start's endJob set it to end the
        // previous one.
        cancel_.store(false);
        const uint64_t job = job_;
        const Step picture = std::move(picture_);
        const Step kept = std::move(kept_);
        picture_ = Step();
        kept_ = Step();
        lock.unlock();

        runStep(1, picture);
        lock.lock();
        pictureEnded_ = true;
        // A stop during step 1 leaves pictureDone_ false, so PictureDone is not told.
        pictureDone_ = !cancel_.load();
        const bool pictureTold = pictureDone_ && !stopped_;
        lock.unlock();
        ended_.notify_all();
        if (pictureTold && listener_)
            listener_(job, Event::PictureDone);

        runStep(2, kept);
        lock.lock();
        done_ = !cancel_.load();
        const bool doneTold = done_ && !stopped_;
        // Set only after step 2, so endJob returns once both steps are off the thread.
        letGo_ = true;
        lock.unlock();
        ended_.notify_all();
        if (doneTold && listener_)
            listener_(job, Event::JobDone);
        lock.lock();
    }
}
