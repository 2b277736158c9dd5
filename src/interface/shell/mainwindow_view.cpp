// The View, Animation and Help entries: zoom, preview mode, tiling, reference images, onion skin,
// grid appearance, frame stepping, the preview window, the timeline toggle and the help pages.
#include "interface/shell/mainappwindow.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <memory>
#include <vector>

#include "document/documentedit.h"
#include "document/layertree.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/controller/documentcontroller.h"
#include "interface/panels/animationpreviewwindow.h"
#include "interface/panels/animationtimeline.h"
#include "interface/panels/toolswindow.h"
#include "interface/shell/mainwindow_helpers.h"
#include "interface/widgets/messagebox.h"
#include "interface/state/editorstate.h"
#include "tarrowind_std_core/data/twparameter.h"
#include "tarrowind_std_core/qt/qtmultidatawidget.h"

namespace {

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
    zoomCanvas(canvasWindow, 1.5f);
}

void qtMainAppWindow::zoomOut()
{
    zoomCanvas(canvasWindow, 0.66667f);
}

void qtMainAppWindow::zoomToFit()
{
    if (!documents || documents->documents.count() < 1)
        return;
    canvasWindow->view.fitInViewport(canvasWindow->view.viewport);
    canvasWindow->view.fitted = true;
    canvasWindow->update();
}

void qtMainAppWindow::zoomPresetAction(float x)
{
    canvasWindow->zoomToPixelScale(x);
}

void qtMainAppWindow::togglePixelPreview()
{
    Document* doc = currentDocument();
    const bool wasPixel = doc ? doc->pixelize : true;
    if (doc) {
        DocumentEdit edit(doc);
        doc->pixelize = !wasPixel;
        edit.note(DocumentChange::all(CHANGE_SIZES));
    } else {
        canvasWindow->renderDocument(true);
    }
    mainwindow::lightButton(wasPixel ? toolsWindow->hdPreviewButton : toolsWindow->pixelPreviewButton);
}

