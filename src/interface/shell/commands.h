#pragma once
// The main window's commands: every menu entry and every menu shortcut, declared once in one
// table (commandTable() in commands.cpp) with a constant id, the entry's text, its default
// shortcut, the menu it sits in, whether it is checkable, and the functions that say whether it is
// enabled and checked and what it does. The menus, the shortcuts dialog's lists and the stored
// shortcut overrides (keyed on the text) all come from the table; an id or name that no command
// has stops the program instead of doing nothing.

#include <QKeySequence>

#include <map>
#include <string>
#include <vector>

class ColorOperations;
class Document;
class DocumentController;
class EditOperations;
class PaletteOperations;
class QAction;
class QMenu;
class QMenuBar;
class QObject;
class qtMainAppWindow;
class ToolOperations;
class ViewOperations;

// In menu order; the names (Command::name) are these ids in lower camel case.
enum class CommandId : int {
    // File
    NewProject,
    Open,
    ImportImage,
    ImportSpritesheet,
    Save,
    SaveAs,
    ExportProjectTemplate,
    Export,
    ExportSelected,
    ImportLayerEffects,
    ExportLayerEffects,
    ToggleTimelapse,
    TimelapseSettings,
    // Edit
    Undo,
    Redo,
    NewPixelLayerHigh,
    NewPixelLayerLow,
    NewVectorLayer,
    Copy,
    Paste,
    PasteLayerEffectsReplace,
    PasteLayerEffectsAppend,
    PasteLayerTransform,
    DuplicateLayer,
    DeleteLayer,
    FlipLayerHorizontal,
    FlipLayerVertical,
    ResizeProject,
    BakeProjectResolution,
    BakeProjectResolutionAndEffects,
    BakeLayerResolution,
    BakeLayerResolutionAndEffects,
    BakeLayerTransform,
    ColorScheme0,
    ColorScheme1,
    ColorScheme2,
    ColorScheme3,
    ColorScheme4,
    ConvertGifsToSrgb,
    KeyboardShortcuts,
    // Tools
    SelectTool,
    AreaSelectTool,
    TransformTool,
    PencilTool,
    BrushTool,
    MaskBrushTool,
    FillTool,
    ShapeTool,
    EraseTool,
    CurveTool,
    ColorPicker,
    IncreaseBrushRadius,
    DecreaseBrushRadius,
    AddColorToPalette,
    RemoveColorFromPalette,
    NextPaletteColor,
    PreviousPaletteColor,
    MakePaletteGradient,
    AddDocumentColorsToPalette,
    AutoSortPalette,
    ClearPalette,
    ExportPalette,
    ImportPalette,
    // View
    ShowTimeline,
    ShowPreviewWindow,
    PreviewOnTop,
    TogglePixelPreview,
    Zoom100,
    Zoom200,
    Zoom400,
    Zoom800,
    ZoomToFit,
    ZoomIn,
    ZoomOut,
    TileHorizontal,
    TileVertical,
    ToggleReferenceImages,
    ReferenceImagesAbove,
    ReferenceImagesBelow,
    GridAppearance,
    // Animation
    NextFrame,
    PreviousFrame,
    ShowOnionSkin,
    RecolorOnionSkin,
    OnionBefore0,
    OnionBefore1,
    OnionBefore2,
    OnionAfter0,
    OnionAfter1,
    OnionAfter2,
    // Help
    HowToPage,
    SampleFilesPage,
    FeedbackPage,

    Count
};

// The menus and submenus a command can sit in.
enum class CommandGroup : int {
    File,
    OpenRecent,
    Edit,
    ColorManagement,
    Tools,
    View,
    Animation,
    OnionSkinOptions,
    Help,

    Count
};

// What a command works on: the window's services and panels, and the document controller
// (both read when the command runs).
struct CommandContext {
    qtMainAppWindow* window = nullptr;
    DocumentController* controller() const;
    // The controller's current document; null when there is none.
    Document* document() const;
    // The window's operations by concern.
    EditOperations& edits() const;
    ViewOperations& view() const;
    PaletteOperations& palette() const;
    ColorOperations& colors() const;
    ToolOperations& tools() const;
};

struct Command {
    CommandId id;
    const char* name;      // the entry's object name, as tests and scripts find it ("newProject")
    const char* text;      // UTF-8 menu text; the stored shortcut overrides are keyed on it
    const char* shortcut;  // the default, in QKeySequence's text form; "" for none
    CommandGroup group;
    bool separatorBefore;  // a separator above the entry in its menu
    bool checkable;
    // Null: always enabled.
    bool (*enabled)(const CommandContext&);
    // The checked state (checkable commands only).
    bool (*checked)(const CommandContext&);
    // What it does; checked is the state a checkable entry was switched to (false otherwise).
    void (*run)(const CommandContext&, bool checked);
};

// A menu of the menu bar (parent Count) or a submenu of another menu.
struct CommandMenu {
    CommandGroup group;
    const char* name;  // the object name of the menu's own entry ("fileMenu")
    const char* title;
    CommandGroup parent;
    // A submenu's place in its parent: just above that entry (with its separator after the
    // submenu); Count: after the parent's last entry.
    CommandId before;
    bool separatorBefore;
};

// Every command, the row of id i at index i.
const std::vector<Command>& commandTable();
// The menu bar's menus in order, then the submenus.
const std::vector<CommandMenu>& commandMenuTable();
// The command of id; stops the program for an id outside the table.
const Command& command(CommandId id);
// The id of the command named name (Command::name); false when no command has that name.
bool commandIdByName(const std::string& name, CommandId* id);
// The default shortcut of a row (empty when it has none).
QKeySequence defaultShortcut(const Command& row);
// The first fault found in a table, in words; empty when the table is sound: rows out of id order,
// a row without a name, text, known group or run function, a checkable row without a checked
// function (or the reverse), a name or text used twice, a shortcut that does not parse or that
// two rows share, a menu without a title, with an unknown parent or inside a submenu.
std::string commandTableFault(const std::vector<Command>& table, const std::vector<CommandMenu>& menus);

// The menus of a command table built in a menu bar, one action per command, each connected to its
// command's run function (with receiver as the connections' context) followed by syncStates.
class CommandActions {
public:
    // Stops the program when the table has a fault.
    CommandActions(QMenuBar* bar, QObject* receiver, CommandContext context,
                   const std::vector<Command>& table = commandTable(),
                   const std::vector<CommandMenu>& menus = commandMenuTable());
    CommandActions(const CommandActions&) = delete;
    CommandActions& operator=(const CommandActions&) = delete;

    QAction* action(CommandId id) const;
    QMenu* menu(CommandGroup group) const;
    // The top-level menus in menu-bar order.
    std::vector<QMenu*> topMenus() const;
    // Every entry's enabled and checked state from its command's functions.
    void syncStates() const;
    // Every action under its text, and every default shortcut under its text (for the shortcuts
    // dialog and the stored overrides).
    std::map<std::string, QAction*> actionsByText() const;
    std::map<std::string, QKeySequence> defaultShortcuts() const;

private:
    const std::vector<Command>& table_;
    CommandContext context_;
    std::vector<QAction*> actions_;  // by id
    std::vector<QMenu*> menus_;      // by group
    std::vector<QMenu*> topMenus_;
};
