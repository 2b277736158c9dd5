// The six menus of the main window with every entry, its default shortcut and checked state.
//
// Each entry is recorded under a stable identifier (action("undo")) so that the code that acts on
// it can connect without knowing its text; the texts are what the shortcut overrides key on.
// The menus' own entries in the menu bar are fileMenu, editMenu, toolsMenu, viewMenu,
// animationMenu and helpMenu. Identifiers by menu:
//   File:      newProject, open, openRecent (submenu action), importImage, importSpritesheet,
//              save, saveAs, exportProjectTemplate, export, exportSelected, importLayerEffects,
//              exportLayerEffects, toggleTimelapse, timelapseSettings
//   Edit:      undo, redo, newPixelLayerHigh, newPixelLayerLow, newVectorLayer, copy, paste,
//              pasteLayerEffectsReplace, pasteLayerEffectsAppend, pasteLayerTransform,
//              duplicateLayer, deleteLayer, flipLayerHorizontal, flipLayerVertical,
//              resizeProject, bakeProjectResolution, bakeProjectResolutionAndEffects,
//              bakeLayerResolution, bakeLayerResolutionAndEffects, bakeLayerTransform,
//              colorManagement (submenu action), colorScheme0 .. colorScheme4,
//              convertGifsToSrgb, keyboardShortcuts
//   Tools:     selectTool, areaSelectTool, transformTool, pencilTool, brushTool, maskBrushTool,
//              fillTool, shapeTool, eraseTool, curveTool, colorPicker, increaseBrushRadius,
//              decreaseBrushRadius, addColorToPalette, removeColorFromPalette, nextPaletteColor,
//              previousPaletteColor, makePaletteGradient, addDocumentColorsToPalette,
//              autoSortPalette, clearPalette, exportPalette, importPalette
//   View:      showTimeline, showPreviewWindow, previewOnTop, togglePixelPreview, zoom100,
//              zoom200, zoom400, zoom800, zoomToFit, zoomIn, zoomOut, tileHorizontal,
//              tileVertical, toggleReferenceImages, referenceImagesAbove,
//              referenceImagesBelow, gridAppearance
//   Animation: nextFrame, previousFrame, showOnionSkin, onionSkinOptions (submenu action),
//              recolorOnionSkin, onionBefore0 .. onionBefore2, onionAfter0 .. onionAfter2
//   Help:      howToPage, sampleFilesPage, feedbackPage

#include "interface/canvas/canvaswindow.h"
#include "interface/shell/mainappwindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <deque>

QAction* qtMainAppWindow::action(const std::string& id) const
{
    auto it = actionsById.find(id);
    return it == actionsById.end() ? nullptr : it->second;
}

QAction* qtMainAppWindow::addEntry(QMenu* menu, const char* id, const QString& text,
                                   const QKeySequence& shortcut, bool checkable)
{
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(id));
    a->setShortcut(shortcut);
    a->setCheckable(checkable);
    actionsById[id] = a;
    return a;
}

void qtMainAppWindow::buildMenus()
{
    buildFileMenu();
    buildEditMenu();
    buildToolsMenu();
    buildViewMenu();
    buildAnimationMenu();
    buildHelpMenu();
}

