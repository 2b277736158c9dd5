#include "interface/widgets/clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace {

// Each timer's deadline goes to a Qt timer of its own.
class SystemClock : public Clock {
public:
    SystemClock() { started.start(); }
    qint64 nowMs() const override { return started.elapsed(); }
    void arm(ClockTimer* timer) override
    {
        QTimer* t = timer->systemTimer();
        t->start(int(std::max<qint64>(0, timer->deadlineMs() - nowMs())));
    }
    void disarm(ClockTimer* timer) override
    {
        if (QTimer* t = timer->systemTimer())
            t->stop();
    }

private:
    QElapsedTimer started;
};

}  // namespace

Clock::~Clock() = default;

Clock* Clock::system()
{
    // Never deleted: timers of objects that outlive main's end may still detach from it.
    static Clock* clock = new SystemClock;
    return clock;
}

void Clock::attach(ClockTimer*) {}

void Clock::detach(ClockTimer*) {}

ClockTimer::ClockTimer(QObject* parent) : QObject(parent), clockUsed(Clock::system())
{
    clockUsed->attach(this);
}

ClockTimer::~ClockTimer()
{
    stop();
    clockUsed->detach(this);
}

void ClockTimer::start(int ms)
{
    intervalMs = ms;
    start();
}

void ClockTimer::start()
{
    if (active)
        clockUsed->disarm(this);
    active = true;
    deadline = clockUsed->nowMs() + std::max(0, intervalMs);
    clockUsed->arm(this);
}

void ClockTimer::stop()
{
    if (!active)
        return;
    active = false;
    clockUsed->disarm(this);
}

int ClockTimer::remainingTime() const
{
    if (!active)
        return -1;
    return int(std::max<qint64>(0, deadline - clockUsed->nowMs()));
}

void ClockTimer::setClock(Clock* clock)
{
    Clock* next = clock ? clock : Clock::system();
    if (next == clockUsed)
        return;
    const bool wasActive = active;
    stop();
    clockUsed->detach(this);
    clockUsed = next;
    clockUsed->attach(this);
    if (wasActive)
        start();
}

void ClockTimer::expire()
{
    if (!active)
        return;
    if (singleShot) {
        active = false;
    } else {
        // At least a millisecond on, so a clock moved by hand cannot fire it forever at one time;
        // ticks a late wake-up missed are dropped, not caught up.
        const int step = std::max(1, intervalMs);
        deadline += step;
        const qint64 now = clockUsed->nowMs();
        if (deadline <= now)
            deadline = now + step;
        clockUsed->arm(this);
    }
    emit timeout();
}

QTimer* ClockTimer::systemTimer()
{
    if (!realTimer) {
        realTimer = new QTimer(this);
        realTimer->setSingleShot(true);
        connect(realTimer, &QTimer::timeout, this, &ClockTimer::expire);
    }
    return realTimer;
}
