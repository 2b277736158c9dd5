#pragma once
// The main window's own data, shared by the files the window is split over (mainappwindow.cpp and
// the mainwindow_<concern>.cpp files). Nothing outside those files includes this header.

#include "interface/services/preferencesstore.h"
#include "interface/services/tempfolders.h"
#include "interface/services/timelapsecontroller.h"
#include "interface/shell/coloroperations.h"
#include "interface/shell/commands.h"
#include "interface/shell/documentfiles.h"
#include "interface/shell/editoperations.h"
#include "interface/shell/exportoperations.h"
#include "interface/shell/layereffectpresets.h"
#include "interface/shell/mainappwindow.h"
#include "interface/shell/paletteoperations.h"
#include "interface/shell/projectoperations.h"
#include "interface/shell/spritesheetimport.h"
#include "interface/shell/timelapseoperations.h"
#include "interface/shell/tooloperations.h"
#include "interface/shell/viewoperations.h"
#include "interface/widgets/messagebox.h"
#include "tarrowind_std_core/data/twstring.h"

#include <QImage>
#include <QKeySequence>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QMenu;
class QPushButton;
class QTabWidget;
class qtWidgetDivider;
class qtImageButton;
class qtColorDropper;

struct qtMainAppWindow::Private {
    // First, so it goes last: every box of the window and of what it hands them to.
    MessageBoxes messageBoxes;

    // ---- release and help pages ----
    int newFeaturesVersion = 39;
    std::string newFeaturesText;
    TWString versionLabel;
    // Every command's action under its UTF-8 menu text, and its default shortcut (from the
    // command table; the shortcuts dialog and the stored overrides use these).
    std::map<std::string, QAction*> actionsByText;
    std::map<std::string, QKeySequence> defaultShortcuts;

    // ---- layout defaults and limits (the live sizes are the panels' own) ----
    int panelWidth = 270;
    int timelineHeight = 130;
    int rightColumnMinWidth = 200;
    int canvasMinWidth = 100;
    int timelineMinHeight = 85;
    int layersHeight = 170;
    int layersMinHeight = 100;
    int toolsBarHeight = 60;
    int windowX = 100;
    int windowY = 100;
    int windowWidth = 1100;
    int windowHeight = 750;
    int minimumWindowSize = 500;

    // A child owning the document list; every edit of the documents, and every document opened or
    // closed, passes it.
    DocumentController* controller = nullptr;
    // A child: the paint colour, palette, tiling, grid and active chooser, handed to the canvas
    // and its tools, the panels and the docked chooser.
    EditorState* editorState = nullptr;

    // The open-recent submenu (owned by the File menu), rebuilt each time it opens.
    QMenu* openRecentMenu = nullptr;

    // ---- panels (Qt children unless stated) ----
    QWidget* centralArea = nullptr;
    qtCanvasWindow* canvasWindow = nullptr;
    qtLayersWindow* layersWindow = nullptr;
    QTabWidget* effectsTabs = nullptr;
    qtLayerEffectsWindow* layerEffectsWindow = nullptr;  // the only page of effectsTabs
    qtAnimationTimeline* animationTimeline = nullptr;
    qtToolsWindow* toolsWindow = nullptr;
    qtColorChooser* colorChooser = nullptr;      // the docked chooser of the paint colour
    QPushButton* colorChooserCatcher = nullptr;  // hidden, full window: closes the floating chooser
    qtWidgetDivider* rightDivider = nullptr;
    qtWidgetDivider* timelineDivider = nullptr;
    qtWidgetDivider* layersDivider = nullptr;
    qtImageButton* newProjectButton = nullptr;
    qtImageButton* openButton = nullptr;
    qtColorDropper* colorDropper = nullptr;  // hidden until a pick starts

    // ---- document and export state ----
    // The temporary folders of this window's saves, loads and preset operations.
    TempFolders tempFolders;
    PreferencesStore preferences{TWString()};
    int defaultColorManagementScheme = 1;
    bool closeRequested = false;

    // ---- the operations of the edit, view, palette, colour and tool commands ----
    std::unique_ptr<EditOperations> editOperations;
    std::unique_ptr<ViewOperations> viewOperations;
    std::unique_ptr<PaletteOperations> paletteOperations;
    std::unique_ptr<ColorOperations> colorOperations;
    std::unique_ptr<ToolOperations> toolOperations;

    std::unique_ptr<CommandActions> commands;

    // ---- file, project, export, sprite-sheet, preset and time-lapse operations ----
    // After the services they are handed, so they go first.
    std::unique_ptr<DocumentFiles> documentFiles;
    std::unique_ptr<ProjectOperations> projectOperations;
    std::unique_ptr<ExportOperations> exportOperations;
    std::unique_ptr<SpriteSheetImport> spriteSheetImport;
    std::unique_ptr<LayerEffectPresets> layerEffectPresets;
    // Holds the shared record while a recording runs; being the last member it goes first, so a
    // recording still running when the window is destroyed is stopped and its file finished
    // while the preferences still exist.
    std::unique_ptr<TimelapseOperations> timelapse;
};
