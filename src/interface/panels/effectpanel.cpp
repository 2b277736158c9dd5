/*
 * Builds the editing panel for one image effect: a header with an enable switch, a painted title
 * and a delete button, then a stack of rows, either made from the effect's parameters by type or
 * added by hand with control ids. Every edit first emits aboutToChange, so the listener can
 * snapshot the effect, and then changedDrawing; rows that change height emit mayNeedResize. Typing
 * in a field is one undo step: announceFieldEdit emits aboutToChange at its first keystroke only,
 * and endFieldEdit, on Return or a change of focus, lets the next keystroke open a new step.
 */
#include "interface/panels/effectpanel.h"

#include "document/imageeffect.h"
#include "interface/widgets/effectwidgetcolorlist.h"
#include "interface/widgets/effectwidgets.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/slider.h"
#include "tarrowind_std_core/data/twcheck.h"
#include "tarrowind_std_core/data/twparameter.h"
#include "tarrowind_std_core/data/twdiagnostics.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>

#include <algorithm>
#include <utility>
#include <cstdio>

// Builds the header, then the rows, then settles and lays them out; that order lets the first
// layout see every row at its real height.
qtLayerEffect::qtLayerEffect(QWidget* parent, ImageEffect* effect, DocumentPaletteSource documentPalette)
    : QWidget(parent), effect(effect), documentPalette(std::move(documentPalette))
{
    registerColorMetaTypes();

    enableSwitch = new qtImageButton(this, ":/img/button_checkbox_off.png", ":/img/button_checkbox_on.png", nullptr,
                                     qtImageButton::Toggle);
    enableSwitch->setToolTip(tr("Enable or disable this effect"));
    connect(enableSwitch, &qtImageButton::buttonClicked, this, &qtLayerEffect::enableButtonClicked);
    // A null effect shows the switch off.
    enableSwitch->state = (effect && effect->enabled) ? 1 : 0;
    enableSwitch->syncGroup();
    enableSwitch->repaint();

    deleteButton = new qtImageButton(this, ":/img/button_close_x_up.png", ":/img/button_close_x_down.png", nullptr,
                                     qtImageButton::Push);
    deleteButton->setToolTip(tr("Delete this effect"));
    connect(deleteButton, &qtImageButton::buttonClicked, this, &qtLayerEffect::deleteButtonClicked);

    // Any other edit of this panel starts a new undo step for the next keystroke in a field.
    connect(this, &qtLayerEffect::aboutToChange, this, [this]() { announcedFields = TWArray<QObject*>(); });

    if (effect) {
        // The parameter's type picks the row; strings get none, so not every parameter has a row.
        for (TWParameter& p : *effect->parameters()) {
            switch (p.getType()) {
            case TYPE_COLOR_LIST: addColorListWidget(&p); break;
            case TYPE_CHOICE: addDropdownWidget(&p); break;
            case TYPE_BOOL: addCheckmarkWidget(&p); break;
            case TYPE_POINT_2D: addAngleWidget(&p); break;
            case TYPE_INT:
            case TYPE_DOUBLE:
                // The slider row edits doubles only: an int with the slider hint gets a field.
                if (p.uiHint == PARAM_HINT_SLIDER && p.getType() == TYPE_DOUBLE)
                    addSliderWidget(&p);
                else
                    addInputWidget(&p);
                break;
            default: break;  // strings are not edited here
            }
        }
        // Only an effect gets hand-built rows; a null effect leaves the panel with its header
        // alone.
        buildHandBuiltRows();
    }

    // A row's first layout still sees Qt's initial caption height; settle every row once, the
    // hidden ones too, so that showing one later gives its real height.
    for (int i = 0; i < rows.count(); ++i)
        (*rows.at(i))->layoutToWidth(std::max(width() - rowIndent, 0));
    refreshParameterVisibility();
    layoutWidgets(width());
}

// ---- Layout and painting ----

