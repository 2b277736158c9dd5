/*
 * Runs one background thread that takes queued frame requests, composes each into a new 8-bit RGBA
 * image with the FrameRenderer, and keeps finished pictures in the cache and a newest-frame slot
 * before telling the listeners. request fills a waiting list with at most one job per document
 * under mutex_. run takes the front job, marks composing_ and composes with the lock released.
 * stopReading and stopAll drop waiting jobs, raise cancel_ and block on idle_ until the
 * composition ends. The listener lock is taken only after mutex_ is released, never both at once.
 */
#include "document/framerenderworker.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "document/document.h"
#include "document/renderlayers.h"

FrameRenderWorker& FrameRenderWorker::shared()
{
    static FrameRenderWorker worker(true);
    return worker;
}

FrameRenderWorker::FrameRenderWorker(bool installAsGate)
    : gate_(installAsGate), renderer_(std::make_unique<FrameRenderer>())
{
    // The renderer polls this flag, so it must be set before the thread can start a job.
    renderer_->setCancelFlag(&cancel_);
    thread_ = std::thread([this]() { run(); });
    if (gate_) {
        previousGate_ = documentReaders();
        setDocumentReaders(this);
    }
}

FrameRenderWorker::~FrameRenderWorker()
{
    // Puts back the previous gate only while this one is still installed, so a gate installed
    // later is not overwritten.
    if (gate_ && documentReaders() == this)
        setDocumentReaders(previousGate_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        waiting_.clear();
        // cancel_ stops a composition in progress early; quit_ makes run return at its next wait,
        // so join does not block on a whole frame.
        cancel_.store(true);
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void FrameRenderWorker::request(const Document& document, const FrameKey& key, FrameTime time, bool ahead)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (quit_ || cache_.contains(key) || (latest_ && latestKey_ == key) || (composing_ && current_.key == key))
            return;
        Job job;
        job.document = &document;
        job.key = key;
        job.time = time;
        job.ahead = ahead;
        auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const Job& j) { return j.document == &document; });
        if (it == waiting_.end()) {
            waiting_.push_back(job);
        } else {
            // An ahead guess never displaces a waiting request. Example: with frame 5 waiting, a
            // plain request for 6 replaces it and replaced_ grows by one; an ahead request for 7
            // is then dropped.
            if (it->key == key || ahead)
                return;
            *it = job;
            replaced_.fetch_add(1);
        }
    }
    wake_.notify_one();
}

std::shared_ptr<const IntImage> FrameRenderWorker::find(const FrameKey& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The newest frame is checked first, so one larger than the cache budget is still found.
    if (latest_ && latestKey_ == key)
        return latest_;
    return cache_.find(key);
}

bool FrameRenderWorker::busyWith(const FrameKey& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (composing_ && current_.key == key)
        return true;
    return std::any_of(waiting_.begin(), waiting_.end(), [&](const Job& j) { return j.key == key; });
}

int FrameRenderWorker::addFinishedListener(FinishedFn listener)
{
    std::lock_guard<std::mutex> lock(listenerMutex_);
    const int id = nextListener_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void FrameRenderWorker::removeFinishedListener(int id)
{
    std::lock_guard<std::mutex> lock(listenerMutex_);
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [id](const std::pair<int, FinishedFn>& l) { return l.first == id; }),
                     listeners_.end());
}

bool FrameRenderWorker::waitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A negative timeout counts as 0, which only reports the present state.
    return idle_.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                          [&]() { return waiting_.empty() && !composing_; });
}

void FrameRenderWorker::stopReading(const Document& document)
{
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_.erase(
        std::remove_if(waiting_.begin(), waiting_.end(), [&](const Job& j) { return j.document == &document; }),
        waiting_.end());
    if (!composing_ || current_.document != &document)
        return;
    // Only the window's thread asks for frames, and it is here: nothing of this document
    // starts again until it returns.
    cancel_.store(true);
    // Also ends when the worker has moved on to another document's job.
    idle_.wait(lock, [&]() { return !composing_ || current_.document != &document; });
}

void FrameRenderWorker::stopAll()
{
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_.clear();
    if (!composing_)
        return;
    cancel_.store(true);
    idle_.wait(lock, [&]() { return !composing_; });
}

void FrameRenderWorker::setStartHook(std::function<void(const FrameKey&)> hook)
{
    std::lock_guard<std::mutex> lock(mutex_);
    startHook_ = std::move(hook);
}

void FrameRenderWorker::setCacheBudget(size_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    cache_.setBudget(bytes);
}

size_t FrameRenderWorker::cacheBytes()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cache_.bytes();
}

void FrameRenderWorker::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&]() { return quit_ || !waiting_.empty(); });
        if (quit_)
            return;
        // Jobs start in the order their documents first entered the list.
        current_ = waiting_.front();
        waiting_.erase(waiting_.begin());
        composing_ = true;
        // Cleared per job, so a stop aimed at the previous composition does not cancel this one.
        cancel_.store(false);
        // Copied so the hook and job stay usable with the lock released while setStartHook or
        // stopReading touch the shared fields.
        const std::function<void(const FrameKey&)> hook = startHook_;
        const Job job = current_;
        lock.unlock();

        if (hook)
            hook(job.key);
        compose(job);

        lock.lock();
        composing_ = false;
        current_ = Job{};
        // Wakes stopReading, stopAll and waitIdle.
        idle_.notify_all();
    }
}

void FrameRenderWorker::compose(const Job& job)
{
    std::shared_ptr<IntImage> picture;
    try {
        picture = std::make_shared<IntImage>();
        // A zero size, a failed init or an image without data leaves no picture and nothing is
        // cached.
        if (job.key.width < 1 || job.key.height < 1 ||
            !picture->init(job.key.width, job.key.height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) ||
            !picture->hasData())
            picture.reset();
        else
            renderer_->renderFrame(*job.document, picture.get(), job.key.mode == 1, job.time, nullptr);
    } catch (const std::bad_alloc&) {
        // Not enough memory for this frame: nothing to show; the view asks again later.
        picture.reset();
    }
    // A stopped composition is discarded even if it completed, since the document may have
    // changed.
    if (cancel_.load()) {
        cancelled_.fetch_add(1);
        return;
    }
    if (!picture)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        latestKey_ = job.key;
        latest_ = picture;
        cache_.insert(job.key, std::move(picture));
    }
    finished_.fetch_add(1);
    // Held while listeners run, so removeFinishedListener waits for a call in progress.
    std::lock_guard<std::mutex> lock(listenerMutex_);
    for (const auto& l : listeners_)
        l.second(job.key);
}
