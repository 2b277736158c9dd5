// The View, Animation and Help entries: zoom, preview mode, tiling, reference images, onion skin,
// grid appearance, frame stepping, the preview window, the timeline toggle and the help pages.
#include "interface/shell/mainappwindow.h"
#include "interface/shell/mainappwindow_p.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <vector>

#include "document/documentedit.h"
#include "document/layertree.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/controller/documentcontroller.h"
#include "interface/dialogs/gridappearancedialog.h"
#include "interface/panels/animationpreviewwindow.h"
#include "interface/panels/animationtimeline.h"
#include "interface/panels/toolswindow.h"
#include "interface/shell/mainwindow_helpers.h"
#include "interface/state/editorstate.h"
#include "interface/widgets/messagebox.h"

namespace {

// Zooms about the centre of the canvas widget, e.g. an 800 by 600 canvas zooms about (400, 300),
// and does nothing while no document is open.
void zoomCanvas(qtCanvasWindow* canvas, float factor)
{
    if (!canvas->documents || canvas->documents->documents.count() < 1)
        return;
    canvas->view.zoom(factor, float(canvas->width()) * 0.5f, float(canvas->height()) * 0.5f, true);
    canvas->update();  // a view change composes nothing
}

}  // namespace

void qtMainAppWindow::zoomIn()
{
    // 1.5 and 0.66667 are near inverses (their product is about 1.000005), so zooming in and then
    // out returns to almost the same scale.
    zoomCanvas(d->canvasWindow, 1.5f);
}

void qtMainAppWindow::zoomOut()
{
    zoomCanvas(d->canvasWindow, 0.66667f);
}

void qtMainAppWindow::zoomToFit()
{
    // The view is fitted to its own viewport and marked as fitted, and the canvas is only
    // repainted.
    if (!d->documents || d->documents->documents.count() < 1)
        return;
    d->canvasWindow->view.fitInViewport(d->canvasWindow->view.viewport);
    d->canvasWindow->view.fitted = true;
    d->canvasWindow->update();
}

void qtMainAppWindow::zoomPresetAction(float x)
{
    d->canvasWindow->zoomToPixelScale(x);
}

void qtMainAppWindow::togglePixelPreview()
{
    Document* doc = currentDocument();
    // Without a document the mode counts as pixel, so the HD button is lit and only the canvas
    // re-renders; with one, pixelize flips inside an edit whose CHANGE_SIZES note tells the
    // listeners.
    const bool wasPixel = doc ? doc->pixelize : true;
    if (doc) {
        DocumentEdit edit(doc);
        doc->pixelize = !wasPixel;
        edit.note(DocumentChange::all(CHANGE_SIZES));
    } else {
        d->canvasWindow->renderDocument(true);
    }
    // The button lit is the one for the new mode: leaving pixel preview lights HD, and the other
    // way round.
    mainwindow::lightButton(wasPixel ? d->toolsWindow->hdPreviewButton : d->toolsWindow->pixelPreviewButton);
}

void qtMainAppWindow::setTilingMode(bool horizontal, bool vertical)
{
    // The canvas repaints on the state's change.
    d->editorState->setTiling(horizontal, vertical);
}

void qtMainAppWindow::toggleReferenceImages()
{
    Document* doc = currentDocument();
    if (!doc)
        return;
    const TWArray<DocumentLayer*> refs = referenceLayers(doc->master.children);
    if (refs.count() == 0)
        return;
    DocumentEdit edit(doc);
    DocumentLayer* first = *refs.at(0);
    // The first reference layer decides the direction: if it is visible at key frame -1, all of
    // them are hidden, otherwise all are shown, so layers that differed end up alike.
    const bool show = !first->visibilityKeyFrame(-1)->visible;
    for (int i = 0; i < refs.count(); ++i) {
        DocumentLayer* layer = *refs.at(i);
        // A layer without that key frame keeps its visibility but is still noted as changed.
        if (FrameRecord* key = layer->visibilityKeyFrame(-1))
            key->visible = show;
        edit.note(DocumentChange::wholeLayer(layer, CHANGE_LAYER));
    }
}

