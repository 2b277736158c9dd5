// Views of the time-lapse recorder: its settings dialog, and one decoded frame of a real
// recording of a small work window with the cursor over it.
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <thread>

#include "interface/dialogs/timelapsesettingsdialog.h"
#include "interface/services/preferencesstore.h"
#include "interface/services/timelapsecontroller.h"
#include "interface/widgets/controls.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/styles.h"
#include "showcase/showcase.h"
#include "showcase/showcase_scene.h"

namespace {

using showcase::backdrop;

// A small pixel-art canvas: a mushroom drawn cell by cell on a dark checkerboard.
class SpriteCanvas : public QWidget {
public:
    // The cross cursor is what the pointer shows once it is moved over the canvas in the
    // time-lapse view below.
    explicit SpriteCanvas(QWidget* parent) : QWidget(parent) { setCursor(Qt::CrossCursor); }

protected:
    // Paints a checkerboard of 14-pixel cells over the whole widget, then paints the 14 x 13
    // mushroom on top of it in whole cells, centred on the cell grid.
    void paintEvent(QPaintEvent*) override
    {
        // clang-format off
        static const char* rows[] = {
            "....rrrrrr....", "..rrrwwrrrrr..", ".rrrwwwwrrwwr.", ".rrrrwwrrrwwwr", "rrwwrrrrrrrwwr",
            "rwwwwrrrwwrrrr", "rrwwrrrwwwwrrr", ".rrrrrrrwwrrr.", "....ssssss....", "....sskkss....",
            "....ssssss....", "....ssssss....", ".....ssss.....",
        };
        // clang-format on
        QPainter p(this);
        const int cell = 14;
        // The loops run while a cell's top-left corner is inside the widget, so a partly visible
        // last row or column is still filled.
        for (int y = 0; y * cell < height(); ++y)
            for (int x = 0; x * cell < width(); ++x)
                p.fillRect(x * cell, y * cell, cell, cell, (x + y) % 2 ? QColor(66, 66, 70) : QColor(58, 58, 62));
        // The offsets are in cells. For example, a width of 392 gives 28 cells, (28 - 14) / 2 = 7,
        // so the mushroom starts at x = 98. A width of 140 gives (10 - 14) / 2 = -2, and the
        // sprite's edges are clipped.
        const int ox = (width() / cell - 14) / 2, oy = (height() / cell - 13) / 2;
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 14; ++x) {
                QColor c;
                // Dots fall to the default case and are skipped, so the checkerboard shows through
                // around the mushroom.
                switch (rows[y][x]) {
                case 'r': c = QColor(200, 48, 56); break;
                case 'w': c = QColor(245, 240, 230); break;
                case 's': c = QColor(232, 212, 170); break;
                case 'k': c = QColor(60, 40, 40); break;
                default: continue;
                }
                p.fillRect((ox + x) * cell, (oy + y) * cell, cell, cell, c);
            }
    }
};

}  // namespace

// Shows the settings dialog 300 ms after the backdrop is built, with the backdrop as its parent.
TG_SHOWCASE_VIEW(timelapseSettings, "timelapse-settings")
{
    QWidget* window = backdrop(560, 380);
    QTimer::singleShot(300, window, [window] {
        // Static, so the store and the controller outlive this callback and are only built on its
        // first run.
        static PreferencesStore prefs("");
        // Both values are written before the controller is constructed from prefs.
        prefs.setInt("timelapseSecondsBetweenCaptureIndex", 2, false);
        prefs.setFloat("timelapseQuality", 0.9f, false);
        static TimelapseController controller(prefs, unownedMessageBoxes(), window);
        TimelapseSettingsDialog(controller.storedSettings()).ask(window);
    });
    return window;
}

TG_SHOWCASE_VIEW(timelapseFrame, "timelapse-frame")
{
    // The filmed window: a canvas and two buttons, with the pointer over the sprite.
    QWidget* work = backdrop(420, 300);
    work->setWindowTitle("work");
    auto* layout = new QVBoxLayout(work);
    auto* canvas = new SpriteCanvas(work);
    layout->addWidget(canvas, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(makeTextButton(work, "Undo"));
    buttons->addWidget(makeTextButton(work, "Export"));
    layout->addLayout(buttons);
    // The window is shown, and events are pumped for 600 ms, so it is mapped and painted before
    // recording starts. The pointer is then moved to (250, 120) in the window, which is over the
    // sprite canvas.
    work->move(600, 300);
    work->show();
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 600)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QCursor::setPos(work->mapToGlobal(QPoint(250, 120)));

    // Static, so the directory and its files stay in place for the whole run. QTemporaryDir
    // removes them when it is destroyed at exit.
    static QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/time-lapse.mov";
    const std::string png = dir.path().toStdString() + "/frame.png";
    TimelapseRecorder recorder;
    recorder.outputPath = file;
    // Both flags are raised before the thread starts. Clearing running below is what ends the
    // recording.
    recorder.running = 1;
    recorder.busy = 1;
    TimelapseJob job;
    job.recorder = &recorder;
    // The recorder gets the native window id as 32 bits and the X display name taken from DISPLAY.
    job.window = uint32_t(work->winId());
    job.displayName = qgetenv("DISPLAY").toStdString();
    // The thread gets job, which points at recorder, a local. The join below must therefore happen
    // before this function returns.
    std::thread thread(&TimelapseRecorder::run, job);
    wait.restart();
    // At least 1.2 s of recording, and on a loaded machine until the writer has begun.
    while (wait.elapsed() < 1200 || (!QFileInfo::exists(QString::fromStdString(file)) && wait.elapsed() < 30000))
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    // Clear the flag, then join, so the writer has finished the file before ffmpeg reads it.
    recorder.running = 0;
    thread.join();
    // The filmed window is deleted only after the join, so it exists for the whole capture.
    delete work;
    // The last frame of the video, decoded by ffmpeg.
    const std::string command = "ffmpeg -v error -y -i '" + file + "' -update 1 '" + png + "'";
    // When outputPath is empty, ffmpeg is not run at all. Either failure only prints a line, and
    // the view is still built.
    if (recorder.outputPath.empty() || std::system(command.c_str()) != 0)
        std::fprintf(stderr, "timelapse-frame: no recording\n");

    QWidget* window = backdrop(460, 340);
    auto* v = new QVBoxLayout(window);
    auto* picture = new QLabel(window);
    // When no PNG was written, the pixmap is null, and the caption reads 0 x 0.
    const QPixmap frame(QString::fromStdString(png));
    picture->setPixmap(frame);
    auto* caption = new QLabel(
        QString("Last decoded frame of time-lapse.mov (%1 x %2)").arg(frame.width()).arg(frame.height()), window);
    caption->setStyleSheet("color: rgb(210, 210, 210);");
    v->addWidget(picture, 0, Qt::AlignCenter);
    v->addWidget(caption, 0, Qt::AlignCenter);
    return window;
}
