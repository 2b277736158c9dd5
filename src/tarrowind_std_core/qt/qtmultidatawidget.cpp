/*
 * Builds the generic form. Each non-hidden MultiData item or integer TWParameter becomes a
 * MultiDataRow: a name label, editor widgets and, for number fields, a range label, all children
 * of the form. relayoutRows places the rows by hand from a shared label column and sets the
 * minimum size; resizeEvent and section toggles call it again, and heightAtWidth repeats its
 * vertical arithmetic for sizeHint. Editor signals go to slots that find their row by sender,
 * write the value back into the item or parameter and emit dataEdited or paramEdited.
 * runWidgetDialog wraps a widget in a modal OK / Cancel dialog whose OK button follows
 * hasAcceptableInput.
 */
#include "tarrowind_std_core/qt/qtmultidatawidget.h"

#include "tarrowind_std_core/data/twcheck.h"
#include "tarrowind_std_core/qt/qtlineeditincrementfilter.h"
#include "tarrowind_std_core/data/twdiagnostics.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyleOption>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace {

// Layout metrics in pixels, shared by relayoutRows, heightAtWidth and neededWidth. Changing one
// shifts both the placement and the computed sizes.
const int kRowHeight = 24;
const int kRowGap = 5;
const int kMargin = 10;
const int kMinimumFormWidth = 200;
const int kPreferredEditorWidth = 200;

// Number fields read and accept the C convention only: "0,5" is neither accepted nor misread.
QLocale numberLocale()
{
    QLocale c = QLocale::c();
    // OmitGroupSeparator keeps printed numbers free of separators. RejectGroupSeparator makes
    // "1,000" fail to parse instead of reading as 1000.
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return c;
}

// A number within the limits is Acceptable; anything else is Intermediate, never Invalid, so the
// field keeps every keystroke ("-5" is not turned into "5", a digit too many does not vanish).
// The line edit emits editingFinished only for acceptable text, so nothing else is written back.
class NumberRangeValidator : public QValidator {
public:
    NumberRangeValidator(double min, double max, bool whole, QObject* parent)
        : QValidator(parent), min_(min), max_(max), whole_(whole)
    {
    }
    // The cursor position is ignored and the input is never rewritten.
    State validate(QString& input, int&) const override { return acceptable(input) ? Acceptable : Intermediate; }
    bool acceptable(const QString& text) const
    {
        bool ok = false;
        double v = 0.0;
        // An integer field parses with toLongLong, so "2.5" fails rather than being rounded. The
        // result is then compared as a double against the limits.
        if (whole_)
            v = double(numberLocale().toLongLong(text, &ok));
        else
            v = numberLocale().toDouble(text, &ok);
        // A non-finite result is rejected, and both limits are inclusive: with 0..10, "0" and "10"
        // pass while "10.5" and "-1" do not.
        return ok && std::isfinite(v) && v >= min_ && v <= max_;
    }

private:
    double min_;
    double max_;
    bool whole_;
};

// Up and Down step the number as if it had been typed and confirmed.
QLineEdit* makeNumberField(QWidget* parent)
{
    QLineEdit* edit = new QLineEdit(parent);
    // The filter is parented to the edit and is deleted with it.
    edit->installEventFilter(new qtLineEditIncrementFilter(edit));
    return edit;
}

QString limitText(double v, bool whole)
{
    // Integer limits print without a fraction; double limits print with up to six significant
    // digits, e.g. 0.333333.
    return whole ? QString::number(qlonglong(v)) : QString::number(v, 'g', 6);
}

// The allowed range shown after a field; empty when the field takes any number.
QString rangeText(bool hasMin, double min, bool hasMax, double max, bool whole)
{
    if (hasMin && hasMax)
        return QWidget::tr("%1 to %2").arg(limitText(min, whole), limitText(max, whole));
    if (hasMin)
        return QWidget::tr("at least %1").arg(limitText(min, whole));
    if (hasMax)
        return QWidget::tr("at most %1").arg(limitText(max, whole));
    return QString();
}

