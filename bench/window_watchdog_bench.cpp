// How long the main window's event loop goes without turning while a slow document is opened and
// changed through the window itself (canvas, layers panel, layer-effects panel, timeline and tools
// panel all following): a watchdog timer every 2 ms on the window's thread records the longest gap
// between two of its timeouts, from the change until the canvas shows its picture and 300 ms
// longer (the work a change leaves for later: the kept pictures of the new current layer, panels
// deleted late). The same change with the canvas waiting for every composition (the synchronous
// path) is the anchor: its gap is the whole composition.
//
//   cmake --build build-rel --target window_watchdog_bench
//   build-rel/bench/window_watchdog_bench [glow layers, default 64] [busy loops beside, default 0]
//                                         [steps of each drag, default 30]
//                                         [rows after the open, default step,switch,opacity,radius]
//
// The glow document of canvas_watchdog_bench (1024 x 1024, pixel preview at full size, each layer
// a disc with four glows of radius 1000, two frames), saved as the editor saves one. Changes, each
// as the user makes it: the file opened through the window's open path; a step to the next frame
// through the window's command; a click on another layer's row of the layers panel (held 100 ms:
// the press shows that layer alone, the release the whole drawing); a drag of the layer-effects
// panel's opacity slider (a mouse move every 16 ms); the first glow's radius stepped down with the
// Down key held in its field (a step every 16 ms). The anchor's drags take 2 steps: each of its
// steps is a whole composition on the window's thread.
//
// Each row: the anchor's time until shown and longest gap, then the worker's, their ratio and the
// machine's load; below, the worker's longest gaps with what the window's thread did in them (on a
// processor, waiting for one, asleep).

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "bench_support.h"
#include "bench_watchdog.h"
#include "document/document.h"
#include "document/documentedit.h"
#include "document/documentfile.h"
#include "document/documentlayer.h"
#include "document/imageeffect.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/controller/documentcontroller.h"
#include "interface/panels/effectpanel.h"
#include "interface/panels/layereffectswindow.h"
#include "interface/panels/layerswindow.h"
#include "interface/services/tempfolders.h"
#include "interface/shell/applicationsetup.h"
#include "interface/shell/documentfiles.h"
#include "interface/shell/mainappwindow.h"
#include "interface/widgets/effectwidgets.h"
#include "interface/widgets/messagebox.h"
#include "interface/widgets/slider.h"
#include "support/private_home.h"

