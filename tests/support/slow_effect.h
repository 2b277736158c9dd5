#pragma once
// A layer effect that holds its composition until the test lets it go or the composition is
// stopped: a frame as slow as the test wants, without timing. Clones share the latch.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "document/imageeffect.h"
#include "document/renderlayers.h"

struct SlowLatch {
    std::atomic<bool> release{false};
    std::atomic<int> entered{0};    // passes begun
    std::atomic<int> stopped{0};    // passes that ended because the composition was stopped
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
