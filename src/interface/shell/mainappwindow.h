#pragma once
// qtMainAppWindow: the program's one top-level window and the hub of the interface. It owns the
// open documents and the preferences, creates every panel as a child and places them by hand,
// builds the six menus, and stores its geometry and display settings when it is destroyed.
//
// Panels never call each other: they emit signals and the window acts on them. The panels and
// the canvas follow the document controller's announcements themselves, so whatever edits a
// document (a command, a panel, a tool) refreshes nothing by hand. The window has no Q_OBJECT:
// every connection names a member function or a function object.
//
// The class is split over several files by concern (mainappwindow.cpp: construction and
// destruction; mainwindow_layout.cpp; mainwindow_menus.cpp; mainwindow_shortcuts.cpp and one
// mainwindow_<concern>.cpp per further concern). Its data is private, in mainappwindow_p.h, which
// only those files include; others reach the window through the accessors below and its commands
// (runCommand, action). The edit, view, palette, colour and tool operations are classes of their
// own (editoperations.h, ...), which the window owns and its commands run.

#include "document/document.h"
#include "interface/shell/commands.h"
#include "interface/services/preferencesstore.h"
#include "interface/services/tempfolders.h"
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twstring.h"

#include <QMainWindow>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

class ColorOperations;
class DocumentController;
class DocumentFiles;
class EditOperations;
class EditorState;
class ExportOperations;
class LayerEffectPresets;
class PaletteOperations;
class ToolOperations;
class ViewOperations;
class MessageBoxes;
class ProjectOperations;
class SpriteSheetImport;
class TimelapseOperations;
class DocumentLayer;
class QAction;
class QKeyEvent;
class qtAnimationPreviewWindow;
class qtAnimationTimeline;
class qtCanvasWindow;
class qtColorChooser;
class qtLayerEffectsWindow;
class qtLayersWindow;
class qtToolsWindow;

class qtMainAppWindow : public QMainWindow {
public:
    qtMainAppWindow();
    ~qtMainAppWindow() override;

    // ---- what others reach the window through ----
    // Every edit of the documents, and every document opened or closed, passes it (a child).
    DocumentController* controller() const;
    // The paint colour, palette, tiling, grid and active chooser (a child).
    EditorState* editorState() const;
    // The stored settings, written back when the window goes.
    PreferencesStore& preferences() const;
    // The temporary folders of this window's saves, loads and preset operations.
    TempFolders& tempFolders() const;
    // The message boxes of this window and of what it hands them to.
    MessageBoxes& messageBoxes() const;
    // The panels (children of the window).
    qtCanvasWindow* canvas() const;
    qtLayersWindow* layersPanel() const;
    qtLayerEffectsWindow* layerEffectsPanel() const;
    qtAnimationTimeline* timeline() const;
    qtToolsWindow* toolsPanel() const;
    // The docked chooser of the paint colour and the palette.
    qtColorChooser* colorChooser() const;
    // The animation preview while it is open; null otherwise.
    qtAnimationPreviewWindow* previewWindow() const;
    // The colour-management scheme in use (0..4).
    int colorManagementScheme() const;
    // The file, project, export, sprite-sheet, layer-effect preset and time-lapse operations
    // (the window's; the commands of the File menu and Resize project call them).
    DocumentFiles* documentFiles() const;
    ProjectOperations* projectOperations() const;
    ExportOperations* exportOperations() const;
    SpriteSheetImport* spriteSheetImport() const;
    LayerEffectPresets* layerEffectPresets() const;
    TimelapseOperations* timelapseOperations() const;
    // The operations of the Edit, View, Animation, Help and Tools entries and of the panels'
    // colour and tool controls (children of the window's lifetime).
    EditOperations* editOperations() const;
    ViewOperations* viewOperations() const;
    PaletteOperations* paletteOperations() const;
    ColorOperations* colorOperations() const;
    ToolOperations* toolOperations() const;

    // The current document; null when there is none.
    Document* currentDocument() const;

