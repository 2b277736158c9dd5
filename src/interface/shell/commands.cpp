/*
 * Builds the menu bar from one table of commands and one table of menus. Each command row gives an
 * id, an object name, a menu text, a default shortcut, a menu group, a separator flag, a checkable
 * flag and optional enabled and checked callbacks, plus a run callback; each runs against a
 * CommandContext that reaches the main window's operation objects. commandTableFault checks both
 * tables, and CommandActions refuses a faulty pair, then makes one QAction per row and places
 * submenus among their parent's entries. After each trigger, and whenever a menu is about to show,
 * syncStates recomputes every action's enabled and checked state from the callbacks, which is what
 * keeps the one-of-several choices exclusive.
 */
#include "interface/shell/commands.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <cstdio>
#include <set>

#include "document/document.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/toolmanager.h"
#include "interface/controller/documentcontroller.h"
#include "interface/panels/layerswindow.h"
#include "interface/shell/coloroperations.h"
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
#include "tarrowind_std_core/data/twcheck.h"

// Returns null when no window is set, so controller() and document() can be called at any time.
DocumentController* CommandContext::controller() const
{
    return window ? window->controller() : nullptr;
}

// Null when there is no window, no controller or no open document; referencePosition relies on the
// null case to fall back to the stored preference.
Document* CommandContext::document() const
{
    DocumentController* c = controller();
    return c ? c->document() : nullptr;
}

// Unlike controller(), this and the accessors below dereference window and what it returns with no
// null check, so callers need a window whose operation objects exist.
EditOperations& CommandContext::edits() const
{
    return *window->editOperations();
}

ViewOperations& CommandContext::view() const
{
    return *window->viewOperations();
}

PaletteOperations& CommandContext::palette() const
{
    return *window->paletteOperations();
}

ColorOperations& CommandContext::colors() const
{
    return *window->colorOperations();
}

ToolOperations& CommandContext::tools() const
{
    return *window->toolOperations();
}

