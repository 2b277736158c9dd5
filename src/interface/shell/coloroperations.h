#pragma once
// Colour requests, the dropper and the colour-management scheme. A widget that needs a colour
// gets a floating chooser beside it, connected to the widget's ColorRequester side; a click
// outside (on the catcher) closes it and hands its palette back to the docked chooser. Any
// chooser can ask for the dropper, which picks a colour from a still image of the window rendered
// without colour management. The scheme is one program-wide choice of working space (or none)
// and of the conversion made on export, handed to every view that converts colours for display.

#include "tarrowind_std_core/data/twcolor.h"

#include <QPoint>

#include <functional>

class EditorState;
class PreferencesStore;
class QPushButton;
class QWidget;
class qtAnimationPreviewWindow;
class qtCanvasWindow;
class qtColorChooser;
class qtColorDropper;
class qtLayerEffectsWindow;
class qtToolsWindow;

class ColorOperations {
public:
    struct Context {
        EditorState* editorState = nullptr;
        PreferencesStore* preferences = nullptr;  // "ColorManagementScheme"
        // The window: the floating chooser's parent, what the dropper grabs and tracks.
        QWidget* window = nullptr;
        // The views that take the working profile; the tools panel's bottom and the right
        // column's left edge bound the floating chooser's place.
        qtCanvasWindow* canvas = nullptr;
        qtToolsWindow* tools = nullptr;
        qtLayerEffectsWindow* layerEffects = nullptr;
        qtColorChooser* dockedChooser = nullptr;
        qtColorDropper* dropper = nullptr;
        QPushButton* catcher = nullptr;  // hidden, full window: closes the floating chooser
        std::function<int()> rightColumnX;
        std::function<qtAnimationPreviewWindow*()> previewWindow;
        std::function<void()> syncCommandStates;
        int defaultScheme = 1;
    };

    explicit ColorOperations(Context context);
    ColorOperations(const ColorOperations&) = delete;
    ColorOperations& operator=(const ColorOperations&) = delete;

    // A floating chooser beside caller (null: at the window's left middle), starting at startColor
    // and answering caller's colour requests; one replaces the other.
    void connectColorChooser(QWidget* caller, TWRGBColor startColor);
    void colorChooserCatcherClicked();
    void startColorDropper();
    void hideColorDropper();
    bool dropperShown() const;
    // While the dropper shows: a move over the window updates its magnifier, a press picks the
    // colour under pos (window coordinates) into the active chooser and hides the dropper.
    void dropperMoved(QPoint pos);
    void dropperPicked(QPoint pos);

    // Makes a scheme (0..4; others give the default) current: stored, checked in the menu and
    // handed as a working profile to every view that shows colours.
    void setColorManagementScheme(int scheme);
    int colorManagementScheme() const { return scheme_; }
    int workingProfile() const { return workingProfile_; }
    // The working profile type of a scheme (0..4).
    static int workingProfileForScheme(int scheme);

private:
    Context c_;
    qtColorChooser* popupChooser_ = nullptr;  // the floating chooser of a colour request
    QPoint popupPosition_{-1, -1};
    int scheme_ = 1;
    int workingProfile_ = 0;  // COLOR_PROFILE_NONE
};