    // ---- panel layout (mainwindow_layout.cpp) ----
    // Places every panel for the window's size, the panels' own sizes and "ShowTimeline".
    void layoutPanels();

    // ---- commands and menus (commands.h, mainwindow_menus.cpp) ----
    // The menu action of a command.
    QAction* action(CommandId id) const;
    // The action of the command with that name (commands.h); stops the program when no command
    // has it.
    QAction* action(const std::string& name) const;
    // Runs a command as its menu entry or shortcut does (a checkable one switches over); nothing
    // while it is disabled.
    void runCommand(CommandId id);
    // Every entry's enabled and checked state from its command.
    void syncCommandStates();
    // Stores "ConvertGifsToSrgbOnExport" (0 or 1) and checks the menu entry.
    void setConvertGifsToSrgb(bool on);

    // ---- colour-management scheme (coloroperations.h) ----
    // Makes a scheme (0..4; others give the default) current, as a loaded document asks: stored,
    // checked in the menu and handed as a working profile to every view that shows colours.
    void setColorManagementScheme(int scheme);

    // ---- shortcut overrides (mainwindow_shortcuts.cpp) ----
    void saveShortcutOverrides();
    void showShortcutsDialog();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The menus from the command table, their initial states, and the maps of the overrides.
    void buildMenus();
    // Lays out the panels' dividers and the connections the layout itself needs.
    void setUpDividers();
    void connectLayoutSignals();
    // Keeps one-key shortcuts away from focused text and number fields; Return in one gives the
    // focus back to the canvas, Tab commits it as Return does.
    void installShortcutGuard();
    void handleFieldKey(QObject* watched, const QKeyEvent* key);
    void loadDisplaySettings();
    void storeSettings();

    struct Private;
    std::unique_ptr<Private> d;

    // The operation objects of the edit, view, palette, colour and tool commands, made once the
    // panels exist (before the menus, whose states they report).
    void createEditingOperations();

protected:
    // While the dropper shows: a move updates its magnifier, a press picks the colour
    // (ColorOperations).
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    // ==== window events (mainwindow_events.cpp) ====
protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // ==== start-up (mainwindow_startup.cpp, main.cpp) ====
public:
    // Shows this version's new features once: OK stores newFeaturesVersion under
    // "NewFeaturesPopupVersion" at once, the other button leaves the popup for the next start.
    void showNewFeatures();
    // Files handed over before the window existed (arguments, file-open events), in arrival
    // order: the last one opens as a new document (no extension test, no import question) once
    // maybeSave allows it; the earlier ones are dropped.
    void openHandedOverFiles(const TWArray<TWString>& paths);
    // Says once that the preferences file was damaged: what was reset and where the old file is
    // kept. Nothing when it loaded whole.
    void reportDamagedPreferences();

private:
    // The window's own steps, reached through its commands and its panels' signals.

    // The colour chooser's height for a palette of the given number of rows.
    int colorChooserHeight(int paletteRows) const;
    void loadShortcutOverrides();
    // The constructor's hook: panels connected, the recent-files submenu's rebuild, the tools
    // panel and the menu states synchronised with the (empty) document list.
    void wirePanelsAndActions();
    // The panels' connections of the constructor (the by-name pair and the layout are made there),
    // and the window's own reactions to the document controller.
    void connectPanelSignals();
    // ---- reactions (mainwindow_wiring.cpp) ----
    // Another current document (or none): the reference entries follow it; once there is one,
    // the start buttons go.
    void documentChanged();
    // A panel changed the drawing: the timeline repaints and a solo view of the current layer ends.
    void drawingChanged();
    // The layers panel changed the current layer or the tree: the current tool is told.
    void layerChanged();
    void updateTimeline();
    void rebuildRecentFilesMenu();
    void timelinePlayPauseClicked();
    // The file, project, export, sprite-sheet, preset and time-lapse operations, and the start
    // buttons and drops that reach them (called from the constructor).
    void createFileOperations();
};

// The docked (floating false) or floating colour chooser's style sheet.
QString colorChooserStyleSheet(bool floating);
