#pragma once
// One background thread that composes frames of open documents for views that play them (the
// animation preview), so a slow frame never holds up the window's thread. A view asks for the
// frame it wants next; each document has at most one composition in progress and one waiting,
// and a new request replaces the waiting one, so a view that asks faster than frames compose
// drops frames instead of queueing them. Finished frames go into a frame cache, where the view
// finds them (a frame already there costs a look-up), and the view is told.
//
// The worker is the document layer's reader gate (documentreaders.h): before a document
// changes or goes, its waiting request is dropped and its composition in progress stops (the
// renderer checks between layers, effects and row bands) and is awaited; a stopped composition
// yields nothing. Requests are made and documents changed on one thread, the window's; a view
// asks for no frame of a document while an edit of it is open.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "document/documentreaders.h"
#include "document/framecache.h"
#include "document/rendercontext.h"

class Document;
class FrameRenderer;

class FrameRenderWorker : public DocumentReaders {
public:
    // The worker of the application, made on first use and installed as the document gate.
    static FrameRenderWorker& shared();

    // A worker of its own (tests): not installed as the gate unless asked; one installed puts
    // back the gate it replaced when it goes.
    explicit FrameRenderWorker(bool installAsGate = false);
    ~FrameRenderWorker() override;
    FrameRenderWorker(const FrameRenderWorker&) = delete;
    FrameRenderWorker& operator=(const FrameRenderWorker&) = delete;

    // Asks for frame key.frame of document at key.revision (key.mode 1: pixel preview with its
    // effects, at the pixelization size; 0: HD at key's size). Nothing when the cache has it
    // already or it is the composition in progress. ahead: a guess at a later frame, which only
    // takes a free place and never replaces a waiting request.
    void request(const Document& document, const FrameKey& key, FrameTime time, bool ahead = false);
    // The picture of key (kept in the cache, or the newest finished), or null.
    std::shared_ptr<const IntImage> find(const FrameKey& key);
    // Whether key is waiting or being composed.
    bool busyWith(const FrameKey& key);

    // Listeners told (on the worker's thread, with no lock of the worker's queue held) of each
    // frame finished. Removing one waits for a call in progress to return.
    using FinishedFn = std::function<void(const FrameKey& key)>;
    int addFinishedListener(FinishedFn listener);
    void removeFinishedListener(int id);

    // Waits until nothing waits or composes (at most timeoutMs); whether that came.
    bool waitIdle(int timeoutMs);

    // stopReading for every document: before a change the window's thread cannot name (input
    // that may edit any open document).
    void stopAll();

    // ---- DocumentReaders ----
    void stopReading(const Document& document) override;

    // ---- for tests and measurement ----
    // Compositions finished (kept), stopped and asked for but replaced before they began.
    uint64_t finishedCount() const { return finished_.load(); }
    uint64_t cancelledCount() const { return cancelled_.load(); }
    uint64_t replacedCount() const { return replaced_.load(); }
    // Runs on the worker's thread just before each composition begins (null: none).
    void setStartHook(std::function<void(const FrameKey&)> hook);
    void setCacheBudget(size_t bytes);
    size_t cacheBytes();

private:
    struct Job {
        const Document* document = nullptr;
        FrameKey key;
        FrameTime time;
        bool ahead = false;
    };
    void run();
    void compose(const Job& job);

    std::mutex mutex_;
    std::condition_variable wake_;  // a request or the end
    std::condition_variable idle_;  // a composition ended
    std::vector<Job> waiting_;      // at most one per document
    bool composing_ = false;
    Job current_;
    std::atomic<bool> cancel_{false};
    bool quit_ = false;
    FrameCache cache_;
    // The newest frame finished, kept whatever the cache's budget (a frame larger than the
    // budget still shows).
    FrameKey latestKey_;
    std::shared_ptr<const IntImage> latest_;
    std::function<void(const FrameKey&)> startHook_;

    std::mutex listenerMutex_;  // held while listeners run
    std::vector<std::pair<int, FinishedFn>> listeners_;
    int nextListener_ = 1;

    std::atomic<uint64_t> finished_{0};
    std::atomic<uint64_t> cancelled_{0};
    std::atomic<uint64_t> replaced_{0};
    bool gate_ = false;
    DocumentReaders* previousGate_ = nullptr;
    std::unique_ptr<FrameRenderer> renderer_;
    std::thread thread_;
};
