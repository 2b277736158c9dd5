#pragma once
// Holds a canvas's worker at the start of each step until the test lets it go (or the job is
// stopped): a composition as slow as the test wants, without timing, so what the window does
// while one is pending is checked at a moment the test chooses. A deadline lets go of a held
// job anyway, so a test that fails by waiting for it ends.

#include <atomic>
#include <chrono>
#include <thread>

#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/canvaswindow_worker.h"

class HeldWorker {
public:
    // steps: 1 holds the picture step, 2 the kept pictures' step, 3 both.
    explicit HeldWorker(qtCanvasWindow& canvas, int steps = 3) : canvas_(canvas)
    {
        canvas.worker()->setStepHook([this, steps](int step, const std::atomic<bool>& cancel) {
            if (!(steps & step))
                return;
            entered.fetch_add(1);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (held.load() && !cancel.load()) {
                if (std::chrono::steady_clock::now() > deadline) {
                    rescued.store(true);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (cancel.load())
                stopped.fetch_add(1);
        });
    }
    ~HeldWorker()
    {
        held.store(false);
        canvas_.worker()->setStepHook(nullptr);
    }
    HeldWorker(const HeldWorker&) = delete;
    HeldWorker& operator=(const HeldWorker&) = delete;

    // Lets every held step go, and the ones to come.
    void release() { held.store(false); }
    void hold() { held.store(true); }

    std::atomic<bool> held{true};
    std::atomic<int> entered{0};  // steps that reached the hook
    std::atomic<int> stopped{0};  // held steps that ended because the job was stopped
    std::atomic<bool> rescued{false};

private:
    qtCanvasWindow& canvas_;
};