// Gives the field a validator of min..max and the row a label naming the limits shown (a
// parameter without a limit still holds an int, but says nothing about it); the field is marked
// while it holds anything the validator does not accept.
void setNumberLimits(QWidget* form, MultiDataRow& row, QLineEdit* edit, double min, double max, bool showMin,
                     bool showMax, bool whole)
{
    // The edit owns the validator. The mark lambda keeps a raw pointer to it, which lives as long
    // as the edit.
    auto* validator = new NumberRangeValidator(min, max, whole, edit);
    edit->setValidator(validator);
    const QString range = rangeText(showMin, min, showMax, max, whole);
    if (!range.isEmpty()) {
        row.range = new QLabel(range, form);
        row.range->adjustSize();
    }
    // The current style sheet is captured, so marking appends a red border and unmarking restores
    // exactly this text.
    const QString normalStyle = edit->styleSheet();
    const QString tip = range.isEmpty() ? QWidget::tr("A number") : QWidget::tr("Allowed: %1").arg(range);
    auto mark = [edit, validator, normalStyle, tip] {
        const bool marked = !validator->acceptable(edit->text());
        // Skips the work when the property already matches. The isValid test makes the first call,
        // before the property exists, always apply.
        if (edit->property("invalid").toBool() == marked && edit->property("invalid").isValid())
            return;
        edit->setProperty("invalid", marked);
        edit->setStyleSheet(marked ? normalStyle + "QLineEdit{border:1px solid #e05050;}" : normalStyle);
        edit->setToolTip(marked ? tip : QString());
    };
    QObject::connect(edit, &QLineEdit::textChanged, edit, mark);
    // Runs once, so a starting value already outside the limits is marked before any typing.
    mark();
}

// Space a number row's range label takes after its field.
int rangeSpace(const MultiDataRow& row)
{
    // The label's width plus a 6-pixel gap, matching the offset relayoutRows uses when it places
    // the range label.
    return row.range ? row.range->width() + 6 : 0;
}

// Inside a dialog a push button is an auto-default one unless told otherwise, and Enter in any
// field of the form would press it.
void noAutoDefault(QPushButton* button)
{
    button->setAutoDefault(false);
    button->setDefault(false);
}

bool isNumberRow(const MultiDataRow& row)
{
    // A parameter row counts as a number row when the parameter is int or double. An item row
    // counts only for the two limited kinds.
    if (row.parameter)
        return row.parameter->getType() == TYPE_INT || row.parameter->getType() == TYPE_DOUBLE;
    return row.item &&
           (row.item->kind() == MULTIDATA_INT_WITH_LIMITS || row.item->kind() == MULTIDATA_DOUBLE_WITH_LIMITS);
}

int rowKind(const MultiDataRow& row)
{
    // Parameter rows have no item and report -1.
    return row.item ? row.item->kind() : -1;
}

// The height of a word-wrapped plain-text label at the given width. QLabel::heightForWidth is no
// help here: it depends on the label's own size constraints from the previous layout.
int wrappedTextHeight(const QLabel* label, int width)
{
    const QMargins m = label->contentsMargins();
    // The inner width excludes the contents margins and the label's margin on both sides, floored
    // at 1. The 1 << 20 height only bounds the text box.
    const int inner = std::max(1, width - m.left() - m.right() - 2 * label->margin());
    const QRect r = label->fontMetrics().boundingRect(QRect(0, 0, inner, 1 << 20),
                                                      Qt::TextWordWrap | int(label->alignment()), label->text());
    return r.height() + m.top() + m.bottom() + 2 * label->margin();
}

