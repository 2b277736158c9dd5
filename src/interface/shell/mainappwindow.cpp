#include "interface/shell/mainappwindow.h"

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
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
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
    TWRGBColor c;
    c.r = float(text.popFirstToken().toDouble());
    c.g = float(text.popFirstToken().toDouble());
    c.b = float(text.popFirstToken().toDouble());
    c.a = 255.0f;
    return c;
}

TWString storedColorText(const TWRGBColor& c)
{
    return TWString(c.r) + " " + TWString(c.g) + " " + TWString(c.b);
}

} // namespace

QString colorChooserStyleSheet(bool floating)
{
    return QStringLiteral("QWidget {") +
           (floating ? QString(STYLE_PANEL_BACKGROUND) : QString(STYLE_WINDOW_BACKGROUND)) +
           QStringLiteral(" border-radius: 4px;}") + QStringLiteral("QLineEdit{") + STYLE_LINE_EDIT +
           QStringLiteral("}");
}

qtMainAppWindow::qtMainAppWindow() : QMainWindow(nullptr, Qt::WindowFlags())
{
    newFeaturesText =
        "New in this version of Tilegrove: copy and paste between Tilegrove and other "
        "applications through the system clipboard, and copy and paste that work with the "
        "area-selection tool.";
    versionLabel = TG_VERSION_LABEL;
    // The editor has no pages of its own: the help entries open the README installed with it.
    howToUrl = "README.md";
    sampleFilesUrl = "README.md";
    feedbackUrl = "README.md";
    programFolder = QCoreApplication::applicationDirPath();
    openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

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

    controller = new DocumentController(std::make_unique<DocumentList>(), this);
    documents = controller->documents();
    editorState = new EditorState(this);

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/img/icon512.png")));
    setWindowTitle(QString::fromUtf8(APP_PRODUCT_NAME));
    setAcceptDrops(true);

    // The store is loaded and written back at once in the writer's own form. Without an
    // application-data folder the path is empty and the store stays in memory.
    {
        PreferencesStore loaded(preferencesFilePath(appDataDirectory()));
        preferences = loaded;
    }
    preferences.setInt("PreferencesVersion", 1, true);

    centralArea = new QWidget(this);

    canvasWindow = new qtCanvasWindow(this, controller);
    canvasWindow->setEditorState(editorState);
    effectsTabs = new QTabWidget(this);
    layersWindow = new qtLayersWindow(this, documents);
    layersWindow->editorState = editorState;
    layerEffectsWindow = new qtLayerEffectsWindow(effectsTabs, documents);
    effectsTabs->addTab(layerEffectsWindow, QStringLiteral("Layer effects"));
    animationTimeline = new qtAnimationTimeline(this);
    effectsTabs->setTabBarAutoHide(true);

    toolsWindow = new qtToolsWindow(this);
    colorChooser = new qtColorChooser(this);
    editorState->setActiveColorChooser(colorChooser);
    colorDropper = new qtColorDropper(this);
    colorDropper->hide();

    colorChooserCatcher = new QPushButton(this);
    colorChooserCatcher->setStyleSheet(
        QStringLiteral("QPushButton {background-color:transparent; border-image:none;border:0px}"));
    colorChooserCatcher->hide();

    newProjectButton = new qtImageButton(this, QStringLiteral(":/img/new_document_up.png"),
                                         QStringLiteral(":/img/new_document_down.png"), nullptr,
                                         qtImageButton::Push);
    newProjectButton->setText(QStringLiteral("New project"));
    openButton = new qtImageButton(this, QStringLiteral(":/img/new_document_up.png"),
                                   QStringLiteral(":/img/new_document_down.png"), nullptr,
                                   qtImageButton::Push);
    openButton->setText(QStringLiteral("Open file"));
    // Names the journeys find these by in the widget map (shell/widgetmap.h).
    setObjectName(QStringLiteral("mainWindow"));
    canvasWindow->setObjectName(QStringLiteral("canvas"));
    layersWindow->setObjectName(QStringLiteral("layersPanel"));
    layerEffectsWindow->setObjectName(QStringLiteral("layerEffectsPanel"));
    animationTimeline->setObjectName(QStringLiteral("timeline"));
    toolsWindow->setObjectName(QStringLiteral("toolsPanel"));
    colorChooser->setObjectName(QStringLiteral("colorChooser"));
    newProjectButton->setObjectName(QStringLiteral("newProjectButton"));
    openButton->setObjectName(QStringLiteral("openButton"));

    colorChooser->setStyleSheet(colorChooserStyleSheet(false));
    centralArea->setStyleSheet(QStringLiteral("QWidget {") + STYLE_PANEL_BACKGROUND + QStringLiteral("}"));
    effectsTabs->setStyleSheet(
        QStringLiteral("QTabWidget {border:none;}"
                       "QTabBar::tab {margin-bottom:-4; padding:8 14 8 14; border:none; "
                       "border-radius:3px; background-color: transparent;}"
                       "QTabBar::tab:selected {") +
        STYLE_WINDOW_BACKGROUND + QStringLiteral("}"));

    setUpDividers();

    const TWRGBColor paint = parseStoredColor(preferences.getString("PaintColor", "255 208 0", false));
    const TWRGBColor background =
        parseStoredColor(preferences.getString("BackgroundColor", "70 70 70", false));
    editorState->setPaintColor(paint, EditorState::ColorOrigin::Taken);
    toolsWindow->setBackgroundColor(background);
    const float backgroundRgba[4] = {background.r, background.g, background.b, background.a};
    documents->setBackgroundColor(backgroundRgba);

    // The docked chooser shows and edits the paint colour and the palette.
    colorChooser->setEditorState(editorState);
    connectLayoutSignals();

    setMinimumSize(minimumWindowSize, minimumWindowSize);
    const int storedX = preferences.getInt("WindowX", windowX, false);
    const int storedY = preferences.getInt("WindowY", windowY, false);
    const int storedPanelWidth = preferences.getInt("PanelWidth", panelWidth, false);
    const int storedTimelineHeight = preferences.getInt("TimelineHeight", timelineHeight, false);
    const int storedLayersHeight = preferences.getInt("LayersHeight", layersHeight, false);
    colorChooser->resize(storedPanelWidth, colorChooser->height());
    layersWindow->resize(storedPanelWidth, storedLayersHeight);
    animationTimeline->resize(animationTimeline->width(), storedTimelineHeight);
    // The stored size at once as well as on show: the first layout runs at the size the window
    // will have, so the dividers' limits do not squeeze the stored panel sizes to fit Qt's
    // initial window size.
    resize(std::max(preferences.getInt("WindowWidth", windowWidth, false), minimumWindowSize),
           std::max(preferences.getInt("WindowHeight", windowHeight, false), minimumWindowSize));
    // The position stored is the frame's (x(), y()), the same thing move() places, so the window
    // does not creep under a window manager from one run to the next.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        if (screen->availableGeometry().contains(QPoint(storedX, storedY)))
            move(storedX, storedY);
    }

    loadDisplaySettings();

    menuBar()->setStyleSheet(menuBar()->styleSheet() +
                             QStringLiteral("QMenuBar {background-color: #444444;}"
                                            "QMenuBar::item {padding: 5px 6px; background-color: #444444;}"
                                            "QMenuBar::item:selected { background-color: #888888;}"));
    buildMenus();
    loadShortcutOverrides();
    installShortcutGuard();

    wirePanelsAndActions();
    connectFileActions();
    createTimelapseController();

    canvasWindow->setFocus();
}