void qtMainAppWindow::setTilingMode(bool horizontal, bool vertical)
{
    // The canvas repaints on the state's change.
    editorState->setTiling(horizontal, vertical);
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
    const bool show = !first->visibilityKeyFrame(-1)->visible;
    for (int i = 0; i < refs.count(); ++i) {
        DocumentLayer* layer = *refs.at(i);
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
    preferences.setInt("DrawReferenceImagesPosition", position, false);
    syncCommandStates();
    canvasWindow->update();
}

void qtMainAppWindow::toggleOnionSkin(bool on)
{
    canvasWindow->onionSkinEnabled_ = on;
    canvasWindow->renderDocument(true);
}

void qtMainAppWindow::toggleRecolorOnionSkin(bool on)
{
    canvasWindow->setRecolorOnionSkin(on);
}

void qtMainAppWindow::setOnionFrames(bool before, int frames)
{
    if (before)
        canvasWindow->setOnionFramesBefore(frames);
    else
        canvasWindow->setOnionFramesAfter(frames);
    syncCommandStates();
}

void qtMainAppWindow::gridAppearanceDialog()
{
    // Like the other view entries it needs a document to show the grid on.
    if (!documents || documents->documents.count() < 1)
        return;
    const CanvasGridSettings remembered = editorState->gridSettings();
    auto spacing = std::make_unique<TWParameter>("GridLineSpacing");
    spacing->label = "Line spacing (cells)";
    spacing->initInt(remembered.gridLineSpacing, true, false, 1, 0);
    spacing->myType = TYPE_INT;
    auto opacity = std::make_unique<TWParameter>("GridLineAlpha");
    opacity->label = "Opacity (0 to 100)";
    opacity->initInt(int(remembered.gridLineAlpha * 100.0f), true, true, 0, 100);
    opacity->myType = TYPE_INT;

    auto* form = new qtMultiDataWidget(this, {});
    form->buildParameterRows({spacing.get(), opacity.get()});
    TWParameter* s = spacing.get();
    TWParameter* o = opacity.get();
    connect(form, &qtMultiDataWidget::paramEdited, this, [this, s, o](TWParameter*) {
        CanvasGridSettings edited;
        edited.gridLineSpacing = std::max(1, s->getInt());
        edited.gridLineAlpha = float(std::clamp(o->getInt(), 0, 100)) * 0.01f;
        editorState->setGridSettings(edited);  // the canvas repaints on the change
    });
    const int result = runWidgetDialog("Grid appearance", form, this);
    if (result == 0)
        editorState->setGridSettings(remembered);
    delete form;
}

void qtMainAppWindow::nextFrameAction()
{
    if (Document* doc = currentDocument()) {
        doc->stepCurrentFrame(1);
        refreshSideWindows();
    }
}

void qtMainAppWindow::previousFrameAction()
{
    if (Document* doc = currentDocument()) {
        doc->stepCurrentFrame(-1);
        refreshSideWindows();
    }
}

void qtMainAppWindow::showPreviewWindow()
{
    if (previewWindow) {
        previewWindow->raise();
        previewWindow->playing = true;
        previewWindow->restartPreviewTimer();
    } else {
        previewWindow = new qtAnimationPreviewWindow(this, documents);
        previewWindow->setObjectName(QStringLiteral("previewWindow"));
        previewWindow->setAttribute(Qt::WA_DeleteOnClose);
        previewWindow->setWindowFlags(previewWindow->windowFlags() | Qt::Window);
        // The editor keeps the keyboard: its one-key shortcuts go on working while the preview plays.
        previewWindow->setAttribute(Qt::WA_ShowWithoutActivating);
        // It follows the document through the controller's announcements.
        connect(controller, &DocumentController::changed, previewWindow,
                &qtAnimationPreviewWindow::documentChanged);
        connect(controller, &DocumentController::currentDocumentChanged, previewWindow,
                &qtAnimationPreviewWindow::documentChanged);

        const int storedWidth = preferences.getInt("PreviewWindowWidth", 400, false);
        const int storedHeight = preferences.getInt("PreviewWindowHeight", 300, false);
        QSize screen(storedWidth, storedHeight);
        if (QScreen* primary = QGuiApplication::primaryScreen())
            screen = primary->geometry().size();
        const int w = std::min(storedWidth, screen.width());
        const int h = std::min(storedHeight, screen.height());
        const int storedX = preferences.getInt("PreviewWindowX", (screen.width() - w) / 2, false);
        const int storedY = preferences.getInt("PreviewWindowY", (screen.height() - h) / 2, false);
        const QRect place =
            mainwindow::previewWindowGeometry(storedWidth, storedHeight, true, storedX, true, storedY, screen);

        qtAnimationPreviewWindow* window = previewWindow;
        connect(previewWindow, &QDialog::finished, this, [this, window](int) {
            preferences.setInt("PreviewWindowWidth", window->width(), false);
            preferences.setInt("PreviewWindowHeight", window->height(), false);
            preferences.setInt("PreviewWindowX", window->x(), false);
            preferences.setInt("PreviewWindowY", window->y(), false);
        });
        previewWindow->setWindowTitle(QStringLiteral("Animation preview"));
        previewWindow->resize(place.size());
        previewWindow->colorManager.setWorkingProfile(workingProfile);
        previewWindow->show();
        previewWindow->move(place.topLeft());
    }
    // Changing a window flag hides the window (and makes a new native one): only when it changes,
    // then show it again.
    if (bool(previewWindow->windowFlags() & Qt::WindowStaysOnTopHint) != previewOnTop)
        previewWindow->setWindowFlag(Qt::WindowStaysOnTopHint, previewOnTop);
    previewWindow->show();
}

void qtMainAppWindow::togglePreviewOnTopAction(bool onTop)
{
    previewOnTop = onTop;
    preferences.setBool("PreviewWindowOnTop", previewOnTop, true);
    if (previewWindow)
        showPreviewWindow();
}

void qtMainAppWindow::toggleTimelineAction(bool shown)
{
    preferences.setBool("ShowTimeline", shown, true);
    layoutPanels();
}

void qtMainAppWindow::openHelpUrl(const char* document)
{
    const QString path = mainwindow::installedDocumentPath(programFolder, document);
    if (!QFileInfo(path).isFile()) {
        showMessageBox(this,
                       TWString(QStringLiteral("The help file was not found at %1.<br>It is installed with the "
                                               "program (cmake --install).")
                                    .arg(htmlEscape(QDir::toNativeSeparators(path)))
                                    .toUtf8()
                                    .constData()),
                       TWArray<TWString>());
        return;
    }
    if (!openUrl || !openUrl(QUrl::fromLocalFile(path))) {
        showMessageBox(this,
                       TWString(QStringLiteral("No program could be found to open the help file %1.")
                                    .arg(htmlEscape(QDir::toNativeSeparators(path)))
                                    .toUtf8()
                                    .constData()),
                       TWArray<TWString>());
    }
}