// The width a shown row needs. Editors that stretch with the form count at their smallest size and
// a centred button at its own width plus the margins, so the form can shrink again after growing.
int neededWidth(const MultiDataRow& row, int labelColumn)
{
    // A row without editors needs its label's right edge plus the margin.
    if (row.widgets.empty())
        return row.label ? row.label->geometry().right() + 1 + kMargin : 0;
    const QWidget* first = row.widgets.front();
    switch (rowKind(row)) {
    case MULTIDATA_STRING_ARRAY: return kMargin + first->minimumSizeHint().width() + kMargin;
    // A text row wraps, so it insists only on 50 pixels after the label column.
    case MULTIDATA_TEXT: return labelColumn + 50 + kMargin;
    case MULTIDATA_BUTTON: return kMargin + first->width() + kMargin;
    default: break;
    }
    if (isNumberRow(row))
        return labelColumn + (row.widgets.size() > 1 ? 50 + 10 + 50 : 50) + rangeSpace(row) + kMargin;
    // Other rows use their first editor's current geometry, so this must run after that editor has
    // been placed.
    return first->geometry().right() + 1 + kMargin;
}

// The name label's offset from the top of its row.
int labelOffset(const MultiDataRow& row)
{
    // Centres the label in the 24-pixel row; a 16-pixel label sits 4 pixels down.
    return row.label ? (kRowHeight - row.label->height()) / 2 : 0;
}

// Extra space above a shown row: a button after a row of another kind keeps its distance.
int spaceAbove(const MultiDataRow& row, const MultiDataRow* previous)
{
    const bool button = rowKind(row) == MULTIDATA_BUTTON && !row.widgets.empty();
    // Only a button after a non-button row gets 10 extra pixels, so consecutive buttons stay
    // packed. The first shown row has no previous row and gets none.
    return button && previous && rowKind(*previous) != MULTIDATA_BUTTON ? 10 : 0;
}

// A shown row's height at form width w: only wrapped texts depend on the width.
int rowHeightAt(const MultiDataRow& row, int w, int labelColumn)
{
    if (row.widgets.empty())
        return kRowHeight;
    switch (rowKind(row)) {
    // These fixed heights match what relayoutRows gives the widgets. A combo placed at y + 24 with
    // height 26 fills 50, and a 30-pixel button sits in a 40-pixel row.
    case MULTIDATA_STRING_ARRAY: return 50;
    case MULTIDATA_TEXT: {
        // This is the same text width formula relayoutRows uses, so heightAtWidth predicts the
        // laid-out height.
        const int textWidth = std::max(1, w - labelColumn - kMargin);
        return std::max(kRowHeight,
                        labelOffset(row) + wrappedTextHeight(static_cast<const QLabel*>(row.widgets[0]), textWidth));
    }
    case MULTIDATA_BUTTON: return 40;
    default: return kRowHeight;
    }
}

}  // namespace

void appendUniqueString(std::vector<std::string>& list, const std::string& s)
{
    // A linear search keeps first-insertion order.
    if (std::find(list.begin(), list.end(), s) == list.end())
        list.push_back(s);
}

qtMultiDataWidget::qtMultiDataWidget(QWidget* parent, const std::vector<MultiData*>& items) : QWidget(parent)
{
    // Builds the item rows and lays them out at once, at whatever size the form has at that
    // moment.
    buildDataRows(items);
}

qtMultiDataWidget::~qtMultiDataWidget()
{
    releaseRows();
}

void qtMultiDataWidget::releaseRows()
{
    rows.clear();
}

