/*
 * Writes a text map of the visible widgets, menu actions and some drawn areas. Each item is one
 * tab-separated line: platform window id, kind, name, device-pixel geometry and text.
 * widgetMapText walks each visible top-level widget through a MapWriter, then adds the focused
 * widget. When the TG_WIDGET_MAP variable names a file, installWidgetMapHook makes SIGUSR1 write
 * one byte to a pipe. A socket notifier on the pipe's read end then writes the map to that file
 * from the event loop.
 */
#include "interface/shell/widgetmap.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "interface/canvas/canvaswindow.h"
#include "interface/panels/animationpreviewwindow.h"
#include "interface/panels/animationtimeline.h"

namespace {

// Tabs and line breaks become spaces, so names and texts cannot break a line's fields.
QString clean(QString s)
{
    s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return s;
}

class MapWriter {
public:
    // The window id is the platform window's: a widget whose flags changed after it was first
    // made may still report the id of the window it had before.
    explicit MapWriter(QWidget* top)
        : top(top), ratio(top->devicePixelRatioF()),
          window(top->windowHandle() ? top->windowHandle()->winId() : top->effectiveWinId())
    {
    }

    void line(const char* kind, const QString& name, QRect global, const QString& text = QString())
    {
        // Logical coordinates are scaled by the window's device pixel ratio and rounded: x 101 at
        // ratio 1.5 gives 152.
        const auto px = [this](int v) { return QString::number(qRound(v * ratio)); };
        out += QString::number(window) + QLatin1Char('\t') + QLatin1String(kind) + QLatin1Char('\t') + clean(name) +
               QLatin1Char('\t') + px(global.x()) + QLatin1Char('\t') + px(global.y()) + QLatin1Char('\t') +
               px(global.width()) + QLatin1Char('\t') + px(global.height()) + QLatin1Char('\t') + clean(text) +
               QLatin1Char('\n');
    }
    void widget(QWidget* w, const QString& text)
    {
        line("widget", w->objectName(), QRect(w->mapToGlobal(QPoint(0, 0)), w->size()), text);
    }
    void area(QWidget* w, const QString& name, QRect local, const QString& text = QString())
    {
        line("area", name, local.translated(w->mapToGlobal(QPoint(0, 0))), text);
    }

    QWidget* top;
    qreal ratio;
    WId window;
    QString out;
};

// Only line edits, combo boxes and buttons report text; any other widget gives an empty string.
QString textOf(QWidget* w)
{
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    return QString();
}

void actionsOf(MapWriter& map, QWidget* w)
{
    auto* menu = qobject_cast<QMenu*>(w);
    auto* bar = qobject_cast<QMenuBar*>(w);
    if (!menu && !bar)
        return;
    for (QAction* a : w->actions()) {
        // Unnamed or hidden actions, and actions with an empty geometry, are left out.
        if (a->objectName().isEmpty() || !a->isVisible())
            continue;
        const QRect r = menu ? menu->actionGeometry(a) : bar->actionGeometry(a);
        if (!r.isEmpty())
            map.line("action", a->objectName(), r.translated(w->mapToGlobal(QPoint(0, 0))), a->text());
    }
}

void areasOf(MapWriter& map, QWidget* w)
{
    if (auto* timeline = qobject_cast<qtAnimationTimeline*>(w)) {
        timeline->computeLayout();
        const auto& rows = timeline->nameCells;
        // Cells name their layer by its row index in nameCells. A layer with no name cell gets an
        // empty index, as in "tween.".
        const auto rowOf = [&rows](const DocumentLayer* layer) {
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i].layer == layer)
                    return QString::number(i);
            return QString();
        };
        for (const auto& cell : rows)
            map.area(w, QStringLiteral("layerName.") + rowOf(cell.layer), cell.rect);
        for (const auto& cell : timeline->imageKeyCells)
            map.area(w, QStringLiteral("imageKey.") + rowOf(cell.layer), cell.rect);
        for (const auto& cell : timeline->tweenCells)
            map.area(w, QStringLiteral("tween.") + rowOf(cell.layer), cell.rect);
        for (const auto& cell : timeline->headerCells)
            map.area(w, QStringLiteral("frame.") + QString::number(cell.frame), cell.rect);
    } else if (auto* preview = dynamic_cast<qtAnimationPreviewWindow*>(w)) {
        // The preview area's text is the number of the frame shown.
        map.area(w, QStringLiteral("previewPicture"), preview->imageRect().toRect(),
                 QString::number(preview->previewFrame));
    } else if (auto* canvas = qobject_cast<qtCanvasWindow*>(w)) {
        if (canvas->currentDocument()) {
            // Canvas coordinates are rounded to whole widget pixels before being mapped to global
            // ones.
            const CanvasRect r = canvas->view.displayedCanvasRect();
            map.area(w, QStringLiteral("document"), QRect(qRound(r.x), qRound(r.y), qRound(r.w), qRound(r.h)));
        }
    }
}