void qtLayerEffect::layoutWidgets(int w)
{
    w = std::max(w, 0);
    setFixedWidth(w);
    enableSwitch->move(0, 0);
    // The delete button sits flush with the right edge, the switch with the left.
    deleteButton->move(w - deleteButton->width(), 0);
    int y = enableSwitch->height();
    const int rowWidth = std::max(w - rowIndent, 0);
    for (int i = 0; i < rows.count(); ++i) {
        qtEffectWidget* row = *rows.at(i);
        if (row->isHidden())
            continue;
        row->layoutToWidth(rowWidth);
        y += rowGap;
        row->move(rowIndent, y);
        y += row->height();
    }
    // A new size repaints by itself; every playback tick lays the panels out, so no forced repaint.
    setFixedHeight(y);
}

QRect qtLayerEffect::headerRect() const
{
    return QRect(0, 0, width(), enableSwitch->height());
}

// The title spans from headerGap past the switch's right edge to just left of the delete button.
// With the switch at 0 and 20 wide, headerGap 6 and the button at 200: left 0 + 20 - 1 + 6 = 25,
// right 199, width 175.
QRect qtLayerEffect::titleRect() const
{
    const int left = enableSwitch->x() + enableSwitch->width() - 1 + headerGap;
    const int right = deleteButton->x() - 1;
    return QRect(QPoint(left, 0), QPoint(right, enableSwitch->height() - 1));
}

void qtLayerEffect::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!effect)
        return;
    const QRect r = titleRect();
    // A panel too narrow for any title paints none, and the clip keeps long names off the delete
    // button.
    if (r.width() <= 0)
        return;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setClipRect(r);
    painter.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, QString::fromUtf8(effect->displayName()));
}

// ---- Parameter visibility ----

void qtLayerEffect::refreshParameterVisibility()
{
    // Only rows with a parameter follow hidden flags; the hand-built rows that hide themselves
    // (the remap list) are no change of parameter visibility.
    bool differs = false;
    // The first pass only looks for a row whose shown state differs from its parameter's hidden
    // flag (wanted equal to isHidden means exactly that); rows without a parameter are left out.
    for (int i = 0; i < rows.count(); ++i) {
        qtEffectWidget* row = *rows.at(i);
        if (!row->parameter)
            continue;
        const bool wanted = !row->parameter->hidden;
        if (row->parameter->hidden)
            reportDiagnosticFormat("found a hidden parameter\n");
        if (wanted == row->isHidden())
            differs = true;
    }
    // When nothing differs, no row is touched and no mayNeedResize goes out.
    if (!differs)
        return;
    reportDiagnosticFormat("visibility changed\n");
    for (int i = 0; i < rows.count(); ++i) {
        qtEffectWidget* row = *rows.at(i);
        if (row->parameter)
            row->setVisible(!row->parameter->hidden);
    }
    emit mayNeedResize();
}

// ---- Control ids ----

void qtLayerEffect::registerControl(QObject* control, int id)
{
    // Entries are appended without a duplicate check; both lookups return the first match.
    EffectControlEntry entry;
    entry.control = control;
    entry.id = id;
    controlIds.append(entry);
}

// 0 for null or an unregistered control, so 0 serves as no id; the slider and angle builders
// register only a non-zero id.
int qtLayerEffect::controlId(const QObject* control) const
{
    if (!control)
        return 0;
    for (int i = 0; i < controlIds.count(); ++i) {
        if (controlIds.at(i)->control == control)
            return controlIds.at(i)->id;
    }
    return 0;
}

// Null when no control carries the id.
QObject* qtLayerEffect::controlForId(int id) const
{
    for (int i = 0; i < controlIds.count(); ++i) {
        if (controlIds.at(i)->id == id)
            return controlIds.at(i)->control;
    }
    return nullptr;
}

// The row's place in rows, the order they are laid out in; -1 for null or a widget that is no row.
int qtLayerEffect::rowIndex(const QObject* object) const
{
    if (!object)
        return -1;
    for (int i = 0; i < rows.count(); ++i) {
        if (*rows.at(i) == object)
            return i;
    }
    return -1;
}

