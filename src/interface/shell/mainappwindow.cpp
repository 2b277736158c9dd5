/*
 * Builds the editor's main window and the objects that work for it, then saves its settings on the
 * way out. The constructor loads the preferences and creates the document controller, the editor
 * state, the panels and the buttons. It then restores colours, panel sizes and window geometry
 * from the store before creating the editing and file operation objects. Those objects share the
 * controller, the editor state, the preferences, the temporary folders and the message boxes held
 * in d. Several hooks are lambdas that reach back into the window, so they read the window's state
 * when called, not when made. The destructor stores the settings while the widgets still exist,
 * then closes every document and removes temporary folders.
 */
#include "interface/shell/mainappwindow.h"
#include "interface/shell/mainappwindow_p.h"

#include "document/documentlayer.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/toolmanager.h"
#include "interface/controller/documentcontroller.h"
#include "interface/panels/layereffectswindow.h"
#include "interface/panels/layerswindow.h"
#include "interface/panels/animationpreviewwindow.h"
#include "interface/panels/animationtimeline.h"
#include "interface/panels/toolswindow.h"
#include "interface/widgets/appidentity.h"
#include "interface/services/tempfolders.h"
#include "interface/state/editorstate.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/colordropper.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/styles.h"
#include "interface/widgets/widgetdivider.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>

#include <algorithm>

#ifndef TG_VERSION_LABEL
#define TG_VERSION_LABEL "0"
#endif

namespace {

// "r g b" as stored: three numbers separated by blanks; alpha 255.
TWRGBColor parseStoredColor(TWString text)
{
    // popFirstToken takes each number in turn from the copy, so "255 208 0" gives r 255, g 208, b
    // 0. Alpha is not stored, so a loaded colour is always opaque at 255.
    TWRGBColor c;
    c.r = float(text.popFirstToken().toDouble());
    c.g = float(text.popFirstToken().toDouble());
    c.b = float(text.popFirstToken().toDouble());
    c.a = 255.0f;
    return c;
}

// Writes the same blank-separated r g b form that parseStoredColor reads back, dropping alpha.
TWString storedColorText(const TWRGBColor& c)
{
    return TWString(c.r) + " " + TWString(c.g) + " " + TWString(c.b);
}

}  // namespace

// A floating chooser takes the panel background and a docked one the window background; the
// constructor gives the docked chooser false.
QString colorChooserStyleSheet(bool floating)
{
    return QStringLiteral("QWidget {") +
           (floating ? QString(STYLE_PANEL_BACKGROUND) : QString(STYLE_WINDOW_BACKGROUND)) +
           QStringLiteral(" border-radius: 4px;}") + QStringLiteral("QLineEdit{") + STYLE_LINE_EDIT +
           QStringLiteral("}");
}