namespace {

using Ctx = const CommandContext&;
using G = CommandGroup;
using Id = CommandId;

// ---- what the rows share ----

bool tilesHorizontally(Ctx c)
{
    // Shared by both tiling rows: each row reads the other axis here, so turning one axis on or
    // off leaves the other as it is.
    return c.window->editorState()->tileHorizontal();
}

bool tilesVertically(Ctx c)
{
    return c.window->editorState()->tileVertical();
}

// Where reference images are drawn: the current document's choice, else the stored one.
int referencePosition(Ctx c)
{
    // Document value first, so a document's own choice wins over the preference while it is open.
    if (Document* doc = c.document())
        return doc->referencePosition;
    // With no document and nothing stored this gives -1, which the rows below read as "below",
    // since only values of 0 or more count as "above".
    return c.window->preferences().getInt("DrawReferenceImagesPosition", -1, false);
}

// One instance per scheme number, so each colour-management row gets its own plain function
// pointer for its checked callback.
template <int Scheme>
bool schemeChecked(Ctx c)
{
    return c.colors().colorManagementScheme() == Scheme;
}

// The checked flag is ignored: a scheme row always selects its scheme, even when clicked while
// already checked, and syncStates then re-checks it and unchecks the others.
template <int Scheme>
void useScheme(Ctx c, bool)
{
    c.colors().setColorManagementScheme(Scheme);
}

// Ignores the checked flag; the tool number comes from the row's template argument.
template <int Tool>
void chooseTool(Ctx c, bool)
{
    c.tools().toolActionTriggered(Tool);
}

// Checked only when the canvas's frames-before count equals this row's count, so of the rows 0, 1
// and 2 at most one is checked.
template <int Frames>
bool onionBeforeChecked(Ctx c)
{
    return c.window->canvas()->onionFramesBefore() == Frames;
}

template <int Frames>
bool onionAfterChecked(Ctx c)
{
    return c.window->canvas()->onionFramesAfter() == Frames;
}

// The first argument picks the side: true sets frames before, false (in onionAfter) frames after.
template <int Frames>
void onionBefore(Ctx c, bool)
{
    c.view().setOnionFrames(true, Frames);
}

template <int Frames>
void onionAfter(Ctx c, bool)
{
    c.view().setOnionFrames(false, Frames);
}

// Names the two flag positions of a row so table entries read as kSep or kCheck rather than bare
// true.
constexpr bool kSep = true;  // a separator above the row
// A row with kCheck must also give a checked callback and a row without it must not;
// commandTableFault rejects both mismatches. Rows are listed in CommandId order, because command()
// and the actions vector index by id and the check requires row i to carry id i. Within one group,
// table order is menu order.
constexpr bool kCheck = true;

// clang-format off
const std::vector<Command> kTable = {
    // ---- File ----
    {Id::NewProject, "newProject", "New project…", "Ctrl+n", G::File, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.window->projectOperations()->newDocument(); }},
    {Id::Open, "open", "Open…", "Ctrl+o", G::File, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.window->documentFiles()->openDocumentDialog(); }},
    {Id::ImportImage, "importImage", "Import image or SVG…", "Ctrl+i", G::File, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.window->documentFiles()->importImage(); }},
    {Id::ImportSpritesheet, "importSpritesheet", "Import sprite sheet…", "", G::File, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.window->spriteSheetImport()->importSpritesheet(); }},
    {Id::Save, "save", "Save project", "Ctrl+s", G::File, kSep, false, nullptr, nullptr,
     [](Ctx c, bool) { c.window->documentFiles()->save(); }},
    {Id::SaveAs, "saveAs", "Save project as…", "Ctrl+Shift+s", G::File, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.window->documentFiles()->saveDocumentAs(); }},
    {Id::ExportProjectTemplate, "exportProjectTemplate", "Export project template…", "", G::File, false, false,
     nullptr, nullptr, [](Ctx c, bool) { c.window->documentFiles()->exportProjectTemplate(); }},
    {Id::Export, "export", "Export…", "Ctrl+e", G::File, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.window->exportOperations()->exportAll(); }},
    {Id::ExportSelected, "exportSelected", "Export selected layer…", "Ctrl+Shift+e", G::File, false, false, nullptr,
     nullptr, [](Ctx c, bool) { c.window->exportOperations()->exportSelected(); }},
    {Id::ImportLayerEffects, "importLayerEffects", "Import layer effects…", "", G::File, kSep, false, nullptr, nullptr,
     [](Ctx c, bool) { c.window->layerEffectPresets()->importLayerEffects(); }},
    {Id::ExportLayerEffects, "exportLayerEffects", "Export layer effects…", "", G::File, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.window->layerEffectPresets()->exportLayerEffects(); }},
    {Id::ToggleTimelapse, "toggleTimelapse", "Start or stop time-lapse recording", "", G::File, kSep, false, nullptr,
     nullptr, [](Ctx c, bool) { c.window->timelapseOperations()->toggleTimelapseRecording(); }},
    {Id::TimelapseSettings, "timelapseSettings", "Time-lapse settings…", "", G::File, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.window->timelapseOperations()->timelapseSettings(); }},

    // ---- Edit ----
    {Id::Undo, "undo", "Undo", "Ctrl+z", G::Edit, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.edits().undo(); }},
    {Id::Redo, "redo", "Redo", "Shift+Ctrl+z", G::Edit, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.edits().redo(); }},
    {Id::NewPixelLayerHigh, "newPixelLayerHigh", "New pixel layer (high resolution)", "", G::Edit, kSep, false,
     nullptr, nullptr, [](Ctx c, bool) { c.edits().newPixelLayerHigh(); }},
    {Id::NewPixelLayerLow, "newPixelLayerLow", "New pixel layer (low resolution)", "", G::Edit, false, false, nullptr,
     nullptr, [](Ctx c, bool) { c.edits().newPixelLayerLow(); }},
    {Id::NewVectorLayer, "newVectorLayer", "New vector layer", "", G::Edit, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.edits().newVectorLayer(); }},
    {Id::Copy, "copy", "Copy", "Ctrl+c", G::Edit, kSep, false, nullptr, nullptr,
     [](Ctx c, bool) { c.edits().copyToClipboard(); }},
    {Id::Paste, "paste", "Paste", "Ctrl+v", G::Edit, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.edits().pasteFromClipboard(); }},
    {Id::PasteLayerEffectsReplace, "pasteLayerEffectsReplace", "Paste layer effects (replace)", "Shift+Ctrl+v",
     G::Edit, false, false, nullptr, nullptr, [](Ctx c, bool) { c.edits().pasteLayerEffects(true); }},
    {Id::PasteLayerEffectsAppend, "pasteLayerEffectsAppend", "Paste layer effects (append)", "", G::Edit, false,
     false, nullptr, nullptr, [](Ctx c, bool) { c.edits().pasteLayerEffects(false); }},
    {Id::PasteLayerTransform, "pasteLayerTransform", "Paste layer transform", "Alt+Shift+v", G::Edit, false, false,
     nullptr, nullptr, [](Ctx c, bool) { c.edits().pasteLayerTransform(); }},
    {Id::DuplicateLayer, "duplicateLayer", "Duplicate layer", "Ctrl+d", G::Edit, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.window->layersPanel()->duplicateLayerButtonClicked(); }},
    {Id::DeleteLayer, "deleteLayer", "Delete layer", "Ctrl+Delete", G::Edit, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.window->layersPanel()->deleteLayerButtonClicked(); }},
    {Id::FlipLayerHorizontal, "flipLayerHorizontal", "Flip layer horizontally", "", G::Edit, kSep, false, nullptr,
     nullptr, [](Ctx c, bool) { c.edits().flipLayerHorizontal(); }},
    {Id::FlipLayerVertical, "flipLayerVertical", "Flip layer vertically", "", G::Edit, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.edits().flipLayerVertical(); }},
    {Id::ResizeProject, "resizeProject", "Resize project…", "", G::Edit, kSep, false, nullptr, nullptr,
     [](Ctx c, bool) { c.window->projectOperations()->resizeProject(); }},
    {Id::BakeProjectResolution, "bakeProjectResolution", "Bake project resolution", "", G::Edit, false, false,
     nullptr, nullptr, [](Ctx c, bool) { c.edits().bakeProjectResolution(); }},
    {Id::BakeProjectResolutionAndEffects, "bakeProjectResolutionAndEffects", "Bake project resolution and effects",
     "", G::Edit, false, false, nullptr, nullptr, [](Ctx c, bool) { c.edits().bakeProjectResolutionAndEffects(); }},
    {Id::BakeLayerResolution, "bakeLayerResolution", "Bake layer resolution", "", G::Edit, false, false, nullptr,
     nullptr, [](Ctx c, bool) { c.edits().bakeLayerResolution(); }},
    {Id::BakeLayerResolutionAndEffects, "bakeLayerResolutionAndEffects", "Bake layer resolution and effects", "",
     G::Edit, false, false, nullptr, nullptr, [](Ctx c, bool) { c.edits().bakeLayerResolutionAndEffects(); }},
    {Id::BakeLayerTransform, "bakeLayerTransform", "Bake layer transform", "", G::Edit, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.edits().bakeLayerTransform(); }},
    // Edit › Colour management: the five schemes are one choice, kept exclusive by the state.
    {Id::ColorScheme0, "colorScheme0", "No colour management", "", G::ColorManagement, false, kCheck, nullptr,
     schemeChecked<0>, useScheme<0>},
    {Id::ColorScheme1, "colorScheme1", "Work in sRGB", "", G::ColorManagement, false, kCheck, nullptr,
     schemeChecked<1>, useScheme<1>},
    {Id::ColorScheme2, "colorScheme2", "Convert to sRGB on export", "", G::ColorManagement, false, kCheck, nullptr,
     schemeChecked<2>, useScheme<2>},
    {Id::ColorScheme3, "colorScheme3", "Work in Adobe RGB", "", G::ColorManagement, false, kCheck, nullptr,
     schemeChecked<3>, useScheme<3>},
    {Id::ColorScheme4, "colorScheme4", "Convert to Adobe RGB on export", "", G::ColorManagement, false, kCheck,
     nullptr, schemeChecked<4>, useScheme<4>},
    {Id::ConvertGifsToSrgb, "convertGifsToSrgb", "Convert GIFs to sRGB on export", "", G::ColorManagement, kSep,
     kCheck, nullptr,
     [](Ctx c) { return c.window->preferences().getInt("ConvertGifsToSrgbOnExport", 1, false) != 0; },
     [](Ctx c, bool on) { c.window->setConvertGifsToSrgb(on); }},
    {Id::KeyboardShortcuts, "keyboardShortcuts", "Keyboard shortcuts…", "", G::Edit, kSep, false, nullptr, nullptr,
     [](Ctx c, bool) { c.window->showShortcutsDialog(); }},

    // ---- Tools ----
    {Id::SelectTool, "selectTool", "Select layer", "v", G::Tools, false, false, nullptr, nullptr,
     chooseTool<CANVAS_TOOL_POINTER>},
    {Id::AreaSelectTool, "areaSelectTool", "Select area", "", G::Tools, false, false, nullptr, nullptr,
     chooseTool<CANVAS_TOOL_AREA_SELECT>},
    {Id::TransformTool, "transformTool", "Transform layer", "t", G::Tools, false, false, nullptr, nullptr,
     chooseTool<CANVAS_TOOL_TRANSFORM>},
    {Id::PencilTool, "pencilTool", "Pencil", "p", G::Tools, false, false, nullptr, nullptr,
     chooseTool<CANVAS_TOOL_PENCIL>},
    {Id::BrushTool, "brushTool", "Brush", "b", G::Tools, false, false, nullptr, nullptr,
     chooseTool<CANVAS_TOOL_PAINT>},
    {Id::MaskBrushTool, "maskBrushTool", "Mask brush", "shift+b", G::Tools, false, false, nullptr, nullptr,
     chooseTool<CANVAS_TOOL_MASK_PAINT>},
    {Id::FillTool, "fillTool", "Fill", "f", G::Tools, false, false, nullptr, nullptr, chooseTool<CANVAS_TOOL_FILL>},
    {Id::ShapeTool, "shapeTool", "Shapes", "m", G::Tools, false, false, nullptr, nullptr,
     chooseTool<CANVAS_TOOL_SHAPES>},
    {Id::EraseTool, "eraseTool", "Eraser", "e", G::Tools, false, false, nullptr, nullptr,
     chooseTool<CANVAS_TOOL_ERASE>},
    {Id::CurveTool, "curveTool", "Curves", "a", G::Tools, false, false, nullptr, nullptr,
     chooseTool<CANVAS_TOOL_CURVES>},
    {Id::ColorPicker, "colorPicker", "Colour picker", "i", G::Tools, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.colors().startColorDropper(); }},
    {Id::IncreaseBrushRadius, "increaseBrushRadius", "Increase brush size", "]", G::Tools, kSep, false, nullptr,
     nullptr, [](Ctx c, bool) { c.tools().increaseBrushRadius(); }},
    {Id::DecreaseBrushRadius, "decreaseBrushRadius", "Decrease brush size", "[", G::Tools, false, false, nullptr,
     nullptr, [](Ctx c, bool) { c.tools().decreaseBrushRadius(); }},
    {Id::AddColorToPalette, "addColorToPalette", "Add colour to palette", "c", G::Tools, kSep, false, nullptr, nullptr,
     [](Ctx c, bool) { c.palette().addCurrentColorToPalette(); }},
    {Id::RemoveColorFromPalette, "removeColorFromPalette", "Remove colour from palette", "Shift+c", G::Tools, false,
     false, nullptr, nullptr, [](Ctx c, bool) { c.palette().removeCurrentColorFromPalette(); }},
    {Id::NextPaletteColor, "nextPaletteColor", "Next palette colour", "Down", G::Tools, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.palette().nextPaletteColor(); }},
    {Id::PreviousPaletteColor, "previousPaletteColor", "Previous palette colour", "Up", G::Tools, false, false,
     nullptr, nullptr, [](Ctx c, bool) { c.palette().previousPaletteColor(); }},
    {Id::MakePaletteGradient, "makePaletteGradient", "Make palette gradient…", "", G::Tools, false, false, nullptr,
     nullptr, [](Ctx c, bool) { c.palette().makePaletteGradient(); }},
    {Id::AddDocumentColorsToPalette, "addDocumentColorsToPalette", "Add all document colours to palette", "",
     G::Tools, false, false, nullptr, nullptr, [](Ctx c, bool) { c.palette().addAllDocumentColorsToPalette(); }},
    {Id::AutoSortPalette, "autoSortPalette", "Sort palette", "", G::Tools, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.palette().autoSortPalette(); }},
    {Id::ClearPalette, "clearPalette", "Clear palette", "", G::Tools, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.palette().clearPalette(); }},
    {Id::ExportPalette, "exportPalette", "Export palette…", "", G::Tools, kSep, false, nullptr, nullptr,
     [](Ctx c, bool) { c.palette().exportPalette(); }},
    {Id::ImportPalette, "importPalette", "Import palette…", "", G::Tools, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.palette().importPalette(); }},

    // ---- View ----
    {Id::ShowTimeline, "showTimeline", "Show animation timeline", "Shift+Space", G::View, false, kCheck, nullptr,
     [](Ctx c) { return c.window->preferences().getBool("ShowTimeline", true, false); },
     [](Ctx c, bool on) { c.view().toggleTimelineAction(on); }},
    {Id::ShowPreviewWindow, "showPreviewWindow", "Show preview window", "Space", G::View, false, false, nullptr,
     nullptr, [](Ctx c, bool) { c.view().showPreviewWindow(); }},
    {Id::PreviewOnTop, "previewOnTop", "Keep preview window on top", "", G::View, false, kCheck, nullptr,
     [](Ctx c) { return c.window->preferences().getBool("PreviewWindowOnTop", true, false); },
     [](Ctx c, bool on) { c.view().togglePreviewOnTopAction(on); }},
    {Id::TogglePixelPreview, "togglePixelPreview", "Toggle pixel preview", "/", G::View, kSep, false, nullptr, nullptr,
     [](Ctx c, bool) { c.view().togglePixelPreview(); }},
    {Id::Zoom100, "zoom100", "Zoom to 100%", "1", G::View, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.view().zoomPresetAction(1.0f); }},
    {Id::Zoom200, "zoom200", "Zoom to 200%", "2", G::View, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.view().zoomPresetAction(2.0f); }},
    {Id::Zoom400, "zoom400", "Zoom to 400%", "3", G::View, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.view().zoomPresetAction(4.0f); }},
    {Id::Zoom800, "zoom800", "Zoom to 800%", "4", G::View, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.view().zoomPresetAction(8.0f); }},
    {Id::ZoomToFit, "zoomToFit", "Zoom to fit", "9", G::View, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.view().zoomToFit(); }},
    {Id::ZoomIn, "zoomIn", "Zoom in", "Ctrl+=", G::View, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.view().zoomIn(); }},
    {Id::ZoomOut, "zoomOut", "Zoom out", "Ctrl+-", G::View, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.view().zoomOut(); }},
    {Id::TileHorizontal, "tileHorizontal", "Tile horizontally", "", G::View, kSep, kCheck, nullptr,
     [](Ctx c) { return tilesHorizontally(c); },
     [](Ctx c, bool on) { c.view().setTilingMode(on, tilesVertically(c)); }},
    {Id::TileVertical, "tileVertical", "Tile vertically", "", G::View, false, kCheck, nullptr,
     [](Ctx c) { return tilesVertically(c); },
     [](Ctx c, bool on) { c.view().setTilingMode(tilesHorizontally(c), on); }},
    {Id::ToggleReferenceImages, "toggleReferenceImages", "Toggle reference images", ".", G::View, kSep, false,
     nullptr, nullptr, [](Ctx c, bool) { c.view().toggleReferenceImages(); }},
    // Above and below are one choice, kept exclusive by the state.
    {Id::ReferenceImagesAbove, "referenceImagesAbove", "Draw reference images above", "", G::View, false, kCheck,
     nullptr, [](Ctx c) { return referencePosition(c) >= 0; },
     [](Ctx c, bool) { c.view().setReferenceImagePosition(1); }},
    {Id::ReferenceImagesBelow, "referenceImagesBelow", "Draw reference images below", "", G::View, false, kCheck,
     nullptr, [](Ctx c) { return referencePosition(c) < 0; },
     [](Ctx c, bool) { c.view().setReferenceImagePosition(-1); }},
    {Id::GridAppearance, "gridAppearance", "Grid appearance…", "", G::View, kSep, false, nullptr, nullptr,
     [](Ctx c, bool) { c.view().gridAppearanceDialog(); }},

    // ---- Animation ----
    {Id::NextFrame, "nextFrame", "Next frame", "Right", G::Animation, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.view().nextFrameAction(); }},
    {Id::PreviousFrame, "previousFrame", "Previous frame", "Left", G::Animation, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.view().previousFrameAction(); }},
    {Id::ShowOnionSkin, "showOnionSkin", "Show onion skin", "", G::Animation, kSep, kCheck, nullptr,
     [](Ctx c) { return c.window->canvas()->onionSkinEnabled(); },
     [](Ctx c, bool on) { c.view().toggleOnionSkin(on); }},
    // Animation › Onion skin options: frames before and frames after are one choice each.
    {Id::RecolorOnionSkin, "recolorOnionSkin", "Recolour onion skin", "", G::OnionSkinOptions, false, kCheck, nullptr,
     [](Ctx c) { return c.window->canvas()->recolorOnionSkin(); },
     [](Ctx c, bool on) { c.view().toggleRecolorOnionSkin(on); }},
    {Id::OnionBefore0, "onionBefore0", "No onion frames before", "", G::OnionSkinOptions, kSep, kCheck, nullptr,
     onionBeforeChecked<0>, onionBefore<0>},
    {Id::OnionBefore1, "onionBefore1", "1 onion frame before", "", G::OnionSkinOptions, false, kCheck, nullptr,
     onionBeforeChecked<1>, onionBefore<1>},
    {Id::OnionBefore2, "onionBefore2", "2 onion frames before", "", G::OnionSkinOptions, false, kCheck, nullptr,
     onionBeforeChecked<2>, onionBefore<2>},
    {Id::OnionAfter0, "onionAfter0", "No onion frames after", "", G::OnionSkinOptions, kSep, kCheck, nullptr,
     onionAfterChecked<0>, onionAfter<0>},
    {Id::OnionAfter1, "onionAfter1", "1 onion frame after", "", G::OnionSkinOptions, false, kCheck, nullptr,
     onionAfterChecked<1>, onionAfter<1>},
    {Id::OnionAfter2, "onionAfter2", "2 onion frames after", "", G::OnionSkinOptions, false, kCheck, nullptr,
     onionAfterChecked<2>, onionAfter<2>},

    // ---- Help ----
    {Id::HowToPage, "howToPage", "How to use Tilegrove", "", G::Help, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.view().openHelpPage(ViewOperations::HelpPage::HowTo); }},
    {Id::SampleFilesPage, "sampleFilesPage", "Sample files", "", G::Help, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.view().openHelpPage(ViewOperations::HelpPage::SampleFiles); }},
    {Id::FeedbackPage, "feedbackPage", "Send feedback", "", G::Help, false, false, nullptr, nullptr,
     [](Ctx c, bool) { c.view().openHelpPage(ViewOperations::HelpPage::Feedback); }},
};

