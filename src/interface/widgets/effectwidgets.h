#pragma once
// The rows an effect panel is stacked from: a caption and one control each. A row bound to a
// TWParameter shows its value and writes every edit into it, announcing the edit first
// (aboutToChange, or editingStarted for the slider and the direction disc) while the parameter
// still holds the old value, then reporting it once stored. A label-only row writes nothing: its
// owner reads the control.
//
// A bound row keeps a raw pointer into its effect's parameter vector: the owner must delete the
// row before that vector changes or the effect goes away.

#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twgeometry.h"

#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class TWParameter;
class qtImageButton;
class qtSlider;

// Opens the owner's document edit for one user's edit of a row (its announcement, its write and
// its report); the edit closes when the last copy of the handle goes. Whatever reads the
// document elsewhere stops before the write, and the change is announced once, at the close.
using EffectEditOpener = std::function<std::shared_ptr<void>()>;

// The handle of an edit opened through opener (null without one).
inline std::shared_ptr<void> openEffectEdit(const EffectEditOpener& opener)
{
    return opener ? opener() : nullptr;
}

class qtEffectWidget : public QWidget {
public:
    explicit qtEffectWidget(QWidget* parent, TWParameter* parameter = nullptr) : QWidget(parent), parameter(parameter)
    {
    }

    // Gives the row this width, lays out its caption and control and fixes its height.
    virtual void layoutToWidth(int width) = 0;

    TWParameter* parameter = nullptr;  // not owned; null for a label-only row
    EffectEditOpener openEdit;         // empty: edits run without one

protected:
    std::shared_ptr<void> beginEdit() const { return openEffectEdit(openEdit); }
};

// A caption alone (section headings).
class qtEffectWidgetLabel : public qtEffectWidget {
    Q_OBJECT
public:
    qtEffectWidgetLabel(QWidget* parent, const char* text);
    void layoutToWidth(int width) override;

    QLabel* label = nullptr;
};

// A multi-line text field without caption; the owner connects it.
class qtEffectWidgetTextEdit : public qtEffectWidget {
    Q_OBJECT
public:
    qtEffectWidgetTextEdit(QWidget* parent, const char* text);
    void layoutToWidth(int width) override;

    QPlainTextEdit* textField = nullptr;
};

class qtEffectWidgetDropdown : public qtEffectWidget {
    Q_OBJECT
public:
    // Bound to a TYPE_CHOICE parameter: one item per option, the selected one current.
    qtEffectWidgetDropdown(QWidget* parent, TWParameter* choice);
    // Label-only: an empty combo box the owner fills.
    qtEffectWidgetDropdown(QWidget* parent, const char* label);
    void layoutToWidth(int width) override;

    int gap = 10;
    int controlHeight = 26;
    QComboBox* comboBox = nullptr;
    QLabel* label = nullptr;

signals:
    void aboutToChange();
    void choiceChanged();

private:
    void setUp(const QString& caption);
};

class qtEffectWidgetInput : public qtEffectWidget {
    Q_OBJECT
public:
    // Bound to a TYPE_INT or TYPE_DOUBLE parameter: one field holding its value.
    qtEffectWidgetInput(QWidget* parent, TWParameter* intOrDouble);
    // Label-only: fieldCount (at least 1) empty fields, filled and connected by the owner.
    qtEffectWidgetInput(QWidget* parent, const char* label, int fieldCount);
    void layoutToWidth(int width) override;

    int gap = 6;
    int maxFieldWidth = 130;
    TWArray<QLineEdit*> fields;
    QLabel* label = nullptr;

signals:
    void aboutToChange();
    void inputChanged(int index);

private:
    void addFields(int count);
    void commitInt();
    void commitDouble();
};

class qtEffectWidgetSlider : public qtEffectWidget {
    Q_OBJECT
public:
    // Bound to a TYPE_DOUBLE parameter (any other type stops the program).
    qtEffectWidgetSlider(QWidget* parent, TWParameter* value);
    // Label-only: the owner sets the slider's range and value.
    qtEffectWidgetSlider(QWidget* parent, const char* label);
    void layoutToWidth(int width) override;

    int gap = 4;
    qtSlider* slider = nullptr;
    QLabel* label = nullptr;

signals:
    void editingStarted();
    // Every step, once written (inside the edit of openEdit).
    void sliderChanged();

private:
    void setUp(const QString& caption);
};

// A direction disc: the knob marks a vector of length at most 1 (unit mode: exactly 1). The
// value is kept with y growing downward; parameters and effects keep y growing upward.
class qtEffectWidgetAngle : public qtEffectWidget {
    Q_OBJECT
public:
    // Bound to a TYPE_POINT_2D parameter; display hint 5 gives unit mode.
    qtEffectWidgetAngle(QWidget* parent, TWParameter* point);
    // Label-only: unit mode, value (0, 0) until setValue.
    qtEffectWidgetAngle(QWidget* parent, const char* label);
    void layoutToWidth(int width) override;

    // From a y-up point; repaints; no signal, no parameter write.
    void setValue(const Point2f& point);
    // The direction in y-up form, as parameters and effects keep it.
    Point2f upwardValue() const { return Point2f{valueX, -valueY}; }

    int discDiameter = 60;
    int knobDiameter = 14;
    int gap = 10;
    QRect discRect;  // null until the first layout
    float valueX = 0.0f;
    float valueY = 0.0f;
    QLabel* label = nullptr;
    float travelRadius = 23.0f;
    bool unit = true;

signals:
    void editingStarted();
    void valueChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setUp(const QString& caption);
    void setFromPoint(int px, int py);
    bool pressed = false;  // a press was taken: its moves belong to the same edit
};

class qtEffectWidgetCheckmark : public qtEffectWidget {
    Q_OBJECT
public:
    // Bound to a TYPE_BOOL parameter.
    qtEffectWidgetCheckmark(QWidget* parent, TWParameter* boolean);
    // Label-only: the owner reads button->state.
    qtEffectWidgetCheckmark(QWidget* parent, const char* label, bool on);
    void layoutToWidth(int width) override;

    // Sets the state (and a bound parameter) without a signal.
    void setChecked(bool on);
    bool isChecked() const;

    int gap = 4;
    qtImageButton* button = nullptr;
    QLabel* label = nullptr;

signals:
    void aboutToChange();
    void checkToggled();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void setUp(const QString& caption, bool on);
    // Reacts to a state the button (or a press on the label) has just flipped.
    void toggledByUser();
};