// The order of the steps below matters. Panels must exist before the stored sizes are applied, and
// the operation objects are made only after the panels they point at.
qtMainAppWindow::qtMainAppWindow() : QMainWindow(nullptr, Qt::WindowFlags()), d(std::make_unique<Private>())
{
    d->newFeaturesText = "New in this version of Tilegrove: copy and paste between Tilegrove and other "
                         "applications through the system clipboard, and copy and paste that work with the "
                         "area-selection tool.";
    d->versionLabel = TG_VERSION_LABEL;

    // Set on the window, so every child widget inherits these rules unless its own style sheet
    // overrides them.
    setStyleSheet(QStringLiteral("QToolTip {color:#ffffff; margin:7px; border:none;}"
                                 "QScrollBar:vertical {width: 15px;margin: 4 4 4 4;}"
                                 "QScrollBar:horizontal {height: 15px;margin: 4 4 4 4;}"
                                 "QScrollBar::handle:vertical {border:3px transparent; border-image: "
                                 "url(:/img/scroller_handle.png) 6 6 6 6;background-color: "
                                 "transparent;margin: 0px;}"
                                 "QScrollBar::handle:horizontal {border:3px transparent; border-image: "
                                 "url(:/img/scroller_handle.png) 6 6 6 6;background-color: "
                                 "transparent;margin: 0px;}"
                                 "QScrollBar::add-line {border: none;background: none;}"
                                 "QScrollBar::sub-line {border: none;background: none;}"
                                 "QWidget {font-size:12px;}"
                                 "QMenu {padding-top:3px; padding-bottom:3px;}") +
                  textButtonStyleSheet() + comboBoxStyleSheet());

    // Each document panel below is given this controller's document list, so they all see the same
    // documents.
    d->controller = new DocumentController(std::make_unique<DocumentList>(), this);
    d->editorState = new EditorState(this);

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/img/icon512.png")));
    setWindowTitle(QString::fromUtf8(APP_PRODUCT_NAME));
    setAcceptDrops(true);

    // The store is loaded and written back at once in the writer's own form. Without an
    // application-data folder the path is empty and the store stays in memory.
    {
        // The loaded store is a temporary that is copied into d->preferences and then ends with
        // this scope.
        PreferencesStore loaded(preferencesFilePath(appDataDirectory()));
        d->preferences = loaded;
    }
    // Passes true, as the preset dialogs do when a folder must be kept at once. storeSettings
    // passes false and leaves writing to the store's destruction.
    d->preferences.setInt("PreferencesVersion", 1, true);

    d->centralArea = new QWidget(this);

    d->canvasWindow = new qtCanvasWindow(this, d->controller);
    d->canvasWindow->setEditorState(d->editorState);
    d->effectsTabs = new QTabWidget(this);
    d->layersWindow = new qtLayersWindow(this, d->controller->documents());
    d->layersWindow->editorState = d->editorState;
    // The effects panel is parented to the tab widget and shown as its only tab. With the
    // auto-hide set below, the tab bar stays hidden while there is just one tab.
    d->layerEffectsWindow = new qtLayerEffectsWindow(d->effectsTabs, d->controller->documents());
    d->effectsTabs->addTab(d->layerEffectsWindow, QStringLiteral("Layer effects"));
    d->animationTimeline = new qtAnimationTimeline(this);
    // The panels and the tools ask and report through the window's boxes.
    d->canvasWindow->toolManager->setMessageBoxes(&d->messageBoxes);
    d->layersWindow->messageBoxes = &d->messageBoxes;
    d->layerEffectsWindow->setMessageBoxes(&d->messageBoxes);
    d->animationTimeline->messageBoxes = &d->messageBoxes;
    d->effectsTabs->setTabBarAutoHide(true);

    d->toolsWindow = new qtToolsWindow(this);
    d->colorChooser = new qtColorChooser(this);
    d->editorState->setActiveColorChooser(d->colorChooser);
    // The dropper starts hidden; while it is shown, the window's mouse events go to
    // ColorOperations instead of QMainWindow (see mouseMoveEvent).
    d->colorDropper = new qtColorDropper(this);
    d->colorDropper->hide();

    // A transparent, borderless, hidden button; it is handed to ColorOperations as the catcher,
    // which decides when it is shown.
    d->colorChooserCatcher = new QPushButton(this);
    d->colorChooserCatcher->setStyleSheet(
        QStringLiteral("QPushButton {background-color:transparent; border-image:none;border:0px}"));
    d->colorChooserCatcher->hide();

    // Both buttons share one pair of images and differ only by text. Their clicks are connected in
    // createFileOperations, so they do nothing before that runs.
    d->newProjectButton =
        new qtImageButton(this, QStringLiteral(":/img/new_document_up.png"),
                          QStringLiteral(":/img/new_document_down.png"), nullptr, qtImageButton::Push);
    d->newProjectButton->setText(QStringLiteral("New project"));
    d->openButton = new qtImageButton(this, QStringLiteral(":/img/new_document_up.png"),
                                      QStringLiteral(":/img/new_document_down.png"), nullptr, qtImageButton::Push);
    d->openButton->setText(QStringLiteral("Open file"));
    // Names the journeys find these by in the widget map (shell/widgetmap.h).
    setObjectName(QStringLiteral("mainWindow"));
    // Renaming any of these breaks every lookup that finds the widget by this name.
    d->canvasWindow->setObjectName(QStringLiteral("canvas"));
    d->layersWindow->setObjectName(QStringLiteral("layersPanel"));
    d->layerEffectsWindow->setObjectName(QStringLiteral("layerEffectsPanel"));
    d->animationTimeline->setObjectName(QStringLiteral("timeline"));
    d->toolsWindow->setObjectName(QStringLiteral("toolsPanel"));
    d->colorChooser->setObjectName(QStringLiteral("colorChooser"));
    d->newProjectButton->setObjectName(QStringLiteral("newProjectButton"));
    d->openButton->setObjectName(QStringLiteral("openButton"));
    d->effectsTabs->setObjectName(QStringLiteral("effectsTabs"));
    d->colorDropper->setObjectName(QStringLiteral("colorDropper"));
    d->colorChooserCatcher->setObjectName(QStringLiteral("colorChooserCatcher"));

    d->colorChooser->setStyleSheet(colorChooserStyleSheet(false));
    d->centralArea->setStyleSheet(QStringLiteral("QWidget {") + STYLE_PANEL_BACKGROUND + QStringLiteral("}"));
    d->effectsTabs->setStyleSheet(QStringLiteral("QTabWidget {border:none;}"
                                                 "QTabBar::tab {margin-bottom:-4; padding:8 14 8 14; border:none; "
                                                 "border-radius:3px; background-color: transparent;}"
                                                 "QTabBar::tab:selected {") +
                                  STYLE_WINDOW_BACKGROUND + QStringLiteral("}"));

    setUpDividers();

    // The defaults apply only when the key is absent. A stored value goes through
    // parseStoredColor, so it is opaque whatever was saved.
    const TWRGBColor paint = parseStoredColor(d->preferences.getString("PaintColor", "255 208 0", false));
    const TWRGBColor background = parseStoredColor(d->preferences.getString("BackgroundColor", "70 70 70", false));
    d->editorState->setPaintColor(paint, EditorState::ColorOrigin::Taken);
    d->toolsWindow->setBackgroundColor(background);
    // The document list takes the background as four floats in r, g, b, a order.
    const float backgroundRgba[4] = {background.r, background.g, background.b, background.a};
    d->controller->documents()->setBackgroundColor(backgroundRgba);

    // The docked chooser shows and edits the paint colour and the palette.
    d->colorChooser->setEditorState(d->editorState);
    connectLayoutSignals();

    setMinimumSize(d->minimumWindowSize, d->minimumWindowSize);
    // Each stored value falls back to the window's own default in d when the key is missing.
    const int storedX = d->preferences.getInt("WindowX", d->windowX, false);
    const int storedY = d->preferences.getInt("WindowY", d->windowY, false);
    const int storedPanelWidth = d->preferences.getInt("PanelWidth", d->panelWidth, false);
    const int storedTimelineHeight = d->preferences.getInt("TimelineHeight", d->timelineHeight, false);
    const int storedLayersHeight = d->preferences.getInt("LayersHeight", d->layersHeight, false);
    // One stored panel width sizes both the chooser and the layers panel; storeSettings reads it
    // back from the chooser's width only.
    d->colorChooser->resize(storedPanelWidth, d->colorChooser->height());
    d->layersWindow->resize(storedPanelWidth, storedLayersHeight);
    d->animationTimeline->resize(d->animationTimeline->width(), storedTimelineHeight);
    // The stored size at once as well as on show: the first layout runs at the size the window
    // will have, so the dividers' limits do not squeeze the stored panel sizes to fit Qt's
    // initial window size.
    resize(std::max(d->preferences.getInt("WindowWidth", d->windowWidth, false), d->minimumWindowSize),
           std::max(d->preferences.getInt("WindowHeight", d->windowHeight, false), d->minimumWindowSize));
    // The position stored is the frame's (x(), y()), the same thing move() places, so the window
    // does not creep under a window manager from one run to the next.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The stored top-left is used only when it lies inside the primary screen's available
        // area. Any other point, including one on a second screen, leaves placement to Qt.
        if (screen->availableGeometry().contains(QPoint(storedX, storedY)))
            move(storedX, storedY);
    }

    // Needs the canvas, tools panel and editor state made above, since it pushes the stored
    // display settings into all three.
    loadDisplaySettings();

    menuBar()->setStyleSheet(menuBar()->styleSheet() +
                             QStringLiteral("QMenuBar {background-color: #444444;}"
                                            "QMenuBar::item {padding: 5px 6px; background-color: #444444;}"
                                            "QMenuBar::item:selected { background-color: #888888;}"));
    // The editing operations come before the menus and the file operations. ToolOperations and
    // ViewOperations use the ColorOperations made in there.
    createEditingOperations();
    buildMenus();
    loadShortcutOverrides();
    installShortcutGuard();

    wirePanelsAndActions();
    createFileOperations();

    // Gives the canvas the keyboard focus at start-up.
    d->canvasWindow->setFocus();
}