void qtMainAppWindow::buildFileMenu()
{
    QMenu* m = menuBar()->addMenu(QStringLiteral("File"));
    m->menuAction()->setObjectName(QStringLiteral("fileMenu"));
    menus.push_back(m);
    addEntry(m, "newProject", QStringLiteral("New project…"), QKeySequence(QStringLiteral("Ctrl+n")));
    addEntry(m, "open", QStringLiteral("Open…"), QKeySequence(QStringLiteral("Ctrl+o")));
    openRecentMenu = m->addMenu(QStringLiteral("Open recent"));
    openRecentMenu->menuAction()->setObjectName(QStringLiteral("openRecent"));
    actionsById["openRecent"] = openRecentMenu->menuAction();
    addEntry(m, "importImage", QStringLiteral("Import image or SVG…"), QKeySequence(QStringLiteral("Ctrl+i")));
    addEntry(m, "importSpritesheet", QStringLiteral("Import sprite sheet…"));
    m->addSeparator();
    addEntry(m, "save", QStringLiteral("Save project"), QKeySequence(QStringLiteral("Ctrl+s")));
    addEntry(m, "saveAs", QStringLiteral("Save project as…"), QKeySequence(QStringLiteral("Ctrl+Shift+s")));
    addEntry(m, "exportProjectTemplate", QStringLiteral("Export project template…"));
    addEntry(m, "export", QStringLiteral("Export…"), QKeySequence(QStringLiteral("Ctrl+e")));
    addEntry(m, "exportSelected", QStringLiteral("Export selected layer…"),
             QKeySequence(QStringLiteral("Ctrl+Shift+e")));
    m->addSeparator();
    addEntry(m, "importLayerEffects", QStringLiteral("Import layer effects…"));
    addEntry(m, "exportLayerEffects", QStringLiteral("Export layer effects…"));
    m->addSeparator();
    addEntry(m, "toggleTimelapse", QStringLiteral("Start or stop time-lapse recording"));
    addEntry(m, "timelapseSettings", QStringLiteral("Time-lapse settings…"));
}

void qtMainAppWindow::buildEditMenu()
{
    QMenu* m = menuBar()->addMenu(QStringLiteral("Edit"));
    m->menuAction()->setObjectName(QStringLiteral("editMenu"));
    menus.push_back(m);
    addEntry(m, "undo", QStringLiteral("Undo"), QKeySequence(QStringLiteral("Ctrl+z")));
    addEntry(m, "redo", QStringLiteral("Redo"), QKeySequence(QStringLiteral("Shift+Ctrl+z")));
    m->addSeparator();
    addEntry(m, "newPixelLayerHigh", QStringLiteral("New pixel layer (high resolution)"));
    addEntry(m, "newPixelLayerLow", QStringLiteral("New pixel layer (low resolution)"));
    addEntry(m, "newVectorLayer", QStringLiteral("New vector layer"));
    m->addSeparator();
    addEntry(m, "copy", QStringLiteral("Copy"), QKeySequence(QStringLiteral("Ctrl+c")));
    addEntry(m, "paste", QStringLiteral("Paste"), QKeySequence(QStringLiteral("Ctrl+v")));
    addEntry(m, "pasteLayerEffectsReplace", QStringLiteral("Paste layer effects (replace)"),
             QKeySequence(QStringLiteral("Shift+Ctrl+v")));
    addEntry(m, "pasteLayerEffectsAppend", QStringLiteral("Paste layer effects (append)"));
    addEntry(m, "pasteLayerTransform", QStringLiteral("Paste layer transform"),
             QKeySequence(QStringLiteral("Alt+Shift+v")));
    addEntry(m, "duplicateLayer", QStringLiteral("Duplicate layer"), QKeySequence(QStringLiteral("Ctrl+d")));
    addEntry(m, "deleteLayer", QStringLiteral("Delete layer"), QKeySequence(QStringLiteral("Ctrl+Delete")));
    m->addSeparator();
    addEntry(m, "flipLayerHorizontal", QStringLiteral("Flip layer horizontally"));
    addEntry(m, "flipLayerVertical", QStringLiteral("Flip layer vertically"));
    m->addSeparator();
    addEntry(m, "resizeProject", QStringLiteral("Resize project…"));
    addEntry(m, "bakeProjectResolution", QStringLiteral("Bake project resolution"));
    addEntry(m, "bakeProjectResolutionAndEffects", QStringLiteral("Bake project resolution and effects"));
    addEntry(m, "bakeLayerResolution", QStringLiteral("Bake layer resolution"));
    addEntry(m, "bakeLayerResolutionAndEffects", QStringLiteral("Bake layer resolution and effects"));
    addEntry(m, "bakeLayerTransform", QStringLiteral("Bake layer transform"));
    m->addSeparator();

    QMenu* cm = m->addMenu(QStringLiteral("Colour management"));
    cm->menuAction()->setObjectName(QStringLiteral("colorManagement"));
    actionsById["colorManagement"] = cm->menuAction();
    static const char* const schemeTexts[5] = {
        "No colour management",
        "Work in sRGB",
        "Convert to sRGB on export",
        "Work in Adobe RGB",
        "Convert to Adobe RGB on export",
    };
    colorSchemeActions.clear();
    for (int i = 0; i < 5; ++i) {
        const std::string id = "colorScheme" + std::to_string(i);
        QAction* a = addEntry(cm, id.c_str(), QString::fromUtf8(schemeTexts[i]), QKeySequence(), true);
        QObject::connect(a, &QAction::triggered, this, [this] { colorManagementActionTriggered(); });
        colorSchemeActions.push_back(a);
    }
    setColorManagementScheme(preferences.getInt("ColorManagementScheme", defaultColorManagementScheme, false));
    cm->addSeparator();
    convertGifsToSrgbAction =
        addEntry(cm, "convertGifsToSrgb", QStringLiteral("Convert GIFs to sRGB on export"), QKeySequence(), true);
    QObject::connect(convertGifsToSrgbAction, &QAction::triggered, this,
                     [this] { colorManagementActionTriggered(); });
    setConvertGifsToSrgb(preferences.getInt("ConvertGifsToSrgbOnExport", 1, false) != 0);
    m->addSeparator();
    QAction* shortcuts = addEntry(m, "keyboardShortcuts", QStringLiteral("Keyboard shortcuts…"));
    QObject::connect(shortcuts, &QAction::triggered, this, [this] { showShortcutsDialog(); });
}

