// Keys the menus do not own, the unsaved-changes question on close, and files dropped onto the
// window.
#include "interface/services/backgroundwork.h"
#include "interface/shell/mainappwindow.h"
#include "interface/shell/mainappwindow_p.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include "interface/canvas/canvastool.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/toolmanager.h"
#include "interface/widgets/colordropper.h"

namespace {

// A focused field that takes typed letters: a one-key shortcut it passes on is not meant for us
// (the same rule as the shortcut guard's).
bool typingFieldHasFocus()
{
    QWidget* w = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(w))
        return !line->isReadOnly();
    if (auto* text = qobject_cast<QPlainTextEdit*>(w))
        return !text->isReadOnly();
    if (auto* text = qobject_cast<QTextEdit*>(w))
        return !text->isReadOnly();
    return qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QKeySequenceEdit*>(w);
}

}  // namespace

void qtMainAppWindow::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    qtToolManager* tools = d->canvasWindow->toolManager;

    // Shift+~ drops the current colour from the docked palette. On layouts where "~" is the
    // shifted grave key the event carries Key_AsciiTilde with Shift; a field that rejects the
    // character passes it on, and must not cost the user a palette colour.
    if (key == Qt::Key_AsciiTilde && mods == Qt::ShiftModifier && !typingFieldHasFocus()) {
        runCommand(CommandId::RemoveColorFromPalette);
        event->accept();
        return;
    }
    if (key == Qt::Key_B && mods == Qt::ShiftModifier && !typingFieldHasFocus()) {
        runCommand(CommandId::MaskBrushTool);
        event->accept();
        return;
    }
    if (key == Qt::Key_V && (mods & Qt::ShiftModifier) && (mods & Qt::AltModifier)) {
        runCommand(CommandId::PasteLayerTransform);
        event->accept();
        return;
    }
    if (key == Qt::Key_Escape) {
        if (d->colorOperations->dropperShown()) {
            d->colorOperations->hideColorDropper();
            event->accept();
            return;
        }
        qtCanvasTool* tool = tools->currentTool;
        const bool handled = tool && tool->escapePressed();
        if (handled || !tool || tools->currentToolId() == 0) {
            event->ignore();
            return;
        }
        runCommand(CommandId::SelectTool);
        event->accept();
        return;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        if (qtCanvasTool* tool = tools->currentTool) {
            Document* doc = d->canvasWindow->currentDocument();
            if (tool->deletePressed(doc))
                event->accept();
        }
        return;
    }
    event->ignore();
}

void qtMainAppWindow::closeEvent(QCloseEvent* event)
{
    // A save or export still running finishes first; the close is asked again after it.
    if (backgroundWorkRunning()) {
        event->ignore();
        afterBackgroundWork(this, [this] { close(); });
        return;
    }
    if (d->closeRequested) {
        d->closeRequested = false;
        event->ignore();
        return;
    }
    if (!event->spontaneous())
        d->closeRequested = true;
    if (d->documentFiles->maybeSave() != 0) {
        event->accept();
    } else {
        event->ignore();
        d->closeRequested = false;
    }
}

void qtMainAppWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->accept();
}

void qtMainAppWindow::dropEvent(QDropEvent* event)
{
    if (!event->mimeData())
        return;
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    // The local path as the system spells it (cutting a leading "/" would make it relative).
    const QString local = urls.first().toLocalFile();
    if (local.isEmpty())
        return;
    event->accept();
    d->documentFiles->openPath(TWString(local.toUtf8().constData()));
}