// Kept for rows built later and handed to every colour list row already built, the only rows that
// take it.
void qtLayerEffect::setMessageBoxes(MessageBoxes* boxes)
{
    messageBoxes = boxes;
    for (int i = 0; i < rows.count(); ++i)
        if (auto* list = qobject_cast<qtEffectWidgetColorList*>(*rows.at(i)))
            list->messageBoxes = boxes;
}

// Kept for later rows and given to each existing row.
void qtLayerEffect::setEditOpener(EffectEditOpener opener)
{
    openEdit = opener;
    for (int i = 0; i < rows.count(); ++i)
        (*rows.at(i))->openEdit = opener;
}

// ---- Row builders for parameters ----

qtEffectWidget* qtLayerEffect::addColorListWidget(TWParameter* parameter)
{
    // Null for a missing parameter or one of another type: no row is added.
    if (!parameter || parameter->getType() != TYPE_COLOR_LIST)
        return nullptr;
    auto* row = new qtEffectWidgetColorList(this, parameter, documentPalette);
    row->messageBoxes = messageBoxes;
    connect(row, &qtEffectWidgetColorList::mayNeedResize, this, &qtLayerEffect::mayNeedResize);
    connect(row, &qtEffectWidgetColorList::requestColorPicker, this, &qtLayerEffect::requestColorPicker);
    // A parameter's colour list changes the effect's drawing directly; the hand-built lists below
    // report to the widgetColor slots instead.
    connect(row, &qtEffectWidgetColorList::colorsChanged, this, &qtLayerEffect::changedDrawing);
    connect(row, &qtEffectWidgetColorList::aboutToChange, this, &qtLayerEffect::aboutToChange);
    rows.append(row);
    return row;
}

qtEffectWidget* qtLayerEffect::addDropdownWidget(TWParameter* parameter)
{
    auto* row = new qtEffectWidgetDropdown(this, parameter);
    connect(row, &qtEffectWidgetDropdown::aboutToChange, this, &qtLayerEffect::aboutToChange);
    // The effect's callback may have hidden or shown parameters: relayout before the render.
    connect(row, &qtEffectWidgetDropdown::choiceChanged, this, [this]() {
        refreshParameterVisibility();
        emit changedDrawing();
    });
    rows.append(row);
    return row;
}

qtEffectWidget* qtLayerEffect::addCheckmarkWidget(TWParameter* parameter)
{
    auto* row = new qtEffectWidgetCheckmark(this, parameter);
    connect(row, &qtEffectWidgetCheckmark::aboutToChange, this, &qtLayerEffect::aboutToChange);
    connect(row, &qtEffectWidgetCheckmark::checkToggled, this, [this]() {
        emit mayNeedResize();
        emit changedDrawing();
    });
    rows.append(row);
    return row;
}

qtEffectWidget* qtLayerEffect::addAngleWidget(TWParameter* parameter)
{
    if (!parameter || parameter->getType() != TYPE_POINT_2D)
        return nullptr;
    auto* row = new qtEffectWidgetAngle(this, parameter);
    connect(row, &qtEffectWidgetAngle::editingStarted, this, &qtLayerEffect::aboutToChange);
    connect(row, &qtEffectWidgetAngle::valueChanged, this, &qtLayerEffect::changedDrawing);
    rows.append(row);
    return row;
}

qtEffectWidget* qtLayerEffect::addSliderWidget(TWParameter* parameter)
{
    auto* row = new qtEffectWidgetSlider(this, parameter);
    connect(row, &qtEffectWidgetSlider::editingStarted, this, &qtLayerEffect::aboutToChange);
    connect(row, &qtEffectWidgetSlider::sliderChanged, this, &qtLayerEffect::widgetSliderChanged);
    rows.append(row);
    return row;
}

qtEffectWidget* qtLayerEffect::addInputWidget(TWParameter* parameter)
{
    auto* row = new qtEffectWidgetInput(this, parameter);
    connect(row, &qtEffectWidgetInput::aboutToChange, this, &qtLayerEffect::aboutToChange);
    // The field index of inputChanged is dropped: any field's change redraws.
    connect(row, &qtEffectWidgetInput::inputChanged, this, [this](int) { emit changedDrawing(); });
    rows.append(row);
    return row;
}