qtMainAppWindow::~qtMainAppWindow()
{
    // First, while the panels and canvas still exist, because storeSettings reads sizes and states
    // from them.
    storeSettings();

    // While the window is whole: each closing is announced and whatever holds it lets go.
    d->controller->closeAll();

    // Only this run's temporary folders and abandoned ones: another running instance may still
    // work in its own.
    d->tempFolders.cleanUpTempFolders();
    // The preferences are written when the store is destroyed with the other members.
}

// May be null when no document is open; callers such as the layer-effect presets check for that.
Document* qtMainAppWindow::currentDocument() const
{
    return d->controller->listCurrent();
}

DocumentController* qtMainAppWindow::controller() const
{
    return d->controller;
}
EditorState* qtMainAppWindow::editorState() const
{
    return d->editorState;
}
PreferencesStore& qtMainAppWindow::preferences() const
{
    return d->preferences;
}
TempFolders& qtMainAppWindow::tempFolders() const
{
    return d->tempFolders;
}
MessageBoxes& qtMainAppWindow::messageBoxes() const
{
    return d->messageBoxes;
}
qtCanvasWindow* qtMainAppWindow::canvas() const
{
    return d->canvasWindow;
}
qtLayersWindow* qtMainAppWindow::layersPanel() const
{
    return d->layersWindow;
}
qtLayerEffectsWindow* qtMainAppWindow::layerEffectsPanel() const
{
    return d->layerEffectsWindow;
}
qtAnimationTimeline* qtMainAppWindow::timeline() const
{
    return d->animationTimeline;
}
qtToolsWindow* qtMainAppWindow::toolsPanel() const
{
    return d->toolsWindow;
}
qtColorChooser* qtMainAppWindow::colorChooser() const
{
    return d->colorChooser;
}
// Goes through viewOperations, so it must not be called before createEditingOperations has made
// it.
qtAnimationPreviewWindow* qtMainAppWindow::previewWindow() const
{
    return d->viewOperations->previewWindow();
}
// Read through lambdas by DocumentFiles and ExportOperations, so they see the scheme current at
// each call, not the one at construction.
int qtMainAppWindow::colorManagementScheme() const
{
    return d->colorOperations->colorManagementScheme();
}
// Each of these getters returns null until the create function that fills that member has run.
EditOperations* qtMainAppWindow::editOperations() const
{
    return d->editOperations.get();
}
ViewOperations* qtMainAppWindow::viewOperations() const
{
    return d->viewOperations.get();
}
PaletteOperations* qtMainAppWindow::paletteOperations() const
{
    return d->paletteOperations.get();
}
ColorOperations* qtMainAppWindow::colorOperations() const
{
    return d->colorOperations.get();
}
ToolOperations* qtMainAppWindow::toolOperations() const
{
    return d->toolOperations.get();
}
DocumentFiles* qtMainAppWindow::documentFiles() const
{
    return d->documentFiles.get();
}
ProjectOperations* qtMainAppWindow::projectOperations() const
{
    return d->projectOperations.get();
}
ExportOperations* qtMainAppWindow::exportOperations() const
{
    return d->exportOperations.get();
}
SpriteSheetImport* qtMainAppWindow::spriteSheetImport() const
{
    return d->spriteSheetImport.get();
}
LayerEffectPresets* qtMainAppWindow::layerEffectPresets() const
{
    return d->layerEffectPresets.get();
}
TimelapseOperations* qtMainAppWindow::timelapseOperations() const
{
    return d->timelapse.get();
}

