/*
 * Builds and lays out the effect-panel rows: a caption label plus one control each (combo box,
 * number fields, slider, direction disc, toggle button or text field). A bound constructor puts
 * the parameter's current value into its control before it connects any signal, so showing the
 * stored value is not taken as an edit. Each user edit opens a handle with beginEdit, announces
 * the change, writes the parameter and then reports it. The handle lives until the lambda or
 * method returns, so the edit closes after the report. layoutToWidth fixes the width, takes the
 * row height that placeRowCaption returns, and centres the control vertically beside the caption.
 */
#include "interface/widgets/effectwidgets.h"

#include "interface/widgets/controls.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/slider.h"
#include "interface/widgets/styles.h"
#include "tarrowind_std_core/data/twcheck.h"
#include "tarrowind_std_core/data/twparameter.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Captions paint no background of their own, so the row's background shows through behind the
// text.
const char* const kLabelStyle = "background:transparent;";

// Each caption is a child of its row, so Qt deletes it together with the row.
QLabel* makeCaption(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(kLabelStyle);
    return label;
}

QString captionOf(const TWParameter* p)
{
    return QString::fromStdString(p->label);
}

// Number text is read the same way under every user locale, and "1,000" is not a number.
QLocale numberLocale()
{
    // Uses the C locale with group separators left out of output and refused on input: "1,000"
    // fails to parse, and the commit methods then restore the stored value.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return c;
}

QString intText(int v)
{
    return QString::number(v);
}

QString doubleText(double v)
{
    // Six significant digits: 0.1234567 shows as "0.123457" and 1234567 shows as "1.23457e+06".
    return QString::number(v, 'g', 6);
}

// Centres a child of height h in a row of height rowHeight (halves truncated toward zero).
int centred(int rowHeight, int h)
{
    // Example: a row 30 high and a control 25 high give an offset of 2, so the spare pixel ends up
    // below the control.
    return (rowHeight - h) / 2;
}

}  // namespace

// ---- Label ----

qtEffectWidgetLabel::qtEffectWidgetLabel(QWidget* parent, const char* text) : qtEffectWidget(parent)
{
    label = makeCaption(this, QString::fromUtf8(text));
}

void qtEffectWidgetLabel::layoutToWidth(int width)
{
    setFixedWidth(width);
    // A row with only a caption passes a control height of 0, so its height comes from the caption
    // alone.
    setFixedHeight(placeRowCaption(label, 0));
}

// ---- Text field ----

qtEffectWidgetTextEdit::qtEffectWidgetTextEdit(QWidget* parent, const char* text) : qtEffectWidget(parent)
{
    textField = new QPlainTextEdit(QString::fromUtf8(text), this);
    textField->setStyleSheet(STYLE_LINE_EDIT);
}

void qtEffectWidgetTextEdit::layoutToWidth(int width)
{
    setFixedWidth(width);
    // The text field has a fixed height of 78 and spans the full width; the row takes its height
    // from the field.
    textField->resize(width, 78);
    textField->move(0, 0);
    setFixedHeight(textField->height());
}

// ---- Dropdown ----

qtEffectWidgetDropdown::qtEffectWidgetDropdown(QWidget* parent, TWParameter* choice) : qtEffectWidget(parent, choice)
{
    TW_CHECK(choice != nullptr);
    setUp(captionOf(choice));
    for (const std::string& option : choice->getChoiceOptions())
        comboBox->addItem(QString::fromStdString(option));
    // Set before connecting: showing the stored choice is no edit.
    comboBox->setCurrentIndex(choice->getChoice());
    // The handle from beginEdit is held until the lambda returns, so aboutToChange, setChoice and
    // choiceChanged all fall inside one edit.
    connect(comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int i) {
        // -1 only comes from an emptied box, which is no choice to store.
        if (i < 0)
            return;
        const std::shared_ptr<void> edit = beginEdit();
        emit aboutToChange();
        parameter->setChoice(i);
        emit choiceChanged();
    });
}

qtEffectWidgetDropdown::qtEffectWidgetDropdown(QWidget* parent, const char* label) : qtEffectWidget(parent)
{
    setUp(QString::fromUtf8(label));
    // Unlike the bound row, this fires for every index change, including -1 when the owner empties
    // the box; the owner reads comboBox itself.
    connect(comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) {
        const std::shared_ptr<void> edit = beginEdit();
        emit choiceChanged();
    });
}

