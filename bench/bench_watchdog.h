#pragma once
// What the watchdog benchmarks share: the slow glow document, a watchdog timer every 2 ms on the
// window's thread that records the longest gap between two of its timeouts, and drags that step
// every 16 ms.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/effectregistry.h"
#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/imageeffect.h"
#include "document/layertransform.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace benchwatch {

inline ImageEffect* effectNamed(const char* name)
{
    const TWArray<ImageEffect*>& prototypes = *buildEffectPrototypes();
    for (int i = 0; i < prototypes.count(); ++i) {
        if (std::string((*prototypes.at(i))->displayName()) == name) {
            ImageEffect* e = (*prototypes.at(i))->clone();
            e->enabled = true;
            return e;
        }
    }
    std::fprintf(stderr, "no effect named %s\n", name);
    std::exit(1);
}

// A disc of colour on a transparent 1024 x 1024 picture, its place and colour by index.
inline IntImage disc(int k)
{
    const int side = 1024;
    IntImage img(side, side, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
    const int cx = 100 + (k * 137) % 824, cy = 100 + (k * 251) % 824, r = 40 + k % 60;
    const uint8_t px[4] = {uint8_t(40 + k * 29 % 200), uint8_t(90 + k * 53 % 160), uint8_t(200 - k * 17 % 150), 255};
    for (int y = std::max(0, cy - r); y < std::min(side, cy + r); ++y)
        for (int x = std::max(0, cx - r); x < std::min(side, cx + r); ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r)
                img.setPixel8(x, y, px);
    return img;
}

// 1024 x 1024 in pixel preview at full size, each layer a disc with four glows of radius 1000,
// two frames (every layer moved on the second).
inline Document* glowDocument(int layers)
{
    auto* doc = new Document(1024, 1024);
    doc->pixelize = true;
    doc->setPixelizationScale(1.0f);
    doc->setFrameCount(2, false);
    for (int k = 0; k < layers; ++k) {
        auto* layer = new DocumentLayer(new FrameImageDataBitmap(disc(k)), TWString("glow"));
        for (int g = 0; g < 4; ++g) {
            ImageEffect* glow = effectNamed("Glow");
            glow->findParameter("radius")->setInt(1000);
            layer->effects.append(glow);
        }
        doc->insertLayer(layer, TWString(""));
    }
    doc->equalizeFrameCounts();
    const TWArray<DocumentLayer*> all = doc->allLayers(false);
    for (int i = 0; i < all.count(); ++i) {
        LayerTransform t;
        t.x = float(5 + i % 7);
        t.y = float(3 + i % 5);
        (*all.at(i))->setTransformKey(t, 1);
    }
    doc->setCurrentFrame(0);
    doc->undoStack.clear();
    return doc;
}

// A thread's time so far, in ms: on a processor, waiting for one (Linux schedstat), and of the
// first in the kernel (its stat, in clock ticks): what a gap held of each tells work (on a
// processor; page faults and other kernel work among it), starvation (waiting) and a wait for a
// lock or a file (the rest: asleep) apart.
struct SchedTimes {
    double onCpu = 0.0;
    double waiting = 0.0;
    double kernel = 0.0;
};

// Reads the times of the thread that made it; the files stay open, so a read every tick costs
// little of the thread it measures.
class ThreadTimes {
public:
    ThreadTimes()
        : sched(open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)),
          stat(open("/proc/thread-self/stat", O_RDONLY | O_CLOEXEC))
    {
    }
    ~ThreadTimes()
    {
        for (int fd : {sched, stat})
            if (fd >= 0)
                close(fd);
    }
    ThreadTimes(const ThreadTimes&) = delete;
    ThreadTimes& operator=(const ThreadTimes&) = delete;

    SchedTimes now() const
    {
        SchedTimes t;
        char text[1024];
        ssize_t n = sched >= 0 ? pread(sched, text, sizeof text - 1, 0) : -1;
        double onCpu = 0.0, waiting = 0.0;
        if (n > 0) {
            text[n] = '\0';
            if (std::sscanf(text, "%lf %lf", &onCpu, &waiting) == 2) {
                t.onCpu = onCpu / 1e6;
                t.waiting = waiting / 1e6;
            }
        }
        // The kernel time is the 15th field, the 13th after the name's closing parenthesis.
        n = stat >= 0 ? pread(stat, text, sizeof text - 1, 0) : -1;
        if (n > 0) {
            text[n] = '\0';
            const char* p = std::strrchr(text, ')');
            unsigned long long ticks = 0;
            if (p && std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %llu", &ticks) == 1)
                t.kernel = double(ticks) * 1000.0 / double(sysconf(_SC_CLK_TCK));
        }
        return t;
    }

private:
    int sched;
    int stat;
};

struct GapPart {
    double at = 0.0;  // ms from the change
    double ms = 0.0;
    double onCpuMs = 0.0;
    double kernelMs = 0.0;  // of onCpuMs, in clock ticks (10 ms on most systems)
    double waitingMs = 0.0;
    double asleepMs() const { return std::max(0.0, ms - onCpuMs - waitingMs); }
};

struct Gap {
    double untilShownMs = 0.0;  // from the change until the canvas shows its picture
    double longestGapMs = 0.0;
    std::vector<GapPart> longest;  // the longest gaps of 10 ms or more, longest first (at most 3)
};

// Runs change on the window's thread with the watchdog ticking (change calls done once it is
// made: at once, or at the end of a drag), then turns the event loop while pending() says the
// picture shown is behind, and tailMs longer (work a change leaves for later); the longest gap
// between ticks meanwhile, or from the last tick to the end.
inline Gap watch(const std::function<void(const std::function<void()>& done)>& change,
                 const std::function<bool()>& pending, int tailMs = 0)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 start = 0;
    double longest = 0.0;
    std::vector<GapPart> gaps;
    const ThreadTimes times;
    SchedTimes lastSched = times.now();
    auto note = [&](qint64 from, qint64 to) {
        const double ms = double(to - from) / 1e6;
        const SchedTimes now = times.now();
        longest = std::max(longest, ms);
        if (start != 0 && ms >= 10.0)
            gaps.push_back(GapPart{double(from - start) / 1e6, ms, now.onCpu - lastSched.onCpu,
                                   now.kernel - lastSched.kernel, now.waiting - lastSched.waiting});
        lastSched = now;
    };
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        note(last, now);
        last = now;
    });
    watchdog.start(2);
    // A few ticks first, so the gap measured is the change's.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest = 0.0;
    gaps.clear();
    last = clock.nsecsElapsed();
    lastSched = times.now();
    start = last;
    bool changed = false;
    change([&] { changed = true; });
    // Each turn sleeps until an event comes (the watchdog's at the latest), as the window's loop
    // does: a loop that polls (processEvents with a time limit returns at once when nothing is
    // pending) would keep the thread on a processor and change how the system schedules it.
    while (!changed || pending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 shown = clock.nsecsElapsed();
    while (clock.nsecsElapsed() - shown < qint64(tailMs) * 1000000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    note(last, clock.nsecsElapsed());
    Gap g;
    g.untilShownMs = double(shown - start) / 1e6;
    g.longestGapMs = longest;
    std::sort(gaps.begin(), gaps.end(), [](const GapPart& a, const GapPart& b) { return a.ms > b.ms; });
    gaps.resize(std::min<size_t>(gaps.size(), 3));
    g.longest = gaps;
    return g;
}

// A drag: steps every 16 ms on the window's thread, then done after the last.
inline void drag(int steps, const std::function<void(int)>& step, const std::function<void()>& done)
{
    auto* timer = new QTimer;
    timer->setInterval(16);
    auto count = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, count, steps, step, done] {
        step((*count)++);
        if (*count == steps) {
            timer->stop();
            timer->deleteLater();
            done();
        }
    });
    timer->start();
}

}  // namespace benchwatch