// ProjectOperations takes the DocumentFiles made just before it, and ExportOperations keeps a
// reference to its names. This is why DocumentFiles is created first.
void qtMainAppWindow::createFileOperations()
{
    // One lambda serves DocumentFiles and ExportOperations; setColorScheme lets DocumentFiles
    // change the scheme through the window.
    const auto colorScheme = [this] { return colorManagementScheme(); };
    DocumentFiles::WindowHooks hooks;
    hooks.colorScheme = colorScheme;
    hooks.setColorScheme = [this](int scheme) { setColorManagementScheme(scheme); };
    d->documentFiles = std::make_unique<DocumentFiles>(*d->controller, *d->editorState, d->preferences, d->tempFolders,
                                                       d->messageBoxes, this, hooks);
    d->projectOperations =
        std::make_unique<ProjectOperations>(*d->controller, *d->documentFiles, d->preferences, d->messageBoxes, this);
    d->exportOperations = std::make_unique<ExportOperations>(*d->controller, d->documentFiles->names(), d->preferences,
                                                             d->messageBoxes, this, colorScheme);
    d->spriteSheetImport = std::make_unique<SpriteSheetImport>(*d->controller, d->preferences, d->messageBoxes, this);
    d->layerEffectPresets =
        std::make_unique<LayerEffectPresets>(*d->controller, d->preferences, d->tempFolders, d->messageBoxes, this);
    d->timelapse = std::make_unique<TimelapseOperations>(d->preferences, d->messageBoxes, this);

    connect(d->newProjectButton, &qtImageButton::buttonClicked, this, [this] { d->projectOperations->newDocument(); });
    connect(d->openButton, &qtImageButton::buttonClicked, this, [this] { d->documentFiles->openDocumentDialog(); });
}