void qtEffectWidgetDropdown::setUp(const QString& caption)
{
    comboBox = new QComboBox(this);
    comboBox->setFocusPolicy(Qt::NoFocus);
    comboBox->installEventFilter(new MouseWheelWidgetAdjustmentGuard(comboBox));
    comboBox->setStyleSheet(comboBoxStyleSheet());
    // The height is fixed here, before any layout, so layoutToWidth can centre the combo box
    // against the caption from the first layout on.
    comboBox->setFixedHeight(controlHeight);
    label = makeCaption(this, caption);
}

void qtEffectWidgetDropdown::layoutToWidth(int width)
{
    setFixedWidth(width);
    // A new caption still has Qt's initial child height, so the first layout is taller than
    // later ones.
    const int h = placeRowCaption(label, comboBox->height());
    // Example: width 300, caption 90 and gap 10 put the box at x 100 with a width of 199, leaving
    // one pixel free at the right; very narrow rows clamp the width to 0.
    const int x = label->width() + gap;
    comboBox->move(x, centred(h, comboBox->height()));
    comboBox->resize(std::max(width - x - 1, 0), comboBox->height());
    setFixedHeight(h);
}

// ---- Number fields ----

qtEffectWidgetInput::qtEffectWidgetInput(QWidget* parent, TWParameter* intOrDouble)
    : qtEffectWidget(parent, intOrDouble)
{
    TW_CHECK(intOrDouble != nullptr);
    const int type = intOrDouble->getType();
    TW_CHECK(type == TYPE_INT || type == TYPE_DOUBLE);
    addFields(1);
    label = makeCaption(this, captionOf(intOrDouble));
    // fields.at gives a pointer to the stored element, hence the dereference to get the QLineEdit.
    QLineEdit* field = *fields.at(0);
    if (type == TYPE_INT) {
        field->setText(intText(intOrDouble->getInt()));
        // editingFinished fires on Return or when focus is lost; the commit then parses the text
        // against the parameter's limits.
        connect(field, &QLineEdit::editingFinished, this, &qtEffectWidgetInput::commitInt);
    } else {
        field->setText(doubleText(intOrDouble->getDouble()));
        connect(field, &QLineEdit::editingFinished, this, &qtEffectWidgetInput::commitDouble);
    }
}

qtEffectWidgetInput::qtEffectWidgetInput(QWidget* parent, const char* label, int fieldCount) : qtEffectWidget(parent)
{
    // The layout divides the row among the fields.
    TW_CHECK(fieldCount >= 1);
    addFields(fieldCount);
    this->label = makeCaption(this, QString::fromUtf8(label));
}

void qtEffectWidgetInput::addFields(int count)
{
    for (int i = 0; i < count; ++i)
        fields.append(makeNumberLineEdit(this));
}

void qtEffectWidgetInput::layoutToWidth(int width)
{
    setFixedWidth(width);
    const int h = placeRowCaption(label, (*fields.at(0))->height());
    // The first field's height sets the row height; placeRowFields shares the space after the
    // caption among all the fields.
    placeRowFields(fields, width, label->width(), gap, maxFieldWidth, h);
    setFixedHeight(h);
}

void qtEffectWidgetInput::commitInt()
{
    QLineEdit* field = *fields.at(0);
    const IntData& limits = parameter->getIntLimits();
    // The stored value; it is restored on bad text and compared against to skip edits that change
    // nothing.
    const int old = limits.value;
    const QLocale locale = numberLocale();
    QString text = field->text();

    // An acceptable text is taken as typed; any other finite number is brought into the limits
    // (and int's range) before it becomes an int, and shown so; "inf", "nan" and words restore
    // the stored value.
    QIntValidator validator(limits.hasMin ? limits.min : INT_MIN, limits.hasMax ? limits.max : INT_MAX);
    validator.setLocale(locale);
    int pos = 0;
    bool ok = false;
    int v = 0;
    if (validator.validate(text, pos) == QValidator::Acceptable)
        v = locale.toInt(text, &ok);
    // Examples with limits 0..100: "150" is not Acceptable, so it is parsed as the double 150 and
    // clamped to 100, and the field shows "100". "3.7" becomes 3, and "-2.9" truncates toward zero
    // to -2, which the minimum then raises to 0.
    if (!ok) {
        double d = locale.toDouble(field->text(), &ok);
        if (!ok || !std::isfinite(d)) {
            field->setText(intText(old));
            return;
        }
        // The double is clamped into int's range before the conversion, because converting an
        // out-of-range double to int is undefined behaviour; for example "1e12" becomes INT_MAX
        // and then the limit.
        d = std::trunc(std::min(std::max(d, double(INT_MIN)), double(INT_MAX)));
        v = int(d);
        if (limits.hasMin)
            v = std::max(v, limits.min);
        if (limits.hasMax)
            v = std::min(v, limits.max);
        field->setText(intText(v));
    }
    // An unchanged value opens no edit and emits nothing, even when the field's text was
    // rewritten.
    if (v == old)
        return;
    const std::shared_ptr<void> edit = beginEdit();
    emit aboutToChange();
    parameter->setInt(v);
    emit inputChanged(0);
}

