/*
 * Asks for a width, a height and a ratio, and lets the dialog be accepted only with a size that
 * passes every check. The mode picks wording and rules: modes 0 and 1 ask for a frame size locked
 * to the initial aspect, mode 2 first offers a choice between standard and dynamic resolution,
 * mode 3 resizes with a scale, and mode 4 hides the ratio but keeps the aspect lock. Each
 * keystroke runs sizeFieldEdited, which may derive the other fields, rewrites the explanation, and
 * then refreshAcceptance marks refused fields, enables OK and shows the first problem. Widgets are
 * placed by hand in layoutControls, and combo boxes the caller adds join the field row.
 */
#include "interface/dialogs/sizedialog.h"

#include "interface/widgets/styles.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {
// Strings are looked up in the SizeDialog translation context.
QString text(const char* source)
{
    return QCoreApplication::translate("SizeDialog", source);
}

// Numbers typed into the fields follow the C convention whatever the desktop's locale: a
// decimal point, no group separators ("2,5" is not a ratio, "1,000" not a width).
QLocale fieldLocale()
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
    return c;
}

QString ratioText(double r)
{
    // Six significant digits: 1/3 shows as 0.333333 and 2.0 as 2.
    return QString::number(r, 'g', 6);
}

// A product of a field and a ratio as a whole number for the explanation; fields and ratios
// are bounded by the validators, so the range of int64 is never reached, but the value is
// clamped anyway rather than converted out of range.
qint64 wholePart(double v)
{
    if (!std::isfinite(v) || v <= 0.0)
        return 0;
    // For example 63.9 gives 63; NaN, infinities and values of 0 or less give 0.
    return qint64(std::min(v, 1e15));
}

QString sizeText(double w, double h)
{
    // For example 64 and 48 give "64x48".
    return QString::number(wholePart(w)) + "x" + QString::number(wholePart(h));
}

const QString kFieldStyle = QStringLiteral("background-color:#505050;border-radius:3px");
// A field whose text the dialog does not accept keeps the text and gets a red frame.
const QString kMarkedFieldStyle = QStringLiteral("background-color:#505050;border-radius:3px;border:1px solid #e05050");
const QString kExplanationStyle = QStringLiteral("color:#808080;");
const QString kProblemStyle = QStringLiteral("color:#e07070;");

const QString kButtonStyle = QString("QPushButton{") + STYLE_ROUNDED_BUTTON +
                             ";padding:4px 18px;color:#e6e6e6;}"
                             "QPushButton:pressed{background-color:#3c3c3c;}"
                             "QPushButton:default{border:1px solid #4F9CCC;}"
                             "QPushButton:focus{border:1px solid #4F9CCC;}"
                             // Last, so a refused OK drops the default's frame too.
                             "QPushButton:disabled{background-color:#3a3a3a;color:#7a7a7a;border:none;}";
}  // namespace