// Delegates to ColorOperations, which holds the scheme.
void qtMainAppWindow::setColorManagementScheme(int scheme)
{
    d->colorOperations->setColorManagementScheme(scheme);
}

void qtMainAppWindow::createEditingOperations()
{
    // Each Context is filled with pointers into d and moved into its operation object, which keeps
    // them; the objects they point at must outlive it.
    EditOperations::Context edit;
    edit.controller = d->controller;
    edit.editorState = d->editorState;
    edit.messageBoxes = &d->messageBoxes;
    edit.dialogParent = this;
    edit.canvas = d->canvasWindow;
    edit.tools = d->toolsWindow;
    d->editOperations = std::make_unique<EditOperations>(std::move(edit));

    ColorOperations::Context colors;
    colors.editorState = d->editorState;
    colors.preferences = &d->preferences;
    colors.window = this;
    colors.canvas = d->canvasWindow;
    colors.tools = d->toolsWindow;
    colors.layerEffects = d->layerEffectsWindow;
    colors.dockedChooser = d->colorChooser;
    colors.dropper = d->colorDropper;
    colors.catcher = d->colorChooserCatcher;
    // Reads the divider's position at each call, so the value follows later layouts.
    colors.rightColumnX = [this] { return d->rightDivider->x(); };
    // This lambda dereferences viewOperations, which is created further down; it works only
    // because ColorOperations calls it later, not while it is being built.
    colors.previewWindow = [this] { return previewWindow(); };
    colors.syncCommandStates = [this] { syncCommandStates(); };
    colors.defaultScheme = d->defaultColorManagementScheme;
    d->colorOperations = std::make_unique<ColorOperations>(std::move(colors));

    ViewOperations::Context view;
    view.controller = d->controller;
    view.editorState = d->editorState;
    view.preferences = &d->preferences;
    view.messageBoxes = &d->messageBoxes;
    view.dialogParent = this;
    view.canvas = d->canvasWindow;
    view.tools = d->toolsWindow;
    view.syncCommandStates = [this] { syncCommandStates(); };
    view.layoutPanels = [this] { layoutPanels(); };
    // Asks ColorOperations, already made above, for the working profile whenever the view needs
    // it.
    view.workingProfile = [this] { return d->colorOperations->workingProfile(); };
    d->viewOperations = std::make_unique<ViewOperations>(std::move(view));

    PaletteOperations::Context palette;
    palette.controller = d->controller;
    palette.editorState = d->editorState;
    palette.preferences = &d->preferences;
    palette.messageBoxes = &d->messageBoxes;
    palette.dialogParent = this;
    palette.dockedChooser = d->colorChooser;
    palette.dropper = d->colorDropper;
    d->paletteOperations = std::make_unique<PaletteOperations>(palette);

    ToolOperations::Context tools;
    tools.controller = d->controller;
    tools.window = this;
    tools.canvas = d->canvasWindow;
    tools.tools = d->toolsWindow;
    // ToolOperations keeps a raw pointer to the ColorOperations owned by d.
    tools.colors = d->colorOperations.get();
    d->toolOperations = std::make_unique<ToolOperations>(std::move(tools));
}