void qtMultiDataWidget::buildDataRows(const std::vector<MultiData*>& items)
{
    for (MultiData* item : items) {
        // Null and hidden items get no row, so row indices need not match item indices.
        if (!item || item->hidden)
            continue;
        MultiDataRow row;
        row.item = item;
        const int kind = item->kind();
        // Buttons and section headers show their name on their own push button, so they get no
        // separate label.
        if (kind != MULTIDATA_BUTTON && kind != MULTIDATA_SECTION_HEADER) {
            row.label = new QLabel(QString::fromStdString(item->name), this);
            row.label->adjustSize();
        }
        switch (kind) {
        case MULTIDATA_SECTION_HEADER: {
            // A header is an arrow plus a flat caption button. Both toggle the section through the
            // same slot, which finds the row by sender.
            QToolButton* arrow = new QToolButton(this);
            arrow->setStyleSheet("QToolButton { border: 0px; }");
            arrow->setArrowType(item->asSectionHeader()->expanded ? Qt::DownArrow : Qt::RightArrow);
            arrow->setFocusPolicy(Qt::NoFocus);
            QPushButton* caption = new QPushButton(QString::fromStdString(item->name), this);
            caption->setStyleSheet("QPushButton { border: none; border-image: none; }");
            noAutoDefault(caption);
            connect(arrow, &QToolButton::pressed, this, &qtMultiDataWidget::sectionHeaderToggled);
            connect(caption, &QPushButton::pressed, this, &qtMultiDataWidget::sectionHeaderToggled);
            row.widgets = {arrow, caption};
            break;
        }
        case MULTIDATA_BUTTON: {
            QPushButton* button = new QPushButton(QString::fromStdString(item->name), this);
            noAutoDefault(button);
            connect(button, &QPushButton::pressed, this, &qtMultiDataWidget::buttonIDPressed);
            row.widgets = {button};
            break;
        }
        case MULTIDATA_STRING_ARRAY: {
            const MultiDataStringArray* data = item->asStringArray();
            QComboBox* combo = new QComboBox(this);
            for (const std::string& option : data->options)
                combo->addItem(QString::fromStdString(option));
            const int64_t selected = data->selectedIndex;
            // An out-of-range stored index shows no selection (-1) rather than being clamped, and
            // the item is left as it is until the user picks.
            combo->setCurrentIndex(selected >= 0 && selected < combo->count() ? static_cast<int>(selected) : -1);
            // activated fires only on a user choice, not on the setCurrentIndex above, so building
            // the row writes nothing back.
            connect(combo, QOverload<int>::of(&QComboBox::activated), this,
                    &qtMultiDataWidget::stringArrayIndexChanged);
            row.widgets = {combo};
            break;
        }
        case MULTIDATA_TEXT: {
            QLabel* text = new QLabel(QString::fromStdString(*item->asText()), this);
            text->setTextFormat(Qt::PlainText);  // the item's text is data, never markup
            text->setWordWrap(true);
            row.widgets = {text};
            break;
        }
        case MULTIDATA_INT_WITH_LIMITS: {
            const MultiDataIntWithLimits* data = item->asIntWithLimits();
            QLineEdit* edit = makeNumberField(this);
            edit->setText(QString::number(data->value));
            // A limited item always shows both of its limits.
            setNumberLimits(this, row, edit, data->min, data->max, true, true, true);
            connect(edit, &QLineEdit::editingFinished, this, &qtMultiDataWidget::intWithLimitsEdited);
            row.widgets = {edit};
            break;
        }
        case MULTIDATA_DOUBLE_WITH_LIMITS: {
            const MultiDataDoubleWithLimits* data = item->asDoubleWithLimits();
            QLineEdit* edit = makeNumberField(this);
            edit->setText(QString::number(data->value, 'g', 6));
            setNumberLimits(this, row, edit, data->min, data->max, true, true, false);
            connect(edit, &QLineEdit::editingFinished, this, &qtMultiDataWidget::doubleWithLimitsEdited);
            row.widgets = {edit};
            break;
        }
        default: break;  // an item without a value shows its name only
        }
        rows.push_back(row);
    }
    relayoutRows();
}

// Unlike buildDataRows, this does not call relayoutRows; the new rows are placed at the next
// relayout, such as a resize.
void qtMultiDataWidget::buildParameterRows(const std::vector<TWParameter*>& parameters)
{
    for (TWParameter* parameter : parameters) {
        if (!parameter || parameter->hidden)
            continue;
        TW_CHECK(parameter->getType() == TYPE_INT);
        MultiDataRow row;
        row.parameter = parameter;
        row.label = new QLabel(QString::fromStdString(parameter->key), this);
        row.label->adjustSize();
        const IntData& limits = parameter->getIntLimits();
        QLineEdit* edit = makeNumberField(this);
        edit->setText(QString::number(parameter->getInt()));
        // A missing limit becomes INT_MIN or INT_MAX for the validator but is not shown. E.g. a
        // minimum of 0 alone gives 0..INT_MAX and the label "at least 0".
        setNumberLimits(this, row, edit, limits.hasMin ? limits.min : INT_MIN, limits.hasMax ? limits.max : INT_MAX,
                        limits.hasMin, limits.hasMax, true);
        connect(edit, &QLineEdit::editingFinished, this, &qtMultiDataWidget::intWithLimitsEdited);
        row.widgets = {edit};
        // A slider row keeps the line edit as widgets[0] and the slider as widgets[1]; the slots
        // and the layout rely on this order.
        if (parameter->uiHint == PARAM_HINT_SLIDER) {
            QSlider* slider = new QSlider(Qt::Horizontal, this);
            slider->setRange(limits.min, limits.max);
            slider->setValue(parameter->getInt());
            connect(slider, &QSlider::valueChanged, this, &qtMultiDataWidget::intWithLimitsSliderMoved);
            row.widgets.push_back(slider);
        }
        rows.push_back(row);
    }
}

