// The main window's connections to its panels and the refreshes most commands end in: the side
// panels take the current document, the canvas re-renders or refits, the tools panel and the
// menu states follow the document, and the recent-files submenu is rebuilt on opening.
#include "interface/shell/mainappwindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QPushButton>

#include "document/documentedit.h"
#include "interface/canvas/canvastool.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/toolmanager.h"
#include "interface/controller/documentcontroller.h"
#include "interface/panels/animationtimeline.h"
#include "interface/panels/toolswindow.h"
#include "interface/panels/layereffectswindow.h"
#include "interface/panels/layerswindow.h"
#include "interface/shell/mainwindow_helpers.h"
#include "interface/state/editorstate.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/slider.h"
#include "interface/widgets/widgetdivider.h"

void qtMainAppWindow::connectPanelSignals()
{
    layersWindow->follow(controller);
    layerEffectsWindow->follow(controller);
    animationTimeline->follow(controller);
    connect(colorChooserCatcher, &QAbstractButton::clicked, this, &qtMainAppWindow::colorChooserCatcherClicked);
    connect(canvasWindow, &qtCanvasWindow::changedCurrentLayer, this, &qtMainAppWindow::currentLayerChanged);
    connect(canvasWindow, &qtCanvasWindow::changedTransform, this, &qtMainAppWindow::updateTimeline);
    connect(colorChooser, &qtColorChooser::requestDropperInput, this, &qtMainAppWindow::startColorDropper);
    connect(editorState, &EditorState::paletteChanged, this, [this] {
        if (Document* doc = currentDocument()) {
            DocumentEdit edit(doc);
            const TWArray<TWRGBColor>& palette = editorState->palette();
            doc->palette.clear();
            for (int i = 0; i < palette.count(); ++i)
                doc->palette.push_back(*palette.at(i));
            edit.note(DocumentChange::all(CHANGE_SETTINGS));
        }
    });
    connect(toolsWindow, &qtToolsWindow::changedDrawing, this, &qtMainAppWindow::drawingChanged);
    connect(toolsWindow, &qtToolsWindow::controlChanged, this, &qtMainAppWindow::toolControlChanged);
    connect(toolsWindow, &qtToolsWindow::controlAboutToStartChanging, this, &qtMainAppWindow::pushBackgroundColorUndo);
    connect(toolsWindow, &qtToolsWindow::requestColorPicker, this, &qtMainAppWindow::connectColorChooser);
    connect(toolsWindow, &qtToolsWindow::pixelScaleControlAboutToChange, this, &qtMainAppWindow::pushPixelizeLevelUndo);
    connect(layersWindow, &qtLayersWindow::changedDrawing, this, &qtMainAppWindow::drawingChanged);
    connect(layersWindow, &qtLayersWindow::currentLayerPreviewDrawRequest, this, [this] {
        Document* doc = currentDocument();
        canvasWindow->renderDocument(true, doc ? doc->currentLayer() : nullptr);
    });
    connect(layersWindow, &qtLayersWindow::layerChanged, this, &qtMainAppWindow::layerChanged);
    connect(layerEffectsWindow, &qtLayerEffectsWindow::changedDrawing, this, &qtMainAppWindow::drawingChanged);
    connect(layerEffectsWindow, &qtLayerEffectsWindow::changedAnimation, this, &qtMainAppWindow::updateTimeline);
    connect(layerEffectsWindow, &qtLayerEffectsWindow::requestColorPicker, this,
            &qtMainAppWindow::connectColorChooser);
    connect(animationTimeline, &qtAnimationTimeline::changedFrame, this, [this] {
        refreshSideWindows();
        animationTimeline->update();
    });
    connect(animationTimeline, &qtAnimationTimeline::playPauseClicked, this,
            &qtMainAppWindow::timelinePlayPauseClicked);
}

void qtMainAppWindow::refreshSideWindows()
{
    // The panels hold the controller's current document already; they show it again.
    layersWindow->rebuildRows();  // lays the rows out too
    layerEffectsWindow->refreshFromLayer();
    if (animationTimeline->document)
        animationTimeline->syncCurrentFrame();
    animationTimeline->update();
}

