#pragma once
// The editor of one effect of a layer's effect stack: a header (enable switch, the effect's name,
// delete button) and one row per editable value below it. Parameter rows are chosen by type and
// display hint; the effects that keep plain fields get hand-built rows (effectpanel_handbuilt.cpp)
// whose controls carry an EFFECT_ID_ number.
//
// The panel never renders and never snapshots: before every change it emits aboutToChange (the
// owner takes its effect-stack snapshot), after it changedDrawing (re-render), and mayNeedResize
// when its height may have changed (the owner lays its panels out again). Mouse presses on the
// panel body are left to the owner, which drags panels by their header (headerRect()).
//
// The effect and its parameter vector must outlive the panel: the rows keep raw pointers into it.

#include <QRect>
#include <QString>
#include <QWidget>

#include "interface/widgets/effectwidgetcolorlist.h"
#include "interface/widgets/metatypes.h"
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twcolor.h"
#include "tarrowind_std_core/data/twgeometry.h"
#include "tarrowind_std_core/data/twstring.h"

class ImageEffect;
class MessageBoxes;
class QObject;
class TWParameter;
class qtEffectWidget;
class qtImageButton;

// Control ids of the hand-built rows (stored with each control in qtLayerEffect::controlIds).
enum EffectControlId {
    EFFECT_ID_DITHER_STYLE = 1,
    EFFECT_ID_PARTICLES_PER_SECOND = 2,
    EFFECT_ID_PARTICLES_DIRECTION_RANGE = 3,
    EFFECT_ID_PARTICLES_SPEED = 4,
    EFFECT_ID_PARTICLES_SPEED_RANGE = 5,
    EFFECT_ID_PARTICLES_ROTATION_START_RANGE = 6,
    EFFECT_ID_PARTICLES_ROTATION_SPEED = 7,
    EFFECT_ID_PARTICLES_ROTATION_SPEED_RANGE = 8,
    EFFECT_ID_PARTICLES_SCALE_START_RANGE = 9,
    EFFECT_ID_PARTICLES_SCALE_SPEED = 10,
    EFFECT_ID_PARTICLES_SCALE_SPEED_RANGE = 11,
    EFFECT_ID_PARTICLES_RANDOM_SEED = 12,
    EFFECT_ID_PARTICLES_WOBBLE_WIDTH = 13,
    EFFECT_ID_PARTICLES_WOBBLE_SPEED = 14,
    EFFECT_ID_PARTICLES_WOBBLE_RANDOMNESS = 15,
    EFFECT_ID_PARTICLES_EMITTER_RANDOMNESS = 16,
    EFFECT_ID_PARTICLES_LIFETIME = 17,
    EFFECT_ID_PARTICLES_START_TIME = 18,
    EFFECT_ID_PARTICLES_FLICKER_ON_TIME = 19,
    EFFECT_ID_PARTICLES_FLICKER_OFF_TIME = 20,
    EFFECT_ID_PARTICLES_FLICKER_RANDOMNESS = 21,
    EFFECT_ID_PARTICLES_TYPE = 22,
    EFFECT_ID_PARTICLES_DIRECTION = 23,
    EFFECT_ID_PARTICLES_OPACITY_SPEED = 24,
    EFFECT_ID_PARTICLES_OPACITY_START = 25,
    EFFECT_ID_PARTICLES_OPACITY_START_RANGE = 26,
    EFFECT_ID_PARTICLES_OPACITY_DELAY = 27,
    EFFECT_ID_PARTICLES_OPACITY_DELAY_RANGE = 28,
    EFFECT_ID_TEXT_FONT = 29,
    EFFECT_ID_TEXT_FONT_SIZE = 30,
    EFFECT_ID_TEXT_COLOR = 31,
    EFFECT_ID_TEXT_OPACITY = 32,
    EFFECT_ID_TEXT_DISPLAY_TEXT = 33,
    EFFECT_ID_TEXT_ALIGNMENT = 34,
    EFFECT_ID_TEXT_ANTIALIASING = 35,
    EFFECT_ID_TEXT_LINE_HEIGHT = 36,
    EFFECT_ID_ANIMATE_DIRECTION = 37,
    EFFECT_ID_ANIMATE_SPEED = 38,
    EFFECT_ID_ANIMATE_ROTATION_SPEED = 39,
    EFFECT_ID_ANIMATE_SCALE_SPEED = 40,
    EFFECT_ID_ANIMATE_DURATION = 41,
    EFFECT_ID_ANIMATE_REPEAT = 42,
};

struct EffectControlEntry {
    QObject* control = nullptr;  // the inner Qt control, or the row for sliders, angles, lists
    int id = 0;
};