qtMainAppWindow::~qtMainAppWindow()
{
    storeSettings();

    delete clipboardLayer;
    clipboardLayer = nullptr;

    // While the window is whole: each closing is announced and whatever holds it lets go.
    controller->closeAll();

    // Only this run's temporary folders and abandoned ones: another running instance may still
    // work in its own.
    tempFolders.cleanUpTempFolders();
    // The preferences are written when the store is destroyed with the other members.
}

Document* qtMainAppWindow::currentDocument() const
{
    return documents ? documents->current() : nullptr;
}

void qtMainAppWindow::loadDisplaySettings()
{
    const bool grid = preferences.getBool("DrawGrids", true, false);
    toolsWindow->setPixelGridChecked(grid);
    canvasWindow->setDrawPixelGrid(grid);
    canvasWindow->setOnionFramesBefore(preferences.getInt("OnionBeforeFrames", 1, false));
    canvasWindow->setOnionFramesAfter(preferences.getInt("OnionAfterFrames", 1, false));
    canvasWindow->setRecolorOnionSkin(preferences.getBool("RecolorOnionSkin", false, false));
    CanvasGridSettings gridLook;
    gridLook.gridLineSpacing = preferences.getInt("GridLineSpacing", 1, false);
    gridLook.gridLineAlpha = preferences.getFloat("GridLineAlpha", 0.5f, false);
    editorState->setGridSettings(gridLook);
    // The onion skin always starts off; "DrawOnionSkin" is only written.
    canvasWindow->onionSkinEnabled_ = false;
}

void qtMainAppWindow::storeSettings()
{
    preferences.setInt("WindowX", x(), false);
    preferences.setInt("WindowY", y(), false);
    preferences.setInt("WindowWidth", geometry().width(), false);
    preferences.setInt("WindowHeight", geometry().height(), false);
    preferences.setInt("PanelWidth", colorChooser->width(), false);
    preferences.setInt("TimelineHeight", animationTimeline->height(), false);
    preferences.setInt("LayersHeight", layersWindow->height(), false);
    preferences.setBool("DrawGrids", toolsWindow->gridButton->state == 1, false);
    preferences.setBool("DrawOnionSkin", canvasWindow->onionSkinEnabled(), false);
    preferences.setBool("RecolorOnionSkin", canvasWindow->recolorOnionSkin(), false);
    preferences.setInt("OnionBeforeFrames", canvasWindow->onionFramesBefore(), false);
    preferences.setInt("OnionAfterFrames", canvasWindow->onionFramesAfter(), false);
    preferences.setInt("GridLineSpacing", editorState->gridSettings().gridLineSpacing, false);
    preferences.setFloat("GridLineAlpha", editorState->gridSettings().gridLineAlpha, false);
    preferences.setString("BackgroundColor", storedColorText(toolsWindow->backgroundColor()), false);
    preferences.setString("PaintColor", storedColorText(editorState->paintColor()), false);
}

void qtMainAppWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    layoutPanels();
}

void qtMainAppWindow::showEvent(QShowEvent* event)
{
    // Every show returns the window to the stored size.
    const int w = preferences.getInt("WindowWidth", windowWidth, false);
    const int h = preferences.getInt("WindowHeight", windowHeight, false);
    resize(std::max(w, minimumWindowSize), std::max(h, minimumWindowSize));
    QMainWindow::showEvent(event);
}
