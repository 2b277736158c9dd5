#pragma once
// LayerEffectPresets: the current layer's effect stack written to and read from ".tgfx" files.
// The reader and writer work in a temporary folder of their own; the dialogs remember the last
// folder of each direction at once, so a crash later still keeps it. The window owns one; its
// commands call it.

class Document;
class DocumentController;
class MessageBoxes;
class PreferencesStore;
class QWidget;
class TempFolders;

class LayerEffectPresets {
public:
    // Every reference must outlive this object. An import changes the document, which announces
    // it.
    LayerEffectPresets(DocumentController& controller, PreferencesStore& preferences, TempFolders& tempFolders,
                       MessageBoxes& boxes, QWidget* parent);
    LayerEffectPresets(const LayerEffectPresets&) = delete;
    LayerEffectPresets& operator=(const LayerEffectPresets&) = delete;

    void importLayerEffects();
    void exportLayerEffects();

private:
    DocumentController& controller_;
    PreferencesStore& preferences_;
    TempFolders& tempFolders_;
    MessageBoxes& boxes_;
    QWidget* parent_;
};