class qtLayerEffect : public QWidget {
    Q_OBJECT
public:
    // Builds the header and every row and lays them out to the panel's current width. The colour
    // lists take the document's palette from documentPalette when asked for it.
    qtLayerEffect(QWidget* parent, ImageEffect* effect, DocumentPaletteSource documentPalette = {});

    // Fixes the width to w and the height to the header plus every visible row.
    void layoutWidgets(int width);
    // Same as layoutWidgets: the name the other panels' rows use.
    void layoutToWidth(int width) { layoutWidgets(width); }
    // Shows and hides parameter rows by their parameters' hidden flags; mayNeedResize on a change.
    void refreshParameterVisibility();
    // The header strip (full width, the enable switch's height): where the owner starts a drag.
    QRect headerRect() const;
    // The rectangle the title is drawn (and clipped) into.
    QRect titleRect() const;

    // Parameter rows: each creates the row as a child, connects it, appends it to rows.
    qtEffectWidget* addColorListWidget(TWParameter* parameter);  // null for another type
    qtEffectWidget* addDropdownWidget(TWParameter* parameter);
    qtEffectWidget* addCheckmarkWidget(TWParameter* parameter);
    qtEffectWidget* addAngleWidget(TWParameter* parameter);  // null for another type
    qtEffectWidget* addSliderWidget(TWParameter* parameter);
    qtEffectWidget* addInputWidget(TWParameter* parameter);

    // Hand-built rows.
    qtEffectWidgetColorList* addColorListField(const TWArray<TWRGBColor>* colours, bool buttons);
    qtEffectWidget* addLabelledInputs(const char* label, const TWArray<int>& ids, const TWArray<QString>& texts);
    qtEffectWidget* addLabelledInput(const char* label, int id, const QString& text);
    qtEffectWidget* addTextEditWidget(const char* text, int id);
    qtEffectWidget* addLabelledDropdown(const char* label, const TWArray<TWString>& items, int current, int id);
    qtEffectWidget* addLabelledCheckmark(const char* label, bool on);
    // The "Opacity" slider over 0..1 holding value clamped into it (addLabelledSlider, no id).
    qtEffectWidget* addRangeSlider(float value);
    // A label-only slider over min..max holding value (no signal); announces before an edit,
    // reports to widgetSliderChanged; registered under id unless it is 0.
    qtEffectWidget* addLabelledSlider(const char* label, float minimum, float maximum, float value, int id);
    // A label-only direction disc in unit mode holding a y-up direction.
    qtEffectWidget* addLabelledAngle(const char* label, const Point2f& upward, int id);
    qtEffectWidget* addHeading(const char* text);

    // The id registered for control, 0 when none (first match).
    int controlId(const QObject* control) const;
    // The first registered control with this id, null when none.
    QObject* controlForId(int id) const;
    // Position of a row in rows, -1 when object is none of them.
    int rowIndex(const QObject* object) const;

    int headerGap = 10;
    int rowIndent = 24;
    int rowGap = 6;
    qtImageButton* enableSwitch = nullptr;
    qtImageButton* deleteButton = nullptr;
    ImageEffect* effect = nullptr;  // not owned
    TWArray<qtEffectWidget*> rows;  // creation order; children of the panel
    TWArray<EffectControlEntry> controlIds;
    DocumentPaletteSource documentPalette;
    // Where the rows ask and report (not owned); the setter hands it to the colour lists too.
    MessageBoxes* messageBoxes = nullptr;
    void setMessageBoxes(MessageBoxes* boxes);
    // The owner's document edit every change of the panel runs in; handed to every row too.
    EffectEditOpener openEdit;
    void setEditOpener(EffectEditOpener opener);

signals:
    void changedDrawing();
    void mayNeedResize();
    void aboutToChange();
    void requestColorPicker(QWidget* caller, TWRGBColor startColor);
    void deleteEffect();

public slots:
    void widgetLineEditChanged();
    void widgetChoiceChanged(int index);
    void widgetSliderChanged();
    void widgetColorAdded(int which);
    void widgetColorDeleted(int which);
    void widgetCheckToggled();
    void widgetAngleChanged();
    void widgetColorsChanged();
    void widgetChangedDrawing();
    void deleteButtonClicked();
    void enableButtonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHandBuiltRows();
    void registerControl(QObject* control, int id);
    // The other list of palette restriction's pair (rows 0 and 2) for one of them, else null.
    qtEffectWidgetColorList* pairedColorList(const qtEffectWidgetColorList* list) const;
    // One snapshot per field edit: the first keystroke since the field got or lost the focus (or
    // its edit was finished, or another edit of this panel announced itself) emits aboutToChange.
    void announceFieldEdit(QObject* field);
    void endFieldEdit(QObject* field);
    TWArray<QObject*> announcedFields;
};