void qtMultiDataWidget::relayoutRows()
{
    const int w = width();
    const int labelColumn = labelColumnWidth();

    // Collapsing works by name. Any row whose item lists a collapsed section's name is hidden.
    const std::vector<std::string> collapsed = collapsedSections();
    int minWidth = kMinimumFormWidth;
    int y = 0;
    const MultiDataRow* previous = nullptr;
    for (MultiDataRow& row : rows) {
        // A hidden row takes no height and never becomes previous, so spacing follows the last
        // shown row.
        if (inCollapsedSection(row, collapsed)) {
            if (row.label)
                row.label->hide();
            if (row.range)
                row.range->hide();
            for (QWidget* widget : row.widgets)
                widget->hide();
            continue;
        }

        int x = kMargin;
        const int g = labelOffset(row);
        const int kind = rowKind(row);
        y += spaceAbove(row, previous);

        if (kind == MULTIDATA_SECTION_HEADER && row.widgets.size() == 2) {
            QToolButton* arrow = static_cast<QToolButton*>(row.widgets[0]);
            QWidget* caption = row.widgets[1];
            // The arrow is refreshed from expanded on every layout, so a toggle shows at once.
            arrow->setArrowType(row.item->asSectionHeader()->expanded ? Qt::DownArrow : Qt::RightArrow);
            arrow->adjustSize();
            arrow->move(kMargin, y + 3);
            caption->adjustSize();
            caption->move(14, y - 2);
            x = caption->width() + 14;
        }
        if (row.label) {
            row.label->move(x, y + g);
            row.label->show();
        }
        if (kind == MULTIDATA_STRING_ARRAY && !row.widgets.empty()) {
            // The combo spans the form below its label, 24 pixels down, with a 10-pixel margin on
            // each side (w - 20).
            row.widgets[0]->setGeometry(kMargin, y + 24, w - 20, 26);
        } else if (kind == MULTIDATA_TEXT && !row.widgets.empty()) {
            QLabel* text = static_cast<QLabel*>(row.widgets[0]);
            const int textWidth = std::max(1, w - labelColumn - kMargin);
            text->setWordWrap(true);
            // Width and height are fixed from wrappedTextHeight rather than left to the label's
            // own height-for-width.
            text->setFixedWidth(textWidth);
            text->setFixedHeight(wrappedTextHeight(text, textWidth));
            text->move(labelColumn, y + g);
        } else if (isNumberRow(row) && !row.widgets.empty()) {
            QWidget* edit = row.widgets[0];
            const int range = rangeSpace(row);
            // The field stretches to the right edge, less the range label, but never below 50.
            // E.g. w 300, label column 80 and range space 66 give 300 - 80 - 10 - 66 = 144.
            int fieldWidth = std::max(50, w - labelColumn - kMargin - range);
            if (row.widgets.size() > 1) {
                // The slider of a parameter shares the line: a short field, its range, the slider.
                fieldWidth = 50;
                const int sliderX = labelColumn + fieldWidth + range + 10;
                row.widgets[1]->setGeometry(sliderX, y, std::max(50, w - sliderX - kMargin), kRowHeight);
            }
            edit->setGeometry(labelColumn, y, fieldWidth, kRowHeight);
            if (row.range)
                row.range->move(labelColumn + fieldWidth + 6, y + (kRowHeight - row.range->height()) / 2);
        } else if (kind == MULTIDATA_BUTTON && !row.widgets.empty()) {
            QWidget* button = row.widgets[0];
            button->setStyleSheet(button->styleSheet());
            button->setMinimumWidth(100);
            button->adjustSize();
            button->resize(button->width(), 30);
            // The button is centred horizontally, 30 pixels high and at least 100 wide.
            button->move((w - button->width()) / 2, y);
        }
        for (QWidget* widget : row.widgets)
            widget->show();
        if (row.range)
            row.range->show();
        // minWidth keeps the largest need of any shown row, never below 200.
        minWidth = std::max(minWidth, neededWidth(row, labelColumn));
        y += rowHeightAt(row, w, labelColumn) + kRowGap;
        previous = &row;
    }
    // The minimum height is the full stacked height. The minimum width lets the form shrink again,
    // since neededWidth counts stretching editors at their smallest.
    setMinimumSize(minWidth, y);
}