void qtMainAppWindow::buildToolsMenu()
{
    QMenu* m = menuBar()->addMenu(QStringLiteral("Tools"));
    m->menuAction()->setObjectName(QStringLiteral("toolsMenu"));
    menus.push_back(m);
    selectToolAction = addEntry(m, "selectTool", QStringLiteral("Select layer"), QKeySequence(QStringLiteral("v")));
    areaSelectToolAction = addEntry(m, "areaSelectTool", QStringLiteral("Select area"));
    transformToolAction = addEntry(m, "transformTool", QStringLiteral("Transform layer"), QKeySequence(QStringLiteral("t")));
    pencilToolAction = addEntry(m, "pencilTool", QStringLiteral("Pencil"), QKeySequence(QStringLiteral("p")));
    brushToolAction = addEntry(m, "brushTool", QStringLiteral("Brush"), QKeySequence(QStringLiteral("b")));
    maskBrushToolAction =
        addEntry(m, "maskBrushTool", QStringLiteral("Mask brush"), QKeySequence(QStringLiteral("shift+b")));
    fillToolAction = addEntry(m, "fillTool", QStringLiteral("Fill"), QKeySequence(QStringLiteral("f")));
    shapeToolAction = addEntry(m, "shapeTool", QStringLiteral("Shapes"), QKeySequence(QStringLiteral("m")));
    eraseToolAction = addEntry(m, "eraseTool", QStringLiteral("Eraser"), QKeySequence(QStringLiteral("e")));
    curveToolAction = addEntry(m, "curveTool", QStringLiteral("Curves"), QKeySequence(QStringLiteral("a")));
    colorPickerAction = addEntry(m, "colorPicker", QStringLiteral("Colour picker"), QKeySequence(QStringLiteral("i")));
    m->addSeparator();
    addEntry(m, "increaseBrushRadius", QStringLiteral("Increase brush size"), QKeySequence(QStringLiteral("]")));
    addEntry(m, "decreaseBrushRadius", QStringLiteral("Decrease brush size"), QKeySequence(QStringLiteral("[")));
    m->addSeparator();
    addEntry(m, "addColorToPalette", QStringLiteral("Add colour to palette"), QKeySequence(QStringLiteral("c")));
    addEntry(m, "removeColorFromPalette", QStringLiteral("Remove colour from palette"),
             QKeySequence(QStringLiteral("Shift+c")));
    addEntry(m, "nextPaletteColor", QStringLiteral("Next palette colour"), QKeySequence(Qt::Key_Down));
    addEntry(m, "previousPaletteColor", QStringLiteral("Previous palette colour"), QKeySequence(Qt::Key_Up));
    addEntry(m, "makePaletteGradient", QStringLiteral("Make palette gradient…"));
    addEntry(m, "addDocumentColorsToPalette", QStringLiteral("Add all document colours to palette"));
    addEntry(m, "autoSortPalette", QStringLiteral("Sort palette"));
    addEntry(m, "clearPalette", QStringLiteral("Clear palette"));
    m->addSeparator();
    addEntry(m, "exportPalette", QStringLiteral("Export palette…"));
    addEntry(m, "importPalette", QStringLiteral("Import palette…"));
}