// Top-level entries, parent Count, are added to the menu bar in this order. A submenu names its
// parent group and the row it goes above; Count as that row appends it after all of the parent's
// rows. For example, Colour management lands in Edit just above Keyboard shortcuts, after its own
// separator, and Onion skin options goes at the end of Animation, after Show onion skin.
const std::vector<CommandMenu> kMenus = {
    {G::File, "fileMenu", "File", G::Count, Id::Count, false},
    {G::Edit, "editMenu", "Edit", G::Count, Id::Count, false},
    {G::Tools, "toolsMenu", "Tools", G::Count, Id::Count, false},
    {G::View, "viewMenu", "View", G::Count, Id::Count, false},
    {G::Animation, "animationMenu", "Animation", G::Count, Id::Count, false},
    {G::Help, "helpMenu", "Help", G::Count, Id::Count, false},
    // Filled with the recent files each time it opens; no command of its own.
    {G::OpenRecent, "openRecent", "Open recent", G::File, Id::ImportImage, false},
    {G::ColorManagement, "colorManagement", "Colour management", G::Edit, Id::KeyboardShortcuts, true},
    {G::OnionSkinOptions, "onionSkinOptions", "Onion skin options", G::Animation, Id::Count, false},
};
// clang-format on

}  // namespace

// The same static vector on every call; CommandActions keeps pointers to its rows, so it must live
// as long as the actions.
const std::vector<Command>& commandTable()
{
    return kTable;
}

