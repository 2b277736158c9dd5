// The main window's connections to its panels. The panels and the canvas follow the document
// controller's announcements themselves; the window follows it for the start buttons and the
// menu states, and rebuilds the recent-files submenu on opening.
#include "interface/shell/mainappwindow.h"
#include "interface/shell/mainappwindow_p.h"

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
#include "interface/widgets/widgetdivider.h"

void qtMainAppWindow::connectPanelSignals()
{
    // The panels show the controller's current document and follow its announcements; the
    // canvas refits and repaints itself. The window follows it only for its own parts.
    d->layersWindow->follow(d->controller);
    d->layerEffectsWindow->follow(d->controller);
    d->animationTimeline->follow(d->controller);
    d->toolsWindow->follow(d->controller);
    connect(d->controller, &DocumentController::currentDocumentChanged, this, [this] { documentChanged(); });
    connect(d->controller, &DocumentController::changed, this, [this](const DocumentChange& change) {
        // The reference entries follow the document's own choice.
        if (change.has(CHANGE_SETTINGS))
            syncCommandStates();
    });

    ColorOperations* colors = d->colorOperations.get();
    connect(d->colorChooserCatcher, &QAbstractButton::clicked, this,
            [colors] { colors->colorChooserCatcherClicked(); });
    connect(d->canvasWindow, &qtCanvasWindow::changedTransform, this, &qtMainAppWindow::updateTimeline);
    connect(d->colorChooser, &qtColorChooser::requestDropperInput, this, [colors] { colors->startColorDropper(); });
    connect(d->editorState, &EditorState::paletteChanged, this, [this] {
        if (Document* doc = currentDocument()) {
            DocumentEdit edit(doc);
            const TWArray<TWRGBColor>& palette = d->editorState->palette();
            doc->palette.clear();
            for (int i = 0; i < palette.count(); ++i)
                doc->palette.push_back(*palette.at(i));
            edit.note(DocumentChange::all(CHANGE_SETTINGS));
        }
    });
    ToolOperations* tools = d->toolOperations.get();
    EditOperations* edits = d->editOperations.get();
    const auto requestColor = [colors](QWidget* caller, TWRGBColor start) {
        colors->connectColorChooser(caller, start);
    };
    connect(d->toolsWindow, &qtToolsWindow::controlChanged, this,
            [tools](int which) { tools->toolControlChanged(which); });
    connect(d->toolsWindow, &qtToolsWindow::controlAboutToStartChanging, this,
            [edits](int which) { edits->pushBackgroundColorUndo(which); });
    connect(d->toolsWindow, &qtToolsWindow::requestColorPicker, this, requestColor);
    connect(d->toolsWindow, &qtToolsWindow::pixelScaleControlAboutToChange, this,
            [edits] { edits->pushPixelizeLevelUndo(); });
    connect(d->layersWindow, &qtLayersWindow::changedDrawing, this, &qtMainAppWindow::drawingChanged);
    connect(d->layersWindow, &qtLayersWindow::currentLayerPreviewDrawRequest, this, [this] {
        Document* doc = currentDocument();
        d->canvasWindow->renderDocument(true, doc ? doc->currentLayer() : nullptr);
    });
    connect(d->layersWindow, &qtLayersWindow::layerChanged, this, &qtMainAppWindow::layerChanged);
    connect(d->layerEffectsWindow, &qtLayerEffectsWindow::changedDrawing, this, &qtMainAppWindow::drawingChanged);
    connect(d->layerEffectsWindow, &qtLayerEffectsWindow::changedAnimation, this, &qtMainAppWindow::updateTimeline);
    connect(d->layerEffectsWindow, &qtLayerEffectsWindow::requestColorPicker, this, requestColor);
    connect(d->animationTimeline, &qtAnimationTimeline::changedFrame, this, &qtMainAppWindow::updateTimeline);
    connect(d->animationTimeline, &qtAnimationTimeline::playPauseClicked, this,
            &qtMainAppWindow::timelinePlayPauseClicked);
}

void qtMainAppWindow::documentChanged()
{
    // The reference entries follow the document's own choice, or the stored one without one.
    syncCommandStates();
    if (currentDocument()) {
        // Never shown again during the run.
        d->newProjectButton->hide();
        d->openButton->hide();
    }
}

void qtMainAppWindow::drawingChanged()
{
    d->animationTimeline->update();
    // A panel's change is announced by the panel; a solo view of the current layer ends here.
    d->canvasWindow->endSoloRender();
}

void qtMainAppWindow::updateTimeline()
{
    d->animationTimeline->update();
}

void qtMainAppWindow::layerChanged()
{
    // The layer-effects window follows the current layer itself; the current tool is told of
    // the layers panel's choice.
    Document* doc = d->canvasWindow->currentDocument();
    qtToolManager* tools = d->canvasWindow->toolManager;
    if (doc && tools->currentTool)
        tools->currentTool->currentLayerChanged(doc, d->canvasWindow);
}

void qtMainAppWindow::timelinePlayPauseClicked()
{
    d->viewOperations->showPreviewWindow();
}

void qtMainAppWindow::rebuildRecentFilesMenu()
{
    if (!d->openRecentMenu)
        return;
    d->openRecentMenu->clear();
    const TWArray<TWString> recent = d->documentFiles->recentFiles();
    for (int i = 0; i < recent.count(); ++i) {
        const TWString shown = recent.at(i)->abbreviatedPath();
        QAction* entry = d->openRecentMenu->addAction(QString::fromUtf8(shown.c_str()));
        entry->setShortcut(QKeySequence());
        connect(entry, &QAction::triggered, this,
                [this, recent, i] { d->documentFiles->openRecentFile(*recent.at(i)); });
    }
    if (recent.count() > 0)
        d->openRecentMenu->addSeparator();
    QAction* clear = d->openRecentMenu->addAction(QStringLiteral("Clear recent files"));
    clear->setShortcut(QKeySequence());
    connect(clear, &QAction::triggered, this, [this] { d->documentFiles->clearRecentFiles(); });
}

void qtMainAppWindow::wirePanelsAndActions()
{
    connectPanelSignals();
    if (d->openRecentMenu)
        connect(d->openRecentMenu, &QMenu::aboutToShow, this, &qtMainAppWindow::rebuildRecentFilesMenu);
    syncCommandStates();
}