void qtMainAppWindow::buildViewMenu()
{
    QMenu* m = menuBar()->addMenu(QStringLiteral("View"));
    m->menuAction()->setObjectName(QStringLiteral("viewMenu"));
    menus.push_back(m);
    QAction* timeline = addEntry(m, "showTimeline", QStringLiteral("Show animation timeline"),
                                 QKeySequence(QStringLiteral("Shift+Space")), true);
    timeline->setChecked(preferences.getBool("ShowTimeline", true, false));
    addEntry(m, "showPreviewWindow", QStringLiteral("Show preview window"), QKeySequence(Qt::Key_Space));
    QAction* onTop = addEntry(m, "previewOnTop", QStringLiteral("Keep preview window on top"), QKeySequence(), true);
    previewOnTop = preferences.getBool("PreviewWindowOnTop", true, false);
    onTop->setChecked(previewOnTop);
    m->addSeparator();
    pixelPreviewAction =
        addEntry(m, "togglePixelPreview", QStringLiteral("Toggle pixel preview"), QKeySequence(QStringLiteral("/")));
    addEntry(m, "zoom100", QStringLiteral("Zoom to 100%"), QKeySequence(QStringLiteral("1")));
    addEntry(m, "zoom200", QStringLiteral("Zoom to 200%"), QKeySequence(QStringLiteral("2")));
    addEntry(m, "zoom400", QStringLiteral("Zoom to 400%"), QKeySequence(QStringLiteral("3")));
    addEntry(m, "zoom800", QStringLiteral("Zoom to 800%"), QKeySequence(QStringLiteral("4")));
    addEntry(m, "zoomToFit", QStringLiteral("Zoom to fit"), QKeySequence(QStringLiteral("9")));
    addEntry(m, "zoomIn", QStringLiteral("Zoom in"), QKeySequence(QStringLiteral("Ctrl+=")));
    addEntry(m, "zoomOut", QStringLiteral("Zoom out"), QKeySequence(QStringLiteral("Ctrl+-")));
    m->addSeparator();
    tileHorizontalAction = addEntry(m, "tileHorizontal", QStringLiteral("Tile horizontally"), QKeySequence(), true);
    tileVerticalAction = addEntry(m, "tileVertical", QStringLiteral("Tile vertically"), QKeySequence(), true);
    m->addSeparator();
    toggleReferenceAction = addEntry(m, "toggleReferenceImages", QStringLiteral("Toggle reference images"),
                                     QKeySequence(QStringLiteral(".")));
    referenceAboveAction =
        addEntry(m, "referenceImagesAbove", QStringLiteral("Draw reference images above"), QKeySequence(), true);
    referenceBelowAction =
        addEntry(m, "referenceImagesBelow", QStringLiteral("Draw reference images below"), QKeySequence(), true);
    m->addSeparator();
    addEntry(m, "gridAppearance", QStringLiteral("Grid appearance…"));
}

