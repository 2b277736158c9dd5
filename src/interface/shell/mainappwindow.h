#pragma once
// qtMainAppWindow: the program's one top-level window and the hub of the interface. It owns the
// open documents and the preferences, creates every panel as a child and places them by hand,
// builds the six menus, and stores its geometry and display settings when it is destroyed.
//
// Panels never call each other: they emit signals and the window acts on them. The window has
// no Q_OBJECT: every connection names a member function or a function object.
//
// The class is split over several files by concern (mainappwindow.cpp: construction and
// destruction; mainwindow_layout.cpp; mainwindow_menus.cpp; mainwindow_shortcuts.cpp and one
// mainwindow_<concern>.cpp per further concern). Its data is private, in mainappwindow_p.h, which
// only those files include; others reach the window through the accessors below and its commands
// (runCommand, action). The edit, view, palette, colour and tool operations are classes of their
// own (editoperations.h, ...), which the window owns and its commands run.

#include "document/document.h"
#include "interface/shell/commands.h"
#include "interface/services/exportplan.h"
#include "interface/services/preferencesstore.h"
#include "interface/services/tempfolders.h"
#include "interface/services/timelapsecontroller.h"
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
class EditOperations;
class EditorState;
class PaletteOperations;
class ToolOperations;
class ViewOperations;
class MessageBoxes;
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

// The choices of the export dialogs besides the size: the pixel ratio of the size dialog (the
// crop of a selected-layer export) and the loop count of an animated export.
struct ExportChoices {
    float scale = 1.0f;
    int loopCount = 1;
};

class qtMainAppWindow : public QMainWindow
{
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
    // The file the current document is saved to without asking; empty when it has none.
    const TWString& documentPath() const;
    // The current document's name, which save as and template export offer.
    const TWString& documentName() const;
    // The time-lapse recording of the File menu.
    const TimelapseController& timelapse() const;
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

    // ==== signal wiring (mainwindow_wiring.cpp) ====
public:
    // ---- wiring and refresh (mainwindow_wiring.cpp) ----
    // The current document to the layers panel, the layer-effects window and the timeline;
    // nothing without one.
    void refreshSideWindows();
    // After a document was created, opened, closed, resized or baked: the panels get the current
    // document (or null), the canvas refits, the tools panel and reference entries follow it.
    void documentChanged();
    void drawingChanged();
    void layerChanged();
    void syncToolsWindow();
    // The canvas takes the current document: its view refits when the size changed, when it is
    // fitted or when alwaysFit; the tools get the document and the view.
    void handDocumentToCanvas(bool alwaysFit);

protected:
    // While the dropper shows: a move updates its magnifier, a press picks the colour
    // (ColorOperations).
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    // ==== export and sprite-sheet import (mainwindow_export.cpp,
    // mainwindow_spritesheet.cpp; ExportFormat and the plans in exportplan.h) ====
public:
    // ---- export (mainwindow_export.cpp) ----
    void exportAll();
    void exportSelected();
    // The ten rows of the export table, in the order the preferences store.
    static TWArray<ExportFormat> exportFormats();
    // Steps after the dialogs: renders the frames and writes the chosen row to path at
    // width x height (before the crop of an export of the selected layer). Every failure is
    // shown through the message box; an existing file at path survives a failed export. Runs on
    // a worker behind a progress dialog (runBackgroundWork); a cancelled export writes nothing.
    // True when the file was written.
    bool writeExport(int row, int width, int height, bool selectionOnly, const TWString& path,
                     ExportChoices choices = ExportChoices());

    // ---- sprite-sheet import (mainwindow_spritesheet.cpp) ----
    void importSpritesheet();
    // Slices image by grid into the frames of a new layer named name, in the current document
    // (one undo step) or in a new one. False, with a message shown, for a grid that cannot be
    // made; false without a message for an empty area (as the dialog's cancel).
    bool importSpritesheetImage(const IntImage& image, const SpriteGrid& grid, const TWString& name);

    // ==== document save, open and import, project actions, window events
    // (mainwindow_file.cpp, mainwindow_project.cpp, mainwindow_events.cpp) ====
public:
    // ---- save (mainwindow_file.cpp) ----
    // "tgf" (every written document), then "pad" (accepted when opening).
    static TWArray<TWString> documentExtensions();
    // Writes the current document (templates: every bitmap blank). A failed write is reported and
    // leaves the document, currentPath and the recent files as they were. Written on a worker
    // (runBackgroundWork); a change that waited for it leaves the document unsaved. The writer's
    // result.
    bool saveDocument(const TWString& path, bool asTemplate);
    // To currentPath, else through the save-as dialog; true only when the document was written.
    bool save();
    // True only when a path was chosen and written.
    bool saveDocumentAs();
    void exportProjectTemplate();
    // Before the current document is replaced or the window closes: 0 stop (cancelled, or the
    // chosen save did not happen), 1 don't save, 2 saved or nothing to save.
    int maybeSave();
    // Newest first, at most 10, no duplicates or empty entries; saved at once.
    void addRecentFile(const TWString& path);
    // The file name save-as and template export offer for a document name: the name without its
    // extension (a '.' at the start is not one) + ".tgf".
    static TWString saveAsFileName(const TWString& name);

    // ---- open and import (mainwindow_file.cpp) ----
    // Dropped files and file-open events: decides by extension and may ask to import.
    void openPath(const TWString& path);
    // Loads a document, SVG, GIF or image; with import, adds it to the current document as one
    // undo step.
    void openDocument(const TWString& path, bool import);
    void openDocumentDialog();
    // The size the SVG import offers for a drawing of that size.
    static QSize svgProposedSize(int svgWidth, int svgHeight);
    // Deletes every document once the tools and panels have let go of them.
    void closeAllDocuments();

    // ---- project actions (mainwindow_project.cpp) ----
    static TWArray<TWString> svgExtensions();
    void newDocument();
    void resizeProject();
    void importImage();
    // Whether a project of that full size can be made and saved so that it opens again; false
    // after telling the user.
    bool projectSizeAccepted(int width, int height);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // ==== layer-effect presets (mainwindow_presets.cpp) ====
public:
    // ---- layer-effect presets (mainwindow_presets.cpp) ----
    void importLayerEffects();
    void exportLayerEffects();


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

public:
    // ---- time-lapse recording (mainwindow_timelapse.cpp) ----
    // The File menu's settings dialog and start / stop.
    void timelapseSettings();
    void toggleTimelapseRecording();

private:
    // The window's own steps, reached through its commands and its panels' signals.

    // The colour chooser's height for a palette of the given number of rows.
    int colorChooserHeight(int paletteRows) const;
    void loadShortcutOverrides();
    // The constructor's hook: panels connected, the recent-files submenu's rebuild, the tools
    // panel and the menu states synchronised with the (empty) document list.
    void wirePanelsAndActions();
    // The panels' connections of the constructor (the by-name pair and the layout are made there).
    void connectPanelSignals();
    void currentLayerChanged();
    void updateTimeline();
    void rebuildRecentFilesMenu();
    void timelinePlayPauseClicked();
    void exportImage(bool selectionOnly);
    // The box of a file that gives nothing: its name and the cause (words following "it").
    void showOpenFailure(const TWString& path, const std::string& cause, bool import);
    // The start buttons, the recent files' open and dropped files (called from the constructor).
    void connectFileActions();
    void createTimelapseController();
};

// The docked (floating false) or floating colour chooser's style sheet.
QString colorChooserStyleSheet(bool floating);
