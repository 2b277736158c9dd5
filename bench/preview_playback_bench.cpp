// Animation preview playback of a 30-layer 2048 x 2048 animation: how long the window's event
// loop goes without serving a timer (a watchdog timer every 2 ms records the longest gap between
// two of its timeouts) while the preview plays, beside the composition time of one frame, on a
// quiet machine and beside 8 busy loops. Frames compose on the background worker, so the gap
// follows what the window's thread does per frame shown (a copy into the window's picture and a
// paint), not the composition. Every figure is also given as a ratio to a memcpy of the frame's
// 16 MiB measured in the same run.
//
// Run: build-rel/bench/preview_playback_bench [seconds of playback per phase, default 4]

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "bench_sprites.h"
#include "bench_support.h"
#include "document/document.h"
#include "document/framerenderworker.h"
#include "document/layertree.h"
#include "document/renderlayers.h"
#include "interface/panels/animationpreviewwindow.h"

namespace {

constexpr int kSide = 2048;
constexpr int kLayers = 30;
constexpr int kFrames = 8;

double msSince(const std::chrono::steady_clock::time_point& t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// 30 full-size layers, each a 512 x 512 sprite of pixel-art pixels that moves by whole pixels
// from frame to frame, at a pixelization size equal to the full size (the preview composes the
// whole 2048 x 2048 frame).
void buildAnimation(Document& doc)
{
    std::mt19937 rng(5);
    doc.pixWidth = kSide;
    doc.pixHeight = kSide;
    doc.frameCount = kFrames;
    doc.setFramesPerSecond(24.0f);
    fitLayerFrames(&doc.master, kFrames);
    IntImage img(kSide, kSide, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (int i = 0; i < kLayers; ++i) {
        paintRandomSprite(img, rng, 512);
        auto* layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("layer"));
        doc.master.insertChild(layer, 0);
        fitLayerFrames(layer, kFrames);
        for (int f = 0; f < kFrames; ++f) {
            LayerTransform t;
            t.x = float((f * 7 + i) % 64);
            t.y = float((f * 3 + i * 5) % 64);
            layer->setTransformKey(t, f);
        }
    }
}

double memcpyAnchorMs()
{
    const size_t bytes = size_t(kSide) * kSide * 4;
    std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
    std::vector<double> times;
    for (int r = 0; r < 15; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(b.data(), a.data(), bytes);
        times.push_back(msSince(t0));
        a[size_t(r)] = b[bytes - 1 - size_t(r)];
    }
    return median(times);
}

double compositionMs(const Document& doc)
{
    FrameRenderer renderer;
    IntImage out(kSide, kSide, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    std::vector<double> times;
    for (int f = 0; f < kFrames; ++f) {
        FrameTime t;
        t.frame = f;
        t.seconds = f / 24.0f;
        const auto t0 = std::chrono::steady_clock::now();
        renderer.renderFrame(doc, &out, true, t, nullptr);
        times.push_back(msSince(t0));
    }
    return median(times);
}

struct Playback {
    double longestGapMs = 0.0;
    int framesShown = 0;
    uint64_t composed = 0;
    uint64_t dropped = 0;
};

// Plays the preview for the given time with a watchdog timer on the window's thread.
Playback play(qtAnimationPreviewWindow& window, double seconds)
{
    FrameRenderWorker& worker = FrameRenderWorker::shared();
    const uint64_t composed0 = worker.finishedCount(), dropped0 = worker.replacedCount();
    Playback result;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    QImage lastImage = window.image;
    QObject::connect(&watchdog, &QTimer::timeout, [&]() {
        const qint64 now = clock.nsecsElapsed();
        result.longestGapMs = std::max(result.longestGapMs, double(now - last) / 1e6);
        last = now;
        if (window.image.cacheKey() != lastImage.cacheKey()) {
            lastImage = window.image;
            ++result.framesShown;
        }
    });
    watchdog.start(2);
    window.playTimer->start(window.intervalMs);
    while (clock.elapsed() < qint64(seconds * 1000.0))
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    window.playTimer->stop();
    watchdog.stop();
    worker.waitIdle(60000);
    result.composed = worker.finishedCount() - composed0;
    result.dropped = worker.replacedCount() - dropped0;
    return result;
}

// What one tick costs the window's thread when its frame is kept: the look-up, the copy into the
// window's picture and a paint, median and longest over the frames.
void tickCost(qtAnimationPreviewWindow& window, double anchor)
{
    std::vector<double> times;
    for (int i = 0; i < 4 * kFrames; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        window.showNextPreviewFrame();
        window.repaint();
        times.push_back(msSince(t0));
    }
    const double longest = *std::max_element(times.begin(), times.end());
    std::printf("  tick with a kept frame: median %.1f ms (%.1fx memcpy), longest %.1f ms, shown %s | load %.2f\n",
                median(times), median(times) / anchor, longest, window.showsWantedFrame() ? "yes" : "no",
                machineLoad1());
}

void report(const char* phase, double anchor, double composition, const Playback& p, double seconds)
{
    std::printf("%-28s composition %8.1f ms (%6.1fx memcpy) | longest loop gap %6.1f ms (%5.1fx memcpy, "
                "%4.2fx composition) | frames shown %3d in %.0f s, composed %3llu, dropped %3llu | load %.2f\n",
                phase, composition, composition / anchor, p.longestGapMs, p.longestGapMs / anchor,
                p.longestGapMs / composition, p.framesShown, seconds, (unsigned long long)p.composed,
                (unsigned long long)p.dropped, machineLoad1());
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 4.0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    DocumentList list;
    list.addDocument(kSide, kSide);
    Document& doc = *list.current();
    buildAnimation(doc);

    qtAnimationPreviewWindow window(nullptr, &list);
    window.playTimer->stop();
    window.resize(400, 300);
    window.show();
    FrameRenderWorker& worker = FrameRenderWorker::shared();

    std::printf("preview playback: %d layers, %d x %d, %d frames at %.0f fps (tick %d ms)\n", kLayers, kSide, kSide,
                kFrames, double(doc.framesPerSecond), window.intervalMs);

    for (int phase = 0; phase < 2; ++phase) {
        BusyLoops busy(phase == 1 ? 8 : 0);
        const double anchor = memcpyAnchorMs();
        const double composition = compositionMs(doc);
        std::printf("%s: memcpy of the frame's 16 MiB %.2f ms\n", phase ? "beside 8 busy loops" : "quiet", anchor);

        // First pass: nothing kept, every frame composes on the worker.
        worker.setCacheBudget(0);
        Playback cold = play(window, seconds);
        report(phase ? "  busy, composing" : "  quiet, composing", anchor, composition, cold, seconds);

        // A loop over seen frames: every frame kept, each tick a copy.
        worker.setCacheBudget(FrameCache::DEFAULT_BUDGET);
        for (int f = 0; f < kFrames; ++f) {
            const FrameKey key = frameKeyOf(doc, f, true);
            FrameTime t;
            t.frame = f;
            t.seconds = f / doc.framesPerSecond;
            worker.request(doc, key, t);
            worker.waitIdle(60000);
        }
        tickCost(window, anchor);
        Playback warm = play(window, seconds);
        report(phase ? "  busy, seen frames" : "  quiet, seen frames", anchor, composition, warm, seconds);
    }
    return 0;
}
