#pragma once
// Captioned rows (a caption with one control) that small popups stack top-down, and the
// function that stacks them with the popup's buttons below.

#include "tarrowind_std_core/data/twarray.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;

class qtStackableWidget : public QWidget {
public:
    using QWidget::QWidget;
    // Gives the row this fixed width, lays out its caption and control and fixes its height.
    virtual void layoutToWidth(int width) = 0;
};

// A caption with a combo box the owner fills and reads.
class qtStackableWidgetDropdown : public qtStackableWidget {
    Q_OBJECT
public:
    explicit qtStackableWidgetDropdown(QWidget* parent);

    int labelGap = 10;
    QComboBox* comboBox = nullptr;
    QLabel* label = nullptr;

    void layoutToWidth(int width) override;

signals:
    void choiceChanged();
};

// A caption with one or more numeric fields, right-aligned.
class qtStackableWidgetInput : public qtStackableWidget {
    Q_OBJECT
public:
    // fieldCount must be at least 1.
    qtStackableWidgetInput(QWidget* parent, const char* caption, int fieldCount);

    int fieldGap = 6;
    int maxFieldsWidth = 130;
    TWArray<QLineEdit*> fields;
    QLabel* label = nullptr;

    void layoutToWidth(int width) override;

signals:
    // Declared for owners that announce an edit through the row; the row never emits it.
    void aboutToChange();
    void inputChanged(int index);
};

// Stacks rows from the top at the popup's width less the margins, puts the buttons centred in
// one line below them and fits the popup's height around both.
void layoutStackablePopup(QWidget* popup, const TWArray<qtStackableWidget*>& rows, const TWArray<QWidget*>& buttons);