void qtMainAppWindow::setReferenceImagePosition(int position)
{
    if (Document* doc = currentDocument()) {
        DocumentEdit edit(doc);
        doc->referencePosition = position;
        edit.note(DocumentChange::all(CHANGE_SETTINGS));
    }
    // The position is stored in the preferences even with no document open, and the command states
    // and the canvas are refreshed either way.
    d->preferences.setInt("DrawReferenceImagesPosition", position, false);
    syncCommandStates();
    d->canvasWindow->update();
}

void qtMainAppWindow::toggleOnionSkin(bool on)
{
    // The flag is set directly, so a full render is asked for to draw or drop the onion frames.
    d->canvasWindow->onionSkinEnabled_ = on;
    d->canvasWindow->renderDocument(true);
}

void qtMainAppWindow::toggleRecolorOnionSkin(bool on)
{
    d->canvasWindow->setRecolorOnionSkin(on);
}

void qtMainAppWindow::setOnionFrames(bool before, int frames)
{
    // true sets the count of onion frames before the current one, false the count after it.
    if (before)
        d->canvasWindow->setOnionFramesBefore(frames);
    else
        d->canvasWindow->setOnionFramesAfter(frames);
    syncCommandStates();
}

void qtMainAppWindow::gridAppearanceDialog()
{
    // Like the other view entries it needs a document to show the grid on.
    if (!d->documents || d->documents->documents.count() < 1)
        return;
    // The dialog calls show on each change as a live preview; its result, or the remembered
    // settings when it returns none, is applied at the end, so a cancelled dialog restores the
    // grid.
    const CanvasGridSettings remembered = d->editorState->gridSettings();
    // The canvas repaints on each change.
    const auto show = [this](const CanvasGridSettings& settings) { d->editorState->setGridSettings(settings); };
    show(GridAppearanceDialog(remembered).ask(this, show).value_or(remembered));
}

void qtMainAppWindow::nextFrameAction()
{
    // The panels follow the frame's announcement.
    if (Document* doc = currentDocument())
        doc->stepCurrentFrame(1);
}

void qtMainAppWindow::previousFrameAction()
{
    if (Document* doc = currentDocument())
        doc->stepCurrentFrame(-1);
}

