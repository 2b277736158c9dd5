#pragma once
// qtMultiDataWidget: the generic form. It shows MultiData items (or integer TWParameters) as
// labelled rows with one editor each, writes every edit straight back into the item or parameter
// and reports it with dataEdited / paramEdited. Items may belong to collapsible sections.
// The modal runners below put a form (or any widget) into an OK / Cancel dialog.

#include "tarrowind_std_core/data/multidata.h"
#include "tarrowind_std_core/data/twparameter.h"

#include <QWidget>

#include <string>
#include <vector>

class QLabel;

// The signals carry these pointers; declared so that queued connections and spies can hold them.
Q_DECLARE_METATYPE(MultiData*)
Q_DECLARE_METATYPE(TWParameter*)

struct MultiDataRow {
    MultiData* item = nullptr;         // null in a parameter row
    TWParameter* parameter = nullptr;  // null in an item row
    QLabel* label = nullptr;           // the name label; null for buttons and section headers
    std::vector<QWidget*> widgets;     // the row's editors in creation order
    QLabel* range = nullptr;           // a number field's allowed range, after the field; null when unbounded
};

class qtMultiDataWidget : public QWidget {
    Q_OBJECT
public:
    int doubleSliderSteps = 10000;
    std::vector<MultiDataRow> rows;

    qtMultiDataWidget(QWidget* parent, const std::vector<MultiData*>& items);
    ~qtMultiDataWidget() override;

    // Append rows for the items / parameters that are not hidden. Parameters must be of TYPE_INT.
    void buildDataRows(const std::vector<MultiData*>& items);
    void buildParameterRows(const std::vector<TWParameter*>& parameters);
    // Positions every row for the current width and sets the form's minimum size.
    void relayoutRows();
    // Forgets the row records; the widgets die with the form.
    void releaseRows();
    // Wide enough for editors of a comfortable width, high enough for the rows at that width.
    QSize sizeHint() const override;
    // Every number field holds a value within its limits. A field holding anything else keeps
    // what was typed, is marked (its "invalid" property set) and writes nothing back; the dialog
    // runners keep OK disabled meanwhile.
    bool hasAcceptableInput() const;

signals:
    void dataEdited(MultiData* which);
    void paramEdited(TWParameter* which);

public slots:
    void buttonIDPressed();
    void intWithLimitsSliderMoved(int v);
    void intWithLimitsEdited();
    void doubleWithLimitsSliderMoved(int p);
    void doubleWithLimitsEdited();
    void stringArrayIndexChanged(int newIndex);
    void sectionHeaderToggled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The row whose editors hold the sender; -1 for a sender of no row.
    int entryIndexForSender() const;
    int labelColumnWidth() const;
    std::vector<std::string> collapsedSections() const;
    static bool inCollapsedSection(const MultiDataRow& row, const std::vector<std::string>& collapsed);
    int heightAtWidth(int w) const;
};

// Appends s unless the list already holds an equal string.
void appendUniqueString(std::vector<std::string>& list, const std::string& s);

// Runs content in a modal dialog with Cancel and OK below it: 1 for OK (or Return), 0 for Cancel,
// Escape or closing. The content is detached afterwards and stays the caller's. For a form, OK is
// enabled only while the form has acceptable input.
int runWidgetDialog(const std::string& title, QWidget* content, QWidget* parent);
// A form of one item in a dialog without title; the item is edited in place.
int runSingleMultiDataDialog(MultiData* item, QWidget* parent);
// A form of the items in a dialog; the items are edited in place and stay the caller's.
int runMultiDataDialog(const std::string& title, std::vector<MultiData*> items, QWidget* parent);