const std::vector<CommandMenu>& commandMenuTable()
{
    return kMenus;
}

// Index equals id because commandTableFault requires row i to carry id i; an id outside the table
// stops at the check.
const Command& command(CommandId id)
{
    const int i = int(id);
    TW_CHECK(i >= 0 && size_t(i) < kTable.size());
    return kTable[size_t(i)];
}

// Linear search over all rows. Names are unique by the table check, so at most one row matches. On
// a miss *id is left untouched and false is returned.
bool commandIdByName(const std::string& name, CommandId* id)
{
    for (const Command& row : kTable) {
        if (name == row.name) {
            *id = row.id;
            return true;
        }
    }
    return false;
}

// A null or empty shortcut string gives an empty sequence, the same as a row that has no shortcut.
QKeySequence defaultShortcut(const Command& row)
{
    return row.shortcut && row.shortcut[0] ? QKeySequence(QString::fromUtf8(row.shortcut)) : QKeySequence();
}

// Returns a sentence naming the first fault found, or an empty string when both tables pass; the
// checks stop at the first fault.
std::string commandTableFault(const std::vector<Command>& table, const std::vector<CommandMenu>& menus)
{
    // Every group that has a menu, collected in the first pass so rows and parents can be checked
    // against it later.
    std::set<int> groups;
    for (const CommandMenu& m : menus) {
        const std::string what = std::string("menu ") + (m.name ? m.name : "(no name)");
        // A menu needs both an object name and a visible title.
        if (!m.name || !m.name[0] || !m.title || !m.title[0])
            return what + " has no name or title";
        // Rejects a group outside 0..Count-1 and a second menu for the same group; insert().second
        // is false on a repeat.
        if (int(m.group) < 0 || m.group >= CommandGroup::Count || !groups.insert(int(m.group)).second)
            return what + " has an unknown or repeated group";
    }
    // Only menus in the menu bar may hold submenus; the next loop checks each parent against this
    // set.
    std::set<int> topGroups;
    for (const CommandMenu& m : menus)
        if (m.parent == CommandGroup::Count)
            topGroups.insert(int(m.group));
    for (const CommandMenu& m : menus) {
        // A parent group with no menu of its own would leave a submenu with nowhere to go.
        if (m.parent != CommandGroup::Count && !groups.count(int(m.parent)))
            return std::string("menu ") + m.name + " sits in an unknown menu";
        // One level of submenus: no menu can end up inside itself.
        if (m.parent != CommandGroup::Count && !topGroups.count(int(m.parent)))
            return std::string("menu ") + m.name + " sits in a menu that is not in the menu bar";
        // The row a submenu goes above must exist and belong to the submenu's own parent, since
        // placing happens while that row is added. For example, Colour management names Keyboard
        // shortcuts, whose group is Edit, the same as its parent.
        if (m.before != CommandId::Count &&
            (int(m.before) < 0 || size_t(m.before) >= table.size() || table[size_t(m.before)].group != m.parent))
            return std::string("menu ") + m.name + " is placed above an entry of another menu";
    }
    std::set<std::string> names;
    std::set<std::string> texts;
    std::map<QKeySequence, std::string> shortcuts;
    // Per-row checks in table order; the message gives the index and name of the row at fault.
    for (size_t i = 0; i < table.size(); ++i) {
        const Command& row = table[i];
        const std::string what = "command " + std::to_string(i) + " (" + (row.name ? row.name : "no name") + ")";
        // command() and CommandActions index by id, so a row out of order would be found under the
        // wrong id.
        if (size_t(row.id) != i)
            return what + " is out of id order";
        if (!row.name || !row.name[0] || !row.text || !row.text[0])
            return what + " has no name or text";
        if (!groups.count(int(row.group)))
            return what + " sits in an unknown menu";
        if (!row.run)
            return what + " does nothing";
        // checkable and the presence of a checked callback must agree: syncStates sets a checked
        // state only when the callback exists, and Qt keeps a checked state only on checkable
        // actions.
        if (row.checkable != (row.checked != nullptr))
            return what + (row.checkable ? " is checkable without a checked state"
                                         : " has a checked state but is not checkable");
        // Names are the actions' object names and the key commandIdByName searches by, so a repeat
        // would hide the later row.
        if (!names.insert(row.name).second)
            return what + " repeats a name";
        // The stored shortcut overrides find an entry by its text.
        if (!texts.insert(row.text).second)
            return what + " repeats a text";
        // A given string that QKeySequence cannot read comes back empty or with Qt::Key_unknown as
        // its first key; both are faults rather than silently losing the shortcut.
        const QKeySequence key = defaultShortcut(row);
        if (row.shortcut && row.shortcut[0] && (key.isEmpty() || key[0] == int(Qt::Key_unknown)))
            return what + " has a shortcut that does not parse: " + row.shortcut;
        if (!key.isEmpty()) {
            // Keys are compared as parsed sequences, so two differently spelled strings that parse
            // to the same keys still clash; the message names both rows.
            auto [at, added] = shortcuts.emplace(key, row.name);
            if (!added)
                return what + " shares its shortcut " + key.toString(QKeySequence::PortableText).toStdString() +
                       " with " + at->second;
        }
    }
    // Empty means no fault; the constructor checks for exactly this.
    return std::string();
}