void qtMainAppWindow::mouseMoveEvent(QMouseEvent* event)
{
    // While the dropper is shown, moves go to the colour operations and the normal handling is
    // skipped; the position is in window coordinates.
    if (!d->colorOperations->dropperShown()) {
        QMainWindow::mouseMoveEvent(event);
        return;
    }
    d->colorOperations->dropperMoved(event->pos());
}

void qtMainAppWindow::mousePressEvent(QMouseEvent* event)
{
    // Same routing for presses: a press while the dropper is shown picks a colour instead of
    // reaching QMainWindow.
    if (!d->colorOperations->dropperShown()) {
        QMainWindow::mousePressEvent(event);
        return;
    }
    d->colorOperations->dropperPicked(event->pos());
}

void qtMainAppWindow::loadDisplaySettings()
{
    // Defaults when nothing is stored: grid on, one onion frame each side, no recolouring, grid
    // spacing 1 and alpha 0.5. The grid flag goes to both the tools button and the canvas so they
    // agree.
    const bool grid = d->preferences.getBool("DrawGrids", true, false);
    d->toolsWindow->setPixelGridChecked(grid);
    d->canvasWindow->setDrawPixelGrid(grid);
    d->canvasWindow->setOnionFramesBefore(d->preferences.getInt("OnionBeforeFrames", 1, false));
    d->canvasWindow->setOnionFramesAfter(d->preferences.getInt("OnionAfterFrames", 1, false));
    d->canvasWindow->setRecolorOnionSkin(d->preferences.getBool("RecolorOnionSkin", false, false));
    CanvasGridSettings gridLook;
    gridLook.gridLineSpacing = d->preferences.getInt("GridLineSpacing", 1, false);
    gridLook.gridLineAlpha = d->preferences.getFloat("GridLineAlpha", 0.5f, false);
    d->editorState->setGridSettings(gridLook);
    // The onion skin always starts off; "DrawOnionSkin" is only written.
    d->canvasWindow->onionSkinEnabled_ = false;
}

// Every write passes false, so the store is written when it is destroyed after the destructor
// runs, not here.
void qtMainAppWindow::storeSettings()
{
    // x() and y() are the frame position, the point move() places again at start-up.
    d->preferences.setInt("WindowX", x(), false);
    d->preferences.setInt("WindowY", y(), false);
    // geometry() excludes the frame, matching what resize() takes on the next run.
    d->preferences.setInt("WindowWidth", geometry().width(), false);
    d->preferences.setInt("WindowHeight", geometry().height(), false);
    d->preferences.setInt("PanelWidth", d->colorChooser->width(), false);
    d->preferences.setInt("TimelineHeight", d->animationTimeline->height(), false);
    d->preferences.setInt("LayersHeight", d->layersWindow->height(), false);
    // The grid is read back from the tools button: only state 1 counts as on.
    d->preferences.setBool("DrawGrids", d->toolsWindow->gridButton->state == 1, false);
    d->preferences.setBool("DrawOnionSkin", d->canvasWindow->onionSkinEnabled(), false);
    d->preferences.setBool("RecolorOnionSkin", d->canvasWindow->recolorOnionSkin(), false);
    d->preferences.setInt("OnionBeforeFrames", d->canvasWindow->onionFramesBefore(), false);
    d->preferences.setInt("OnionAfterFrames", d->canvasWindow->onionFramesAfter(), false);
    d->preferences.setInt("GridLineSpacing", d->editorState->gridSettings().gridLineSpacing, false);
    d->preferences.setFloat("GridLineAlpha", d->editorState->gridSettings().gridLineAlpha, false);
    // Alpha is dropped; parseStoredColor restores it as 255.
    d->preferences.setString("BackgroundColor", storedColorText(d->toolsWindow->backgroundColor()), false);
    d->preferences.setString("PaintColor", storedColorText(d->editorState->paintColor()), false);
}

void qtMainAppWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // After the base handler has applied the new size, the panels are laid out again to fit it.
    layoutPanels();
}

void qtMainAppWindow::showEvent(QShowEvent* event)
{
    // Every show returns the window to the stored size.
    const int w = d->preferences.getInt("WindowWidth", d->windowWidth, false);
    const int h = d->preferences.getInt("WindowHeight", d->windowHeight, false);
    resize(std::max(w, d->minimumWindowSize), std::max(h, d->minimumWindowSize));
    QMainWindow::showEvent(event);
}