// ---- Row builders for hand-built panels ----

qtEffectWidgetColorList* qtLayerEffect::addColorListField(const TWArray<TWRGBColor>* colours, bool buttons)
{
    auto* row = new qtEffectWidgetColorList(this, colours, documentPalette, buttons);
    row->messageBoxes = messageBoxes;
    connect(row, &qtEffectWidgetColorList::mayNeedResize, this, &qtLayerEffect::mayNeedResize);
    connect(row, &qtEffectWidgetColorList::requestColorPicker, this, &qtLayerEffect::requestColorPicker);
    connect(row, &qtEffectWidgetColorList::colorsChanged, this, &qtLayerEffect::widgetColorsChanged);
    connect(row, &qtEffectWidgetColorList::colorAdded, this, &qtLayerEffect::widgetColorAdded);
    connect(row, &qtEffectWidgetColorList::colorDeleted, this, &qtLayerEffect::widgetColorDeleted);
    connect(row, &qtEffectWidgetColorList::aboutToChange, this, &qtLayerEffect::aboutToChange);
    rows.append(row);
    return row;
}

qtEffectWidget* qtLayerEffect::addLabelledInputs(const char* label, const TWArray<int>& ids,
                                                 const TWArray<QString>& texts)
{
    // Needs at least one id and one text per id; the row gets one field for each.
    TW_CHECK(ids.count() >= 1 && texts.count() == ids.count());
    auto* row = new qtEffectWidgetInput(this, label, ids.count());
    for (int i = 0; i < ids.count(); ++i) {
        QLineEdit* field = *row->fields.at(i);
        // setText does not emit textEdited, so filling in the stored value opens no undo step.
        field->setText(*texts.at(i));
        registerControl(field, *ids.at(i));
        connect(field, &QLineEdit::textEdited, this, &qtLayerEffect::widgetLineEditChanged);
        // A finished edit (Return, focus gone) closes the field's undo step.
        connect(field, &QLineEdit::editingFinished, this, [this, field]() { endFieldEdit(field); });
        // The filter ends the field's step when it gains or loses focus.
        field->installEventFilter(this);
    }
    rows.append(row);
    return row;
}

qtEffectWidget* qtLayerEffect::addLabelledInput(const char* label, int id, const QString& text)
{
    TWArray<int> ids;
    ids.append(id);
    TWArray<QString> texts;
    texts.append(text);
    return addLabelledInputs(label, ids, texts);
}

qtEffectWidget* qtLayerEffect::addTextEditWidget(const char* text, int id)
{
    auto* row = new qtEffectWidgetTextEdit(this, text);
    // Connected after the row holds its text, so that text causes no edit.
    connect(row->textField, &QPlainTextEdit::textChanged, this, &qtLayerEffect::widgetLineEditChanged);
    row->textField->installEventFilter(this);
    registerControl(row->textField, id);
    rows.append(row);
    return row;
}

qtEffectWidget* qtLayerEffect::addLabelledDropdown(const char* label, const TWArray<TWString>& items, int current,
                                                   int id)
{
    auto* row = new qtEffectWidgetDropdown(this, label);
    for (int i = 0; i < items.count(); ++i)
        row->comboBox->addItem(QString::fromUtf8(items.at(i)->c_str()));
    // Set before connecting: showing the stored value is no edit.
    row->comboBox->setCurrentIndex(current);
    // Joined by signal and slot names, so the check stops at once if widgetChoiceChanged is no
    // slot.
    const bool connected =
        connect(row->comboBox, SIGNAL(currentIndexChanged(int)), this, SLOT(widgetChoiceChanged(int)));
    TW_CHECK(connected);
    registerControl(row->comboBox, id);
    rows.append(row);
    return row;
}