void qtMainAppWindow::buildAnimationMenu()
{
    QMenu* m = menuBar()->addMenu(QStringLiteral("Animation"));
    m->menuAction()->setObjectName(QStringLiteral("animationMenu"));
    menus.push_back(m);
    addEntry(m, "nextFrame", QStringLiteral("Next frame"), QKeySequence(Qt::Key_Right));
    addEntry(m, "previousFrame", QStringLiteral("Previous frame"), QKeySequence(Qt::Key_Left));
    m->addSeparator();
    showOnionSkinAction = addEntry(m, "showOnionSkin", QStringLiteral("Show onion skin"), QKeySequence(), true);
    showOnionSkinAction->setChecked(canvasWindow->onionSkinEnabled());
    QMenu* om = m->addMenu(QStringLiteral("Onion skin options"));
    om->menuAction()->setObjectName(QStringLiteral("onionSkinOptions"));
    actionsById["onionSkinOptions"] = om->menuAction();
    recolorOnionSkinAction = addEntry(om, "recolorOnionSkin", QStringLiteral("Recolour onion skin"), QKeySequence(), true);
    recolorOnionSkinAction->setChecked(canvasWindow->recolorOnionSkin());
    om->addSeparator();
    static const char* const beforeTexts[3] = {"No onion frames before", "1 onion frame before", "2 onion frames before"};
    static const char* const afterTexts[3] = {"No onion frames after", "1 onion frame after", "2 onion frames after"};
    for (int i = 0; i < 3; ++i) {
        const std::string id = "onionBefore" + std::to_string(i);
        onionBeforeActions[i] = addEntry(om, id.c_str(), QString::fromUtf8(beforeTexts[i]), QKeySequence(), true);
    }
    onionBeforeActions[canvasWindow->onionFramesBefore()]->setChecked(true);
    om->addSeparator();
    for (int i = 0; i < 3; ++i) {
        const std::string id = "onionAfter" + std::to_string(i);
        onionAfterActions[i] = addEntry(om, id.c_str(), QString::fromUtf8(afterTexts[i]), QKeySequence(), true);
    }
    onionAfterActions[canvasWindow->onionFramesAfter()]->setChecked(true);
}

void qtMainAppWindow::buildHelpMenu()
{
    QMenu* m = menuBar()->addMenu(QStringLiteral("Help"));
    m->menuAction()->setObjectName(QStringLiteral("helpMenu"));
    menus.push_back(m);
    addEntry(m, "howToPage", QStringLiteral("How to use Tilegrove"));
    addEntry(m, "sampleFilesPage", QStringLiteral("Sample files"));
    addEntry(m, "feedbackPage", QStringLiteral("Send feedback"));
}

void qtMainAppWindow::recordActions()
{
    std::deque<QMenu*> queue(menus.begin(), menus.end());
    while (!queue.empty()) {
        QMenu* menu = queue.front();
        queue.pop_front();
        for (QAction* a : menu->actions()) {
            // A submenu's own entry only opens the submenu: no shortcut to give it.
            if (QMenu* sub = a->menu()) {
                queue.push_back(sub);
                continue;
            }
            const std::string text = a->text().toStdString();
            if (text.empty())
                continue;
            actionsByText[text] = a;
            defaultShortcuts[text] = a->shortcut();
        }
    }
}

void qtMainAppWindow::colorManagementActionTriggered()
{
    QObject* s = sender();
    if (!s)
        return;
    if (s == convertGifsToSrgbAction) {
        setConvertGifsToSrgb(convertGifsToSrgbAction->isChecked());
        return;
    }
    for (size_t i = 0; i < colorSchemeActions.size(); ++i) {
        if (colorSchemeActions[i] == s) {
            setColorManagementScheme(int(i));
            return;
        }
    }
}

void qtMainAppWindow::setConvertGifsToSrgb(bool on)
{
    preferences.setInt("ConvertGifsToSrgbOnExport", on ? 1 : 0, false);
    if (convertGifsToSrgbAction)
        convertGifsToSrgbAction->setChecked(on);
}
