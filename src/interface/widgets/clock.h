#pragma once
// Time for the interface's timers (a long press, a deferred render, wheel bursts, an outline that
// fades, marching ants). Each ClockTimer runs on a Clock: the system's monotonic time unless it is
// handed another one. A test hands the timers of a widget a clock it moves by hand
// (tests/support/manual_clock.h), so what a timer does is checked at exact moments, however late
// a loaded machine wakes the test.

#include <QObject>
#include <QtGlobal>

class ClockTimer;
class QTimer;

class Clock {
public:
    virtual ~Clock();
    // Milliseconds on a monotonic scale of this clock's own.
    virtual qint64 nowMs() const = 0;
    // The system's monotonic time; the default of every timer. Never deleted.
    static Clock* system();

    // For ClockTimer: a timer starts or stops running on this clock, and a running timer's
    // deadline was set or cleared. The clock calls the timer's expire() once its deadline has come.
    virtual void attach(ClockTimer* timer);
    virtual void detach(ClockTimer* timer);
    virtual void arm(ClockTimer* timer) = 0;
    virtual void disarm(ClockTimer* timer) = 0;
};

// The parts of QTimer the interface uses, on a Clock.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    explicit ClockTimer(QObject* parent = nullptr);
    ~ClockTimer() override;

    void setInterval(int ms) { intervalMs = ms; }
    int interval() const { return intervalMs; }
    void setSingleShot(bool single) { singleShot = single; }
    bool isSingleShot() const { return singleShot; }
    bool isActive() const { return active; }
    // Starts or restarts: the deadline is the interval from now.
    void start();
    void start(int ms);
    void stop();
    // Milliseconds until the deadline (0 when due), -1 when not running.
    int remainingTime() const;
    qint64 deadlineMs() const { return deadline; }

    // Null means the system clock. A running timer starts again on the new clock.
    void setClock(Clock* clock);
    Clock* clock() const { return clockUsed; }

    // The clock's call at the deadline: a single-shot timer stops, a repeating one moves its
    // deadline on by the interval; then timeout() is emitted.
    void expire();

    // The system clock's own timer behind this one (made on first use).
    QTimer* systemTimer();

signals:
    void timeout();

private:
    Clock* clockUsed;
    QTimer* realTimer = nullptr;
    qint64 deadline = 0;
    int intervalMs = 0;
    bool singleShot = false;
    bool active = false;
};
