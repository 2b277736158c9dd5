#pragma once
// A layer effect that holds its composition until the test lets it go or the composition is
// stopped: a frame as slow as the test wants, without timing. Clones share the latch.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <thread>

#include "document/imageeffect.h"
#include "document/renderlayers.h"

struct SlowLatch {
    std::atomic<bool> release{false};
    std::atomic<int> entered{0};  // passes begun
    std::atomic<int> stopped{0};  // passes that ended because the composition was stopped
};

class SlowEffect : public ImageEffect {
public:
    explicit SlowEffect(std::shared_ptr<SlowLatch> latch) : ImageEffect(true), latch_(std::move(latch)) {}
    const char* displayName() const override { return "Slow"; }
    ImageEffect* clone() const override
    {
        auto* copy = new SlowEffect(latch_);
        copyBaseTo(*copy);
        return copy;
    }
    void apply(IntImage*, const FrameContext*) override
    {
        latch_->entered.fetch_add(1);
        // A poll on state, not a timed wait: it ends as soon as either flag is set.
        while (!latch_->release.load()) {
            if (renderCancelled()) {
                latch_->stopped.fetch_add(1);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    std::shared_ptr<SlowLatch> latch_;
};

// Lets a held composition go after a deadline, so a test that fails by waiting for it ends.
class SlowLatchRescue {
public:
    explicit SlowLatchRescue(std::shared_ptr<SlowLatch> latch) : latch_(std::move(latch))
    {
        thread_ = std::thread([this]() {
            std::unique_lock<std::mutex> lock(m_);
            if (!cv_.wait_for(lock, std::chrono::seconds(20), [this]() { return done_; }))
                fired = true, latch_->release.store(true);
        });
    }
    ~SlowLatchRescue()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    bool fired = false;

private:
    std::shared_ptr<SlowLatch> latch_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};
