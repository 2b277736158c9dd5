#pragma once
// The layer-effect preset file (".tgfx"): the effect stack of one layer in the form of a document
// file, a folder archive of "Document.xml" (a "document" holding one "layereffects") and the
// images the effects need.

#include <functional>
#include <string>

class Document;

// Writes the current layer's effects into tempFolder (empty, ending in "/") and packs it into a
// file beside presetPath that then replaces it. False when anything failed or there is no current
// layer; an existing file is then untouched.
bool writeLayerEffectsFile(Document& document, const std::string& tempFolder, const std::string& presetPath);

// Appends the preset's effects to the current layer as one undoable step. False, with the layer
// and the history unchanged, when there is no current layer, the preset yields no effect, or its
// effects' images pass the image budget of a file (reported; see documentfile.h).
bool readLayerEffectsFile(Document& document, const std::string& tempFolder, const std::string& presetPath);

// What readLayerEffectsFile with a cancellation check did.
enum class LayerEffectsRead { Failed, Added, Cancelled, OverBudget };
struct DocumentBudgetRead;
// The same, asking cancelled (may be empty; from any thread, see DocumentReadCancelled) between
// archive records, images and effects: once it says so nothing is added and nothing reported.
// With budgetRead, the effects' images have its budget, and a preset refused for their cost alone
// gives OverBudget (nothing added or reported; the figures in budgetRead) when it may ask.
LayerEffectsRead readLayerEffectsFile(Document& document, const std::string& tempFolder, const std::string& presetPath,
                                      const std::function<bool()>& cancelled, DocumentBudgetRead* budgetRead = nullptr);