int qtMultiDataWidget::labelColumnWidth() const
{
    // The widest label plus 15 pixels, or 0 when no row has a label. Labels of rows in collapsed
    // sections count too, so collapsing does not shift the column.
    int column = 0;
    for (const MultiDataRow& row : rows)
        if (row.label)
            column = std::max(column, row.label->width() + 15);
    return column;
}

std::vector<std::string> qtMultiDataWidget::collapsedSections() const
{
    std::vector<std::string> collapsed;
    for (const MultiDataRow& row : rows) {
        // Each header that is not expanded contributes its sectionName once, whichever row holds
        // it.
        const MultiDataSectionHeader* header = row.item ? row.item->asSectionHeader() : nullptr;
        if (header && !header->expanded)
            appendUniqueString(collapsed, header->sectionName);
    }
    return collapsed;
}

bool qtMultiDataWidget::inCollapsedSection(const MultiDataRow& row, const std::vector<std::string>& collapsed)
{
    if (row.item)
        for (const std::string& section : row.item->sections)
            if (std::find(collapsed.begin(), collapsed.end(), section) != collapsed.end())
                return true;
    return false;
}

// The height relayoutRows would give the form at width w.
int qtMultiDataWidget::heightAtWidth(int w) const
{
    const int labelColumn = labelColumnWidth();
    const std::vector<std::string> collapsed = collapsedSections();
    int y = 0;
    const MultiDataRow* previous = nullptr;
    // This must mirror relayoutRows' y arithmetic, including spaceAbove and the gap after the last
    // row.
    for (const MultiDataRow& row : rows) {
        if (inCollapsedSection(row, collapsed))
            continue;
        y += spaceAbove(row, previous) + rowHeightAt(row, w, labelColumn) + kRowGap;
        previous = &row;
    }
    return y;
}

QSize qtMultiDataWidget::sizeHint() const
{
    // Roomier than the minimum, so fields and wrapped texts read well when a dialog opens.
    const int w = std::max(minimumWidth(), labelColumnWidth() + kPreferredEditorWidth + kMargin);
    return QSize(w, heightAtWidth(w));
}

bool qtMultiDataWidget::hasAcceptableInput() const
{
    for (const MultiDataRow& row : rows) {
        // Only the first widget of a number row is checked. QLineEdit::hasAcceptableInput asks the
        // NumberRangeValidator installed on it.
        if (!isNumberRow(row) || row.widgets.empty())
            continue;
        const QLineEdit* edit = qobject_cast<const QLineEdit*>(row.widgets[0]);
        if (edit && !edit->hasAcceptableInput())
            return false;
    }
    return true;
}

int qtMultiDataWidget::entryIndexForSender() const
{
    // sender() is null when a slot is called directly rather than by a signal, so a direct call
    // does nothing.
    const QObject* s = sender();
    if (!s)
        return -1;
    for (size_t i = 0; i < rows.size(); ++i)
        for (const QWidget* widget : rows[i].widgets)
            if (widget == s)
                return static_cast<int>(i);
    return -1;
}

