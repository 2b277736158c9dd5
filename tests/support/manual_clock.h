#pragma once
// A clock the test moves by hand, for the interface's timers (interface/widgets/clock.h): a wheel
// burst, a long press or a fading outline is checked at exact moments, never against the wall
// clock of a machine that may wake the test late.
//
//   ManualClock clock;
//   clock.adopt(widget);      // every ClockTimer under the widget now runs on this clock
//   clock.advance(499);       // fires what falls due, in order, each at its own deadline

#include <QObject>

#include <algorithm>
#include <vector>

#include "interface/widgets/clock.h"

class ManualClock : public Clock {
public:
    ManualClock() = default;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;
    // The timers still on this clock go back to the system clock, stopped.
    ~ManualClock() override
    {
        const std::vector<ClockTimer*> left = timers;
        for (ClockTimer* t : left) {
            t->stop();
            t->setClock(nullptr);
        }
    }

    qint64 nowMs() const override { return now; }

    // Every ClockTimer under root (root itself included when it is one) runs on this clock.
    void adopt(QObject* root)
    {
        if (auto* t = qobject_cast<ClockTimer*>(root))
            t->setClock(this);
        for (ClockTimer* t : root->findChildren<ClockTimer*>())
            t->setClock(this);
    }

    // Moves time on by ms. Each running timer whose deadline falls within is fired in deadline
    // order (ties in the order they were started) with the time set to its deadline, so a timer
    // a slot starts counts from there and fires within the same advance when it falls due.
    void advance(qint64 ms)
    {
        const qint64 end = now + std::max<qint64>(0, ms);
        for (;;) {
            ClockTimer* next = nullptr;
            for (ClockTimer* t : armed)
                if (t->deadlineMs() <= end && (!next || t->deadlineMs() < next->deadlineMs()))
                    next = t;
            if (!next)
                break;
            now = std::max(now, next->deadlineMs());
            armed.erase(std::find(armed.begin(), armed.end(), next));
            next->expire();
        }
        now = end;
    }

    // Running timers on this clock.
    int pending() const { return int(armed.size()); }

    void attach(ClockTimer* t) override { timers.push_back(t); }
    void detach(ClockTimer* t) override
    {
        disarm(t);
        timers.erase(std::remove(timers.begin(), timers.end(), t), timers.end());
    }
    void arm(ClockTimer* t) override
    {
        disarm(t);
        armed.push_back(t);
    }
    void disarm(ClockTimer* t) override { armed.erase(std::remove(armed.begin(), armed.end(), t), armed.end()); }

private:
    qint64 now = 0;
    std::vector<ClockTimer*> timers;  // on this clock
    std::vector<ClockTimer*> armed;   // running, in the order they were started
};