qtSizeDialog::qtSizeDialog(QWidget* parent, int width, int height, float pixelRatio, int mode_, int maxSize_)
    : QDialog(parent), initialWidth(width), initialHeight(height), initialRatio(pixelRatio), maxSize(maxSize_),
      mode(mode_)
{
    setStyleSheet(styleSheet() + "QWidget {" + STYLE_WINDOW_BACKGROUND + "}");
    resize(dialogWidth, dialogHeight);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Modes 0 and 1 save frames, mode 3 resizes, and every other mode, 2 and 4 among them, is
    // titled as a new project.
    if (mode <= 1)
        setWindowTitle(text("Save size"));
    else if (mode == 3)
        setWindowTitle(text("Resize project"));
    else
        setWindowTitle(text("New project"));

    okButton = makeButton(this, text("OK"));
    cancelButton = makeButton(this, text("Cancel"));
    backButton = makeButton(this, text("Back"));
    // Back appears only on mode 2's size page, after a resolution choice.
    backButton->hide();
    okButton->setDefault(true);
    okButton->setObjectName(QStringLiteral("okButton"));
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    backButton->setObjectName(QStringLiteral("backButton"));

    // The fields, labels, range labels and combo boxes live in container, which layoutControls
    // sizes to its contents and centres.
    container = new QWidget(this);
    container->setStyleSheet("background:transparent;");
    // No validators: they would drop keystrokes silently ("-5" becoming "5", a sixth digit
    // vanishing). Whatever is typed stays, and refreshAcceptance says what is wrong with it.
    widthEdit = new QLineEdit(container);
    heightEdit = new QLineEdit(container);
    ratioEdit = new QLineEdit(container);
    widthEdit->setObjectName(QStringLiteral("widthField"));
    heightEdit->setObjectName(QStringLiteral("heightField"));
    ratioEdit->setObjectName(QStringLiteral("ratioField"));

    // A NaN or infinite ratio from the caller is read as 1 for the fields.
    const double r0 = std::isfinite(initialRatio) ? double(initialRatio) : 1.0;
    // In the save modes the fields show the frame size, the initial size times the ratio: 32x24 at
    // 2.0 starts as 64x48. The other modes show the initial size itself.
    if (mode <= 1) {
        setInitialWholeField(widthEdit, double(initialWidth) * r0);
        setInitialWholeField(heightEdit, double(initialHeight) * r0);
    } else {
        setInitialWholeField(widthEdit, initialWidth);
        setInitialWholeField(heightEdit, initialHeight);
    }
    setRatioField(r0);
    if (mode == 4)
        ratioEdit->hide();

    for (QLineEdit* e : {widthEdit, heightEdit, ratioEdit}) {
        e->setAlignment(Qt::AlignCenter);
        e->setFocusPolicy(Qt::StrongFocus);
        e->setStyleSheet(kFieldStyle);
        // The invalid property records which style a field wears, so refreshAcceptance restyles a
        // field only when its state flips.
        e->setProperty("invalid", false);
        e->setTextMargins(-2, -2, -2, -2);
        e->setFixedSize(fieldWidth, fieldHeight);
        // No meta-object here: functor connections only.
        connect(e, &QLineEdit::textEdited, this, [this, e](const QString&) { sizeFieldEdited(e); });
    }

    if (mode <= 1) {
        widthLabel = new QLabel(text("Frame width"), container);
        heightLabel = new QLabel(text("Frame height"), container);
        ratioLabel = new QLabel(text("Pixel ratio"), container);
    } else {
        widthLabel = new QLabel(text("Width"), container);
        heightLabel = new QLabel(text("Height"), container);
        ratioLabel = new QLabel(text("Scale"), container);
    }
    widthRangeLabel = new QLabel(container);
    heightRangeLabel = new QLabel(container);
    ratioRangeLabel = new QLabel(container);
    for (QLabel* l : {widthRangeLabel, heightRangeLabel, ratioRangeLabel})
        l->setStyleSheet(kExplanationStyle);
    if (mode == 4) {
        ratioLabel->hide();
        ratioRangeLabel->hide();
    }

    // The explanation belongs to the dialog, not the container, so it can span the dialog's width.
    explanationLabel = new QLabel(this);
    explanationLabel->setWordWrap(true);
    explanationLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    explanationLabel->setStyleSheet(kExplanationStyle);

    // The explanation is written first; refreshAcceptance then replaces it with the problem text
    // when a field is refused.
    updateSizeExplanation();
    refreshAcceptance();
    // Mode 2 opens on the resolution choice, which hides the size page until a choice is made.
    if (mode == 2)
        showResolutionChoice();
    else
        widthEdit->setFocus();
    layoutControls();
}

qtSizeDialog::~qtSizeDialog() = default;

QPushButton* qtSizeDialog::makeButton(QWidget* parent, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setStyleSheet(kButtonStyle);
    // Every button, the choice buttons included, is handled in buttonClicked, which tells them
    // apart by pointer.
    connect(b, &QPushButton::clicked, this, [this, b]() { buttonClicked(b); });
    return b;
}

int qtSizeDialog::fieldMaximum() const
{
    // A maxSize below 1 means no limit was given, and defaultMaximum is used.
    return maxSize >= 1 ? maxSize : defaultMaximum;
}

// A value the dialog works out (the other side of the aspect lock) is written as it is, truncated;
// one out of range is then marked like a typed one instead of being moved into range.
void qtSizeDialog::setWholeField(QLineEdit* field, double value)
{
    // NaN and infinities become 0, and the clamp keeps the conversion to qint64 defined.
    const double v = std::isfinite(value) ? std::trunc(value) : 0.0;
    field->setText(QString::number(qint64(std::clamp(v, -1e15, 1e15))));
}