void qtMultiDataWidget::buttonIDPressed()
{
    const int index = entryIndexForSender();
    if (index < 0)
        return;
    MultiData* item = rows[static_cast<size_t>(index)].item;
    MultiDataButton* button = item ? item->asButton() : nullptr;
    if (!button)
        return;
    // The item's callback runs before dataEdited, so listeners see its effects.
    if (button->onPressed)
        button->onPressed();
    emit dataEdited(item);
}

void qtMultiDataWidget::intWithLimitsEdited()
{
    const int index = entryIndexForSender();
    if (index < 0)
        return;
    MultiDataRow& row = rows[static_cast<size_t>(index)];
    const QLineEdit* edit = qobject_cast<const QLineEdit*>(sender());
    if (!edit)
        return;
    bool ok = false;
    // Text that does not parse falls back to 0.
    int value = numberLocale().toInt(edit->text(), &ok);
    if (!ok)
        value = 0;
    if (row.item) {
        MultiDataIntWithLimits* data = row.item->asIntWithLimits();
        if (!data)
            return;
        data->value = value;
        emit dataEdited(row.item);
    } else if (row.parameter) {
        row.parameter->setInt(value);
        if (row.parameter->uiHint == PARAM_HINT_SLIDER && row.widgets.size() > 1) {
            QSlider* slider = static_cast<QSlider*>(row.widgets[1]);
            // QSignalBlocker keeps the slider's valueChanged from re-entering
            // intWithLimitsSliderMoved. The slider shows getInt, i.e. what the parameter stored.
            const QSignalBlocker block(slider);
            slider->setValue(row.parameter->getInt());
        }
        emit paramEdited(row.parameter);
    }
}

void qtMultiDataWidget::intWithLimitsSliderMoved(int v)
{
    const int index = entryIndexForSender();
    if (index < 0)
        return;
    MultiDataRow& row = rows[static_cast<size_t>(index)];
    if (QLineEdit* edit = qobject_cast<QLineEdit*>(row.widgets.front()))
        edit->setText(QString::number(v));
    if (row.item) {
        MultiDataIntWithLimits* data = row.item->asIntWithLimits();
        if (!data)
            return;
        data->value = v;
        emit dataEdited(row.item);
    } else if (row.parameter) {
        row.parameter->setInt(v);
        emit paramEdited(row.parameter);
    }
}

void qtMultiDataWidget::doubleWithLimitsEdited()
{
    const int index = entryIndexForSender();
    if (index < 0)
        return;
    MultiData* item = rows[static_cast<size_t>(index)].item;
    MultiDataDoubleWithLimits* data = item ? item->asDoubleWithLimits() : nullptr;
    const QLineEdit* edit = qobject_cast<const QLineEdit*>(sender());
    if (!data || !edit)
        return;
    bool ok = false;
    const double value = numberLocale().toDouble(edit->text(), &ok);
    // Text that does not parse stores 0.0.
    data->value = ok ? value : 0.0;
    emit dataEdited(item);
}

void qtMultiDataWidget::doubleWithLimitsSliderMoved(int p)
{
    const int index = entryIndexForSender();
    if (index < 0)
        return;
    MultiData* item = rows[static_cast<size_t>(index)].item;
    MultiDataDoubleWithLimits* data = item ? item->asDoubleWithLimits() : nullptr;
    if (!data || doubleSliderSteps == 0)
        return;
    // Maps position p in 0..doubleSliderSteps linearly onto min..max. E.g. min 0, max 2, 10000
    // steps and p 2500 give 0.5.
    data->value = data->min + (data->max - data->min) * p / doubleSliderSteps;
    emit dataEdited(item);
}

void qtMultiDataWidget::stringArrayIndexChanged(int newIndex)
{
    const int index = entryIndexForSender();
    if (index < 0)
        return;
    MultiData* item = rows[static_cast<size_t>(index)].item;
    MultiDataStringArray* data = item ? item->asStringArray() : nullptr;
    if (!data)
        return;
    // The index comes from activated, i.e. from a user choice in this row's combo.
    data->selectedIndex = newIndex;
    emit dataEdited(item);
}