void qtEffectWidgetInput::commitDouble()
{
    QLineEdit* field = *fields.at(0);
    const DoubleData& limits = parameter->getDoubleLimits();
    const double old = limits.value;
    const QLocale locale = numberLocale();
    QString text = field->text();

    // Missing limits become infinite bounds; 1000 decimals means the number of fraction digits
    // practically never makes a text unacceptable.
    QDoubleValidator validator(limits.hasMin ? limits.min : -HUGE_VAL, limits.hasMax ? limits.max : HUGE_VAL, 1000,
                               nullptr);
    validator.setLocale(locale);
    int pos = 0;
    bool ok = false;
    double v = 0.0;
    if (validator.validate(text, pos) == QValidator::Acceptable) {
        v = locale.toDouble(text, &ok);
        // A text that parses to a non-finite value is treated like an unacceptable text.
        ok = ok && std::isfinite(v);
    }
    // Fallback: any finite number is clamped but not rounded, so with limits 0..1 the text "2.5"
    // is stored and shown as 1.
    if (!ok) {
        v = locale.toDouble(field->text(), &ok);
        if (!ok || !std::isfinite(v)) {
            field->setText(doubleText(old));
            return;
        }
        if (limits.hasMin)
            v = std::max(v, limits.min);
        if (limits.hasMax)
            v = std::min(v, limits.max);
        field->setText(doubleText(v));
    }
    if (v == old)
        return;
    const std::shared_ptr<void> edit = beginEdit();
    emit aboutToChange();
    parameter->setDouble(v);
    emit inputChanged(0);
}

// ---- Slider ----

qtEffectWidgetSlider::qtEffectWidgetSlider(QWidget* parent, TWParameter* value) : qtEffectWidget(parent, value)
{
    TW_CHECK(value != nullptr);
    TW_CHECK(value->getType() == TYPE_DOUBLE);
    setUp(captionOf(value));
    const DoubleData& d = value->getDoubleLimits();
    // A side without a limit still needs an end for the track: the value itself, or one unit
    // beyond the other end.
    double lo = d.hasMin ? d.min : std::min(d.value, (d.hasMax ? d.max : d.value) - 1.0);
    double hi = d.hasMax ? d.max : std::max(d.value, lo + 1.0);
    // Infinite or NaN ends, for instance from an infinite stored limit, fall back to a 0..1 track.
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        lo = 0.0;
        hi = 1.0;
    }
    slider->setRange(float(lo), float(hi));
    slider->setValue(float(d.value), false);
    slider->recenter();
    // No aboutToChange here: editingStarted, forwarded from the slider, is the announcement. Each
    // step writes the slider's float value widened to double.
    connect(slider, &qtSlider::sliderChanged, this, [this]() {
        const std::shared_ptr<void> edit = beginEdit();
        parameter->setDouble(double(slider->value));
        emit sliderChanged();
    });
}

qtEffectWidgetSlider::qtEffectWidgetSlider(QWidget* parent, const char* label) : qtEffectWidget(parent)
{
    setUp(QString::fromUtf8(label));
    connect(slider, &qtSlider::sliderChanged, this, [this]() {
        const std::shared_ptr<void> edit = beginEdit();
        emit sliderChanged();
    });
}