// ---- CommandActions ----

CommandActions::CommandActions(QMenuBar* bar, QObject* receiver, CommandContext context,
                               const std::vector<Command>& table, const std::vector<CommandMenu>& menus)
    : table_(table), context_(context), actions_(table.size(), nullptr), menus_(size_t(CommandGroup::Count), nullptr)
{
    // Every constructor call checks the pair it was given, so a table handed in by a caller gets
    // the same checks as the built-in one.
    const std::string fault = commandTableFault(table, menus);
    if (!fault.empty()) {
        // The reason goes to stderr first, as the check below only reports that it failed.
        fprintf(stderr, "The command table is faulty: %s\n", fault.c_str());
        TW_CHECK(fault.empty());
    }
    // The menu bar's menus in order; submenus made now and placed among their parent's entries.
    for (const CommandMenu& m : menus) {
        // First pass: a menu for every group, so each row and submenu can find its menu by group
        // in the later passes.
        QMenu* menu = nullptr;
        if (m.parent == CommandGroup::Count) {
            // Top-level menus join the bar in table order, and topMenus_ keeps that order.
            menu = bar->addMenu(QString::fromUtf8(m.title));
            topMenus_.push_back(menu);
        } else {
            // Submenus start parented to the bar so they are owned even before they are placed.
            menu = new QMenu(QString::fromUtf8(m.title), bar);
        }
        // The name goes on the menu's action, the object that stands for the menu inside its
        // parent.
        menu->menuAction()->setObjectName(QString::fromLatin1(m.name));
        // menus_ has Count slots indexed by group; groups without a menu stay null.
        menus_[size_t(m.group)] = menu;
    }
    // Adds a submenu at the current end of its parent, after its separator if it has one; the
    // callers choose the moment so it lands in the right place.
    auto placeSubmenu = [&](const CommandMenu& m) {
        QMenu* parent = menus_[size_t(m.parent)];
        if (m.separatorBefore)
            parent->addSeparator();
        QMenu* sub = menus_[size_t(m.group)];
        // Owned by the parent menu from now on, as a submenu made there would be.
        sub->setParent(parent, sub->windowFlags());
        parent->addMenu(sub);
    };
    // Before each row, any submenu placed above that row is added, so the submenu ends up directly
    // above the row's action.
    for (const Command& row : table) {
        for (const CommandMenu& m : menus)
            if (m.parent != CommandGroup::Count && m.before == row.id)
                placeSubmenu(m);
        // Row order within a group gives the order of entries in that menu.
        QMenu* menu = menus_[size_t(row.group)];
        if (row.separatorBefore)
            menu->addSeparator();
        QAction* a = menu->addAction(QString::fromUtf8(row.text));
        a->setObjectName(QString::fromLatin1(row.name));
        a->setShortcut(defaultShortcut(row));
        a->setCheckable(row.checkable);
        // The action is stored under its id, matching the order the table check enforces.
        actions_[size_t(row.id)] = a;
        // r points into the vector passed as table, so that vector must outlive the actions and
        // their connections.
        const Command* r = &row;
        // receiver is the connection's context object, so the slot runs in its thread and the
        // connection ends when it is destroyed.
        QObject::connect(a, &QAction::triggered, receiver, [this, r](bool checked) {
            // QAction::trigger fires even while the action is disabled; the command does not.
            if (!r->enabled || r->enabled(context_))
                r->run(context_, r->checkable && checked);
            // Runs after every trigger, enabled or not, so the checks follow the new state. For
            // example, choosing "Work in Adobe RGB" while "Work in sRGB" is checked leaves Qt
            // showing both checked until this unchecks the sRGB row; clicking a checked scheme
            // makes Qt uncheck it, and this checks it again.
            syncStates();
        });
    }
    // Submenus whose before is Count go last, after all of their parent's rows and placed
    // submenus.
    for (const CommandMenu& m : menus)
        if (m.parent != CommandGroup::Count && m.before == CommandId::Count)
            placeSubmenu(m);
    // A menu shows the states as they are now, whoever changed them.
    for (QMenu* menu : menus_)
        if (menu)
            QObject::connect(menu, &QMenu::aboutToShow, receiver, [this] { syncStates(); });
}