void qtMultiDataWidget::sectionHeaderToggled()
{
    const int index = entryIndexForSender();
    if (index < 0)
        return;
    MultiData* item = rows[static_cast<size_t>(index)].item;
    MultiDataSectionHeader* header = item ? item->asSectionHeader() : nullptr;
    if (!header)
        return;
    reportDiagnosticFormat("sectionHeaderToggled\n");
    header->expanded = !header->expanded;
    // The relayout runs before dataEdited, so listeners already see rows shown or hidden and the
    // new minimum size.
    relayoutRows();
    emit dataEdited(item);
}

void qtMultiDataWidget::paintEvent(QPaintEvent*)
{
    // Drawing PE_Widget lets a style sheet background apply to this QWidget subclass.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void qtMultiDataWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayoutRows();
}

namespace {
// A hidden form gets its resize event only when shown: lay it out at its new size now, so the
// dialog is sized from the rows as they will stand.
void sizeToContents(qtMultiDataWidget* form)
{
    form->adjustSize();
    form->relayoutRows();
}
}  // namespace

int runWidgetDialog(const std::string& title, QWidget* content, QWidget* parent)
{
    // The dialog lives on the heap and is deleted explicitly below; the layout reparents content
    // into it.
    QDialog* dialog = new QDialog(parent);
    dialog->setWindowTitle(QString::fromStdString(title));
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);

    QVBoxLayout* layout = new QVBoxLayout(dialog);
    layout->addWidget(content);
    QHBoxLayout* buttons = new QHBoxLayout();
    // A stretching spacer pushes Cancel and OK to the right.
    buttons->addWidget(new QWidget(dialog), 1);
    QPushButton* cancel = new QPushButton(QDialog::tr("Cancel"), dialog);
    QPushButton* ok = new QPushButton(QDialog::tr("OK"), dialog);
    noAutoDefault(cancel);
    noAutoDefault(ok);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    ok->setObjectName(QStringLiteral("okButton"));
    // Return finishes the field's edit and then answers OK, as in other desktop dialogs; no
    // button takes the default from it when it gets the focus.
    ok->setDefault(true);
    buttons->addWidget(cancel, 0, Qt::AlignRight);
    buttons->addWidget(ok, 0, Qt::AlignRight);
    layout->addLayout(buttons);
    layout->setContentsMargins(20, 30, 20, 30);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    if (auto* form = qobject_cast<qtMultiDataWidget*>(content)) {
        // OK is re-checked whenever any line edit anywhere in the form changes its text, since
        // findChildren searches recursively.
        const auto refresh = [form, ok] { ok->setEnabled(form->hasAcceptableInput()); };
        for (QLineEdit* edit : form->findChildren<QLineEdit*>())
            QObject::connect(edit, &QLineEdit::textChanged, ok, refresh);
        refresh();
    }

    dialog->adjustSize();
    // exec gives QDialog::Accepted (1) or Rejected (0).
    const int result = dialog->exec();
    // Detaching content before deleting the dialog keeps it alive; as a child, it would be deleted
    // with the dialog.
    layout->removeWidget(content);
    content->setParent(nullptr);
    delete dialog;
    return result;
}

int runSingleMultiDataDialog(MultiData* item, QWidget* parent)
{
    // The form is created under parent, reparented into the dialog and then detached again, so it
    // must be deleted here.
    qtMultiDataWidget* form = new qtMultiDataWidget(parent, {item});
    sizeToContents(form);
    const int result = runWidgetDialog(std::string(), form, parent);
    delete form;
    return result;
}

int runMultiDataDialog(const std::string& title, std::vector<MultiData*> items, QWidget* parent)
{
    qtMultiDataWidget* form = new qtMultiDataWidget(parent, items);
    sizeToContents(form);
    const int result = runWidgetDialog(title, form, parent);
    delete form;
    items.clear();
    return result;
}