namespace {

using namespace benchwatch;

constexpr int kTailMs = 300;
constexpr int kAnchorDragSteps = 2;
constexpr int kClickMs = 100;

void send(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, to->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

void row(const char* name, const Gap& anchor, const Gap& worker)
{
    std::printf("%-32s %11.0f %12.1f | %11.0f %12.1f %9.4f %6.2f\n", name, anchor.untilShownMs, anchor.longestGapMs,
                worker.untilShownMs, worker.longestGapMs, worker.longestGapMs / anchor.longestGapMs, machineLoad1());
    if (!worker.longest.empty()) {
        std::printf("    longest gaps, at ms: long ms (on a processor [in the kernel], waiting for one, asleep):");
        for (const GapPart& gap : worker.longest)
            std::printf("  %.0f: %.1f (%.1f [%.0f] %.1f %.1f)", gap.at, gap.ms, gap.onCpuMs, gap.kernelMs,
                        gap.waitingMs, gap.asleepMs());
        std::printf("\n");
    }
    std::fflush(stdout);
}

// The point of the layers panel's row of the layer (built: on or near the shown part).
QPoint rowPoint(qtLayersWindow* panel, const DocumentLayer* layer)
{
    const int index = panel->rowOf(layer);
    if (index < 0 || !panel->rows.at(index)->rowWidget) {
        std::fprintf(stderr, "the layer has no row in view\n");
        std::exit(1);
    }
    const LayersWindowRow* r = panel->rows.at(index);
    return panel->rowContainer->mapTo(panel, QPoint(panel->rowContainer->width() / 3, r->top + panel->rowHeight / 2));
}

// The field of the current layer's first effect that edits the parameter.
QLineEdit* parameterField(qtLayerEffectsWindow* panel, const char* key)
{
    if (panel->effectPanels.count() > 0) {
        const qtLayerEffect* effect = *panel->effectPanels.at(0);
        for (int i = 0; i < effect->rows.count(); ++i) {
            auto* input = qobject_cast<qtEffectWidgetInput*>(*effect->rows.at(i));
            if (input && input->parameter && input->parameter->key == key)
                return *input->fields.at(0);
        }
    }
    std::fprintf(stderr, "no field for %s\n", key);
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv)
{
    const int layers = argc > 1 ? std::max(3, std::atoi(argv[1])) : 64;
    const int busy = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    const int steps = argc > 3 ? std::max(1, std::atoi(argv[3])) : 30;
    const std::string rows = argc > 4 ? argv[4] : "step,switch,opacity,radius";
    auto wanted = [&rows](const char* row) { return rows.find(row) != std::string::npos; };
    // Preferences, recent files and temporary folders stay out of the user's.
    testhome::PrivateHome home("tg-window-bench");
    if (!home.made()) {
        std::perror("mkdtemp");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    prepareApplication();

    qtMainAppWindow window;
    window.messageBoxes().setHook([](const MessageBoxRequest& request) {
        std::fprintf(stderr, "unexpected message box: %s\n", request.text.toUtf8().constData());
        std::exit(1);
        return 0;
    });
    window.resize(1100, 750);
    window.show();
    QCoreApplication::processEvents();
    qtCanvasWindow* canvas = window.canvas();
    DocumentController* controller = window.controller();

    const std::string path = std::string(std::getenv("HOME")) + "/glow.tgf";
    {
        std::unique_ptr<Document> doc(glowDocument(layers));
        const TWString temp = window.tempFolders().makeTempDirectory();
        const bool written = writeDocumentFile(*doc, temp.c_str(), path, false);
        window.tempFolders().removeDirectoryRecursively(temp);
        if (!written) {
            std::fprintf(stderr, "the document could not be written\n");
            return 1;
        }
    }

    BusyLoops loops(busy);
    std::printf("window watchdog: %d layers of 1024 x 1024 with 4 glows of radius 1000; %d busy loops beside; load "
                "at start %.2f\n",
                layers, busy, machineLoad1());
    std::printf("%-32s %11s %12s | %11s %12s %9s %6s\n", "change", "window (ms)", "longest gap", "worker (ms)",
                "longest gap", "x anchor", "load");

    // Each change twice from the same state: on the synchronous path (the anchor), then with the
    // canvas's worker.
    bool anchor = false;
    auto both = [&](const std::string& name, const std::function<void()>& before,
                    const std::function<void(const std::function<void()>&)>& change) {
        Gap g[2];
        for (int path = 0; path < 2; ++path) {
            anchor = path == 0;
            canvas->compositionWaitMs = anchor ? -1 : 30;
            before();
            canvas->waitIdle();
            QCoreApplication::processEvents();
            g[path] = watch(
                change, [&] { return canvas->compositionPending(); }, kTailMs);
            canvas->waitIdle();
        }
        row(name.c_str(), g[0], g[1]);
    };
    auto dragSteps = [&] { return anchor ? std::min(steps, kAnchorDragSteps) : steps; };
    auto edit = [&](const std::function<void(Document*)>& write) {
        Document* doc = controller->document();
        DocumentEdit e(doc);
        write(doc);
        e.note(DocumentChange::all(CHANGE_LAYER | CHANGE_EFFECTS));
    };

    both(
        "open", [&] { window.documentFiles()->closeAllDocuments(); },
        [&](const std::function<void()>& done) {
            window.documentFiles()->openDocument(TWString(path.c_str()), false);
            done();
        });
    if (!controller->document() || controller->document()->master.children.count() != layers) {
        std::fprintf(stderr, "the document did not open\n");
        return 1;
    }
    if (wanted("step"))
        both(
            "frame step (command)",
            [&] {
                controller->setCurrentFrame(0);
                // A content change, so that no kept frame serves the step.
                edit([](Document* doc) { doc->master.opacity = doc->master.opacity < 1.0f ? 1.0f : 0.99f; });
            },
            [&](const std::function<void()>& done) {
                window.runCommand(CommandId::NextFrame);
                done();
            });

    qtLayersWindow* layersPanel = window.layersPanel();
    Document* doc = controller->document();
    DocumentLayer* first = *doc->master.children.at(0);
    DocumentLayer* second = *doc->master.children.at(1);
    if (wanted("switch"))
        both(
            "layer switch (layers panel)", [&] { controller->setCurrentLayer(first); },
            [&](const std::function<void()>& done) {
                const QPoint at = rowPoint(layersPanel, second);
                send(layersPanel, QEvent::MouseButtonPress, at, Qt::LeftButton);
                QTimer::singleShot(kClickMs, [layersPanel, at, done] {
                    send(layersPanel, QEvent::MouseButtonRelease, at, Qt::NoButton);
                    done();
                });
            });
    else
        controller->setCurrentLayer(second);
    if (controller->currentLayer() != second) {
        std::fprintf(stderr, "the click did not switch the layer\n");
        return 1;
    }

    qtLayerEffectsWindow* effects = window.layerEffectsPanel();
    qtSlider* opacity = effects->opacitySlider->slider;
    if (wanted("opacity"))
        both(
            "opacity drag (layer effects)", [&] { edit([&](Document*) { second->setOpacity(1.0f); }); },
            [&](const std::function<void()>& done) {
                const int right = opacity->width() - 2, y = opacity->height() / 2;
                send(opacity, QEvent::MouseButtonPress, QPoint(right, y), Qt::LeftButton);
                drag(
                    dragSteps(),
                    [&, right, y](int i) {
                        send(opacity, QEvent::MouseMove, QPoint(right - 2 * (i + 1), y), Qt::LeftButton);
                    },
                    [&, done] {
                        send(opacity, QEvent::MouseButtonRelease, QPoint(right, y), Qt::NoButton);
                        done();
                    });
            });
    if (wanted("radius"))
        both(
            "glow radius steps (effect field)",
            [&] {
                edit([&](Document*) {
                    second->setOpacity(1.0f);
                    (*second->effects.at(0))->findParameter("radius")->setInt(1000);
                });
            },
            [&](const std::function<void()>& done) {
                QLineEdit* field = parameterField(effects, "radius");
                field->setFocus();
                drag(
                    dragSteps(),
                    [field](int) {
                        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
                        QApplication::sendEvent(field, &press);
                        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
                        QApplication::sendEvent(field, &release);
                    },
                    done);
            });
    window.documentFiles()->closeAllDocuments();
    return 0;
}
