#pragma once
// CanvasWorker: the thread on which the canvas composes what it cannot compose at once (whole
// frames, a layer's look through the kept pictures, the reference picture, the pictures kept for
// the next change), so that the window never waits long for a slow document. It runs one job at
// a time, in two steps: the picture (what the canvas shows next), then the kept pictures (what
// lets the next change compose only its region). The canvas lends each step the buffers it writes
// and takes them back once the step has ended; a step that ends is reported to the listener.
//
// The worker reads documents, so it stops at the document layer's reader gate
// (documentreaders.h): before a document changes or goes, a job reading it is stopped (the
// renderers check between layers, effects and rows) and the gate returns once the thread has let
// go. What a stopped job made is not used; the stop is reported, so that the canvas starts the
// work again when the change that follows asks for none.
//
// The thread is background work (twparallel.h): it and its parallel loops run at a lower
// priority than the window's thread, so a slow composition leaves the processors to the window.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "document/documentreaders.h"

class Document;

class CanvasWorker : public DocumentReaders {
public:
    // One step of a job, run on the worker's thread; it returns early once cancel is set.
    using Step = std::function<void(const std::atomic<bool>& cancel)>;
    enum class Event {
        PictureDone,  // the picture step ended unstopped
        JobDone,      // the whole job ended unstopped
        Stopped,      // the gate stopped the job (or dropped what it made): the canvas's work is undone
    };
    // Told on the thread where it happens (the worker's, or the one that stopped the job).
    using Listener = std::function<void(uint64_t job, Event event)>;

    explicit CanvasWorker(Listener listener);
    ~CanvasWorker() override;
    CanvasWorker(const CanvasWorker&) = delete;
    CanvasWorker& operator=(const CanvasWorker&) = delete;

    // Starts a job reading document: picture, then kept (either may be empty). The job before
    // must have ended (stop) or finished. Its number.
    uint64_t start(const Document* document, Step picture, Step kept);
    // Waits at most ms (negative: until it comes) for the job's picture step, or the whole job,
    // to end; whether it ended unstopped.
    bool waitPicture(uint64_t job, int ms);
    bool waitDone(uint64_t job, int ms);

    struct Status {
        bool pictureDone = false;  // the picture step ended unstopped
        bool done = false;         // the whole job ended unstopped
        bool ended = false;        // the thread has let go of the job (finished or stopped)
        bool stopped = false;      // stopped, or what it made is no longer the document's
    };
    Status status(uint64_t job);
    // Stops the job in progress and returns once the thread has let go of it; a job that ended is
    // taken, so that a later change no longer reports it. No event either way.
    void stop();

    // ---- DocumentReaders ----
    void stopReading(const Document& document) override;

    // ---- for tests ----
    // Runs on the worker's thread at the start of each step (1 picture, 2 kept), with the job's
    // cancel flag: a test holds a job there, as long as it wants, to see what the window does
    // meanwhile. Setting another waits for a call in progress to return.
    void setStepHook(std::function<void(int step, const std::atomic<bool>& cancel)> hook);

private:
    void run();
    void runStep(int step, const Step& work);
    // Under lock: cancels the job the thread holds (drops one not yet begun) and returns once the
    // thread has let go of it.
    void endJob(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable wake_;   // a job or the end
    std::condition_variable ended_;  // a step ended
    Listener listener_;
    std::mutex hookMutex_;  // held while the hook runs: one replaced is no longer called
    std::function<void(int, const std::atomic<bool>&)> hook_;
    std::atomic<bool> cancel_{false};
    bool quit_ = false;

    // The job (the last one started).
    uint64_t job_ = 0;
    const Document* document_ = nullptr;
    Step picture_, kept_;
    bool waiting_ = false;  // started, not yet taken by the thread
    bool pictureEnded_ = false, pictureDone_ = false, done_ = false, stopped_ = false;
    bool letGo_ = true;  // the thread has let go of the job
    std::thread thread_;
};