void qtMainAppWindow::showPreviewWindow()
{
    // An open window is raised and set playing again from its timer; otherwise it is built and its
    // geometry restored from the preferences.
    if (d->previewWindow) {
        d->previewWindow->raise();
        d->previewWindow->playing = true;
        d->previewWindow->restartPreviewTimer();
    } else {
        d->previewWindow = new qtAnimationPreviewWindow(this, d->documents);
        d->previewWindow->setObjectName(QStringLiteral("previewWindow"));
        d->previewWindow->setAttribute(Qt::WA_DeleteOnClose);
        d->previewWindow->setWindowFlags(d->previewWindow->windowFlags() | Qt::Window);
        // The editor keeps the keyboard: its one-key shortcuts go on working while the preview plays.
        d->previewWindow->setAttribute(Qt::WA_ShowWithoutActivating);
        // It follows the document through the controller's announcements.
        connect(d->controller, &DocumentController::changed, d->previewWindow,
                &qtAnimationPreviewWindow::documentChanged);
        connect(d->controller, &DocumentController::currentDocumentChanged, d->previewWindow,
                &qtAnimationPreviewWindow::documentChanged);

        const int storedWidth = d->preferences.getInt("PreviewWindowWidth", 400, false);
        const int storedHeight = d->preferences.getInt("PreviewWindowHeight", 300, false);
        // Without a primary screen the screen size is taken as the stored size, so the clamps
        // below change nothing.
        QSize screen(storedWidth, storedHeight);
        if (QScreen* primary = QGuiApplication::primaryScreen())
            screen = primary->geometry().size();
        const int w = std::min(storedWidth, screen.width());
        const int h = std::min(storedHeight, screen.height());
        // The default position centres the clamped window: a 1920 by 1080 screen and the 400 by
        // 300 default size give X 760 and Y 390.
        const int storedX = d->preferences.getInt("PreviewWindowX", (screen.width() - w) / 2, false);
        const int storedY = d->preferences.getInt("PreviewWindowY", (screen.height() - h) / 2, false);
        const QRect place =
            mainwindow::previewWindowGeometry(storedWidth, storedHeight, true, storedX, true, storedY, screen);

        // The lambda captures the window itself and reads its geometry when the dialog finishes,
        // storing size and position for the next opening.
        qtAnimationPreviewWindow* window = d->previewWindow;
        connect(d->previewWindow, &QDialog::finished, this, [this, window](int) {
            d->preferences.setInt("PreviewWindowWidth", window->width(), false);
            d->preferences.setInt("PreviewWindowHeight", window->height(), false);
            d->preferences.setInt("PreviewWindowX", window->x(), false);
            d->preferences.setInt("PreviewWindowY", window->y(), false);
        });
        d->previewWindow->setWindowTitle(QStringLiteral("Animation preview"));
        d->previewWindow->resize(place.size());
        d->previewWindow->colorManager.setWorkingProfile(d->workingProfile);
        d->previewWindow->show();
        d->previewWindow->move(place.topLeft());
    }
    // Changing a window flag hides the window (and makes a new native one): only when it changes,
    // then show it again.
    if (bool(d->previewWindow->windowFlags() & Qt::WindowStaysOnTopHint) != d->previewOnTop)
        d->previewWindow->setWindowFlag(Qt::WindowStaysOnTopHint, d->previewOnTop);
    d->previewWindow->show();
}

void qtMainAppWindow::togglePreviewOnTopAction(bool onTop)
{
    // The choice is stored whether or not the window is open; an open window goes through
    // showPreviewWindow, which also raises it and restarts playback.
    d->previewOnTop = onTop;
    d->preferences.setBool("PreviewWindowOnTop", d->previewOnTop, true);
    if (d->previewWindow)
        showPreviewWindow();
}

void qtMainAppWindow::toggleTimelineAction(bool shown)
{
    d->preferences.setBool("ShowTimeline", shown, true);
    layoutPanels();
}

void qtMainAppWindow::openHelpPage(HelpPage page)
{
    // Each page has its own stored file name, and all three go through openHelpUrl.
    switch (page) {
    case HelpPage::HowTo:
        openHelpUrl(d->howToUrl);
        break;
    case HelpPage::SampleFiles:
        openHelpUrl(d->sampleFilesUrl);
        break;
    case HelpPage::Feedback:
        openHelpUrl(d->feedbackUrl);
        break;
    }
}

void qtMainAppWindow::openHelpUrl(const char* document)
{
    // The help file must exist as a file under the program folder; the path is escaped because the
    // message text carries <br> markup.
    const QString path = mainwindow::installedDocumentPath(d->programFolder, document);
    if (!QFileInfo(path).isFile()) {
        d->messageBoxes.show(this,
                       TWString(QStringLiteral("The help file was not found at %1.<br>It is installed with the "
                                               "program (cmake --install).")
                                    .arg(htmlEscape(QDir::toNativeSeparators(path)))
                                    .toUtf8()
                                    .constData()),
                       TWArray<TWString>());
        return;
    }
    // An empty openUrl and one that returns false both lead to the second message.
    if (!d->openUrl || !d->openUrl(QUrl::fromLocalFile(path))) {
        d->messageBoxes.show(this,
                       TWString(QStringLiteral("No program could be found to open the help file %1.")
                                    .arg(htmlEscape(QDir::toNativeSeparators(path)))
                                    .toUtf8()
                                    .constData()),
                       TWArray<TWString>());
    }
}