// The values the caller passes in are brought into the range before anyone sees them.
void qtSizeDialog::setInitialWholeField(QLineEdit* field, double value)
{
    // Unlike setWholeField this moves the value into 1..fieldMaximum(), so the dialog opens with
    // acceptable sides: 0 becomes 1, and so does NaN.
    double v = std::isfinite(value) ? std::trunc(value) : 1.0;
    v = std::clamp(v, 1.0, double(fieldMaximum()));
    field->setText(QString::number(int(v)));
}

void qtSizeDialog::setRatioField(double value)
{
    double v = std::isfinite(value) ? value : 1.0;
    // A ratio of 0 can still be written here and is then refused by fieldAcceptable, which wants
    // more than 0; anything above fieldMaximum() is cut to it.
    v = std::clamp(v, 0.0, double(fieldMaximum()));
    ratioEdit->setText(ratioText(v));
}

double qtSizeDialog::fieldNumber(const QLineEdit* field) const
{
    bool ok = false;
    // Empty or unparseable text, and NaN, read as 0.
    const double v = fieldLocale().toDouble(field->text(), &ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

bool qtSizeDialog::ratioShown() const
{
    // The same condition pixelRatio uses: no ratio in mode 4 or on mode 2's standard page, where
    // it is not checked either.
    return mode != 4 && !(mode == 2 && !dynamicResolution);
}

namespace {

// The sides a ratio multiplies and the largest product it may give: the initial size in the
// save-size modes (the aspect lock derives the fields from it), else the present fields.
struct RatioSides {
    double sides[2] = {0.0, 0.0};
    int count = 0;
    double limit = 0.0;
};

RatioSides ratioSidesOf(const qtSizeDialog& d)
{
    RatioSides r;
    // In the save modes the sides are the initial size, at least 1 each, and the limit is
    // fieldMaximum().
    if (d.mode <= 1) {
        r.sides[0] = std::max(d.initialWidth, 1);
        r.sides[1] = std::max(d.initialHeight, 1);
        r.count = 2;
        r.limit = d.fieldMaximum();
        return r;
    }
    // Otherwise the limit is maxSize when set, and only fields that pass their own check count, so
    // count is 0, 1 or 2.
    r.limit = d.maxSize > 0 ? d.maxSize : d.fieldMaximum();
    for (const QLineEdit* e : {d.widthEdit, d.heightEdit}) {
        if (d.fieldAcceptable(e))
            r.sides[r.count++] = fieldLocale().toInt(e->text());
    }
    return r;
}

}  // namespace

double qtSizeDialog::ratioMinimum() const
{
    const RatioSides r = ratioSidesOf(*this);
    // Starting from the limit makes a count of 0 give 1/limit.
    double smallest = r.limit;
    for (int i = 0; i < r.count; ++i)
        smallest = std::min(smallest, r.sides[i]);
    // The ratio that brings the smallest side to 1: sides 32 and 24 give 1/24, shown as 0.0416667.
    return 1.0 / std::max(smallest, 1.0);
}

double qtSizeDialog::ratioMaximum() const
{
    const RatioSides r = ratioSidesOf(*this);
    double largest = 1.0;
    for (int i = 0; i < r.count; ++i)
        largest = std::max(largest, r.sides[i]);
    // The ratio that brings the largest side to the limit: sides 32 and 24 with a limit of 1000
    // give 31.25; with no sides it is the limit itself.
    return r.limit / largest;
}

bool qtSizeDialog::fieldAcceptable(const QLineEdit* field) const
{
    if (!field)
        return false;
    if (field == widthEdit || field == heightEdit) {
        bool ok = false;
        // Parsed as a whole number, so "1.5", "" and "1,000" fail; "-5" and "0" parse but fall
        // outside the range.
        const qlonglong v = fieldLocale().toLongLong(field->text(), &ok);
        return ok && v >= 1 && v <= fieldMaximum();
    }
    // Any other widget is refused.
    if (field != ratioEdit)
        return false;
    bool ok = false;
    const double r = fieldLocale().toDouble(field->text(), &ok);
    if (!ok || !std::isfinite(r) || r <= 0.0)
        return false;
    // In the products the callers form (float, truncated), every side between 1 and the limit.
    const RatioSides sides = ratioSidesOf(*this);
    for (int i = 0; i < sides.count; ++i) {
        // For example side 24 at ratio 0.04 gives 0.96, truncated to 0, so 0.04 is refused; at
        // 0.0417 it gives 1.
        const double side = std::trunc(double(float(sides.sides[i]) * float(r)));
        if (!(side >= 1.0) || side > sides.limit)
            return false;
    }
    return true;
}

bool qtSizeDialog::sizeAcceptable() const
{
    // The ratio counts only while it is shown.
    return fieldAcceptable(widthEdit) && fieldAcceptable(heightEdit) && (!ratioShown() || fieldAcceptable(ratioEdit));
}

QString qtSizeDialog::problemText() const
{
    const bool save = mode <= 1;
    const QString range = QString::number(fieldMaximum());
    // Only the first refused field is reported, in the order width, height, ratio; an empty string
    // means nothing is refused.
    if (!fieldAcceptable(widthEdit))
        return (save ? text("The frame width must be a whole number from 1 to %1.")
                     : text("The width must be a whole number from 1 to %1."))
            .arg(range);
    if (!fieldAcceptable(heightEdit))
        return (save ? text("The frame height must be a whole number from 1 to %1.")
                     : text("The height must be a whole number from 1 to %1."))
            .arg(range);
    if (ratioShown() && !fieldAcceptable(ratioEdit)) {
        const QString low = ratioText(ratioMinimum());
        const QString high = ratioText(ratioMaximum());
        if (save)
            return text("The pixel ratio must be a number from %1 to %2, so that each side of the frames "
                        "is from 1 to %3 pixels.")
                .arg(low, high, range);
        // Outside the save modes the limit quoted is maxSize when set, the same limit ratioSidesOf
        // uses.
        return text("The scale must be a number from %1 to %2 for this size, so that each side of the HD "
                    "size is from 1 to %3 pixels.")
            .arg(low, high, QString::number(maxSize > 0 ? maxSize : fieldMaximum()));
    }
    return QString();
}

void qtSizeDialog::refreshAcceptance()
{
    struct Field {
        QLineEdit* edit;
        QLabel* range;
    };
    // The range text of the two whole-number fields, "1 to 1000" for a maximum of 1000.
    const QString whole = text("%1 to %2").arg(1).arg(fieldMaximum());
    for (const Field& f :
         {Field{widthEdit, widthRangeLabel}, Field{heightEdit, heightRangeLabel}, Field{ratioEdit, ratioRangeLabel}}) {
        // A hidden field hides its range label and is never marked.
        const bool shown = !f.edit->isHidden();
        f.range->setVisible(shown);
        f.range->setText(
            f.edit == ratioEdit ? text("%1 to %2").arg(ratioText(ratioMinimum()), ratioText(ratioMaximum())) : whole);
        f.range->adjustSize();
        const bool marked = shown && !fieldAcceptable(f.edit);
        if (f.edit->property("invalid").toBool() != marked) {
            f.edit->setProperty("invalid", marked);
            f.edit->setStyleSheet(marked ? kMarkedFieldStyle : kFieldStyle);
        }
        // The tooltip repeats the range only while the field is marked.
        f.edit->setToolTip(marked ? text("Allowed: %1").arg(f.range->text()) : QString());
    }
    okButton->setEnabled(sizeAcceptable());
    const QString problem = problemText();
    // When nothing is refused the label keeps the explanation last written by
    // updateSizeExplanation; only its colour goes back.
    if (!problem.isEmpty())
        explanationLabel->setText(problem);
    explanationLabel->setStyleSheet(problem.isEmpty() ? kExplanationStyle : kProblemStyle);
    // Range texts and the explanation may have changed height, so everything is placed again.
    layoutControls();
}

QComboBox* qtSizeDialog::addComboBox(const TWArray<TWString>& items, int current)
{
    auto* combo = new QComboBox(container);
    for (int i = 0; i < items.count(); ++i)
        combo->addItem(QString::fromUtf8(items.at(i)->c_str()));
    combo->setCurrentIndex(current);
    combo->setStyleSheet(comboBoxStyleSheet());
    // Kept so the size page can hide, show and place the combo boxes, after the fields in the same
    // row.
    comboBoxes.append(combo);
    layoutControls();
    return combo;
}

float qtSizeDialog::pixelRatio() const
{
    // 1 wherever the ratio is not shown; otherwise the field's number, 0 when it cannot be parsed.
    if (mode == 4 || (mode == 2 && !dynamicResolution))
        return 1.0f;
    return float(fieldNumber(ratioEdit));
}

void qtSizeDialog::showResolutionChoice()
{
    // The whole size page is hidden, typed text included, until a choice brings it back.
    for (QWidget* w :
         {static_cast<QWidget*>(widthEdit), static_cast<QWidget*>(heightEdit), static_cast<QWidget*>(ratioEdit),
          static_cast<QWidget*>(widthLabel), static_cast<QWidget*>(heightLabel), static_cast<QWidget*>(ratioLabel),
          static_cast<QWidget*>(explanationLabel), static_cast<QWidget*>(okButton), static_cast<QWidget*>(backButton),
          static_cast<QWidget*>(widthRangeLabel), static_cast<QWidget*>(heightRangeLabel),
          static_cast<QWidget*>(ratioRangeLabel)})
        w->hide();
    for (int i = 0; i < comboBoxes.count(); ++i)
        (*comboBoxes.at(i))->hide();
    // The choice buttons are made again each time this page is shown, since a choice deletes them
    // and leaves the pointers null; layoutControls reads a non-null standardButton as this page
    // being up.
    if (!standardButton) {
        standardButton = makeButton(container, text("Standard\nresolution"));
        standardButton->setFixedSize(choiceButtonSize, choiceButtonSize);
        standardButton->setObjectName(QStringLiteral("standardButton"));
        standardButton->setToolTip(text("One fixed pixel size"));
        standardButton->show();
    }
    if (!dynamicButton) {
        dynamicButton = makeButton(container, text("Dynamic\nresolution"));
        dynamicButton->setFixedSize(choiceButtonSize, choiceButtonSize);
        dynamicButton->setObjectName(QStringLiteral("dynamicButton"));
        dynamicButton->setToolTip(text("A pixel size and a scale to a larger HD size"));
        dynamicButton->show();
    }
    // Cancel must not take Return on this page.
    cancelButton->setDefault(false);
    // Return takes the choice the dialog would use anyway; with Cancel first in the focus chain
    // it would close the dialog instead.
    (dynamicResolution ? dynamicButton : standardButton)->setFocus();
}

void qtSizeDialog::buttonClicked(QPushButton* button)
{
    if (!button)
        return;
    if (button == okButton) {
        // The size is checked again here rather than relying on OK's enabled state alone.
        if (sizeAcceptable())
            accept();
        return;
    }
    if (button == cancelButton) {
        reject();
        return;
    }
    if (button == backButton) {
        // Back returns to the choice page; the size fields keep what was typed.
        showResolutionChoice();
        layoutControls();
        return;
    }
    if (button != standardButton && button != dynamicButton)
        return;

    const bool dynamic = button == dynamicButton;
    // This runs inside the clicked button's own signal: the buttons go later, and no pointer to
    // them is left behind.
    QPushButton* choices[2] = {standardButton, dynamicButton};
    standardButton = nullptr;
    dynamicButton = nullptr;
    for (QPushButton* b : choices) {
        b->hide();
        b->deleteLater();
    }

    backButton->show();
    widthEdit->show();
    heightEdit->show();
    widthLabel->show();
    heightLabel->show();
    okButton->show();
    okButton->setDefault(true);
    for (int i = 0; i < comboBoxes.count(); ++i)
        (*comboBoxes.at(i))->show();
    // dynamicResolution is set before the explanation and the checks, since pixelRatio and
    // ratioShown read it; the ratio and its label are shown only for a dynamic choice.
    dynamicResolution = dynamic;
    ratioEdit->setVisible(dynamic);
    ratioLabel->setVisible(dynamic);
    updateSizeExplanation();
    explanationLabel->show();
    refreshAcceptance();
    widthEdit->setFocus();
    layoutControls();
}

void qtSizeDialog::sizeFieldEdited(QLineEdit* field)
{
    // Only an acceptable value moves the other fields; a typed ratio is never rewritten.
    const bool typedAcceptable = fieldAcceptable(field);
    // In modes 2 and 3 with a maxSize, an accepted width or height lowers the ratio until neither
    // product exceeds maxSize. With maxSize 2048, width 512 and ratio 5, the ratio becomes 4; a
    // height of 1024 then needs 2048 / 1024 = 2, the tighter bound, which is what gets written.
    if ((mode == 2 || mode == 3) && maxSize > 0 && field != ratioEdit && typedAcceptable) {
        const float w = float(fieldNumber(widthEdit));
        const float h = float(fieldNumber(heightEdit));
        float r = float(fieldNumber(ratioEdit));
        const float m = float(maxSize);
        bool changed = false;
        // An empty field reads 0, which can never exceed the maximum: no division by it.
        if (w > 0.0f && r * w > m) {
            r = m / w;
            changed = true;
        }
        // The height test uses the ratio already lowered for the width, so m / h is taken only
        // when it is the smaller bound.
        if (h > 0.0f && r * h > m)
            setRatioField(double(m / h));
        else if (changed)
            setRatioField(double(r));
    }

    if ((mode == 0 || mode == 1 || mode == 4) && typedAcceptable) {
        // The aspect ratio as a quotient of the two integers, applied as a product first: 64 /
        // (32 / 24) in floating point need not give exactly 48. A degenerate initial size
        // counts as 1.
        const double iw = std::max(initialWidth, 1);
        const double ih = std::max(initialHeight, 1);
        // With an initial 32x24, a typed width of 64 gives height 64 * 24 / 32 = 48 and ratio 2; a
        // typed ratio of 1.5 gives 48x36. Mode 4 keeps this lock though its ratio field is hidden.
        if (field == widthEdit) {
            const double w = fieldNumber(widthEdit);
            setWholeField(heightEdit, w * ih / iw);
            setRatioField(w / iw);
        } else if (field == heightEdit) {
            const double h = fieldNumber(heightEdit);
            setWholeField(widthEdit, h * iw / ih);
            setRatioField(h / ih);
        } else if (field == ratioEdit) {
            const double r = fieldNumber(ratioEdit);
            setWholeField(widthEdit, iw * r);
            setWholeField(heightEdit, ih * r);
        }
    }
    // The explanation is rewritten before the acceptance check so a problem text can replace it.
    updateSizeExplanation();
    refreshAcceptance();
}

void qtSizeDialog::updateSizeExplanation()
{
    const double W = fieldNumber(widthEdit);
    const double H = fieldNumber(heightEdit);
    const double ratio = pixelRatio();
    // A ratio below 1 does not shrink the HD size shown: width 320 at ratio 4 gives an HD width of
    // 1280, at 0.5 it stays 320.
    const double hd = std::max(ratio, 1.0);
    QString s;
    // Mode 2 with dynamic resolution, then mode 2 standard and mode 4, then mode 3; the save modes
    // fall to the last branch.
    if (mode == 2 && dynamicResolution) {
        s = text("The HD base size will be %1 with a pixelated size of %2")
                .arg(sizeText(W * hd, H * hd), sizeText(W, H));
        if (maxSize > 0)
            s += " " + text("(largest allowed HD side: %1)").arg(maxSize);
    } else if (mode == 2 || mode == 4) {
        s = text("The base size will be %1; the resolution slider can change it later").arg(sizeText(W, H));
        if (maxSize > 0)
            s += " " + text("(largest allowed side: %1)").arg(maxSize);
    } else if (mode == 3) {
        // The old HD size is the initial size times the initial ratio; the new one uses the fields
        // and the present ratio.
        s = text("The HD base size changes from %1 to %2 with a pixelated size of %3")
                .arg(
                    sizeText(double(initialWidth) * double(initialRatio), double(initialHeight) * double(initialRatio)),
                    sizeText(W * hd, H * hd), sizeText(W, H));
        if (maxSize > 0)
            s += " " + text("(largest allowed HD side: %1)").arg(maxSize);
    } else {
        if (mode == 1)
            s = text("Frame images of %1 made only from the selected layer's pixels over the "
                     "full document size")
                    .arg(sizeText(W, H));
        else
            s = text("Frame images of %1").arg(sizeText(W, H));
        // In the save modes a ratio other than 1 means the frames are scaled from the pixelated
        // initial size.
        if (ratio != 1.0)
            s += ", " + text("pixelated to %1").arg(sizeText(initialWidth, initialHeight));
        else
            s += ", " + text("the native pixelated resolution");
    }
    explanationLabel->setText(s + ".");
}

void qtSizeDialog::layoutControls()
{
    const int W = width();
    const int H = height();
    // The bottom buttons are at least 80 wide and 26 tall.
    for (QPushButton* b : {okButton, cancelButton, backButton})
        b->resize(std::max(80, b->sizeHint().width()), 26);

    // A non-null standardButton means the choice page is up: only Cancel and the two square choice
    // buttons are placed.
    const bool choice = standardButton != nullptr;
    int buttonsTop = H - margin - cancelButton->height();
    if (choice) {
        cancelButton->move(W - margin - cancelButton->width(), buttonsTop);
        standardButton->move(0, 0);
        dynamicButton->move(choiceButtonSize + spacing, 0);
        container->resize(2 * choiceButtonSize + spacing, choiceButtonSize);
        // The choice buttons are centred in the area above the bottom button row.
        container->move((W - container->width()) / 2, (buttonsTop - container->height()) / 2);
        return;
    }

    // The bottom buttons are laid out from the right edge: OK, then Cancel, then Back when shown.
    int x = W - margin;
    x -= okButton->width();
    okButton->move(x, buttonsTop);
    x -= spacing + cancelButton->width();
    cancelButton->move(x, buttonsTop);
    if (!backButton->isHidden()) {
        x -= spacing + backButton->width();
        backButton->move(x, buttonsTop);
    }

    // Labels in one line above their fields, the fields and combo boxes in one row below.
    struct Column {
        QWidget* field;
        QLabel* label;
        QLabel* range;
    };
    Column columns[3] = {{widthEdit, widthLabel, widthRangeLabel},
                         {heightEdit, heightLabel, heightRangeLabel},
                         {ratioEdit, ratioLabel, ratioRangeLabel}};
    // The label line is as tall as the tallest visible label; the fields start labelGap below it,
    // and the range labels 2 below the fields.
    int labelsHeight = 0;
    for (const Column& c : columns) {
        c.label->adjustSize();
        if (!c.label->isHidden())
            labelsHeight = std::max(labelsHeight, c.label->height());
    }
    const int rowY = labelsHeight + labelGap;
    const int rangeY = rowY + fieldHeight + 2;
    int rangeHeight = 0;
    int rx = 0;
    for (const Column& c : columns) {
        // Hidden columns are skipped, so a hidden ratio leaves no gap.
        if (c.field->isHidden() || c.label->isHidden())
            continue;
        if (rx > 0)
            rx += spacing;
        c.field->move(rx, rowY);
        // The label is centred over its field; a label wider than the field overhangs it on both
        // sides.
        c.label->move(rx + (fieldWidth - c.label->width()) / 2, 0);
        if (!c.range->isHidden()) {
            // Within its field's width: a long range (a ratio's) wraps instead of running into
            // the next column's.
            c.range->setWordWrap(true);
            c.range->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            c.range->resize(fieldWidth, c.range->heightForWidth(fieldWidth));
            c.range->move(rx, rangeY);
            rangeHeight = std::max(rangeHeight, c.range->height());
        }
        rx += fieldWidth;
    }
    // Visible combo boxes follow the fields in the same row, each sizeHint plus comboExtraWidth
    // wide.
    for (int i = 0; i < comboBoxes.count(); ++i) {
        QComboBox* combo = *comboBoxes.at(i);
        if (combo->isHidden())
            continue;
        combo->resize(combo->sizeHint().width() + comboExtraWidth, fieldHeight);
        if (rx > 0)
            rx += spacing;
        combo->move(rx, rowY);
        rx += combo->width();
    }
    // Without any range label the container ends at the bottom of the field row.
    int containerHeight = rangeHeight > 0 ? rangeY + rangeHeight : rowY + fieldHeight;
    const bool explained = !explanationLabel->isHidden();
    if (explained) {
        const int ew = W - 2 * margin;
        explanationLabel->resize(ew, explanationLabel->heightForWidth(ew));
        // The explanation lies outside the container but its height is reserved in it, so centring
        // the container centres both.
        containerHeight += explanationGap + explanationLabel->height();
    }
    container->resize(rx, containerHeight);
    // The container is centred in the room above the buttons, its top held at 0 when the content
    // is taller than that room.
    container->move((W - container->width()) / 2, std::max(0, (buttonsTop - containerHeight) / 2));
    if (explained) {
        // geometry().bottom() is the last pixel row, so the label's bottom meets the container's
        // reserved bottom; raise keeps it above the container where they overlap.
        explanationLabel->move(margin, container->geometry().bottom() + 1 - explanationLabel->height());
        explanationLabel->raise();
    }
}

void qtSizeDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Positions are absolute, so they are worked out again whenever the size changes.
    layoutControls();
}

void qtSizeDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Laid out again on show, once the widget sizes have settled.
    layoutControls();
}