void qtMainAppWindow::documentChanged()
{
    // The canvas, the tools and the side panels follow the controller's current document.
    controller->documentsChanged();
    Document* doc = currentDocument();
    refreshSideWindows();
    handDocumentToCanvas(true);
    syncToolsWindow();
    // The reference entries follow the document's own choice.
    syncCommandStates();
    if (doc) {
        newProjectButton->hide();
        openButton->hide();
    }
}

void qtMainAppWindow::handDocumentToCanvas(bool alwaysFit)
{
    Document* doc = canvasWindow->currentDocument();
    if (!doc)
        return;
    CanvasView& view = canvasWindow->view;
    const CanvasRect rect{0.0f, 0.0f, float(doc->width), float(doc->height)};
    const bool changed = view.canvas.x != rect.x || view.canvas.y != rect.y || view.canvas.w != rect.w ||
                         view.canvas.h != rect.h;
    view.canvas = rect;
    if (alwaysFit || changed || view.fitted) {
        view.fitInViewport(view.viewport);
        view.fitted = true;
    }
    // The tools take the view as it is now fitted.
    canvasWindow->toolManager->setDocument(doc, view.matrix);
}

void qtMainAppWindow::drawingChanged()
{
    animationTimeline->update();
    // A panel's change is announced by the panel; a solo view of the current layer ends here.
    canvasWindow->endSoloRender();
}

void qtMainAppWindow::currentLayerChanged()
{
    refreshSideWindows();
}

void qtMainAppWindow::updateTimeline()
{
    animationTimeline->update();
}

void qtMainAppWindow::layerChanged()
{
    layerEffectsWindow->refreshFromLayer();
    Document* doc = canvasWindow->currentDocument();
    qtToolManager* tools = canvasWindow->toolManager;
    if (doc && tools->currentTool)
        tools->currentTool->currentLayerChanged(doc, canvasWindow);
}

void qtMainAppWindow::timelinePlayPauseClicked()
{
    showPreviewWindow();
}

void qtMainAppWindow::syncToolsWindow()
{
    Document* doc = currentDocument();
    if (!doc) {
        toolsWindow->setPixelResolution(0, 0, 0, 0);
        return;
    }
    mainwindow::lightButton(doc->pixelize ? toolsWindow->pixelPreviewButton : toolsWindow->hdPreviewButton);

    qtSlider* slider = toolsWindow->pixelScaleSlider;
    slider->setValue(mainwindow::pixelScaleSliderValue(doc->pixWidth, doc->width, pixelScaleExponent), false);
    slider->recenter();

    toolsWindow->setPixelResolution(doc->pixWidth, doc->pixHeight, doc->width, doc->height);
}

void qtMainAppWindow::rebuildRecentFilesMenu()
{
    if (!openRecentMenu)
        return;
    openRecentMenu->clear();
    const TWArray<TWString> recent =
        preferences.getStringArray(recentFilesKey, TWArray<TWString>());
    for (int i = 0; i < recent.count(); ++i) {
        const TWString shown = recent.at(i)->abbreviatedPath();
        QAction* entry = openRecentMenu->addAction(QString::fromUtf8(shown.c_str()));
        entry->setShortcut(QKeySequence());
        connect(entry, &QAction::triggered, this, [this, recent, i] {
            if (openRecentFile)
                openRecentFile(*recent.at(i));
        });
    }
    if (recent.count() > 0)
        openRecentMenu->addSeparator();
    QAction* clear = openRecentMenu->addAction(QStringLiteral("Clear recent files"));
    clear->setShortcut(QKeySequence());
    connect(clear, &QAction::triggered, this, [this] {
        preferences.setStringArray(recentFilesKey, TWArray<TWString>(), true);
    });
}

void qtMainAppWindow::wirePanelsAndActions()
{
    connectPanelSignals();
    if (openRecentMenu)
        connect(openRecentMenu, &QMenu::aboutToShow, this, &qtMainAppWindow::rebuildRecentFilesMenu);
    syncToolsWindow();
    syncCommandStates();
}