void qtEffectWidgetSlider::setUp(const QString& caption)
{
    slider = new qtSlider(this);
    slider->setFocusPolicy(Qt::NoFocus);
    slider->installEventFilter(new MouseWheelWidgetAdjustmentGuard(slider));
    // Connecting signal to signal re-emits the slider's editingStarted as the row's own.
    connect(slider, &qtSlider::editingStarted, this, &qtEffectWidgetSlider::editingStarted);
    label = makeCaption(this, caption);
}

void qtEffectWidgetSlider::layoutToWidth(int width)
{
    setFixedWidth(width);
    const int h = placeRowCaption(label, slider->height());
    const int x = label->width() + gap;
    slider->move(x, centred(h, slider->height()));
    // The slider takes everything after the caption and gap, clamped to 0 on narrow rows.
    slider->setSliderSize(std::max(width - x, 0), slider->height());
    setFixedHeight(h);
}

// ---- Direction disc ----

qtEffectWidgetAngle::qtEffectWidgetAngle(QWidget* parent, TWParameter* point) : qtEffectWidget(parent, point)
{
    TW_CHECK(point != nullptr);
    setUp(captionOf(point));
    const Point2f p = point->getPoint2D();
    valueX = p.x;
    // Flipped to y-down for the screen: the parameter point (3, 4) is kept as (3, -4).
    valueY = -p.y;
    unit = point->uiHint == PARAM_HINT_UNIT_DIRECTION;
    // Unit mode scales a loaded point to length 1: (3, -4) becomes (0.6, -0.8). A zero or
    // non-finite length leaves the value as it is.
    if (unit) {
        const float length = std::hypot(valueX, valueY);
        if (length > 0.0f && std::isfinite(length)) {
            valueX /= length;
            valueY /= length;
        }
    }
}

qtEffectWidgetAngle::qtEffectWidgetAngle(QWidget* parent, const char* label) : qtEffectWidget(parent)
{
    setUp(QString::fromUtf8(label));
    unit = true;
}

void qtEffectWidgetAngle::setUp(const QString& caption)
{
    label = makeCaption(this, caption);
}

void qtEffectWidgetAngle::layoutToWidth(int width)
{
    setFixedWidth(width);
    const int h = placeRowCaption(label, discDiameter);
    // The disc starts gap pixels after the caption's last pixel column.
    discRect = QRect(label->x() + label->width() - 1 + gap, 0, discDiameter, discDiameter);
    setFixedHeight(h);
}

void qtEffectWidgetAngle::setValue(const Point2f& point)
{
    // The point is taken as given, in unit mode as well, and only the y sign is flipped.
    valueX = point.x;
    valueY = -point.y;
    update();
}

void qtEffectWidgetAngle::setFromPoint(int px, int py)
{
    const QPoint c = discRect.center();
    const float dx = float(px - c.x());
    const float dy = float(py - c.y());
    const float length = std::hypot(dx, dy);
    // Unit mode keeps only the direction from the centre; a press exactly on the centre keeps the
    // old value.
    if (unit) {
        if (length > 0.0f) {
            valueX = dx / length;
            valueY = dy / length;
        }
    } else if (length > 0.0f) {
        // Non-unit mode: the distance is measured in travelRadius units and capped at length 1.
        // With radius 23, a point 11.5 px right gives (0.5, 0), and 46 px right gives 2, which is
        // capped to (1, 0).
        float vx = dx / travelRadius;
        float vy = dy / travelRadius;
        const float vl = std::hypot(vx, vy);
        if (vl > 1.0f) {
            vx /= vl;
            vy /= vl;
        }
        valueX = vx;
        valueY = vy;
    } else {
        valueX = valueY = 0.0f;
    }
    // The parameter gets the y-up form; a label-only row just keeps the value.
    if (parameter)
        parameter->setPoint2D(Point2f{valueX, -valueY});
    update();
}

void qtEffectWidgetAngle::mousePressEvent(QMouseEvent* event)
{
    // Before the first layout there is no disc to point at.
    if (discRect.isNull()) {
        event->ignore();
        return;
    }
    pressed = true;
    const std::shared_ptr<void> edit = beginEdit();
    // Announced first: the owner's snapshot must still see the old direction.
    emit editingStarted();
    setFromPoint(event->pos().x() - 2, event->pos().y() - 2);
    emit valueChanged();
}