void mapTree(MapWriter& map, QWidget* w)
{
    if (!w->isVisible())
        return;
    const QString name = w->objectName();
    // Unnamed widgets, Qt's internal qt_ ones and the top window itself (already written as the
    // window line) get no widget line, but their children are still walked.
    if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")) && w != map.top) {
        map.widget(w, textOf(w));
        // Each combo entry gets its own line, all with the combo's own rectangle.
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i)
                map.line("entry", name + QLatin1Char('.') + QString::number(i),
                         QRect(w->mapToGlobal(QPoint(0, 0)), w->size()), combo->itemText(i));
    }
    actionsOf(map, w);
    areasOf(map, w);
    // Child windows are skipped here; when visible, they are mapped as top-level widgets of their
    // own.
    for (QObject* child : w->children())
        if (auto* cw = qobject_cast<QWidget*>(child); cw && !cw->isWindow())
            mapTree(map, cw);
}

// Filled once by pipe2; a read end at zero or above marks the hook as installed.
int g_requestPipe[2] = {-1, -1};

void requestMap(int)
{
    const char byte = 1;
    // errno is saved and restored because the handler interrupts arbitrary code. The pipe is
    // non-blocking, so a full pipe just drops the byte.
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = write(g_requestPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

QString widgetMapText()
{
    QString text;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        MapWriter map(top);
        // A menu has no title: its TEXT is the entry under the pointer or the keys.
        const auto* menu = qobject_cast<QMenu*>(top);
        const QAction* active = menu ? menu->activeAction() : nullptr;
        map.line("window", top->objectName(), top->frameGeometry(),
                 menu ? (active ? active->objectName() : QString()) : top->windowTitle());
        mapTree(map, top);
        text += map.out;
    }
    // The focus line uses its own writer, so its window id is that of the focused widget's window.
    if (QWidget* focus = QApplication::focusWidget(); focus && focus->isVisible()) {
        MapWriter map(focus->window());
        map.line("focus", focus->objectName(), QRect(focus->mapToGlobal(QPoint(0, 0)), focus->size()), textOf(focus));
        text += map.out;
    }
    return text;
}

void installWidgetMapHook()
{
    // Set up once per process and only when a target path is given; a failing pipe2 leaves the
    // hook off.
    const QString path = QString::fromLocal8Bit(qgetenv("TG_WIDGET_MAP"));
    if (path.isEmpty() || g_requestPipe[0] >= 0)
        return;
    if (pipe2(g_requestPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // The signal handler only writes a byte; the map is made on the event loop, also while a
    // modal dialog or a menu runs its own.
    auto* notifier = new QSocketNotifier(g_requestPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [path] {
        char drain[64];
        // All pending bytes are drained, so several signals that arrive before the event loop runs
        // give a single map write.
        while (read(g_requestPipe[0], drain, sizeof drain) > 0) {}
        // QSaveFile writes to a temporary file and commits, so a reader never sees a half-written
        // map.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(widgetMapText().toUtf8());
            file.commit();
        }
    });
    struct sigaction action {};
    action.sa_handler = requestMap;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts instead of letting them fail with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
}