// One action for each row, indexed by id; an id outside the range stops at the check.
QAction* CommandActions::action(CommandId id) const
{
    const int i = int(id);
    TW_CHECK(i >= 0 && size_t(i) < actions_.size());
    return actions_[size_t(i)];
}

// Also stops when the group is in range but has no menu.
QMenu* CommandActions::menu(CommandGroup group) const
{
    const int i = int(group);
    TW_CHECK(i >= 0 && size_t(i) < menus_.size() && menus_[size_t(i)]);
    return menus_[size_t(i)];
}

// A copy, in the order the menus were added to the bar.
std::vector<QMenu*> CommandActions::topMenus() const
{
    return topMenus_;
}

// A row with no enabled callback is always enabled; only rows with a checked callback, the
// checkable ones, get a checked state set.
void CommandActions::syncStates() const
{
    for (const Command& row : table_) {
        QAction* a = actions_[size_t(row.id)];
        a->setEnabled(!row.enabled || row.enabled(context_));
        if (row.checked)
            a->setChecked(row.checked(context_));
    }
}

// Keyed by menu text, which the table check keeps unique, so no entry overwrites another; the
// result is sorted by text, not by table order.
std::map<std::string, QAction*> CommandActions::actionsByText() const
{
    std::map<std::string, QAction*> out;
    for (const Command& row : table_)
        out[row.text] = actions_[size_t(row.id)];
    return out;
}

// Has an entry for every row, with an empty sequence where the row has no shortcut, so callers can
// restore defaults by text.
std::map<std::string, QKeySequence> CommandActions::defaultShortcuts() const
{
    std::map<std::string, QKeySequence> out;
    for (const Command& row : table_)
        out[row.text] = defaultShortcut(row);
    return out;
}