void qtEffectWidgetAngle::mouseMoveEvent(QMouseEvent* event)
{
    // Moves are ignored without a press this row took, after every button is released, or before
    // the first layout.
    if (!pressed || event->buttons() == Qt::NoButton || discRect.isNull())
        return;
    const std::shared_ptr<void> edit = beginEdit();
    setFromPoint(event->pos().x() - 2, event->pos().y() - 2);
    emit valueChanged();
}

void qtEffectWidgetAngle::mouseReleaseEvent(QMouseEvent* event)
{
    // pressed is cleared only once no button is still held, so releasing one of two buttons keeps
    // the edit's moves going.
    if (event->buttons() == Qt::NoButton)
        pressed = false;
}

void qtEffectWidgetAngle::paintEvent(QPaintEvent*)
{
    if (discRect.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3c, 0x3c, 0x3c));
    p.drawEllipse(discRect);
    p.setBrush(QColor(0x4f, 0x9c, 0xcc));
    // With the default sizes the knob's travel (23) plus its half size (7) equals the disc radius
    // (30), so the knob stays inside the disc.
    const int mx = (discRect.left() + discRect.right()) / 2;
    const int my = (discRect.top() + discRect.bottom()) / 2;
    const double half = knobDiameter * 0.5;
    p.drawEllipse(QRectF(mx + valueX * travelRadius - half + 0.5, my + valueY * travelRadius - half + 0.5, knobDiameter,
                         knobDiameter));
}

// ---- Checkmark ----

qtEffectWidgetCheckmark::qtEffectWidgetCheckmark(QWidget* parent, TWParameter* boolean)
    : qtEffectWidget(parent, boolean)
{
    TW_CHECK(boolean != nullptr);
    setUp(captionOf(boolean), boolean->getBool());
}

qtEffectWidgetCheckmark::qtEffectWidgetCheckmark(QWidget* parent, const char* label, bool on) : qtEffectWidget(parent)
{
    setUp(QString::fromUtf8(label), on);
}

void qtEffectWidgetCheckmark::setUp(const QString& caption, bool on)
{
    // A toggle button: state 1 means checked and 0 means unchecked.
    button = new qtImageButton(this, ":/img/button_layer_visible_up.png", ":/img/button_layer_visible_down.png",
                               nullptr, qtImageButton::Toggle);
    button->state = on ? 1 : 0;
    connect(button, &qtImageButton::buttonClicked, this, &qtEffectWidgetCheckmark::toggledByUser);
    label = makeCaption(this, caption);
}

bool qtEffectWidgetCheckmark::isChecked() const
{
    return button->state == 1;
}

void qtEffectWidgetCheckmark::setChecked(bool on)
{
    button->state = on ? 1 : 0;
    button->syncGroup();
    button->update();
    // This writes the parameter without beginEdit or aboutToChange, so it is meant for setting the
    // state from code, not for user edits.
    if (parameter)
        parameter->setBool(on);
}

void qtEffectWidgetCheckmark::toggledByUser()
{
    const std::shared_ptr<void> edit = beginEdit();
    // The button has already flipped its state, so the new value is read from it. A label-only row
    // only emits checkToggled.
    if (parameter) {
        emit aboutToChange();
        parameter->setBool(button->state == 1);
    }
    emit checkToggled();
}

void qtEffectWidgetCheckmark::mousePressEvent(QMouseEvent* event)
{
    // Presses outside the caption's rectangle do nothing here; presses on the button itself go to
    // the button.
    if (!label->geometry().contains(event->pos()))
        return;
    // The caption is part of the switch: a press on it is a press on the button.
    button->state = button->state == 1 ? 0 : 1;
    button->syncGroup();
    button->update();
    toggledByUser();
}

void qtEffectWidgetCheckmark::layoutToWidth(int width)
{
    setFixedWidth(width);
    // The button's width plus the gap is passed as the caption's offset, so the caption sits after
    // the button.
    const int h = placeRowCaption(label, button->height(), button->width() + gap);
    button->move(0, centred(h, button->height()));
    setFixedHeight(h);
    const int labelRight = label->x() + label->width() - 1;
    // Example: width 100 with the caption at x 30 and width 90 gives labelRight 119, so the row
    // widens to 119 so that the caption is not cut off.
    if (width < labelRight)
        setFixedWidth(labelRight);
}