qtEffectWidget* qtLayerEffect::addLabelledCheckmark(const char* label, bool on)
{
    auto* row = new qtEffectWidgetCheckmark(this, label, on);
    // The snapshot is taken before the slot writes the field.
    connect(row, &qtEffectWidgetCheckmark::checkToggled, this, &qtLayerEffect::aboutToChange);
    connect(row, &qtEffectWidgetCheckmark::checkToggled, this, &qtLayerEffect::widgetCheckToggled);
    rows.append(row);
    return row;
}

qtEffectWidget* qtLayerEffect::addRangeSlider(float value)
{
    // The value is clamped to 0..1 first (1.3 becomes 1), and id 0 leaves the row unregistered.
    return addLabelledSlider(tr("Opacity").toUtf8().constData(), 0.0f, 1.0f, std::min(std::max(value, 0.0f), 1.0f), 0);
}

qtEffectWidget* qtLayerEffect::addLabelledSlider(const char* label, float minimum, float maximum, float value, int id)
{
    auto* row = new qtEffectWidgetSlider(this, label);
    row->slider->setRange(minimum, maximum);
    row->slider->setValue(value, false);
    row->slider->recenter();
    connect(row, &qtEffectWidgetSlider::editingStarted, this, &qtLayerEffect::aboutToChange);
    connect(row, &qtEffectWidgetSlider::sliderChanged, this, &qtLayerEffect::widgetSliderChanged);
    if (id != 0)
        registerControl(row, id);
    rows.append(row);
    return row;
}

qtEffectWidget* qtLayerEffect::addLabelledAngle(const char* label, const Point2f& upward, int id)
{
    auto* row = new qtEffectWidgetAngle(this, label);
    row->setValue(upward);
    connect(row, &qtEffectWidgetAngle::editingStarted, this, &qtLayerEffect::aboutToChange);
    connect(row, &qtEffectWidgetAngle::valueChanged, this, &qtLayerEffect::widgetAngleChanged);
    if (id != 0)
        registerControl(row, id);
    rows.append(row);
    return row;
}

qtEffectWidget* qtLayerEffect::addHeading(const char* text)
{
    auto* row = new qtEffectWidgetLabel(this, text);
    rows.append(row);
    return row;
}

// ---- Header buttons ----

void qtLayerEffect::enableButtonClicked()
{
    if (sender() != enableSwitch || !effect)
        return;
    // The edit handle lives until the function returns, across both signals.
    const std::shared_ptr<void> edit = openEffectEdit(openEdit);
    // The switch has flipped already; the effect still holds the old flag for the snapshot.
    emit aboutToChange();
    effect->enabled = enableSwitch->state == 1;
    emit changedDrawing();
}

void qtLayerEffect::deleteButtonClicked()
{
    // Acts only for its own button's click.
    if (sender() != deleteButton)
        return;
    emit deleteEffect();
}

void qtLayerEffect::widgetChangedDrawing()
{
    emit changedDrawing();
}

// ---- Field edits: one undo step per edit ----

bool qtLayerEffect::eventFilter(QObject* watched, QEvent* event)
{
    // Focus in or out ends the field's step; the event then goes on as usual, never swallowed
    // here.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        endFieldEdit(watched);
    return QWidget::eventFilter(watched, event);
}

// Runs at each keystroke: a field already listed is inside its step and returns. Typing in A
// announces A; again in A, nothing; in B, aboutToChange clears A and B joins; A once more opens a
// new step.
void qtLayerEffect::announceFieldEdit(QObject* field)
{
    for (int i = 0; i < announcedFields.count(); ++i) {
        if (*announcedFields.at(i) == field)
            return;
    }
    // aboutToChange clears the list (any edit closes the others' steps); the field joins after.
    emit aboutToChange();
    announcedFields.append(field);
}

// Removes the field at its single place in the list, if it is listed; any other object leaves the
// list unchanged.
void qtLayerEffect::endFieldEdit(QObject* field)
{
    for (int i = 0; i < announcedFields.count(); ++i) {
        if (*announcedFields.at(i) == field) {
            announcedFields.removeAt(i);
            return;
        }
    }
}
